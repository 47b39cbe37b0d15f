#include "data/engine/postgres/PgValues.h"

#include "data/engine/postgres/PgSession.h"
#include "data/errors/Errors.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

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

enum class Reading { Null, Integer, Real, Text, NotInteger, OutOfRange, NotNumber, Imprecise };

// A decimal number as its significant digits and the power of ten after them, so that two
// spellings of one number compare equal ("12.3400", "1.234e+01").
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
    bool operator==(const Decimal&) const = default;
};

Decimal decimalOf(std::string_view text) {
    Decimal decimal;
    size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        decimal.negative = text[at++] == '-';
    }
    int fractionDigits = 0;
    bool inFraction = false;
    for (; at < text.size() && text[at] != 'e' && text[at] != 'E'; ++at) {
        if (text[at] == '.') {
            inFraction = true;
            continue;
        }
        decimal.digits += text[at];
        fractionDigits += inFraction ? 1 : 0;
    }
    int exponent = 0;
    if (at < text.size()) {
        const std::string_view power = text.substr(at + 1);
        const size_t skip = !power.empty() && power.front() == '+' ? 1 : 0;
        std::from_chars(power.data() + skip, power.data() + power.size(), exponent);
    }
    decimal.exponent = exponent - fractionDigits;
    const size_t first = decimal.digits.find_first_not_of('0');
    if (first == std::string::npos) {
        return {};
    }
    decimal.digits.erase(0, first);
    const size_t last = decimal.digits.find_last_not_of('0');
    decimal.exponent += static_cast<int>(decimal.digits.size() - last - 1);
    decimal.digits.erase(last + 1);
    return decimal;
}

// A numeric's digits as the double that holds exactly that number, if one does.
Reading realOfDigits(std::string_view text, double* real) {
    if (text == "NaN" || text == "Infinity" || text == "-Infinity") {
        return Reading::NotNumber;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *real);
    if (error != std::errc() || end != text.data() + text.size()) {
        return Reading::Imprecise;
    }
    char shortest[64];
    const auto written =
        std::to_chars(shortest, shortest + sizeof shortest, *real, std::chars_format::scientific);
    return decimalOf(std::string_view(shortest, static_cast<size_t>(written.ptr - shortest))) ==
                   decimalOf(text)
               ? Reading::Real
               : Reading::Imprecise;
}

// A numeric's digits as an integer field holds them: a whole number within 32 bits.
Reading integerOfDigits(std::string_view text, int32_t* integer) {
    if (text == "NaN" || text == "Infinity" || text == "-Infinity") {
        return Reading::NotInteger;
    }
    const Decimal decimal = decimalOf(text);
    if (decimal.exponent < 0) {
        return Reading::NotInteger;
    }
    // More than ten digits are past 32 bits, and would be past 64 in the sum below.
    if (decimal.digits.size() + static_cast<size_t>(decimal.exponent) > 10) {
        return Reading::OutOfRange;
    }
    int64_t whole = 0;
    for (const char digit : decimal.digits) {
        whole = whole * 10 + (digit - '0');
    }
    for (int i = 0; i < decimal.exponent; ++i) {
        whole *= 10;
    }
    whole = decimal.negative ? -whole : whole;
    if (whole < std::numeric_limits<int32_t>::min() ||
        whole > std::numeric_limits<int32_t>::max()) {
        return Reading::OutOfRange;
    }
    *integer = static_cast<int32_t>(whole);
    return Reading::Integer;
}

Reading decode(TypeGroup group, Wire wire, const char* data, int length, int32_t* integer,
               double* real) {
    if (length < 0) {
        return Reading::Null;
    }
    if (group == TypeGroup::Text) {
        return Reading::Text;
    }
    switch (wire) {
    case Wire::Int8: {
        const auto whole = static_cast<int64_t>(bigEndian64(data));
        if (group == TypeGroup::Integer) {
            if (whole < std::numeric_limits<int32_t>::min() ||
                whole > std::numeric_limits<int32_t>::max()) {
                return Reading::OutOfRange;
            }
            *integer = static_cast<int32_t>(whole);
            return Reading::Integer;
        }
        *real = static_cast<double>(whole);
        // 2^63 is where a double past every int64 begins.
        return *real < 9223372036854775808.0 && static_cast<int64_t>(*real) == whole
                   ? Reading::Real
                   : Reading::Imprecise;
    }
    case Wire::Float8:
        *real = std::bit_cast<double>(bigEndian64(data));
        return std::isfinite(*real) ? Reading::Real : Reading::NotNumber;
    case Wire::Digits: {
        const std::string_view digits(data, static_cast<size_t>(length));
        return group == TypeGroup::Integer ? integerOfDigits(digits, integer)
                                           : realOfDigits(digits, real);
    }
    case Wire::Text:
        return Reading::Text;
    }
    return Reading::Null;
}

