#include "data/engine/ValueCodec.h"

#include "data/engine/Errors.h"
#include "data/engine/Utf8Text.h"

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

// The pointer is asked for before the size, because fetching it may convert the value and change
// its length. A blob of no bytes gives a null pointer and size 0, hence an empty view.
std::string_view rawBytes(sqlite3_value* v) {
    const void* data = sqlite3_value_blob(v);
    return {static_cast<const char*>(data), static_cast<size_t>(sqlite3_value_bytes(v))};
}

bool parseReal(std::string_view text, double* out) {
    text = trimmed(text);
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, *out);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(*out);
}

int32_t clampToInt32(double value) {
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::llround(std::clamp(value, lo, hi)));
}

int32_t clampToInt32(sqlite3_int64 value) {
    return static_cast<int32_t>(std::clamp<sqlite3_int64>(
        value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool integerAt(sqlite3_value* v, int32_t* out) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        *out = clampToInt32(sqlite3_value_int64(v));
        return true;
    case SQLITE_FLOAT: {
        const double value = sqlite3_value_double(v);
        if (!std::isfinite(value)) {
            return false;
        }
        *out = clampToInt32(value);
        return true;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const std::string_view text = trimmed(rawBytes(v));
        const char* end = text.data() + text.size();
        long long whole = 0;
        const auto result = std::from_chars(text.data(), end, whole);
        if (!text.empty() && result.ec == std::errc() && result.ptr == end) {
            *out = clampToInt32(static_cast<sqlite3_int64>(whole));
            return true;
        }
        double value = 0;
        if (parseReal(text, &value)) {
            *out = clampToInt32(value);
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

bool realAt(sqlite3_value* v, double* out) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_FLOAT:
    case SQLITE_INTEGER:
        *out = sqlite3_value_double(v);
        return true;
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        return parseReal(rawBytes(v), out);
    default:
        return false;
    }
}

// Numbers in a text column read as their text; blobs as their bytes taken for UTF-8.
bool textAt(sqlite3_value* v, std::string_view* out) {
    // Null alone gives false; an empty or blank text is still a value here, unlike in the number
    // readers.
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_BLOB:
        *out = rawBytes(v);
        return true;
    default: {
        // Turning a number into text changes its byte count, so the text is fetched first and
        // measured after.
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
        *out = {text, static_cast<size_t>(sqlite3_value_bytes(v))};
        return true;
    }
    }
}

// Joins several lambdas into one callable whose overloads are chosen by argument type; the guide
// below lets the braces deduce the list.
template <class... Take> struct Overloaded : Take... { using Take::operator()...; };
template <class... Take> Overloaded(Take...) -> Overloaded<Take...>;

// Reads a value as the group holds it and hands it to `take`: nullptr for null, else an
// int32_t, a double or UTF-8 text.
template <class Take> auto decode(TypeGroup group, sqlite3_value* v, const Take& take) {
    switch (group) {
    case TypeGroup::Integer: {
        int32_t value = 0;
        return integerAt(v, &value) ? take(value) : take(nullptr);
    }
    case TypeGroup::Float: {
        double value = 0;
        return realAt(v, &value) ? take(value) : take(nullptr);
    }
    case TypeGroup::Text: {
        std::string_view value;
        return textAt(v, &value) ? take(value) : take(nullptr);
    }
    }
    return take(nullptr);
}

bool isNullValue(const QVariant& value) {
    return !value.isValid() || value.isNull();
}

// A value as an integer field stores it: a real rounded; nullopt when it has no such value.
std::optional<qint64> integerOf(const QVariant& value) {
    const int typeId = value.typeId();
    if (typeId == QMetaType::Double || typeId == QMetaType::Float) {
        const double real = value.toDouble();
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. NaN and infinities have no
        // integer to round to.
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

// One call adds one entry, a null included, so columns filled row by row stay equally long. Text
// goes in as raw bytes, whereas variantAt decodes it.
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

void bindValue(Statement& statement, int position, const FieldDef& field, const QVariant& value) {
    // Null is bound whatever the field's type; field.required is not consulted here.
    if (isNullValue(value)) {
        statement.bindNull(position);
        return;
    }
    bool ok = true;
    switch (typeGroup(field.type)) {
    case TypeGroup::Integer: {
        const std::optional<qint64> integer = integerOf(value);
        ok = integer.has_value();
        // When the conversion fails a zero is bound before the exception below, so a statement
        // that raised must be bound anew before it is stepped.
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
        // Two nulls are the same; a null and a value, even 0 or an empty text, are not.
        return isNullValue(stored) == isNullValue(expected);
    }
    // A value the field cannot hold is never the same as another.
    switch (group) {
    case TypeGroup::Integer: {
        const std::optional<qint64> a = integerOf(stored);
        // Without the first test two values that do not convert would compare equal, both being
        // nullopt. A stored 3 equals an expected 2.6, which rounds to 3.
        return a && a == integerOf(expected);
    }
    case TypeGroup::Float: {
        const std::optional<double> a = realOf(stored);
        // Compared exactly, with no tolerance.
        return a && a == realOf(expected);
    }
    case TypeGroup::Text:
        return stored.toString() == expected.toString();
    }
    return false;
}

} // namespace apteka::engine::sqlite
