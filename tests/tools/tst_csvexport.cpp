#include "data/schema/StandardTables.h"
#include "tests/support/AdminRun.h"
#include "tests/support/TableFixture.h"
#include "tools/CsvExport.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace apteka;
using apteka::tools::CsvExport;

namespace {

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray kHeader = "\xEF\xBB\xBF"
                           "Название,Название-2,Название-3,Категория,Цена,Остаток,Стеллаж\r\n";

} // namespace

class tst_CsvExport : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writesTheListAsTheWindowShowsIt();
    void writesAnEmptyList();
    void failsWithoutTouchingTheFile_data();
    void failsWithoutTouchingTheFile();
    void field_data();
    void field();
    void price_data();
    void price();

private:
    QString csv() const { return fixture_->path("list.csv"); }
    test::ProgramResult run(const QStringList& arguments) const {
        return test::runAdmin(arguments, fixture_->path("config"));
    }

    std::unique_ptr<test::TableFixture> fixture_;
};

void tst_CsvExport::init() {
    fixture_ = std::make_unique<test::TableFixture>();
}

void tst_CsvExport::cleanup() {
    fixture_.reset();
}

void tst_CsvExport::writesTheListAsTheWindowShowsIt() {
    fixture_->addCategory({2, QString("Витамины")});
    fixture_->addCategory({1, QString("Анальгетики, жаропонижающие")});
    fixture_->addCategory({3, QVariant()});
    // Upper and lower case sort together, Ё beside Е; a code-point order would differ.
    fixture_->addMedicine({QString("ёжевика"), QString("сироп"), QVariant(), 150.0, 1, 2});
    fixture_->addMedicine(
        {QString("Аспирин"), QString("таблетки \"Упса\""), QString("Франция"), 245.5, 2, 1});
    fixture_->addMedicine(
        {QString("Елка"), QString("=1+2"), QString("две\r\nстроки"), 12.3456, 3, 9});
    fixture_->addMedicine({QString("аспирин"), QString("шипучий"), QVariant(), 100.0, 4, 3});
    fixture_->addMedicine({QString("Ячмень"), QVariant(), QVariant(), QVariant(), 5, 2});
    // Two records for medicine 2: the first in Lek_id order counts, which is the first added.
    fixture_->addStock({7, QString("Б-2"), 4});
    fixture_->addStock({35, QString("А-1"), 2});
    fixture_->addStock({0, QString("В-3"), 3});
    fixture_->addStock({99, QString("Г-4"), 2});
    fixture_->addStock({5, QVariant(), 1});

    const test::ProgramResult result = run({"export", fixture_->directory(), "--csv", csv()});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.out, csv() + ": 5 rows\n");
    QCOMPARE(result.err, QString());
    const QByteArray expected = kHeader +
                                "Аспирин,\"таблетки \"\"Упса\"\"\",Франция,\"Анальгетики, "
                                "жаропонижающие\",245.50,35,А-1\r\n"
                                "аспирин,шипучий,,,100.00,7,Б-2\r\n"
                                "ёжевика,сироп,,Витамины,150.00,5,\r\n"
                                "Елка,'=1+2,\"две\r\nстроки\",,12.3456,0,В-3\r\n"
                                "Ячмень,,,Витамины,,,\r\n";
    QCOMPARE(QString::fromUtf8(fileBytes(csv())), QString::fromUtf8(expected));
    QCOMPARE(fileBytes(csv()), expected);
}

void tst_CsvExport::writesAnEmptyList() {
    const test::ProgramResult result = run({"export", fixture_->directory(), "--csv", csv()});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(fileBytes(csv()), kHeader);
}

void tst_CsvExport::failsWithoutTouchingTheFile_data() {
    QTest::addColumn<QString>("missing");
    QTest::newRow("medicines") << schema::medicinesFileName();
    QTest::newRow("stock") << schema::stockFileName();
}

void tst_CsvExport::failsWithoutTouchingTheFile() {
    QFETCH(QString, missing);
    fixture_->addMedicine({QString("Аспирин"), QVariant(), QVariant(), 1.0, 1, 1});
    QVERIFY(QFile::remove(fixture_->path(missing)));
    QFile old(csv());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old list");
    old.close();

    const test::ProgramResult result = run({"export", fixture_->directory(), "--csv", csv()});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.startsWith("apteka-admin: ") && result.err.contains(missing),
             qPrintable(result.err));
    QCOMPARE(fileBytes(csv()), QByteArray("old list"));
}

void tst_CsvExport::field_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << "Аспирин" << QByteArray("Аспирин");
    QTest::newRow("empty") << "" << QByteArray("");
    QTest::newRow("blanks kept") << " А 1 " << QByteArray(" А 1 ");
    QTest::newRow("comma") << "Россия, по рецепту" << QByteArray("\"Россия, по рецепту\"");
    QTest::newRow("quote") << "\"Упса\"" << QByteArray("\"\"\"Упса\"\"\"");
    QTest::newRow("line feed") << "а\nб" << QByteArray("\"а\nб\"");
    QTest::newRow("carriage return") << "а\rб" << QByteArray("\"а\rб\"");
    QTest::newRow("semicolon") << "а;б" << QByteArray("а;б");
    QTest::newRow("formula") << "=HYPERLINK(1)" << QByteArray("'=HYPERLINK(1)");
    QTest::newRow("plus") << "+7" << QByteArray("'+7");
    QTest::newRow("minus") << "-5" << QByteArray("'-5");
    QTest::newRow("at") << "@sum" << QByteArray("'@sum");
    QTest::newRow("tab") << "\tx" << QByteArray("'\tx");
    QTest::newRow("formula with comma") << "=1,2" << QByteArray("\"'=1,2\"");
    QTest::newRow("minus inside") << "Но-шпа" << QByteArray("Но-шпа");
}

void tst_CsvExport::field() {
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(CsvExport::csvField(text), expected);
}

void tst_CsvExport::price_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole") << 100.0 << "100.00";
    QTest::newRow("one place") << 245.5 << "245.50";
    QTest::newRow("two places") << 38.9 << "38.90";
    QTest::newRow("four places") << 12.3456 << "12.3456";
    QTest::newRow("three places") << 1.125 << "1.125";
    QTest::newRow("below one") << 0.01 << "0.01";
    QTest::newRow("zero") << 0.0 << "0.00";
    QTest::newRow("large") << 1234567.5 << "1234567.50";
    QTest::newRow("negative") << -3.2 << "-3.20";
}

void tst_CsvExport::price() {
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(CsvExport::decimal(value), expected);
}

QTEST_GUILESS_MAIN(tst_CsvExport)
#include "tst_csvexport.moc"
