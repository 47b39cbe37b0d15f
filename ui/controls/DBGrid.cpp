#include "DBGrid.h"

#include "DBGridDelegate.h"
#include "DBGridModel.h"
#include "Dialogs.h"
#include "ErrorTrap.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>

namespace apteka::ui {

using dataset::Field;

DBGrid::DBGrid(QWidget* parent)
    : QTableView(parent), model_(new DBGridModel(this)), delegate_(new DBGridDelegate(this)) {
    setModel(model_);
    // A moved row indicator would lay out and repaint every cell; its header repaints the
    // sections whose marks changed by itself, and the header's width is fixed.
    disconnect(model_, SIGNAL(headerDataChanged(Qt::Orientation, int, int)), this,
               SLOT(_q_headerDataChanged()));
    setItemDelegate(delegate_);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    // The grid scrolls by itself: a far jump puts the record in the middle.
    setAutoScroll(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->setSectionsClickable(false);
    verticalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(0);
    applyMetrics();

    connectGuarded(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        editorChanged_ = false;
        keptWidths_.clear();
        for (int column = 0; column < model_->columnCount(); ++column)
            keptWidths_.push_back({model_->field(column), columnWidth(column)});
    });
    connectGuarded(model_, &QAbstractItemModel::modelReset, this, [this] {
        atTheTop_ = false;
        fitColumns();
    });
    connectGuarded(model_, &DBGridModel::rowsKeptAside, this, &DBGrid::closeCellEditor);
    connectGuarded(model_, &DBGridModel::rowsTakenBack, this, &DBGrid::takeRowsBack);
    model_->rowsOnScreen = [this] {
        const int last = rowAt(viewport()->height() - 1);
        return std::pair(rowAt(0), last < 0 ? model_->rowCount() - 1 : last);
    };
    connectGuarded(model_, &DBGridModel::currentRecordChanged, this, &DBGrid::showCurrentRecord);
    connectGuarded(model_, &DBGridModel::editingChanged, this, [this] {
        if (!model_->editing())
            closeCellEditor();
    });
    connectGuarded(model_, &DBGridModel::focusColumn, this, &DBGrid::focusColumn);
    connectGuarded(model_, &DBGridModel::centreCurrentRecord, this, &DBGrid::centreCurrentRecord);
    model_->onUpdateData = [this] { pushEditorText(); };
    focusWatch_ =
        connectGuarded(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            // Another window (a box, a popup) taking the focus is not leaving the grid.
            if (old && now && holds(old) && !holds(now) && now->window() == window())
                leave();
        });
}

DBGrid::~DBGrid() {
    // Focus moves while the widget parts go; this part is gone by then.
    disconnect(focusWatch_);
}

void DBGrid::setDataSource(dataset::DataSource* source) {
    model_->setDataSource(source);
}

int DBGrid::currentColumn() const {
    // Columns may have become fewer since column_ was set: with 3 columns a stored 5 gives 2, and
    // with no columns the result is 0.
    return std::clamp(column_, 0, std::max(0, model_->columnCount() - 1));
}

int DBGrid::visibleRows() const {
    // Whole rows only: a viewport 200 high with rows of 18 gives 11. The result is at least 1,
    // even before the grid has a size.
    return std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()));
}

// ---- keys and mouse -----------------------------------------------------------

