#include "DBGridModel.h"

#include "ErrorTrap.h"

#include <algorithm>
#include <utility>

namespace apteka::ui {

using dataset::Field;
using dataset::Table;

DBGridModel::DBGridModel(QObject* parent) : QAbstractTableModel(parent) {
    link_.onActiveChanged = [this](bool active) {
        if (!active)
            keepRowsAside();
        else if (!takeRowsBack())
            reload();
    };
    link_.onDataSetChanged = [this] { dataSetChanged(); };
    link_.onRecordScrolled = [this] { currentRowChanged(); };
    link_.onRecordChanged = [this](Field*) {
        openingTakenBack_ = false;
        currentRecordEdited();
    };
    link_.onEditingChanged = [this] {
        openingTakenBack_ = false;
        if (editing())
            shown_.reset();
        currentRecordEdited();
        emit editingChanged();
    };
    link_.onUpdateData = [this] {
        if (onUpdateData)
            onUpdateData();
    };
    link_.onFocusField = [this](Field* field) {
        if (const int column = columnOf(field); column >= 0)
            emit focusColumn(column);
    };
    link_.onCentreCurrentRecord = [this] { emit centreCurrentRecord(); };
}

void DBGridModel::setDataSource(dataset::DataSource* source) {
    link_.setDataSource(source);
    reload();
}

Field* DBGridModel::field(int column) const {
    return active() && column >= 0 && column < int(columns_.size()) ? columns_[column] : nullptr;
}

int DBGridModel::columnOf(const Field* wanted) const {
    for (int column = 0; column < int(columns_.size()); ++column)
        if (columns_[column] == wanted)
            return column;
    return -1;
}

bool DBGridModel::isEditable(int column) const {
    const Field* f = field(column);
    // The null test must come first: a field is found only when columns_ was filled from an open
    // table, so table() is not touched for a closed one.
    return f && !f->ReadOnly && table()->CanModify();
}

int DBGridModel::currentRow() const {
    return active() ? table()->CurrentRow() : -1;
}

bool DBGridModel::editing() const {
    return active() && table()->Editing();
}

bool DBGridModel::blankNewRecord() const {
    return active() && table()->state() == Table::State::Insert && !table()->Modified();
}

bool DBGridModel::canModify() const {
    return active() && table()->CanModify();
}

int DBGridModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return active() ? rows_ : 1;
}

int DBGridModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    // A closed table still has one column, and reload() gives it one row, so a view shows a single
    // blank cell.
    return active() ? int(columns_.size()) : 1;
}

QVariant DBGridModel::data(const QModelIndex& index, int role) const {
    const Field* f = field(index.column());
    if (!f || !index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return f->displayTextOf(f->ValueAt(index.row()));
    case Qt::EditRole:
        // A lookup field whose key field is not found falls through to its own edit text.
        if (const Field* key = keyField(f))
            return key->ValueAt(index.row());
        return f->editTextOf(f->ValueAt(index.row()));
    case Qt::TextAlignmentRole: {
        // Every type outside the Text group counts as a number here and is right-aligned.
        const bool number = engine::typeGroup(f->DataType()) != engine::TypeGroup::Text;
        return int((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (role != Qt::DisplayRole)
            return {};
        const Field* f = field(section);
        return f ? f->DisplayName() : QString();
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    if (!active() || section != table()->CurrentRow())
        return QString();
    switch (table()->state()) {
    case Table::State::Edit:
        return editMark();
    case Table::State::Insert:
        return insertMark();
    default:
        return browseMark();
    }
}

Qt::ItemFlags DBGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (isEditable(index.column()))
        result |= Qt::ItemIsEditable;
    return result;
}

bool DBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    bool written = false;
    return role == Qt::EditRole && guarded([&] { written = writeCell(index, value); }) && written;
}

bool DBGridModel::insertRows(int row, int count, const QModelIndex& parent) {
    bool inserted = false;
    return count == 1 && !parent.isValid() && guarded([&] { inserted = insertRecord(row); }) &&
           inserted;
}

bool DBGridModel::removeRows(int row, int count, const QModelIndex& parent) {
    bool removed = false;
    return count == 1 && !parent.isValid() && guarded([&] { removed = removeRecord(row); }) &&
           removed;
}

bool DBGridModel::writeCell(const QModelIndex& index, const QVariant& value) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || !isEditable(index.column()) ||
        !isCurrentRecord(index.row()))
        return false;
    Field* f = field(index.column());
    table()->Edit();
    if (f->IsLookup()) {
        Field* key = table()->FieldByName(f->KeyFields);
        key->SetEditText(key->editTextOf(value));
    } else {
        f->SetEditText(value.toString());
    }
    return true;
}

bool DBGridModel::insertRecord(int row) {
    if (!active())
        return false;
    if (row == rowCount())
        table()->Append();
    else if (row == table()->CurrentRow())
        table()->Insert();
    else
        return false;
    return true;
}

bool DBGridModel::removeRecord(int row) {
    if (!isCurrentRecord(row))
        return false;
    table()->Delete();
    return true;
}

void DBGridModel::moveToRow(int row) {
    table()->MoveBy(row - table()->CurrentRow());
}

void DBGridModel::moveToRecordAt(int row) {
    Table* t = table();
    const qint64 target = t->RowBookmark(row);
    if (t->state() == Table::State::Browse || target < 0) {
        moveToRow(row);
        return;
    }
    t->CheckBrowseMode();
    t->GotoBookmark(target);
}

