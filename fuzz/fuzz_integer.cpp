// The integer rule, checked against a reading of it written apart from the parser: the
// quantity of a stock operation (tryParseInteger, parseInteger) and the text of a data
// edit bound to the balance field (Field::SetEditText on a closed stock table).
#include "FuzzCheck.h"

#include "data/dataset/Conversions.h"
#include "data/dataset/Table.h"
#include "data/errors/Errors.h"

#include <QRegularExpression>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

using namespace apteka;
using apteka::fuzz::require;

namespace {

// Optional leading blanks, an optional sign, then decimal digits or a hexadecimal number
// introduced by "$", "x", "X", "0x" or "0X"; nothing after it; within 32 bits signed.
std::optional<int32_t> referenceInteger(const QString& text) {
    static const QRegularExpression rule(
        QStringLiteral(R"(\A *([+-]?)(?:([0-9]+)|(?:\$|[xX]|0[xX])([0-9A-Fa-f]+))\z)"));
    const QRegularExpressionMatch match = rule.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const bool decimal = match.capturedLength(2) > 0;
    const QByteArray digits = match.captured(decimal ? 2 : 3).toLatin1();
    uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(
        digits.constData(), digits.constData() + digits.size(), magnitude, decimal ? 10 : 16);
    if (error != std::errc() || end != digits.constData() + digits.size())
        return std::nullopt;
    const bool negative = match.captured(1) == QLatin1String("-");
    const uint64_t limit = negative ? uint64_t(1) << 31 : (uint64_t(1) << 31) - 1;
    if (magnitude > limit)
        return std::nullopt;
    return static_cast<int32_t>(negative ? -int64_t(magnitude) : int64_t(magnitude));
}

void checkQuantity(const QString& text, std::optional<int32_t> expected) {
    int32_t parsed = 0;
    const bool accepted = dataset::tryParseInteger(text, &parsed);
    require(accepted == expected.has_value(), "integer: accepted set", text,
            QStringLiteral("parser %1, reference %2").arg(accepted).arg(expected.has_value()));
    if (accepted)
        require(parsed == *expected, "integer: value", text,
                QStringLiteral("parser %1, reference %2").arg(parsed).arg(*expected));
    try {
        const int32_t value = dataset::parseInteger(text);
        require(expected && value == *expected, "integer: the raising form agrees", text);
    } catch (const ConversionError& error) {
        require(!expected && error.message() ==
                                 QStringLiteral("'%1' is not a valid integer value").arg(text),
                "integer: the message quotes the text", text, error.message());
    }
}

// The balance field as the data module sets it up; its table stays closed, so a text that
// converts and lies within 0 to 1000 ends in the closed-state error, nothing else.
dataset::Field* balanceField() {
    static dataset::Table table(QStringLiteral("tabSklad"));
    static dataset::Field* field = [] {
        dataset::Field* f =
            table.AddField(QStringLiteral("tabSkladOstatok"), QStringLiteral("Ostatok"),
                           dataset::Field::Kind::Data, engine::FieldType::SmallInt);
        f->Required = true;
        f->MinValue = 0;
        f->MaxValue = 1000;
        return f;
    }();
    return field;
}

// An empty text makes the field null; a text that is not an integer, and a value outside
// the field's bounds, are refused with their messages; the rest is written.
QString expectedDataEditError(const QString& text, std::optional<int32_t> value) {
    if (!text.isEmpty() && !value)
        return QStringLiteral("'%1' is not a valid integer value for field 'Ostatok'").arg(text);
    if (!text.isEmpty() && (*value < 0 || *value > 1000))
        return QStringLiteral("%1 is not a valid value for field 'Ostatok'. The allowed range "
                              "is 0 to 1000")
            .arg(*value);
    return QStringLiteral("tabSklad: Dataset not in edit or insert mode");
}

void checkDataEdit(const QString& text, std::optional<int32_t> value) {
    const QString expected = expectedDataEditError(text, value);
    try {
        balanceField()->SetEditText(text);
        require(false, "data edit: a closed table takes no value", text);
    } catch (const Error& error) {
        require(error.message() == expected, "data edit: outcome", text,
                QStringLiteral("got \"%1\", expected \"%2\"").arg(error.message(), expected));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<int32_t> expected = referenceInteger(text);
    checkQuantity(text, expected);
    checkDataEdit(text, expected);
    return 0;
}
