#pragma once

#include <QTableView>
#include <optional>
#include <utility>
#include <vector>

namespace apteka::dataset {
class DataSource;
class Field;
} // namespace apteka::dataset

namespace apteka::ui {

class DBGridDelegate;
class DBGridModel;

// The records of a table in rows and columns, seen through the grid's model. The
// table is the truth: the grid's current row always is the table's current record,
// every move goes through the model to the table (which settles a pending edit
// first), and a cell editor's value goes into the record through the model, with
// the field's checks. The grid decides what a key or a click means and when an
// editor is written.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    void setDataSource(dataset::DataSource* source);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void changeEvent(QEvent* event) override;
    void commitData(QWidget* editor) override;

private:
    enum class Command {
        None,
        Up,
        Down,
        PageUp,
        PageDown,
        FirstRecord,
        LastRecord,
        Insert,
        Delete,
        OpenEditor,
        Commit,
        Escape,
        NextColumn,
        PriorColumn,
    };
    Command commandFor(const QKeyEvent* event) const;
    void run(Command command);

    int currentColumn() const;
    int visibleRows() const;

    void moveToRow(int row);
    // A click picks a record, wherever a post of the current one moves the rows.
    void moveToRecordAt(int row);
    enum class End { First, Last };
    void moveToEnd(End end);
    void moveDown();
    void moveToColumn(int step);
    void deleteRecord();
    void leave();
    // A new record the user has not touched yet: moving off it or leaving drops it.
    bool untouchedNewRecord() const;

    // Opens the editor of the current cell; typed text replaces the cell's text.
    void editCell(const std::optional<QString>& typed);
    QWidget* cellEditor() const;
    void closeCellEditor();
    // Writes a changed editor text into its cell; raises the field's errors.
    void pushEditorText();
    void commitEditor();
    void escape();
    void chooseLookup(int item);

    // The table asks for a field (an empty required one at a post) or its record centred.
    void focusColumn(int column);
    void showColumn(int column);
    void centreCurrentRecord();
    void showCurrentRecord();
    // The rows kept over a closing and opening stand, for the grid's moves, where a filling
    // leaves them: at the top. The scroll bars follow at the first move that leaves the top,
    // or when control returns to the event loop.
    void takeRowsBack();
    void leaveTheTop();
    bool shownAtTheTop(const QModelIndex& index) const;
    // As a filling shows the current record, from the top.
    void showFromTheTop(const QModelIndex& index);
    void applyMetrics();
    // Each column as wide as its field's display width or its title; widths the
    // user set survive a reset that keeps the same fields.
    void fitColumns();
    int fittedWidth(int column) const;
    bool holds(const QWidget* widget) const;

    DBGridModel* model_;
    DBGridDelegate* delegate_;
    bool editorChanged_ = false;
    // The current column, kept across the resets that clear the view's current index.
    int column_ = 0;
    int shownRow_ = -1;
    bool atTheTop_ = false;
    std::vector<std::pair<const dataset::Field*, int>> keptWidths_;
    QMetaObject::Connection focusWatch_;
};

} // namespace apteka::ui
