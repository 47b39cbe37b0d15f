#include "data/engine/postgres/PgValues.h"

#include "data/engine/postgres/PgSession.h"
#include "data/errors/Errors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace apteka::engine::pg {

namespace {

bool isNullValue(const QVariant& value) {
    return !value.isValid() || value.isNull();
}

uint64_t bigEndian64(const char* data) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | static_cast<unsigned char>(data[i]);
    }
    return value;
}

int32_t clampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

[[noreturn]] void invalid(const FieldDef& field, const QVariant& value) {
    throw DatabaseError(QStringLiteral("'%1' is not a valid value for field '%2' of type %3")
                            .arg(value.toString(), field.name, fieldTypeName(field.type)));
}

} // namespace

QString selectExpression(const FieldDef& field) {
    switch (typeGroup(field.type)) {
    case TypeGroup::Integer:
        return quoted(field.name) + QStringLiteral("::int8");
    case TypeGroup::Float:
        return quoted(field.name) + QStringLiteral("::float8");
    case TypeGroup::Text:
        return quoted(field.name) + QStringLiteral("::text");
    }
    return quoted(field.name);
}

std::optional<QByteArray> parameterValue(const FieldDef& field, const QVariant& value) {
    if (isNullValue(value)) {
        return std::nullopt;
    }
    bool ok = true;
    switch (typeGroup(field.type)) {
    case TypeGroup::Integer: {
        const int typeId = value.typeId();
        if (typeId == QMetaType::Double || typeId == QMetaType::Float) {
            const double real = value.toDouble();
            if (!std::isfinite(real)) {
                invalid(field, value);
            }
            return QByteArray::number(static_cast<qint64>(std::llround(real)));
        }
        const qint64 whole = value.toLongLong(&ok);
        if (!ok) {
            invalid(field, value);
        }
        return QByteArray::number(whole);
    }
    case TypeGroup::Float: {
        const double real = value.toDouble(&ok);
        if (!ok) {
            invalid(field, value);
        }
        if (std::isnan(real)) {
            return QByteArray("NaN");
        }
        if (std::isinf(real)) {
            return QByteArray(real > 0 ? "Infinity" : "-Infinity");
        }
        // 17 digits give the same double back.
        return QByteArray::number(real, 'g', 17);
    }
    case TypeGroup::Text:
        return value.toString().toUtf8();
    }
    return std::nullopt;
}

void appendCopyValue(QByteArray* line, const FieldDef& field, const QVariant& value) {
    const std::optional<QByteArray> text = parameterValue(field, value);
    if (!text) {
        line->append("\\N");
        return;
    }
    for (const char c : *text) {
        switch (c) {
        case '\\':
            line->append("\\\\");
            break;
        case '\t':
            line->append("\\t");
            break;
        case '\n':
            line->append("\\n");
            break;
        case '\r':
            line->append("\\r");
            break;
        default:
            line->append(c);
        }
    }
}

void appendBinary(Column& column, TypeGroup group, const char* data, int length) {
    if (length < 0) {
        column.appendNull();
        return;
    }
    switch (group) {
    case TypeGroup::Integer:
        column.appendInteger(clampToInt32(static_cast<int64_t>(bigEndian64(data))));
        return;
    case TypeGroup::Float:
        column.appendReal(std::bit_cast<double>(bigEndian64(data)));
        return;
    case TypeGroup::Text:
        column.appendText(data, static_cast<size_t>(length));
        return;
    }
}

QVariant binaryValue(TypeGroup group, const char* data, int length) {
    if (length < 0) {
        return {};
    }
    switch (group) {
    case TypeGroup::Integer:
        return QVariant(clampToInt32(static_cast<int64_t>(bigEndian64(data))));
    case TypeGroup::Float:
        return QVariant(std::bit_cast<double>(bigEndian64(data)));
    case TypeGroup::Text:
        return QVariant(QString::fromUtf8(data, length));
    }
    return {};
}

bool sameValue(TypeGroup group, const QVariant& stored, const QVariant& expected) {
    if (isNullValue(stored) || isNullValue(expected)) {
        return isNullValue(stored) == isNullValue(expected);
    }
    switch (group) {
    case TypeGroup::Integer:
        return stored.toLongLong() == expected.toLongLong();
    case TypeGroup::Float:
        return stored.toDouble() == expected.toDouble();
    case TypeGroup::Text:
        return stored.toString() == expected.toString();
    }
    return false;
}

} // namespace apteka::engine::pg
