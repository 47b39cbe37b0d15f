#include "data/engine/Schema.h"

#include <QFileInfo>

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
    return kTypes[0];
}
} // namespace

TypeGroup typeGroup(FieldType type) {
    return info(type).group;
}

QString fieldTypeName(FieldType type) {
    return QString::fromLatin1(info(type).name);
}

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
    return QFileInfo(fileName).completeBaseName();
}

} // namespace apteka::engine
