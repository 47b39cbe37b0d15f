#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace apteka::engine {

// The field types a table file can hold. Each type belongs to a group; fields
// bind across types of one group only.
enum class FieldType { String, SmallInt, Integer, Float, Currency };

enum class TypeGroup { Text, Integer, Float };

TypeGroup typeGroup(FieldType type);
// The name used in messages and in the file's field list ("String", "SmallInt", ...).
QString fieldTypeName(FieldType type);
// Inverse of fieldTypeName; false when the name is unknown.
bool fieldTypeFromName(const QString& name, FieldType* type);

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0; // characters, for text fields
    bool required = false;
};

struct IndexDef {
    QString name; // empty for an unnamed index
    QStringList fields;
    bool unique = false;
    bool primary = false;
};

struct TableSchema {
    QString tableName; // the file's stem, also the SQL table's name
    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes; // in the engine's order

    // Position of the field with this name (case-insensitive), or -1.
    int fieldIndex(const QString& name) const;
};

// The SQL table name for a file name: its stem ("lek_list.DB" -> "lek_list").
QString tableNameForFile(const QString& fileName);

// How messages name an index: by its name, or by its fields when it has none.
QString indexLabel(const IndexDef& index);

// What every engine needs of a table's description before it makes the table: fields with
// usable, distinct names (`unusable` tells a case-folded name the engine keeps for itself),
// and indexes over known fields with distinct names. `refuse` gets the first fault's reason
// and does not return.
void checkDescription(const TableSchema& schema,
                      const std::function<bool(const QString& folded)>& unusable,
                      const std::function<void(const QString& reason)>& refuse);

} // namespace apteka::engine
