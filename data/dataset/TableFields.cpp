// The table's fields: made, found by name, bound to the stored table's columns at an opening;
// and the numbers a field holds or takes in storage.
#include "data/dataset/Database.h"
#include "data/dataset/Table.h"
#include "data/dataset/TablePrivate.h"
#include "data/engine/Storage.h"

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
