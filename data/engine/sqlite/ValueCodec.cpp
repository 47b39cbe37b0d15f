#include "data/engine/sqlite/ValueCodec.h"

#include "data/engine/rows/Utf8Text.h"
#include "data/errors/Errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace apteka::engine::sqlite {

namespace {

// Values are taken with sqlite3_column_value, one call per column instead of two or
// three; that is safe because a connection serves one thread at a time.
std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view rawBytes(sqlite3_value* v) {
    const void* data = sqlite3_value_blob(v);
    return {static_cast<const char*>(data), static_cast<size_t>(sqlite3_value_bytes(v))};
}

// A number another program wrote as text may carry a plus sign.
std::string_view numberText(std::string_view text) {
    text = trimmed(text);
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
        text.remove_prefix(1);
    }
    return text;
}

bool parseReal(std::string_view text, double* out) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, *out);
    return !text.empty() && result.ec == std::errc() && result.ptr == end && std::isfinite(*out);
}

// How a stored value reads in a field's group: as a value, as none, or not at all.
enum class Reading { Value, Empty, NotInteger, OutOfRange, NotNumber };

Reading fitInteger(sqlite3_int64 value, int32_t* out) {
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        return Reading::OutOfRange;
    }
    *out = static_cast<int32_t>(value);
    return Reading::Value;
}

Reading fitInteger(double value, int32_t* out) {
    if (!std::isfinite(value) || std::trunc(value) != value) {
        return Reading::NotInteger;
    }
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        return Reading::OutOfRange;
    }
    *out = static_cast<int32_t>(value);
    return Reading::Value;
}

// Text of nothing but blanks is no value, as a null is.
Reading integerAt(sqlite3_value* v, int32_t* out) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return Reading::Empty;
    case SQLITE_INTEGER:
        return fitInteger(sqlite3_value_int64(v), out);
    case SQLITE_FLOAT:
        return fitInteger(sqlite3_value_double(v), out);
    default: {
        const std::string_view text = numberText(rawBytes(v));
        if (text.empty()) {
            return Reading::Empty;
        }
        const char* end = text.data() + text.size();
        long long whole = 0;
        const auto result = std::from_chars(text.data(), end, whole);
        if (result.ec == std::errc() && result.ptr == end) {
            return fitInteger(static_cast<sqlite3_int64>(whole), out);
        }
        double real = 0;
        return parseReal(text, &real) ? fitInteger(real, out) : Reading::NotInteger;
    }
    }
}

Reading realAt(sqlite3_value* v, double* out) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return Reading::Empty;
    case SQLITE_FLOAT:
    case SQLITE_INTEGER:
        *out = sqlite3_value_double(v);
        return std::isfinite(*out) ? Reading::Value : Reading::NotNumber;
    default: {
        const std::string_view text = numberText(rawBytes(v));
        if (text.empty()) {
            return Reading::Empty;
        }
        return parseReal(text, out) ? Reading::Value : Reading::NotNumber;
    }
    }
}

// Numbers in a text column read as their text; blobs as their bytes taken for UTF-8.
bool textAt(sqlite3_value* v, std::string_view* out) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_BLOB:
        *out = rawBytes(v);
        return true;
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
        *out = {text, static_cast<size_t>(sqlite3_value_bytes(v))};
        return true;
    }
    }
}

template <class... Take> struct Overloaded : Take... { using Take::operator()...; };
template <class... Take> Overloaded(Take...) -> Overloaded<Take...>;

// Reads a value as the group holds it and hands it to `take`: nullptr for null and for a
// value the group cannot hold, else an int32_t, a double or UTF-8 text.
template <class Take> auto decode(TypeGroup group, sqlite3_value* v, const Take& take) {
    switch (group) {
    case TypeGroup::Integer: {
        int32_t value = 0;
        return integerAt(v, &value) == Reading::Value ? take(value) : take(nullptr);
    }
    case TypeGroup::Float: {
        double value = 0;
        return realAt(v, &value) == Reading::Value ? take(value) : take(nullptr);
    }
    case TypeGroup::Text: {
        std::string_view value;
        return textAt(v, &value) ? take(value) : take(nullptr);
    }
    }
    return take(nullptr);
}

// Enough of a long value to recognise it by.
constexpr qsizetype kShown = 40;

QString hexValue(std::string_view bytes) {
    const QByteArray hex =
        QByteArray(bytes.data(), qsizetype(std::min(bytes.size(), size_t(kShown / 2))))
            .toHex()
            .toUpper();
    return QStringLiteral("x'%1'%2").arg(
        QString::fromLatin1(hex), bytes.size() > kShown / 2 ? QStringLiteral("…") : QString());
}

bool isNullValue(const QVariant& value) {
    return !value.isValid() || value.isNull();
}

// A value as an integer field stores it: a real rounded; nullopt when it has no such value.
std::optional<qint64> integerOf(const QVariant& value) {
    const int typeId = value.typeId();
    if (typeId == QMetaType::Double || typeId == QMetaType::Float) {
        const double real = value.toDouble();
        return std::isfinite(real) ? std::optional<qint64>(std::llround(real)) : std::nullopt;
    }
    bool ok = false;
    const qint64 integer = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(integer) : std::nullopt;
}

