#include "data/engine/Journal.h"
#include "data/schema/StandardTables.h"
#include "tests/support/AdminRun.h"
#include "tests/support/TableFixture.h"
#include "tools/CsvExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUuid>

using namespace apteka;
using apteka::test::TableFixture;
using apteka::tools::CsvDialect;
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
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void writesTheRussianDialect();
    void field_data();
    void field();
    void price_data();
    void price();

private:
    QString csv() const { return fixture_->path("list.csv"); }
    test::ProgramResult run(const QStringList& arguments) const {
        return test::runAdmin(arguments, fixture_->path("config"));
    }
    // The place on the engine the tests run on: table files, or a server with
    // TableFixture::onServer().
    QString place() const { return fixture_->aliasTarget(); }

    std::unique_ptr<TableFixture> fixture_;
};

void tst_CsvExport::init() {
    fixture_ = std::make_unique<TableFixture>();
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

    const test::ProgramResult result = run({"export", place(), "--csv", csv()});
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
    const test::ProgramResult result = run({"export", place(), "--csv", csv()});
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
    const QString label = fixture_->label(missing);
    fixture_->remove(missing);
    QFile old(csv());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old list");
    old.close();

    const test::ProgramResult result = run({"export", place(), "--csv", csv()});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.startsWith("apteka-admin: ") && result.err.contains(label),
             qPrintable(result.err));
    QCOMPARE(fileBytes(csv()), QByteArray("old list"));
}

void tst_CsvExport::fullDiskKeepsTheOldFile_data() {
    QTest::addColumn<QStringList>("command");
    QTest::newRow("export") << QStringList{"export"};
    QTest::newRow("journal") << QStringList{"journal"};
    QTest::newRow("export, Russian dialect") << QStringList{"export", "--dialect", "ru"};
}

// The disk fills up while the file is written (a limit on file sizes stands in for it): the
// command fails and the file of an earlier run is there as it was, with nothing beside it.
void tst_CsvExport::fullDiskKeepsTheOldFile() {
    QFETCH(QStringList, command);
    engine::Journal entries;
    for (int id = 1; id <= 60; ++id) {
        const QString name = QStringLiteral("Лекарство с длинным названием %1").arg(id);
        fixture_->addMedicine({name, QString("таблетки"), QString("Россия"), 10.5, id, 1});
        engine::JournalEntry entry;
        entry.number = id;
        entry.bookingId = QUuid::createUuid();
        entry.time = QDateTime::fromSecsSinceEpoch(1700000000 + id);
        entry.workstation = QStringLiteral("kassa-1");
        entry.user = QStringLiteral("ivanova");
        entry.medicineId = id;
        entry.medicineName = name;
        entry.operation = engine::JournalEntry::Operation::Receipt;
        entry.quantity = 5;
        entry.after = 5;
        entries.push_back(entry);
    }
    fixture_->open(schema::stockFileName())->addJournalEntries(entries);
    const QString folder = QFileInfo(csv()).absolutePath();
    QFile old(csv());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old list");
    old.close();
    const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);

    // The limit is in KiB and signals the process unless it ignores them; the file is over 4.
    QStringList arguments{"-c",
                          "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                          test::adminProgram(),
                          command[0],
                          place(),
                          "--csv",
                          csv()};
    arguments += command.mid(1);
    const test::ProgramResult result =
        test::runProgram("bash", arguments, test::withConfigHome(fixture_->path("config")));
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QString());
    QCOMPARE(result.err, "apteka-admin: cannot write " + csv() + ": File too large\n");
    QCOMPARE(fileBytes(csv()), QByteArray("old list"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), before);
}