DBGrid::Command DBGrid::commandFor(const QKeyEvent* event) const {
    // The keypad flag is dropped so that Insert on the keypad still counts as pressed without
    // modifiers.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool control = modifiers & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Up:
        return Command::Up;
    case Qt::Key_Down:
        return Command::Down;
    case Qt::Key_PageUp:
        return control ? Command::FirstRecord : Command::PageUp;
    case Qt::Key_PageDown:
        return control ? Command::LastRecord : Command::PageDown;
    case Qt::Key_Home:
        // Without Control, Home and End are no commands, so an open editor keeps them for moving
        // its cursor.
        return control ? Command::FirstRecord : Command::None;
    case Qt::Key_End:
        return control ? Command::LastRecord : Command::None;
    case Qt::Key_Insert:
        return modifiers == Qt::NoModifier ? Command::Insert : Command::None;
    case Qt::Key_Delete:
        return control ? Command::Delete : Command::None;
    case Qt::Key_F2:
        return Command::OpenEditor;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return Command::Commit;
    case Qt::Key_Escape:
        return Command::Escape;
    case Qt::Key_Tab:
        return control ? Command::None : Command::NextColumn;
    case Qt::Key_Backtab:
        return control ? Command::None : Command::PriorColumn;
    default:
        return Command::None;
    }
}

void DBGrid::run(Command command) {
    const int row = model_->currentRow();
    const int page = std::max(1, visibleRows() - 1);
    switch (command) {
    case Command::None:
        break;
    case Command::Up:
        moveToRow(row - 1);
        break;
    case Command::Down:
        moveDown();
        break;
    case Command::PageUp:
        moveToRow(std::max(0, row - page));
        break;
    case Command::PageDown:
        moveToRow(std::min(model_->rowCount() - 1, row + page));
        break;
    case Command::FirstRecord:
        moveToEnd(End::First);
        break;
    case Command::LastRecord:
        moveToEnd(End::Last);
        break;
    case Command::Insert:
        // An empty table has no current row; its end is row 0.
        model_->insertRecord(std::max(0, row));
        break;
    case Command::Delete:
        deleteRecord();
        break;
    case Command::OpenEditor:
        editCell(std::nullopt);
        break;
    case Command::Commit:
        commitEditor();
        break;
    case Command::Escape:
        escape();
        break;
    case Command::NextColumn:
        moveToColumn(1);
        break;
    case Command::PriorColumn:
        moveToColumn(-1);
        break;
    }
}

