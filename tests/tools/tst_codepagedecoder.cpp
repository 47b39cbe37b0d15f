#include "data/errors/Errors.h"
#include "tools/CodePage.h"

#include <QTest>

using apteka::FileError;
using apteka::tools::CodePageDecoder;

class tst_CodePageDecoder : public QObject {
    Q_OBJECT

private slots:
    void decodes_data();
    void decodes();
    void refusesUnknownCodePage();
};

void tst_CodePageDecoder::decodes_data() {
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Windows Cyrillic")
        << 1251 << QByteArray("\xC0\xEF\xF2\xE5\xEA\xE0 \xA8\xB8 \xB9") << QString("Аптека Ёё №");
    QTest::newRow("DOS Cyrillic") << 866 << QByteArray("\x80\xAF\xE2\xA5\xAA\xA0 \xF0\xF1 \xFC")
                                  << QString("Аптека Ёё №");
    QTest::newRow("DOS Latin") << 437 << QByteArray("caf\x82") << QString("café");
    QTest::newRow("byte without a character")
        << 1251 << QByteArray("a\x98z") << QString("a\uFFFDz");
    QTest::newRow("nothing") << 1251 << QByteArray() << QString();
}

void tst_CodePageDecoder::decodes() {
    QFETCH(int, codePage);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    CodePageDecoder decoder(codePage);
    QCOMPARE(decoder.decode(bytes.constData(), static_cast<size_t>(bytes.size())), expected);
    // The decoder keeps no state from one text to the next.
    QCOMPARE(decoder.decode(bytes.constData(), static_cast<size_t>(bytes.size())), expected);
}

void tst_CodePageDecoder::refusesUnknownCodePage() {
    try {
        CodePageDecoder decoder(31337);
        QFAIL("an unknown code page was taken");
    } catch (const FileError& error) {
        QCOMPARE(error.message(), QString("code page 31337 is not known here"));
    }
}

QTEST_GUILESS_MAIN(tst_CodePageDecoder)
#include "tst_codepagedecoder.moc"
