// The float rule of the price filter, under the C locale and the Russian one (decimal
// comma), checked against a reading of it written apart from the parser.
#include "FuzzCheck.h"

#include "data/dataset/Conversions.h"
#include "data/errors/Errors.h"

#include <QLocale>
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

using namespace apteka;
using apteka::fuzz::require;

namespace {

// Optional blanks around, an optional minus, decimal digits (at least one) with at most one
// decimal separator, an optional exponent: "E" or "e", an optional sign, digits.
QRegularExpression ruleFor(const QLocale& locale) {
    return QRegularExpression(
        QStringLiteral(R"(\A *(-?)([0-9]*)(?:%1([0-9]*))?(?:[eE]([+-]?[0-9]+))? *\z)")
            .arg(QRegularExpression::escape(locale.decimalPoint())));
}

// Where the first significant digit stands: 1 for the units, 0 for tenths, -1 for
// hundredths and so on, before the exponent is applied.
long long leadingPosition(const QString& whole, const QString& fraction) {
    if (const qsizetype first = whole.indexOf(QRegularExpression(QStringLiteral("[1-9]")));
        first >= 0)
        return whole.size() - first;
    return -fraction.indexOf(QRegularExpression(QStringLiteral("[1-9]")));
}

// The exponent's value, held at ±10^9 beyond which every nonzero number is out of range.
long long exponentOf(const QString& text) {
    long long value = 0;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            value = std::min(value * 10 + (c.unicode() - u'0'), 1000000000LL);
    }
    return text.startsWith(u'-') ? -value : value;
}

std::optional<double> referenceFloat(const QString& text, const QLocale& locale) {
    static const QRegularExpression cRule = ruleFor(QLocale::c());
    static const QRegularExpression russianRule = ruleFor(QLocale(QLocale::Russian));
    const QRegularExpressionMatch match =
        (locale.decimalPoint() == QLatin1String(".") ? cRule : russianRule).match(text);
    if (!match.hasMatch() || match.capturedLength(2) + match.capturedLength(3) == 0)
        return std::nullopt;
    const QString whole = match.captured(2);
    const QString fraction = match.captured(3);
    const QString exponent = match.captured(4);
    const bool negative = match.capturedLength(1) > 0;
    const std::string number =
        (whole + u'.' + fraction + u'e' + (exponent.isEmpty() ? QStringLiteral("0") : exponent))
            .toStdString();
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large a number is refused; too small a one is 0.
        if (leadingPosition(whole, fraction) + exponentOf(exponent) > 0)
            return std::nullopt;
        value = 0;
    } else if (error != std::errc() || end != number.data() + number.size() ||
               !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

void check(const QString& text, const QLocale& locale) {
    const std::optional<double> expected = referenceFloat(text, locale);
    double parsed = 0;
    const bool accepted = dataset::tryParseFloat(text, &parsed, locale);
    const QString where = QStringLiteral("locale %1: ").arg(locale.name());
    require(accepted == expected.has_value(), "float: accepted set", text,
            where +
                QStringLiteral("parser %1, reference %2").arg(accepted).arg(expected.has_value()));
    if (accepted)
        require(parsed == *expected, "float: value", text,
                where + QStringLiteral("parser %1, reference %2")
                            .arg(parsed, 0, 'g', 17)
                            .arg(*expected, 0, 'g', 17));
    try {
        const double value = dataset::parseFloat(text, locale);
        require(expected && value == *expected, "float: the raising form agrees", text, where);
    } catch (const ConversionError& error) {
        require(!expected &&
                    error.message() ==
                        QStringLiteral("'%1' is not a valid floating point value").arg(text),
                "float: the message quotes the text", text, where + error.message());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QLocale c = QLocale::c();
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    check(text, c);
    check(text, russian);
    return 0;
}
