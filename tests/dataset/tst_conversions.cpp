/*
 * Checks the rules by which typed text becomes an integer or a floating point number. Tables of
 * rows give a text, whether it is accepted and its value, and one function for each kind runs them
 * through the parser that reports by its result. The throwing parsers are checked apart, for the
 * message that quotes the refused text. The two rules differ on purpose in the rows: integers take
 * a plus sign and hexadecimal but no trailing blank, while floats take blanks on both sides,
 * refuse a plus and follow the decimal separator of the locale passed in.
 */
#include "data/dataset/Conversions.h"
#include "data/errors/Errors.h"

#include <QtTest>

using namespace apteka::dataset;

class tst_Conversions : public QObject {
    Q_OBJECT
private slots:
    void integerRule_data();
    void integerRule();
    void integerErrorQuotesTheText();
    void floatRule_data();
    void floatRule();
    void floatErrorQuotesTheText();
};

void tst_Conversions::integerRule_data() {
    // In the rows that are refused the value column is a filler: integerRule() compares it only if
    // the text is valid.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "12" << true << 12;
    QTest::newRow("plus") << "+7" << true << 7;
    QTest::newRow("minus") << "-7" << true << -7;
    QTest::newRow("leading blanks") << "   5" << true << 5;
    QTest::newRow("trailing blank") << "5 " << false << 0;
    QTest::newRow("letters after digits") << "12a" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("sign only") << "+" << false << 0;
    // A dollar sign, 'x' or '0x' in either case starts hexadecimal, so "$10" is 16 and not 10. The
    // sign stands before the prefix, and a prefix without digits is refused.
    QTest::newRow("dollar hex") << "$10" << true << 16;
    QTest::newRow("dollar only") << "$" << false << 0;
    QTest::newRow("x hex") << "x1f" << true << 31;
    QTest::newRow("X hex") << "XFF" << true << 255;
    QTest::newRow("0x hex") << "0x1F" << true << 31;
    QTest::newRow("0X hex") << "0X10" << true << 16;
    QTest::newRow("negative hex") << "-0x10" << true << -16;
    QTest::newRow("0x without digits") << "0x" << false << 0;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    QTest::newRow("past largest") << "2147483648" << false << 0;
    // Written as a long long and then cast, because 2147483648 does not fit an int before the
    // minus is applied.
    QTest::newRow("smallest") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("past smallest") << "-2147483649" << false << 0;
    // Hexadecimal 80000000 is 2147483648, one past the largest value. It is refused and does not
    // wrap round to the smallest negative number.
    QTest::newRow("hex past largest") << "$80000000" << false << 0;
    QTest::newRow("decimal point") << "1.5" << false << 0;
    QTest::newRow("sign after blank inside") << "- 5" << false << 0;
    QTest::newRow("leading zeros") << "007" << true << 7;
}

void tst_Conversions::integerRule() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    // A value that no row expects, so a parser that reports success without storing a result is
    // caught by the comparison.
    int32_t parsed = -99;
    QCOMPARE(tryParseInteger(text, &parsed), valid);
    if (valid)
        QCOMPARE(parsed, value);
}

void tst_Conversions::integerErrorQuotesTheText() {
    try {
        parseInteger(QStringLiteral("12a"));
        QFAIL("no error");
    } catch (const apteka::ConversionError& e) {
        QCOMPARE(e.message(), QStringLiteral("'12a' is not a valid integer value"));
    }
}

void tst_Conversions::floatRule_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");
    // The same two texts are tried under both locales: "12,5" is 12.5 in ru_RU and refused in
    // en_US, and "12.5" the other way round.
    QTest::newRow("comma: comma decimal") << "ru_RU"
                                          << "12,5" << true << 12.5;
    QTest::newRow("comma: point refused") << "ru_RU"
                                          << "12.5" << false << 0.0;
    QTest::newRow("point: point decimal") << "en_US"
                                          << "12.5" << true << 12.5;
    QTest::newRow("point: comma refused") << "en_US"
                                          << "12,5" << false << 0.0;
    QTest::newRow("integer") << "en_US"
                             << "100" << true << 100.0;
    QTest::newRow("blanks around") << "en_US"
                                   << "  100  " << true << 100.0;
    QTest::newRow("minus") << "en_US"
                           << "-3.25" << true << -3.25;
    QTest::newRow("plus refused") << "en_US"
                                  << "+3" << false << 0.0;
    QTest::newRow("exponent") << "en_US"
                              << "1.5e2" << true << 150.0;
    QTest::newRow("exponent sign") << "en_US"
                                   << "15E-1" << true << 1.5;
    QTest::newRow("exponent without digits") << "en_US"
                                             << "1e" << false << 0.0;
    QTest::newRow("two separators") << "en_US"
                                    << "1.2.3" << false << 0.0;
    QTest::newRow("empty") << "en_US"
                           << "" << false << 0.0;
    QTest::newRow("letters") << "en_US"
                             << "10a" << false << 0.0;
    QTest::newRow("separator first") << "en_US"
                                     << ".5" << true << 0.5;
    QTest::newRow("separator last") << "en_US"
                                    << "5." << true << 5.0;
    QTest::newRow("separator only") << "en_US"
                                    << "." << false << 0.0;
    // The comma groups thousands in en_US, yet the text is refused and not read as 1000.
    QTest::newRow("group separator refused") << "en_US"
                                             << "1,000" << false << 0.0;
    // The value is below the smallest double, about 4.9e-324. Underflow gives zero and counts as
    // valid, whereas overflow is refused.
    QTest::newRow("underflow is zero") << "en_US"
                                       << "1e-400" << true << 0.0;
    // A negative zero would pass too, since it compares equal to 0.0.
    QTest::newRow("underflow below zero is zero") << "ru_RU"
                                                  << "-2,5E-999" << true << 0.0;
    // Four hundred zeros after the point and then a 1: too small for a double without any exponent
    // in the text, so the rule cannot rest on looking at the exponent.
    QTest::newRow("underflow without exponent") << "en_US"
                                                << "0." + QString(400, u'0') + "1" << true << 0.0;
    QTest::newRow("overflow refused") << "en_US"
                                      << "1e400" << false << 0.0;
    // A 1 with 400 zeros is 1e400, far above the largest double of about 1.8e308.
    QTest::newRow("overflow without exponent") << "en_US"
                                               << "1" + QString(400, u'0') << false << 0.0;
}

void tst_Conversions::floatRule() {
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, value);
    double parsed = -99;
    // The locale is passed explicitly, so the result does not hang on the default locale of the
    // machine.
    QCOMPARE(tryParseFloat(text, &parsed, QLocale(locale)), valid);
    if (valid)
        QCOMPARE(parsed, value);
}

void tst_Conversions::floatErrorQuotesTheText() {
    try {
        // An empty text still gets its quotes in the message, which then begins with ''.
        parseFloat(QString(), QLocale(QStringLiteral("en_US")));
        QFAIL("no error");
    } catch (const apteka::ConversionError& e) {
        QCOMPARE(e.message(), QStringLiteral("'' is not a valid floating point value"));
    }
}

QTEST_GUILESS_MAIN(tst_Conversions)
#include "tst_conversions.moc"
