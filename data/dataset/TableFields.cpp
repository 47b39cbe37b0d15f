// The table's fields: made, found by name, bound to the stored table's columns at an opening;
// the lookup caches filled from the table; and the numbers a field holds or takes in storage.
#include "data/dataset/Database.h"
#include "data/dataset/RecordView.h"
#include "data/dataset/Table.h"
#include "data/dataset/TablePrivate.h"
#include "data/engine/Storage.h"

#include <limits>

namespace apteka::dataset {

void Table::SetDefinitions(const engine::TableSchema& definitions) {
    definitions_ = std::make_unique<engine::TableSchema>(definitions);
}

Field* Table::AddField(const QString& componentName, const QString& fieldName, Field::Kind kind,
                       FieldType type, int size) {
    fields_.push_back(std::make_unique<Field>(this, componentName, fieldName, kind, type, size));
    fieldList_.push_back(fields_.back().get());
    return fieldList_.back();
}

Field* Table::FindField(const QString& fieldName) const {
    for (Field* field : fieldList_)
        if (field->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return field;
    return nullptr;
}

Field* Table::FieldByName(const QString& fieldName) const {
    if (Field* field = FindField(fieldName))
        return field;
    throw error(QStringLiteral("Field '%1' not found").arg(fieldName));
}

void Table::bindFields() {
    const engine::TableSchema& schema = stored_->schema();
    if (fieldList_.empty()) {
        autoFields_ = true;
        for (const engine::FieldDef& def : schema.fields) {
            Field* field =
                AddField(name_ + def.name, def.name, Field::Kind::Data, def.type, def.size);
            field->Required = def.required;
        }
    }
    for (Field* field : fieldList_) {
        if (field->IsLookup())
            continue;
        const int index = schema.fieldIndex(field->FieldName());
        if (index < 0)
            throw error(QStringLiteral("Field '%1' not found").arg(field->DisplayName()));
        const FieldType actual = schema.fields[index].type;
        if (engine::typeGroup(actual) != engine::typeGroup(field->DataType()))
            throw error(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                            .arg(field->DisplayName(), engine::fieldTypeName(field->DataType()),
                                 engine::fieldTypeName(actual)));
        field->bindColumn(index);
    }
}

void Table::bindLookups() {
    for (Field* field : fieldList_) {
        if (!field->IsLookup())
            continue;
        if (field->KeyFields.isEmpty() || !field->LookupDataSet ||
            field->LookupKeyFields.isEmpty() || field->LookupResultField.isEmpty())
            throw DatabaseError(QStringLiteral("Lookup information for field '%1' is incomplete")
                                    .arg(field->DisplayName()));
        const Field* key = FindField(field->KeyFields);
        if (!key || key->column() < 0)
            throw DatabaseError(QStringLiteral("Field '%1' not found").arg(field->KeyFields));
        field->bindKeyColumn(key->column());
        field->fillLookupCache();
    }
}

void Table::refreshCache(LookupCache& cache, const Field* key, const Field* result) const {
    if (followCache(cache, key, result))
        return;
    fillCache(cache, key, result);
    // A lookup field's values come from another cache, which this one could not follow.
    if (!key->IsLookup() && !result->IsLookup() && view_->showsEveryRow())
        cache.setSource(LookupCache::Source{this, key, result, view_->rowsSerial()});
}

bool Table::followCache(LookupCache& cache, const Field* key, const Field* result) const {
    const std::optional<LookupCache::Source>& source = cache.source();
    if (!source || source->From != this || source->Key != key || source->Result != result ||
        !view_->showsEveryRow())
        return false;
    const auto posted = postedRows_.since(
        source->Rows, view_->rowsSerial(), {key, result},
        [](const std::vector<QVariant>& row, const Field* field) { return row[field->column()]; });
    if (!posted)
        return false;
    // A record of another key, or in another place, may now be the first of its key.
    for (const PostedReading& reading : *posted)
        if (reading.Moved || reading.Before[0].typeId() != reading.After[0].typeId() ||
            reading.Before[0] != reading.After[0])
            return false;
    for (const PostedReading& reading : *posted)
        if (reading.Changed)
            cache.follow(reading.After[0], reading.Slot, reading.After[1]);
    cache.setSource(LookupCache::Source{this, key, result, view_->rowsSerial()});
    return true;
}

std::optional<std::vector<std::vector<QVariant>>>
Table::RecordsOfLookupKey(const Field* lookup, const QVariant& key,
                          const std::vector<const Field*>& fields) const {
    constexpr size_t kFew = 8;
    if (!Active() || !lookup->IsLookup() || lookup->keyColumn() < 0 || !key.isValid())
        return std::nullopt;
    const engine::RowStore& store = view_->store();
    const engine::Column& keys = store.column(lookup->keyColumn());
    const engine::TypeGroup group = keys.group();
    const qint64 number = key.toLongLong();
    const double real = key.toDouble();
    auto hasKey = [&](int slot) {
        return group == engine::TypeGroup::Float ? keys.real(slot) == real
                                                 : keys.value(slot) == key;
    };
    // Integer keys, the usual ones, are looked for among the column's numbers at once.
    const bool integers = group == engine::TypeGroup::Integer;
    if (integers && (number < std::numeric_limits<int32_t>::min() ||
                     number > std::numeric_limits<int32_t>::max()))
        return std::vector<std::vector<QVariant>>();
    auto next = [&](int from) {
        if (integers)
            return keys.findInteger(from, int32_t(number));
        while (from < store.slotCount() && !hasKey(from))
            ++from;
        return from;
    };
    std::vector<std::vector<QVariant>> records;
    for (int slot = next(0), end = store.slotCount(); slot < end; slot = next(slot + 1)) {
        if (keys.isNull(slot) || !store.isLive(slot) ||
            (!view_->showsEveryRow() && view_->positionOf(slot) < 0))
            continue;
        if (records.size() == kFew)
            return std::nullopt;
        std::vector<QVariant>& values = records.emplace_back();
        for (const Field* field : fields)
            values.push_back(slotValue(slot, field));
    }
    return records;
}

// ---- numbers -------------------------------------------------------------------

void Table::SetNumbering(Field* field, std::function<qint64()> pick) {
    numberedField_ = field;
    pickNumber_ = std::move(pick);
}

std::optional<qint64> Table::TakeNextNumber(const Field* field, qint64 floor) {
    checkActive();
    return onBehalf([&] {
        return stored_->takeNextNumber(field->FieldName(), floor, field->IntegerBounds().second);
    });
}

template <class Read> auto Table::readStored(Read&& read) const {
    std::unique_ptr<engine::StoredTable> closed;
    const engine::StoredTable* stored = stored_.get();
    if (!stored) {
        closed = openStored();
        stored = closed.get();
    }
    return onBehalf([&] { return read(*stored); });
}

std::vector<qint64> Table::StoredIntegers(const Field* field) const {
    return readStored(
        [&](const engine::StoredTable& stored) { return stored.integersIn(field->FieldName()); });
}

std::optional<qint64> Table::StoredLargest(const Field* field) const {
    return readStored(
        [&](const engine::StoredTable& stored) { return stored.largestIn(field->FieldName()); });
}

Journal Table::JournalEntries(const JournalQuery& query) const {
    return readStored(
        [&](const engine::StoredTable& stored) { return stored.journalEntries(query); });
}

} // namespace apteka::dataset