std::optional<double> realOf(const QVariant& value) {
    bool ok = false;
    const double real = value.toDouble(&ok);
    return ok ? std::optional<double>(real) : std::nullopt;
}

} // namespace

void appendValue(Column& column, TypeGroup group, sqlite3_value* value) {
    decode(group, value,
           Overloaded{[&](std::nullptr_t) { column.appendNull(); },
                      [&](int32_t integer) { column.appendInteger(integer); },
                      [&](double real) { column.appendReal(real); },
                      [&](std::string_view text) { column.appendText(text.data(), text.size()); }});
}

QVariant variantAt(TypeGroup group, sqlite3_value* value) {
    return decode(group, value,
                  Overloaded{[](std::nullptr_t) { return QVariant(); },
                             [](int32_t integer) { return QVariant(integer); },
                             [](double real) { return QVariant(real); },
                             [](std::string_view text) { return QVariant(decodedText(text)); }});
}

QString misfit(TypeGroup group, sqlite3_value* value) {
    int32_t integer = 0;
    double real = 0;
    const Reading reading = group == TypeGroup::Integer ? integerAt(value, &integer)
                            : group == TypeGroup::Float ? realAt(value, &real)
                                                        : Reading::Value;
    switch (reading) {
    case Reading::Value:
    case Reading::Empty:
        return {};
    case Reading::NotInteger:
        return QStringLiteral("is not an integer");
    case Reading::OutOfRange:
        return QStringLiteral("is beyond the range of an integer field");
    case Reading::NotNumber:
        return QStringLiteral("is not a number");
    }
    return {};
}

QString quotedValue(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
        return QStringLiteral("null");
    case SQLITE_INTEGER:
        return QString::number(sqlite3_value_int64(value));
    case SQLITE_FLOAT:
        return QString::number(sqlite3_value_double(value), 'g', 15);
    case SQLITE_BLOB:
        return hexValue(rawBytes(value));
    default: {
        const QString text = decodedText(rawBytes(value));
        return QLatin1Char('\'') + text.left(kShown) + QLatin1Char('\'') +
               (text.size() > kShown ? QStringLiteral("…") : QString());
    }
    }
}

QString unkept(TypeGroup group, sqlite3_value* value, QString* shown) {
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) {
        return {};
    }
    const std::string_view bytes = rawBytes(value);
    QString reason;
    // Text that would not show as it is stored is shown as its bytes.
    bool inHex = false;
    if (group == TypeGroup::Text) {
        if (type == SQLITE_BLOB) {
            reason = QStringLiteral("is bytes, not text");
        } else if (type != SQLITE_TEXT) {
            reason = QStringLiteral("is a number, not text");
        } else if (bytes.find('\0') != std::string_view::npos) {
            reason = QStringLiteral("contains a NUL character");
            inHex = true;
        } else if (!isWellFormedUtf8(bytes)) {
            reason = QStringLiteral("is not UTF-8 text");
            inHex = true;
        }
    } else {
        reason = misfit(group, value);
        if (reason.isEmpty() && (type == SQLITE_TEXT || type == SQLITE_BLOB)) {
            reason = numberText(bytes).empty() ? QStringLiteral("is nothing but blanks")
                     : type == SQLITE_BLOB     ? QStringLiteral("is a number kept as bytes")
                                               : QStringLiteral("is a number kept as text");
        }
    }
    if (!reason.isEmpty()) {
        *shown = inHex ? hexValue(bytes) : quotedValue(value);
    }
    return reason;
}

void bindValue(Statement& statement, int position, const FieldDef& field, const QVariant& value) {
    if (isNullValue(value)) {
        statement.bindNull(position);
        return;
    }
    bool ok = true;
    switch (typeGroup(field.type)) {
    case TypeGroup::Integer: {
        const std::optional<qint64> integer = integerOf(value);
        ok = integer.has_value();
        statement.bindInteger(position, integer.value_or(0));
        break;
    }
    case TypeGroup::Float: {
        const std::optional<double> real = realOf(value);
        ok = real.has_value();
        statement.bindReal(position, real.value_or(0));
        break;
    }
    case TypeGroup::Text:
        statement.bindText(position, value.toString());
        break;
    }
    if (!ok) {
        throw DatabaseError(QStringLiteral("'%1' is not a valid value for field '%2' of type %3")
                                .arg(value.toString(), field.name, fieldTypeName(field.type)));
    }
}

bool sameValue(TypeGroup group, const QVariant& stored, const QVariant& expected) {
    if (isNullValue(stored) || isNullValue(expected)) {
        return isNullValue(stored) == isNullValue(expected);
    }
    switch (group) {
    case TypeGroup::Integer: {
        const std::optional<qint64> a = integerOf(stored);
        return a && a == integerOf(expected);
    }
    case TypeGroup::Float: {
        const std::optional<double> a = realOf(stored);
        return a && a == realOf(expected);
    }
    case TypeGroup::Text:
        return stored.toString() == expected.toString();
    }
    return false;
}

} // namespace apteka::engine::sqlite