// For a spreadsheet with Russian regional settings: ';' between fields, a decimal comma, and
// quotes around a field with a ';' (a comma needs none).
void tst_CsvExport::writesTheRussianDialect() {
    fixture_->addCategory({1, QString("Анальгетики, жаропонижающие")});
    fixture_->addMedicine(
        {QString("Аспирин"), QString("таблетки; 500 мг"), QString("=1"), 245.5, 1, 1});
    fixture_->addMedicine({QString("Ячмень"), QVariant(), QVariant(), 12.3456, 2, 9});
    fixture_->addStock({35, QString("А-1"), 1});

    const test::ProgramResult result = run({"export", place(), "--csv", csv(), "--dialect", "ru"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.out, csv() + ": 2 rows\n");
    const QByteArray expected = "\xEF\xBB\xBF"
                                "Название;Название-2;Название-3;Категория;Цена;Остаток;Стеллаж\r\n"
                                "Аспирин;\"таблетки; 500 мг\";'=1;Анальгетики, "
                                "жаропонижающие;245,50;35;А-1\r\n"
                                "Ячмень;;;;12,3456;;\r\n";
    QCOMPARE(QString::fromUtf8(fileBytes(csv())), QString::fromUtf8(expected));
    QCOMPARE(fileBytes(csv()), expected);
}

void tst_CsvExport::field_data() {
    const QString rfc = QStringLiteral("rfc4180");
    const QString ru = QStringLiteral("ru");
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << rfc << "Аспирин" << QByteArray("Аспирин");
    QTest::newRow("empty") << rfc << "" << QByteArray("");
    QTest::newRow("blanks kept") << rfc << " А 1 " << QByteArray(" А 1 ");
    QTest::newRow("comma") << rfc << "Россия, по рецепту" << QByteArray("\"Россия, по рецепту\"");
    QTest::newRow("quote") << rfc << "\"Упса\"" << QByteArray("\"\"\"Упса\"\"\"");
    QTest::newRow("line feed") << rfc << "а\nб" << QByteArray("\"а\nб\"");
    QTest::newRow("carriage return") << rfc << "а\rб" << QByteArray("\"а\rб\"");
    QTest::newRow("semicolon") << rfc << "а;б" << QByteArray("а;б");
    QTest::newRow("formula") << rfc << "=HYPERLINK(1)" << QByteArray("'=HYPERLINK(1)");
    QTest::newRow("plus") << rfc << "+7" << QByteArray("'+7");
    QTest::newRow("minus") << rfc << "-5" << QByteArray("'-5");
    QTest::newRow("at") << rfc << "@sum" << QByteArray("'@sum");
    QTest::newRow("tab") << rfc << "\tx" << QByteArray("'\tx");
    QTest::newRow("formula with comma") << rfc << "=1,2" << QByteArray("\"'=1,2\"");
    QTest::newRow("minus inside") << rfc << "Но-шпа" << QByteArray("Но-шпа");
    QTest::newRow("ru: comma") << ru << "Россия, по рецепту" << QByteArray("Россия, по рецепту");
    QTest::newRow("ru: semicolon") << ru << "а;б" << QByteArray("\"а;б\"");
    QTest::newRow("ru: quote") << ru << "\"Упса\"" << QByteArray("\"\"\"Упса\"\"\"");
    QTest::newRow("ru: line feed") << ru << "а\nб" << QByteArray("\"а\nб\"");
    QTest::newRow("ru: formula") << ru << "=1;2" << QByteArray("\"'=1;2\"");
}

void tst_CsvExport::field() {
    QFETCH(QString, dialect);
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(CsvExport::csvField(text, *CsvDialect::named(dialect)), expected);
}

void tst_CsvExport::price_data() {
    const QString rfc = QStringLiteral("rfc4180");
    const QString ru = QStringLiteral("ru");
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole") << rfc << 100.0 << "100.00";
    QTest::newRow("one place") << rfc << 245.5 << "245.50";
    QTest::newRow("two places") << rfc << 38.9 << "38.90";
    QTest::newRow("four places") << rfc << 12.3456 << "12.3456";
    QTest::newRow("three places") << rfc << 1.125 << "1.125";
    QTest::newRow("below one") << rfc << 0.01 << "0.01";
    QTest::newRow("zero") << rfc << 0.0 << "0.00";
    QTest::newRow("large") << rfc << 1234567.5 << "1234567.50";
    QTest::newRow("negative") << rfc << -3.2 << "-3.20";
    QTest::newRow("ru: one place") << ru << 245.5 << "245,50";
    QTest::newRow("ru: four places") << ru << 12.3456 << "12,3456";
    QTest::newRow("ru: large") << ru << 1234567.5 << "1234567,50";
    QTest::newRow("ru: negative") << ru << -3.2 << "-3,20";
}

void tst_CsvExport::price() {
    QFETCH(QString, dialect);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(CsvExport::decimal(value, *CsvDialect::named(dialect)), expected);
}

QTEST_GUILESS_MAIN(tst_CsvExport)
#include "tst_csvexport.moc"