void DBGridModel::moveToFirst() {
    table()->First();
}

void DBGridModel::moveToLast() {
    table()->Last();
}

void DBGridModel::editCurrentRecord() {
    table()->Edit();
}

void DBGridModel::cancelEdit() {
    table()->Cancel();
}

QString DBGridModel::browseMark() {
    return QStringLiteral("►");
}

QString DBGridModel::editMark() {
    return QStringLiteral("I");
}

QString DBGridModel::insertMark() {
    return QStringLiteral("*");
}

Field* DBGridModel::keyField(const Field* lookupField) const {
    return lookupField->IsLookup() ? table()->FindField(lookupField->KeyFields) : nullptr;
}

bool DBGridModel::isCurrentRecord(int row) const {
    return active() && row >= 0 && row < rowCount() && row == table()->CurrentRow();
}

void DBGridModel::reload() {
    kept_.reset();
    openingTakenBack_ = false;
    beginResetModel();
    columns_.clear();
    if (active()) {
        for (Field* f : table()->Fields())
            if (f->Visible)
                columns_.push_back(f);
    }
    rows_ = active() ? table()->RowCount() : 1;
    markedRow_ = active() ? table()->CurrentRow() : -1;
    shown_ = readingOfTable();
    endResetModel();
    emit currentRecordChanged();
}

void DBGridModel::dataSetChanged() {
    if (std::exchange(openingTakenBack_, false) && shown_ && shown_ == readingOfTable()) {
        emit currentRecordChanged();
        return;
    }
    reload();
}

std::optional<DBGridModel::Reading> DBGridModel::readingOfTable() const {
    if (!active() || table()->state() != Table::State::Browse)
        return std::nullopt;
    Reading reading{table()->MarkView(), {}, {}, table()->RowCount()};
    for (Field* f : table()->Fields())
        if (f->Visible) {
            reading.columns.push_back(f);
            reading.lookups.push_back(f->IsLookup() ? f->lookupCache().mark() : 0);
        }
    return reading;
}

// Told while the table is closed: its view still holds the rows until the links are told.
void DBGridModel::keepRowsAside() {
    if (!shown_) {
        reload();
        return;
    }
    kept_ = std::exchange(shown_, std::nullopt);
    emit rowsKeptAside();
    QMetaObject::invokeMethod(
        this,
        [this] {
            guarded([this] {
                if (kept_ && !active())
                    reload();
            });
        },
        Qt::QueuedConnection);
}

bool DBGridModel::takeRowsBack() {
    const std::optional<Reading> kept = std::exchange(kept_, std::nullopt);
    std::optional<Reading> now = readingOfTable();
    if (!kept || !now || now->view != kept->view || now->columns != kept->columns ||
        now->rows != rows_ || now->columns != columns_)
        return false;
    // A lookup column's cells show what its cache holds now: the keys whose results changed,
    // or every key when the cache was filled anew.
    std::vector<std::pair<int, std::optional<std::vector<QVariant>>>> changed;
    for (int column = 0; column < int(columns_.size()); ++column) {
        const Field* f = columns_[size_t(column)];
        if (!f->IsLookup())
            continue;
        const auto since = f->lookupCache().changesSince(kept->lookups[size_t(column)]);
        if (!since) {
            changed.emplace_back(column, std::nullopt);
            continue;
        }
        std::vector<QVariant> keys;
        for (const dataset::LookupCache::Change& change : *since)
            keys.push_back(change.Key);
        if (!keys.empty())
            changed.emplace_back(column, std::move(keys));
    }
    shown_ = std::move(now);
    openingTakenBack_ = true;
    emit rowsTakenBack();
    const auto [first, last] = rowsOnScreen ? rowsOnScreen() : std::pair(0, rows_ - 1);
    for (const auto& [column, keys] : changed) {
        const Field* key = keyField(columns_[size_t(column)]);
        for (int row = std::max(first, 0); row <= std::min(last, rows_ - 1); ++row)
            if (!keys || !key ||
                std::find(keys->begin(), keys->end(), key->ValueAt(row)) != keys->end())
                emit dataChanged(index(row, column), index(row, column));
    }
    updateIndicator(table()->CurrentRow());
    emit currentRecordChanged();
    return true;
}

void DBGridModel::currentRowChanged() {
    updateIndicator(table()->CurrentRow());
    emit currentRecordChanged();
}

void DBGridModel::currentRecordEdited() {
    if (!active())
        return;
    const int row = table()->CurrentRow();
    // The whole row is announced, whichever field changed. A current row beyond the announced
    // count, such as row 5 while rows_ is 5, is skipped here.
    if (row >= 0 && row < rows_ && !columns_.empty())
        emit dataChanged(index(row, 0), index(row, int(columns_.size()) - 1));
    updateIndicator(row);
}

void DBGridModel::updateIndicator(int row) {
    // Only the rows the model has announced; a change of the row count follows as a reset.
    const int previous = markedRow_;
    markedRow_ = row;
    // The new row is announced even when it equals the previous one, because its mark may have
    // changed from browse to edit; the extra test only avoids announcing it twice.
    if (previous >= 0 && previous < rows_ && previous != row)
        emit headerDataChanged(Qt::Vertical, previous, previous);
    if (row >= 0 && row < rows_)
        emit headerDataChanged(Qt::Vertical, row, row);
}

} // namespace apteka::ui
