#pragma once

#include "ControlLink.h"

#include <QAbstractTableModel>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace apteka::ui {

// The rows of a table as an item model: one column per visible field, one row
// per record (plus the one being inserted). Values are read from the table when
// asked, so only the rows on screen cost anything.
//
// Edits and moves go through the table, which holds one record at a time: only the
// current row takes data or goes, and a new row starts there or at the end. The
// item model's own entries report the table's and the fields' errors and return
// false, as any view may call them; the grid's edits and moves raise them, so that
// the grid stops what it was doing. Row counts change by a reset, as the table
// announces them. The model is the grid's one link to its table.
//
// A closing is told the view when control returns to the event loop: until then
// the view keeps its rows (a million of them cost the view milliseconds to build),
// while the model reads as the closed grid. When the table opens onto the view it
// closed from, the rows stay and only the cells whose lookup results changed are told.
class DBGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DBGridModel(QObject* parent = nullptr);

    void setDataSource(dataset::DataSource* source);
    bool active() const { return link_.active(); }
    // The row of the current record; -1 while closed or empty.
    int currentRow() const;
    // The current record is being edited or inserted.
    bool editing() const;
    // The current record is a new one nothing was written into yet.
    bool blankNewRecord() const;
    bool canModify() const;

    // The field shown in a column; null while the table is closed.
    dataset::Field* field(int column) const;
    int columnOf(const dataset::Field* field) const;
    // Whether a cell of the column takes an editor: a writable data field, or a
    // lookup field offering the lookup table's records.
    bool isEditable(int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // writeCell, insertRecord and removeRecord (one row at a time) for any view or proxy:
    // an error is reported in the standard box and gives false.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex& parent = {}) override;
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

    // Puts the table into edit state and writes an edit text into the cell's field,
    // with the field's checks. A lookup column takes the key of the lookup record
    // chosen, which goes into the key field; its edit role gives that key. False when
    // the cell takes no data.
    bool writeCell(const QModelIndex& index, const QVariant& value);
    // One new record: before the current one, or appended at the end.
    bool insertRecord(int row);
    // Deletes the current record (or drops the one being inserted); asks nobody.
    bool removeRecord(int row);

    // Moves to the record of a row; the table settles the current record first.
    void moveToRow(int row);
    // Moves to the record a row shows now, wherever settling the current record puts it.
    void moveToRecordAt(int row);
    void moveToFirst();
    void moveToLast();
    // Puts the current record into edit state, locked and read afresh.
    void editCurrentRecord();
    // Drops the pending edit, or the new record.
    void cancelEdit();

    // Called before the table writes the current record, to put the text of an open
    // editor into it. Not a signal: its errors stop the write.
    std::function<void()> onUpdateData;
    // The first and last rows the view shows now; cells elsewhere are not told of a change
    // that the next painting of them shows anyway. All rows when not set.
    std::function<std::pair<int, int>()> rowsOnScreen;

    // The row indicator's marks.
    static QString browseMark();
    static QString editMark();
    static QString insertMark();

signals:
    // The table's current record is another one, or all rows were read again.
    void currentRecordChanged();
    // The current record went into or out of edit or insert state.
    void editingChanged();
    // The table asks for a column's field to take the focus.
    void focusColumn(int column);
    // The table asks for its current record in the middle of the view.
    void centreCurrentRecord();
    // The table closed while the view keeps its rows: an open editor goes, as at a reset.
    void rowsKeptAside();
    // The table opened onto the view it closed from, and the rows were kept.
    void rowsTakenBack();

private:
    // What the rows were read from: the view, the fields of the columns, the lookup cache of
    // each (0 for a data field) and the row count.
    struct Reading {
        dataset::Table::ViewMark view;
        std::vector<dataset::Field*> columns;
        std::vector<dataset::LookupCache::Mark> lookups;
        int rows;
        bool operator==(const Reading&) const = default;
    };
    // Nothing unless the table is open and browsing.
    std::optional<Reading> readingOfTable() const;
    void keepRowsAside();
    bool takeRowsBack();

    dataset::Table* table() const { return link_.table(); }
    // The key field a lookup column is edited through; null for a data column.
    dataset::Field* keyField(const dataset::Field* lookupField) const;
    bool isCurrentRecord(int row) const;
    void reload();
    void dataSetChanged();
    void currentRowChanged();
    void currentRecordEdited();
    void updateIndicator(int row);

    ControlLink link_;
    std::vector<dataset::Field*> columns_;
    int rows_ = 1;
    // The row whose indicator shows a mark now.
    int markedRow_ = -1;
    // What the rows the view holds were read from, while they are the table's as it browses.
    std::optional<Reading> shown_;
    // The same while the table is closed and the view not yet told.
    std::optional<Reading> kept_;
    // The rows were taken back at an opening, whose own data set change brings nothing new.
    bool openingTakenBack_ = false;
};

} // namespace apteka::ui
