#include "data/schema/StandardTables.h"

namespace apteka::schema {

using engine::FieldDef;
using engine::FieldType;
using engine::IndexDef;
using engine::TableSchema;

namespace {

// `size` is the length given for String fields; the other types here pass 0. The name is taken as
// Latin-1, so a Cyrillic one would be garbled.
FieldDef field(const char* name, FieldType type, int size, bool required) {
    return {QString::fromLatin1(name), type, size, required};
}

IndexDef index(const QString& name, const QStringList& fields, bool unique, bool primary) {
    return {name, fields, unique, primary};
}

} // namespace

QString categoriesFileName() {
    return QStringLiteral("kategorii.db");
}
QString medicinesFileName() {
    return QStringLiteral("lek_list.DB");
}
QString stockFileName() {
    return QStringLiteral("sklad.db");
}

QStringList standardFileNames() {
    return {categoriesFileName(), medicinesFileName(), stockFileName()};
}

TableSchema categoriesSchema() {
    TableSchema schema;
    schema.tableName = engine::tableNameForFile(categoriesFileName());
    schema.fields = {
        field("Id_kategor", FieldType::SmallInt, 0, true),
        field("Kategor", FieldType::String, 30, false),
    };
    // The one primary index among these schemas.
    schema.indexes = {
        index(QStringLiteral("tabKategorIndex1"), {QStringLiteral("Id_kategor")}, true, true),
    };
    return schema;
}

TableSchema medicinesSchema() {
    TableSchema schema;
    schema.tableName = engine::tableNameForFile(medicinesFileName());
    schema.fields = {
        field("Nazvan1", FieldType::String, 30, false),
        field("Nazvan2", FieldType::String, 30, false),
        field("Nazvan3", FieldType::String, 40, false),
        field("Cena", FieldType::Currency, 0, true),
        field("Lek_id", FieldType::SmallInt, 0, true),
        field("Id_kategor", FieldType::SmallInt, 0, true),
    };
    // Lek_id is unique here without being primary, while names and prices may repeat.
    schema.indexes = {
        index(QStringLiteral("Название"),
              {QStringLiteral("Nazvan1"), QStringLiteral("Nazvan2"), QStringLiteral("Nazvan3")},
              false, false),
        index(QStringLiteral("Цена"), {QStringLiteral("Cena")}, false, false),
        index(QStringLiteral("Номер"), {QStringLiteral("Lek_id")}, true, false),
    };
    return schema;
}

TableSchema stockSchema() {
    TableSchema schema;
    schema.tableName = engine::tableNameForFile(stockFileName());
    schema.fields = {
        field("Ostatok", FieldType::SmallInt, 0, true),
        field("Stellaj", FieldType::String, 20, false),
        field("Lek_id", FieldType::SmallInt, 0, true),
    };
    // Not unique, so several stock rows may carry the same Lek_id.
    schema.indexes = {
        index(QString(), {QStringLiteral("Lek_id")}, false, false),
    };
    return schema;
}

std::optional<TableSchema> standardSchema(const QString& fileName) {
    if (fileName == categoriesFileName()) {
        return categoriesSchema();
    }
    if (fileName == medicinesFileName()) {
        return medicinesSchema();
    }
    if (fileName == stockFileName()) {
        return stockSchema();
    }
    return std::nullopt;
}

std::vector<engine::TableDefinition> standardTables() {
    return {{categoriesFileName(), categoriesSchema()},
            {medicinesFileName(), medicinesSchema()},
            {stockFileName(), stockSchema()}};
}

void createStandardTables(const engine::Storage& storage) {
    for (const engine::TableDefinition& table : standardTables()) {
        storage.createTable(table);
    }
}

} // namespace apteka::schema