QString shownValue(Wire wire, const char* data, int length) {
    // Enough of a long number to recognise it by, as the file engine cuts one.
    constexpr qsizetype kShown = 40;
    switch (wire) {
    case Wire::Int8:
        return QString::number(static_cast<int64_t>(bigEndian64(data)));
    case Wire::Float8: {
        const double real = std::bit_cast<double>(bigEndian64(data));
        return std::isnan(real) ? QStringLiteral("NaN")
                                : QString::fromLatin1(real > 0 ? "Infinity" : "-Infinity");
    }
    case Wire::Digits:
    case Wire::Text: {
        const QString text = QString::fromUtf8(data, length);
        return text.left(kShown) + (text.size() > kShown ? QStringLiteral("…") : QString());
    }
    }
    return {};
}

[[noreturn]] void invalid(const FieldDef& field, const QVariant& value) {
    throw DatabaseError(QStringLiteral("'%1' is not a valid value for field '%2' of type %3")
                            .arg(value.toString(), field.name, fieldTypeName(field.type)));
}

} // namespace

Wire wireFor(TypeGroup group, const QString& columnType) {
    switch (group) {
    case TypeGroup::Integer:
        return columnType == QLatin1String("numeric") ? Wire::Digits : Wire::Int8;
    case TypeGroup::Float:
        if (columnType == QLatin1String("numeric")) {
            return Wire::Digits;
        }
        if (columnType == QLatin1String("smallint") || columnType == QLatin1String("integer") ||
            columnType == QLatin1String("bigint")) {
            return Wire::Int8;
        }
        return Wire::Float8;
    case TypeGroup::Text:
        return Wire::Text;
    }
    return Wire::Text;
}

QString selectExpression(const FieldDef& field, Wire wire) {
    switch (wire) {
    case Wire::Int8:
        return quoted(field.name) + QStringLiteral("::int8");
    case Wire::Float8:
        return quoted(field.name) + QStringLiteral("::float8");
    case Wire::Digits:
    case Wire::Text:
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
    case TypeGroup::Text: {
        const QString text = value.toString();
        // A parameter would end at it, COPY would refuse the whole table.
        if (text.contains(QChar(0))) {
            throw DatabaseError(
                QStringLiteral("'%1' is not a valid value for field '%2' of type %3: the "
                               "server's text cannot hold a NUL character")
                    .arg(QString(text).replace(QChar(0), QStringLiteral("\\0")), field.name,
                         fieldTypeName(field.type)));
        }
        return text.toUtf8();
    }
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

void appendBinary(Column& column, TypeGroup group, Wire wire, const char* data, int length) {
    int32_t integer = 0;
    double real = 0;
    switch (decode(group, wire, data, length, &integer, &real)) {
    case Reading::Integer:
        column.appendInteger(integer);
        return;
    case Reading::Real:
        column.appendReal(real);
        return;
    case Reading::Text:
        column.appendText(data, static_cast<size_t>(length));
        return;
    case Reading::Null:
    case Reading::NotInteger:
    case Reading::OutOfRange:
    case Reading::NotNumber:
    case Reading::Imprecise:
        column.appendNull();
        return;
    }
}

QVariant binaryValue(TypeGroup group, Wire wire, const char* data, int length) {
    int32_t integer = 0;
    double real = 0;
    switch (decode(group, wire, data, length, &integer, &real)) {
    case Reading::Integer:
        return QVariant(integer);
    case Reading::Real:
        return QVariant(real);
    case Reading::Text:
        return QVariant(QString::fromUtf8(data, length));
    case Reading::Null:
    case Reading::NotInteger:
    case Reading::OutOfRange:
    case Reading::NotNumber:
    case Reading::Imprecise:
        return {};
    }
    return {};
}

QString misfit(TypeGroup group, Wire wire, const char* data, int length, QString* shown) {
    int32_t integer = 0;
    double real = 0;
    QString reason;
    switch (decode(group, wire, data, length, &integer, &real)) {
    case Reading::Null:
    case Reading::Integer:
    case Reading::Real:
    case Reading::Text:
        return {};
    case Reading::NotInteger:
        reason = QStringLiteral("is not an integer");
        break;
    case Reading::OutOfRange:
        reason = QStringLiteral("is beyond the range of an integer field");
        break;
    case Reading::NotNumber:
        reason = QStringLiteral("is not a number");
        break;
    case Reading::Imprecise:
        reason = QStringLiteral("is beyond the precision of a number field");
        break;
    }
    *shown = shownValue(wire, data, length);
    return reason;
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
