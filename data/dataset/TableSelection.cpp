// What of its rows the table shows and how fields read them: order, filter, master link.
#include "data/dataset/DataSource.h"
#include "data/dataset/RecordView.h"
#include "data/dataset/Table.h"
#include "data/dataset/TablePrivate.h"
#include "data/engine/Storage.h"

#include <charconv>
#include <numeric>

namespace apteka::dataset {

void Table::select(std::optional<std::vector<QVariant>> range) {
    RecordView::Filter filter;
    if (filtered_) {
        const Field* field = filterField_.isEmpty() ? nullptr : FindField(filterField_);
        filter = [this, field](int slot) {
            if (!threshold_ || !field)
                return true;
            const QVariant value = slotValue(slot, field);
            return value.isValid() && value.toDouble() < *threshold_;
        };
    }
    view_->select(std::move(range), std::move(filter));
}

// Positions shift with every sort and selection while slots do not, so a caller notes the slot
// before the change and passes it here after. If that slot is no longer shown, the cursor goes to
// the first record, or to -1 in an empty view.
void Table::placeOnSlot(int slot) {
    const int position = slot >= 0 ? view_->positionOf(slot) : -1;
    current_ = position >= 0 ? position : RecordCount() > 0 ? 0 : -1;
}

// ---- values -------------------------------------------------------------------

QVariant Table::slotValue(int slot, const Field* field) const {
    const engine::RowStore& store = view_->store();
    if (!field->IsLookup())
        return store.column(field->column()).value(slot);
    if (field->keyColumn() < 0)
        return {};
    const engine::Column& key = store.column(field->keyColumn());
    // Whole-number keys go to the cache as plain numbers, sparing a QVariant for each row read.
    // The null test comes first, so that a null key is not looked up as some number.
    if (key.group() == engine::TypeGroup::Integer)
        return key.isNull(slot) ? QVariant()
                                : field->lookupCache().valueOfNumber(key.integer(slot));
    return field->lookup(key.value(slot));
}

// The counterpart of slotValue() for values held outside the store, one per column and indexed by
// column number. The store is asked only for the key column's type, to take the same path into the
// cache.
QVariant Table::rowValue(const std::vector<QVariant>& row, const Field* field) const {
    if (!field->IsLookup())
        return row[size_t(field->column())];
    if (field->keyColumn() < 0)
        return {};
    const QVariant& key = row[size_t(field->keyColumn())];
    if (view_->store().column(field->keyColumn()).group() == engine::TypeGroup::Integer)
        return key.isValid() ? field->lookupCache().valueOfNumber(key.toInt()) : QVariant();
    return field->lookup(key);
}

// Only the records shown are scanned, in view order, so this table's range and filter also limit
// what a lookup into it can find.
void Table::fillCache(LookupCache& cache, const Field* key, const Field* result) const {
    std::vector<int> scanned(static_cast<size_t>(RecordCount()));
    for (size_t i = 0; i < scanned.size(); ++i)
        scanned[i] = view_->slot(int(i));
    if (!key->IsLookup() && !result->IsLookup()) {
        cache.fill(view_->store().column(key->column()), view_->store().column(result->column()),
                   scanned);
        return;
    }
    // A lookup field of this table has no column of its own: its values are made one.
    engine::Column keys(key->DataType());
    engine::Column results(result->DataType());
    for (int slot : scanned) {
        keys.append(slotValue(slot, key));
        results.append(slotValue(slot, result));
    }
    // The new columns are numbered by record, no longer by slot, so the scan list must be too:
    // slots 7, 3, 9 were appended as entries 0, 1, 2.
    std::iota(scanned.begin(), scanned.end(), 0);
    cache.fill(keys, results, scanned);
}

QVariant Table::recordValue(int record, const Field* field) const {
    return slotValue(view_->slot(record), field);
}

bool Table::recordsAreSlots(RecordOrder order) const {
    // A view shows each slot once at most: as many records as slots are all of them.
    return order == RecordOrder::Fastest && view_->count() == view_->store().slotCount();
}

void Table::RecordNumbers(const Field* field, std::vector<double>& values,
                          std::vector<uint8_t>& present, RecordOrder order) const {
    const int records = RecordCount();
    values.assign(size_t(records), 0.0);
    present.assign(size_t(records), 0);
    const engine::RowStore& store = view_->store();
    const bool inSlots = recordsAreSlots(order);
    auto slotOf = [&](int record) { return inSlots ? record : view_->slot(record); };
    const engine::Column* own = field->IsLookup() ? nullptr : &store.column(field->column());
    const engine::Column* key =
        field->IsLookup() && field->keyColumn() >= 0 ? &store.column(field->keyColumn()) : nullptr;
    const engine::Column& results = field->lookupCache().results();
    const bool direct = (own && own->group() != engine::TypeGroup::Text) ||
                        (key && key->group() == engine::TypeGroup::Integer &&
                         results.group() != engine::TypeGroup::Text);
    if (!direct) {
        for (int record = 0; record < records; ++record) {
            const QVariant value = slotValue(slotOf(record), field);
            values[size_t(record)] = value.toDouble();
            present[size_t(record)] = value.isValid() ? 1 : 0;
        }
        return;
    }
    auto number = [](const engine::Column& column, int at) {
        return column.group() == engine::TypeGroup::Integer ? double(column.integer(at))
                                                            : column.real(at);
    };
    if (own) {
        for (int record = 0; record < records; ++record) {
            const int slot = slotOf(record);
            if (!own->isNull(slot)) {
                values[size_t(record)] = number(*own, slot);
                present[size_t(record)] = 1;
            }
        }
        return;
    }
    // A lookup goes from the key to the cache to its results: done in store order, where each
    // lies one after the other, and only then placed in view order. A million records in the
    // order of their names would miss the cache at every step.
    std::vector<double> bySlot;
    std::vector<uint8_t> presentBySlot;
    if (!inSlots) {
        bySlot.assign(size_t(store.slotCount()), 0.0);
        presentBySlot.assign(size_t(store.slotCount()), 0);
    }
    std::vector<double>& numbers = inSlots ? values : bySlot;
    std::vector<uint8_t>& known = inSlots ? present : presentBySlot;
    for (int slot = 0, slotCount = store.slotCount(); slot < slotCount; ++slot) {
        if (key->isNull(slot))
            continue;
        const int entry = field->lookupCache().entryOfNumber(key->integer(slot));
        if (entry >= 0 && !results.isNull(entry)) {
            numbers[size_t(slot)] = number(results, entry);
            known[size_t(slot)] = 1;
        }
    }
    if (inSlots)
        return;
    for (int record = 0; record < records; ++record) {
        const auto slot = size_t(view_->slot(record));
        values[size_t(record)] = bySlot[slot];
        present[size_t(record)] = presentBySlot[slot];
    }
}

void Table::RecordDisplayTexts(const Field* field, QString& text, std::vector<quint32>& ends,
                               RecordOrder order) const {
    const int records = RecordCount();
    text.clear();
    ends.assign(size_t(records), 0);
    const engine::RowStore& store = view_->store();
    const bool inSlots = recordsAreSlots(order);
    auto slotOf = [&](int record) { return inSlots ? record : view_->slot(record); };
    // Whole numbers show as their digits: written straight into the text.
    const bool digits = !field->IsLookup() && field->DataType() != engine::FieldType::Currency &&
                        store.column(field->column()).group() == engine::TypeGroup::Integer;
    if (!digits) {
        for (int record = 0; record < records; ++record) {
            text.append(field->displayTextOf(slotValue(slotOf(record), field)));
            ends[size_t(record)] = quint32(text.size());
        }
        return;
    }
    const engine::Column& column = store.column(field->column());
    // The digits are counted first, so that the text is made once at its size.
    char buffer[16];
    auto written = [&](int slot) {
        return std::to_chars(buffer, buffer + sizeof buffer, column.integer(slot)).ptr;
    };
    qsizetype length = 0;
    for (int record = 0; record < records; ++record) {
        const int slot = slotOf(record);
        if (!column.isNull(slot))
            length += written(slot) - buffer;
        ends[size_t(record)] = quint32(length);
    }
    text.resize(length);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (int record = 0; record < records; ++record) {
        const int slot = slotOf(record);
        if (!column.isNull(slot))
            out = std::copy(buffer, written(slot), out);
    }
}

int Table::RecordCount() const {
    return view_->count();
}

// A row being inserted is not in the view yet, so it is counted on top of the records.
int Table::RowCount() const {
    if (!Active())
        return 0;
    return RecordCount() + (state_ == State::Insert ? 1 : 0);
}

int Table::CurrentRow() const {
    return state_ == State::Insert ? insertRow_ : current_;
}

QVariant Table::rowValue(int row, const Field* field) const {
    if (state_ == State::Insert) {
        if (row == insertRow_)
            return currentValue(field);
        // Rows below the one being inserted are shown one further down than their record: with
        // insertRow_ at 2, row 3 is record 2, while rows 0 and 1 keep their numbers.
        if (row > insertRow_)
            --row;
    } else if (state_ == State::Edit && row == current_) {
        return currentValue(field);
    }
    // The view does not check positions, so a row outside it must be stopped here.
    if (row < 0 || row >= RecordCount())
        return {};
    return recordValue(row, field);
}

QVariant Table::currentValue(const Field* field) const {
    if (Editing()) {
        // A lookup follows the key in the buffer, so it shows the new match as soon as the key is
        // changed, before the row is stored.
        if (field->IsLookup())
            return field->lookup(field->keyColumn() < 0 ? QVariant() : buffer_[field->keyColumn()]);
        return field->column() < 0 ? QVariant() : buffer_[field->column()];
    }
    if (!Active() || current_ < 0 || (field->column() < 0 && !field->IsLookup()))
        return {};
    return recordValue(current_, field);
}

void Table::setCurrentValue(Field* field, const QVariant& value) {
    if (!Editing())
        throw error(QStringLiteral("Dataset not in edit or insert mode"));
    buffer_[field->column()] = value;
    modified_ = true;
    notify(&DataLink::recordChanged, field);
}

// ---- order ---------------------------------------------------------------------

std::vector<int> Table::resolveOrder(OrderKind kind, const QString& setting) const {
    const engine::TableSchema& schema = stored_->schema();
    auto columnsOf = [&](const engine::IndexDef& index) {
        std::vector<int> columns;
        for (const QString& f : index.fields)
            columns.push_back(schema.fieldIndex(f));
        return columns;
    };
    if (setting.isEmpty()) {
        // With no setting the primary index decides; a table without one gets an empty column
        // list.
        for (const engine::IndexDef& index : schema.indexes)
            if (index.primary)
                return columnsOf(index);
        return {};
    }
    if (kind == OrderKind::IndexName) {
        for (const engine::IndexDef& index : schema.indexes)
            if (!index.name.isEmpty() && index.name.compare(setting, Qt::CaseInsensitive) == 0)
                return columnsOf(index);
        throw error(QStringLiteral("Index '%1' does not exist").arg(setting));
    }
    const QStringList wanted = setting.split(u';', Qt::SkipEmptyParts);
    // The first index that begins with the wanted fields is taken, and with all its columns: "A;B"
    // is met by an index on A;B;C and sorts by all three.
    for (const engine::IndexDef& index : schema.indexes) {
        if (index.fields.size() < wanted.size())
            continue;
        bool matches = true;
        for (qsizetype i = 0; i < wanted.size() && matches; ++i)
            matches = index.fields[i].compare(wanted[i].trimmed(), Qt::CaseInsensitive) == 0;
        if (matches)
            return columnsOf(index);
    }
    throw error(QStringLiteral("No index for fields '%1'").arg(setting));
}

void Table::SetIndexName(const QString& name) {
    changeOrder(OrderKind::IndexName, name);
}

void Table::SetIndexFieldNames(const QString& fields) {
    changeOrder(OrderKind::IndexFields, fields);
}

void Table::changeOrder(OrderKind kind, const QString& setting) {
    // A closed table has no schema to check against, so a wrong name is only remembered here.
    if (!Active()) {
        orderKind_ = kind;
        order_ = setting;
        return;
    }
    settle(Settling::Announced);
    if (orderKind_ == kind && order_ == setting)
        return;
    // Resolved before the members change, so an unknown index throws and leaves the old setting in
    // force.
    const std::vector<int> columns = resolveOrder(kind, setting);
    orderKind_ = kind;
    order_ = setting;
    // Another name for the order in force (a field list and its index) sorts nothing.
    if (view_->sorted() && columns == view_->orderColumns())
        return;
    const int slot = current_ >= 0 ? view_->slot(current_) : -1;
    view_->sort(columns);
    // Sorting rebuilds only the full list; the range bounds and the filtered list are wrong until
    // this runs.
    view_->reselect();
    placeOnSlot(slot);
    notify(&DataLink::dataSetChanged);
}

void Table::GetIndexNames(QStringList& names) const {
    names.clear();
    const engine::TableSchema* schema = stored_ ? &stored_->schema() : definitions_.get();
    if (!schema)
        return;
    for (const engine::IndexDef& index : schema->indexes)
        if (!index.name.isEmpty())
            names << index.name;
}

// ---- filter --------------------------------------------------------------------

void Table::SetFilterThreshold(double threshold) {
    if (!Active()) {
        threshold_ = threshold;
        return;
    }
    settle(Settling::Announced);
    if (threshold_ && *threshold_ == threshold)
        return;
    threshold_ = threshold;
    // The threshold is kept even so, for when filtering is switched on.
    if (!filtered_)
        return;
    // The view's range is passed as a copy, so the master's key stays in force under the new
    // filter.
    select(view_->range());
    current_ = RecordCount() > 0 ? 0 : -1;
    notify(&DataLink::dataSetChanged);
}

void Table::SetFiltered(bool on) {
    if (!Active()) {
        filtered_ = on;
        return;
    }
    settle(Settling::Announced);
    filtered_ = on;
    select(view_->range());
    current_ = RecordCount() > 0 ? 0 : -1;
    notify(&DataLink::dataSetChanged);
}

// ---- detail link ---------------------------------------------------------------

void Table::SetMasterSource(DataSource* master, const QString& masterFields) {
    // The link must leave the old master while masterSource_ still leads to it.
    if (masterSource_ && masterSource_->DataSet())
        masterSource_->DataSet()->RemoveLink(masterLink_.get());
    masterSource_ = master;
    masterFields_ = masterFields.split(u';', Qt::SkipEmptyParts);
    if (!masterLink_)
        masterLink_ = std::make_unique<MasterLink>(this);
    if (master && master->DataSet())
        master->DataSet()->AddLink(masterLink_.get());
}

// The leading index columns that take the master's values: a detail's key.
std::vector<int> Table::masterKeyColumns() const {
    // Master fields pair with index columns by place, not by name: two fields on an index X;Y;Z
    // give X and Y. Fields beyond the index's length are dropped.
    if (!masterActive() || !view_->sorted())
        return {};
    const std::vector<int>& columns = view_->orderColumns();
    const size_t count = std::min(size_t(masterFields_.size()), columns.size());
    return {columns.begin(), columns.begin() + std::ptrdiff_t(count)};
}

bool Table::masterActive() const {
    return masterSource_ && masterSource_->DataSet() && masterSource_->DataSet()->Active();
}

// Call only when masterActive() holds, since the master's data set is used unchecked.
std::vector<QVariant> Table::masterKey() const {
    std::vector<QVariant> key;
    const Table* master = masterSource_->DataSet();
    for (const QString& name : masterFields_)
        key.push_back(master->FieldByName(name)->Value());
    return key;
}

void Table::masterChanged() {
    if (!Active() || !masterActive())
        return;
    std::vector<QVariant> key = masterKey();
    // Moving between masters with equal keys changes nothing here, so the detail keeps its cursor.
    if (view_->range() && *view_->range() == key)
        return;
    // A move of the master has settled this already; its opening has not.
    if (Editing())
        CheckBrowseMode();
    select(std::move(key));
    current_ = RecordCount() > 0 ? 0 : -1;
    notify(&DataLink::dataSetChanged);
}

void Table::masterClosing() {
    if (!Active())
        return;
    // Settled before the slot is noted, because storing an edit may move the row.
    CheckBrowseMode();
    if (!view_->range())
        return;
    const int slot = current_ >= 0 ? view_->slot(current_) : -1;
    // Without a range every row the filter passes is shown again, and the cursor stays on its row.
    select(std::nullopt);
    placeOnSlot(slot);
    notify(&DataLink::dataSetChanged);
}

} // namespace apteka::dataset
