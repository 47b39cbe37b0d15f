/*
 * Describes tables by their field types, fields and indexes. One constant table links each field
 * type with its name and group, and the lookups in both directions read it, so they cannot
 * disagree. checkDescription() goes over a schema's fields before its indexes and hands a fault to
 * the caller's refuse function, using fieldIndex() to resolve the fields of an index and
 * indexLabel() to name it in messages.
 */
#include "data/engine/Schema.h"

#include <QFileInfo>
#include <QSet>

namespace apteka::engine {

namespace {
struct TypeInfo {
    FieldType type;
    const char* name;
    TypeGroup group;
};
constexpr TypeInfo kTypes[] = {
    {FieldType::String, "String", TypeGroup::Text},
    {FieldType::SmallInt, "SmallInt", TypeGroup::Integer},
    {FieldType::Integer, "Integer", TypeGroup::Integer},
    {FieldType::Float, "Float", TypeGroup::Float},
    {FieldType::Currency, "Currency", TypeGroup::Float},
};

const TypeInfo& info(FieldType type) {
    for (const auto& t : kTypes) {
        if (t.type == type) {
            return t;
        }
    }
    // Reached just for a type without an entry above, which then counts as String; a new field
    // type therefore needs its own entry.
    return kTypes[0];
}
} // namespace

TypeGroup typeGroup(FieldType type) {
    return info(type).group;
}

QString fieldTypeName(FieldType type) {
    return QString::fromLatin1(info(type).name);
}

// The case must match, so "smallint" is unknown, and *type then stays untouched.
bool fieldTypeFromName(const QString& name, FieldType* type) {
    for (const auto& t : kTypes) {
        if (name == QLatin1String(t.name)) {
            *type = t.type;
            return true;
        }
    }
    return false;
}

int TableSchema::fieldIndex(const QString& name) const {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QString tableNameForFile(const QString& fileName) {
    // Cuts at the last dot and drops the directory: "a/b.c.db" gives "b.c".
    return QFileInfo(fileName).completeBaseName();
}

QString indexLabel(const IndexDef& index) {
    if (index.name.isEmpty()) {
        return QStringLiteral("the index on %1").arg(index.fields.join(QLatin1Char(';')));
    }
    return QStringLiteral("index '%1'").arg(index.name);
}

void checkDescription(const TableSchema& schema,
                      const std::function<bool(const QString& folded)>& unusable,
                      const std::function<void(const QString& reason)>& refuse) {
    if (schema.fields.empty()) {
        refuse(QStringLiteral("the table has no fields"));
    }
    QSet<QString> names;
    for (const FieldDef& field : schema.fields) {
        const QString key = field.name.toCaseFolded();
        // Names that differ in case alone count as repeated, as fieldIndex() could reach only the
        // first. A name with ';' would read as two in indexLabel().
        if (field.name.isEmpty() || field.name.contains(QLatin1Char(';')) || unusable(key) ||
            names.contains(key)) {
            refuse(QStringLiteral("invalid or repeated field name '%1'").arg(field.name));
        }
        names.insert(key);
    }
    QSet<QString> indexNames;
    for (const IndexDef& index : schema.indexes) {
        if (index.fields.isEmpty()) {
            refuse(QStringLiteral("%1 has no fields").arg(indexLabel(index)));
        }
        for (const QString& name : index.fields) {
            if (schema.fieldIndex(name) < 0) {
                refuse(
                    QStringLiteral("%1 names the unknown field '%2'").arg(indexLabel(index), name));
            }
        }
        // Several indexes may be unnamed, so just the named ones are compared, ignoring case.
        if (!index.name.isEmpty()) {
            if (indexNames.contains(index.name.toCaseFolded())) {
                refuse(QStringLiteral("%1 is defined twice").arg(indexLabel(index)));
            }
            indexNames.insert(index.name.toCaseFolded());
        }
    }
}

} // namespace apteka::engine