void DBGrid::keyPressEvent(QKeyEvent* event) {
    if (!model_->active()) {
        QTableView::keyPressEvent(event);
        return;
    }
    if (const Command command = commandFor(event); command != Command::None) {
        guarded([&] { run(command); });
        event->accept();
        return;
    }
    const QString text = event->text();
    const bool chord = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    if (!chord && !text.isEmpty() && text.at(0).isPrint()) {
        // The typed character opens the editor and becomes its text, replacing what the cell held.
        guarded([&] { editCell(text); });
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool DBGrid::eventFilter(QObject* watched, QEvent* event) {
    // The grid's keys win over the cell editor's own use of them (a drop-down
    // would take the arrows as a choice).
    if (watched == cellEditor() &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        const Command command = commandFor(static_cast<QKeyEvent*>(event));
        if (command != Command::None) {
            // A key can arrive twice, first as ShortcutOverride and then as KeyPress. The first is
            // merely accepted, which keeps a shortcut from taking the key; the command runs on the
            // second.
            if (event->type() == QEvent::KeyPress)
                guarded([&] { run(command); });
            event->accept();
            return true;
        }
    }
    return QTableView::eventFilter(watched, event);
}

void DBGrid::mousePressEvent(QMouseEvent* event) {
    const QModelIndex target = indexAt(event->position().toPoint());
    if (!model_->active() || !target.isValid()) {
        QTableView::mousePressEvent(event);
        return;
    }
    if (target.row() != model_->currentRow()) {
        // The grid follows the record the table lands on, which is not always
        // the row clicked (an untouched new record above it goes away), in the
        // column clicked from the first moment it shows it.
        const int previousColumn = column_;
        column_ = target.column();
        if (guarded([&] { moveToRecordAt(target.row()); }))
            showCurrentRecord();
        else
            column_ = previousColumn;
        event->accept();
        return;
    }
    if (target != currentIndex() && cellEditor()) {
        if (!guarded([this] { pushEditorText(); }))
            return;
        closeCellEditor();
    }
    QTableView::mousePressEvent(event);
}

void DBGrid::mouseMoveEvent(QMouseEvent* event) {
    // Dragging does not select other records.
    if (event->buttons() != Qt::NoButton) {
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex target = indexAt(event->position().toPoint());
    if (model_->active() && target.isValid() && target == currentIndex() &&
        event->button() == Qt::LeftButton) {
        guarded([this] { editCell(std::nullopt); });
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // An invalid index, as a reset leaves behind, does not overwrite the remembered column.
    if (current.isValid())
        column_ = current.column();
}

void DBGrid::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        applyMetrics();
        fitColumns();
    }
}

// ---- moves ------------------------------------------------------------------

void DBGrid::moveToRow(int row) {
    const int current = model_->currentRow();
    if (row < 0 || row >= model_->rowCount() || row == current)
        return;
    if (untouchedNewRecord()) {
        // The untouched new record goes; the rows below it move up by one.
        model_->cancelEdit();
        if (row > current)
            --row;
    }
    model_->moveToRow(row);
}

void DBGrid::moveToRecordAt(int row) {
    if (untouchedNewRecord())
        moveToRow(row);
    else
        model_->moveToRecordAt(row);
}

void DBGrid::moveToEnd(End end) {
    const bool last = end == End::Last;
    if (untouchedNewRecord())
        moveToRow(last ? model_->rowCount() - 1 : 0);
    else if (last)
        model_->moveToLast();
    else
        model_->moveToFirst();
}

void DBGrid::moveDown() {
    const int row = model_->currentRow();
    if (row < model_->rowCount() - 1) {
        moveToRow(row + 1);
        return;
    }
    if (untouchedNewRecord())
        return;
    if (model_->canModify())
        model_->insertRecord(model_->rowCount());
}

void DBGrid::moveToColumn(int step) {
    const int columns = model_->columnCount();
    int column = currentColumn() + step;
    while (column >= 0 && column < columns && !model_->isEditable(column))
        column += step;
    if (column < 0 || column >= columns)
        return;
    pushEditorText();
    closeCellEditor();
    showColumn(column);
}

void DBGrid::deleteRecord() {
    if (model_->currentRow() < 0 || !dialogs().confirmDelete())
        return;
    model_->removeRecord(model_->currentRow());
}

void DBGrid::leave() {
    if (!model_->active())
        return;
    if (cellEditor()) {
        pushEditorText();
        closeCellEditor();
    }
    if (untouchedNewRecord())
        model_->cancelEdit();
}

bool DBGrid::untouchedNewRecord() const {
    return model_->blankNewRecord() && !editorChanged_;
}

// ---- the cell editor ----------------------------------------------------------

QWidget* DBGrid::cellEditor() const {
    // Finds the editor by the current index. Once the index has moved off its cell this returns
    // null or another cell's widget, so callers write and close the editor first.
    return indexWidget(currentIndex());
}

void DBGrid::editCell(const std::optional<QString>& typed) {
    const int column = currentColumn();
    if (!model_->isEditable(column) || cellEditor())
        return;
    Field* field = model_->field(column);
    if (field->IsLookup() && typed)
        return;
    if (!field->IsLookup())
        model_->editCurrentRecord();
    const QModelIndex index = model_->index(model_->currentRow(), column);
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    edit(index);
    QWidget* editor = cellEditor();
    if (!editor)
        return;
    // The grid answers the editor's keys and focus itself.
    editor->removeEventFilter(itemDelegate());
    editor->installEventFilter(this);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        if (typed)
            line->setText(*typed);
        else
            line->selectAll();
        editorChanged_ = typed.has_value();
        connectGuarded(line, &QLineEdit::textEdited, this, [this] { editorChanged_ = true; });
    } else if (auto* box = qobject_cast<QComboBox*>(editor)) {
        connectGuarded(box, &QComboBox::activated, this, &DBGrid::chooseLookup);
        box->showPopup();
    }
}

void DBGrid::closeCellEditor() {
    // Gives up unwritten text; callers that want to keep it push first. Clearing the flag
    // beforehand leaves nothing to write for a commit that the closing might bring.
    editorChanged_ = false;
    if (QWidget* editor = cellEditor())
        closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void DBGrid::pushEditorText() {
    QWidget* editor = cellEditor();
    if (!editor || !editorChanged_)
        return;
    // Into the cell the editor stands on, which is not always the current column
    // any more: a click on another row names its column before the table moves.
    model_->writeCell(currentIndex(), delegate_->valueOf(editor));
    editorChanged_ = false;
}

void DBGrid::commitData(QWidget* editor) {
    // Qt commits an editor itself when the current cell moves off it. The grid
    // writes its editor before each move of its own; here a write must not raise into Qt.
    guarded([&] {
        // If the index has already moved on, this editor is no longer found, and its text is not
        // written into the wrong cell.
        if (editor == cellEditor())
            pushEditorText();
    });
}

void DBGrid::commitEditor() {
    if (!cellEditor())
        return;
    pushEditorText();
    closeCellEditor();
}

void DBGrid::escape() {
    // First the cell goes back to the field's value, then the record is dropped.
    if (cellEditor()) {
        closeCellEditor();
        return;
    }
    if (model_->editing())
        model_->cancelEdit();
}

void DBGrid::chooseLookup(int item) {
    QWidget* box = cellEditor();
    if (!box || item < 0)
        return;
    if (const QVariant key = delegate_->valueOf(box); key.isValid())
        model_->writeCell(currentIndex(), key);
    closeCellEditor();
}

// ---- showing ----------------------------------------------------------------

void DBGrid::focusColumn(int column) {
    closeCellEditor();
    showColumn(column);
    setFocus();
}

// The column becomes the current one, in the current row, scrolled into sight.
void DBGrid::showColumn(int column) {
    leaveTheTop();
    column_ = column;
    const QModelIndex index = model_->index(model_->currentRow(), column);
    if (index.isValid()) {
        setCurrentIndex(index);
        scrollTo(index);
    }
}

void DBGrid::centreCurrentRecord() {
    const int row = model_->currentRow();
    if (row < 0 || row >= model_->rowCount())
        return;
    if (atTheTop_) {
        // The middle of the first row is the top.
        if (row == 0)
            return;
        leaveTheTop();
    }
    // In height only: the columns stay where the user scrolled them.
    const int across = horizontalScrollBar()->value();
    scrollTo(model_->index(row, 0), PositionAtCenter);
    horizontalScrollBar()->setValue(across);
}

void DBGrid::showCurrentRecord() {
    const int row = model_->currentRow();
    if (row < 0 || row >= model_->rowCount())
        return;
    if (currentIndex().row() != row)
        closeCellEditor();
    const QModelIndex index = model_->index(row, currentColumn());
    if (index != currentIndex() || !selectionModel()->isSelected(index))
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    if (atTheTop_) {
        showFromTheTop(index);
        return;
    }
    const int top = rowAt(0);
    const int bottom = rowAt(viewport()->height() - 1);
    const bool onScreen = top >= 0 && row >= top && (bottom < 0 || row <= bottom);
    if (!onScreen && std::abs(row - shownRow_) > visibleRows()) {
        // Centred in height only: the columns stay where the user scrolled them.
        const int across = horizontalScrollBar()->value();
        scrollTo(index, PositionAtCenter);
        horizontalScrollBar()->setValue(across);
    }
    scrollTo(index, EnsureVisible);
    shownRow_ = row;
}

void DBGrid::takeRowsBack() {
    // A filling fits the columns anew, and shows the rows from the top.
    for (int column = 0; column < model_->columnCount(); ++column)
        if (const int width = fittedWidth(column); width != columnWidth(column))
            setColumnWidth(column, width);
    shownRow_ = -1;
    atTheTop_ = true;
    QMetaObject::invokeMethod(
        this, [this] { guarded([this] { leaveTheTop(); }); }, Qt::QueuedConnection);
}

void DBGrid::leaveTheTop() {
    if (!std::exchange(atTheTop_, false))
        return;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

bool DBGrid::shownAtTheTop(const QModelIndex& index) const {
    const QHeaderView* rows = verticalHeader();
    const QHeaderView* columns = horizontalHeader();
    return rows->sectionPosition(index.row()) + rows->sectionSize(index.row()) <=
               viewport()->height() &&
           columns->sectionPosition(index.column()) + columns->sectionSize(index.column()) <=
               viewport()->width();
}

// What showCurrentRecord does from the top, with the hints that give the same place from
// anywhere: the scroll bars move once, or not at all when the record stays where it was.
void DBGrid::showFromTheTop(const QModelIndex& index) {
    const int row = index.row();
    if (shownAtTheTop(index)) {
        shownRow_ = row;
        return;
    }
    atTheTop_ = false;
    const int previous = std::exchange(shownRow_, row);
    horizontalScrollBar()->setValue(0);
    if (verticalHeader()->sectionPosition(row) + verticalHeader()->sectionSize(row) <=
        viewport()->height()) {
        verticalScrollBar()->setValue(0);
    } else if (verticalHeader()->sectionPosition(row) >= viewport()->height() &&
               std::abs(row - previous) > visibleRows()) {
        scrollTo(index, PositionAtCenter);
        horizontalScrollBar()->setValue(0);
    } else {
        scrollTo(index, PositionAtBottom);
    }
    scrollTo(index, EnsureVisible);
}

void DBGrid::applyMetrics() {
    verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 4);
    // The indicator column holds only the marks; bold keeps them crisp at small sizes.
    QFont marks = font();
    marks.setBold(true);
    verticalHeader()->setFont(marks);
    const QFontMetrics metrics(marks);
    // The width fits the widest of the marks, so the column does not change its width as the
    // record goes into edit or insert.
    int mark = 0;
    for (const QString& glyph :
         {DBGridModel::browseMark(), DBGridModel::editMark(), DBGridModel::insertMark()})
        mark = std::max(mark, metrics.horizontalAdvance(glyph));
    verticalHeader()->setFixedWidth(mark + 8);
}

void DBGrid::fitColumns() {
    const int columns = model_->columnCount();
    bool same = int(keptWidths_.size()) == columns;
    for (int column = 0; same && column < columns; ++column)
        same = keptWidths_[column].first == model_->field(column) && model_->field(column);
    // Laid out here and not by the view's timers after its first painting, so that the rows
    // that arrive are painted once, with the scroll bars they need.
    {
        const QSignalBlocker quiet(horizontalHeader());
        for (int column = 0; column < columns; ++column)
            setColumnWidth(column, same ? keptWidths_[column].second : fittedWidth(column));
    }
    doItemsLayout();
}

// As wide as the field's display width or its title.
int DBGrid::fittedWidth(int column) const {
    const Field* field = model_->field(column);
    if (!field)
        return horizontalHeader()->defaultSectionSize();
    const QFontMetrics cells(font());
    const QFontMetrics titles(horizontalHeader()->font());
    const int cellMargin =
        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    const int titleMargin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    return std::max(cells.averageCharWidth() * field->WidthInCharacters() + cellMargin,
                    titles.horizontalAdvance(field->DisplayName()) + titleMargin);
}

bool DBGrid::holds(const QWidget* widget) const {
    // The grid counts as part of itself. Parents are followed across windows, so a drop-down list
    // opened by a cell editor belongs to the grid as well.
    for (; widget; widget = widget->parentWidget())
        if (widget == this)
            return true;
    return false;
}

} // namespace apteka::ui
