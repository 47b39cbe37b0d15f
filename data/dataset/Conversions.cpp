/*
 * Turns typed text into a 32-bit integer or a double, strictly: one character that the rules don't
 * allow makes the whole text fail. The two try functions do the work, walking the text once from
 * left to right, and write to the output only on success, so a caller's earlier value survives a
 * failure. The parse functions wrap them and turn false into a ConversionError that quotes the
 * text.
 */
#include "data/dataset/Conversions.h"

#include "data/errors/Errors.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

namespace apteka::dataset {

namespace {

int hexDigit(QChar c) {
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

// Works in the order blanks, sign, base prefix, digits, so "-$10" gives -16 and "$-10" fails.
// Blanks are skipped only in front: "12 " fails at its last character.
bool tryParseInteger(const QString& text, int32_t* value) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Catches empty or blank text, and a sign or prefix with no digits after it, such as "-" or
    // "$".
    if (i == n)
        return false;
    // Magnitude up to 2^31 fits the negative end of the range.
    const int64_t limit = negative ? int64_t(1) << 31 : (int64_t(1) << 31) - 1;
    int64_t magnitude = 0;
    for (; i < n; ++i) {
        const int digit =
            base == 16 ? hexDigit(text[i]) : (isDigit(text[i]) ? text[i].unicode() - u'0' : -1);
        if (digit < 0)
            return false;
        magnitude = magnitude * base + digit;
        // Tested after each digit, so the 64-bit magnitude never grows far past 2^31 and can't
        // overflow however long the text is. "2147483648" fails here, while "-2147483648" passes.
        if (magnitude > limit)
            return false;
    }
    *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

int32_t parseInteger(const QString& text) {
    int32_t value = 0;
    if (!tryParseInteger(text, &value))
        throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

bool tryParseFloat(const QString& text, double* value, const QLocale& locale) {
    const QString separator = locale.decimalPoint();
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    // Rebuilt in C notation so the conversion itself is exact and locale-free.
    std::string c;
    if (i < n && text[i] == u'-') {
        c += '-';
        ++i;
    }
    int digits = 0;
    bool separatorSeen = false;
    // Collects digits and at most one separator. A second separator ends the loop and is then
    // refused as a leftover character; with a decimal comma, "3,5" becomes "3.5" and "1,2,3"
    // fails.
    while (i < n) {
        if (isDigit(text[i])) {
            c += char(text[i].unicode());
            ++digits;
            ++i;
        } else if (!separatorSeen && !separator.isEmpty() &&
                   QStringView(text).mid(i).startsWith(separator)) {
            separatorSeen = true;
            c += '.';
            i += separator.size();
        } else {
            break;
        }
    }
    // Digits on either side of the separator count, so ",5" and "5," pass where the comma is the
    // separator, but a lone separator or "e5" does not.
    if (digits == 0)
        return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        c += 'e';
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            c += char(text[i++].unicode());
        int exponentDigits = 0;
        while (i < n && isDigit(text[i])) {
            c += char(text[i++].unicode());
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    while (i < n && text[i] == u' ')
        ++i;
    if (i != n)
        return false;
    // Correctly rounded in the C locale whatever the process's: an underflow gives 0 (or
    // the nearest subnormal) and is taken, an overflow gives infinity and is not.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    const double result = strtod_l(c.c_str(), &end, cLocale);
    if (end != c.c_str() + c.size() || !std::isfinite(result))
        return false;
    *value = result;
    return true;
}

double parseFloat(const QString& text, const QLocale& locale) {
    double value = 0;
    if (!tryParseFloat(text, &value, locale))
        throw ConversionError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

} // namespace apteka::dataset
