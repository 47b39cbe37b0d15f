#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>

namespace apteka::dataset {

// The program's own number rules. Both raise ConversionError with the text as
// typed; library parsers accept more (or less) than these rules do.

// Optional leading blanks, optional "+" or "-", then decimal digits or a
// hexadecimal number introduced by "$", "x", "X", "0x" or "0X"; 32-bit signed.
int32_t parseInteger(const QString& text);
// Same rule; false instead of an error.
bool tryParseInteger(const QString& text, int32_t* value);

// Optional blanks around, optional minus, decimal digits with at most one
// decimal separator (the locale's), optional exponent ("E"/"e", sign, digits).
double parseFloat(const QString& text, const QLocale& locale = QLocale());
bool tryParseFloat(const QString& text, double* value, const QLocale& locale = QLocale());

} // namespace apteka::dataset
