#include "data/engine/Storage.h"
#include "data/schema/StandardTables.h"
#include "tests/support/AdminRun.h"
#include "tests/support/TableFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace apteka;
using apteka::engine::Journal;
using apteka::engine::JournalEntry;
using apteka::test::TableFixture;

namespace {

using Operation = JournalEntry::Operation;

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray kHeader =
    "\xEF\xBB\xBF"
    "Время,Рабочее место,Пользователь,Lek_id,Название,Операция,Количество,Было,Стало\r\n";

// Ten hours ahead of UTC all year: a local day starts at 14:00 UTC the day before.
const char kZone[] = "Asia/Vladivostok";

JournalEntry entry(qint64 number, const char* utc, qint64 medicine, const QString& name,
                   Operation operation, qint64 quantity, qint64 before) {
    JournalEntry made;
    made.number = number;
    made.bookingId = QUuid::createUuid();
    made.time = QDateTime::fromString(QLatin1String(utc), Qt::ISODateWithMs);
    made.workstation = QStringLiteral("kassa-1");
    made.user = QStringLiteral("ivanova");
    made.medicineId = medicine;
    made.medicineName = name;
    made.operation = operation;
    made.quantity = quantity;
    made.before = before;
    made.after = before + quantity;
    return made;
}

} // namespace

class tst_JournalReport : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writesTheEntriesAsCsv();
    void writesTheRussianDialect();
    void filters_data();
    void filters();
    void showsATableOnTheTerminal();
    void failsWithoutTouchingTheFile();
    void badCommandLine_data();
    void badCommandLine();

private:
    void addEntries(const Journal& entries) {
        fixture_->open(schema::stockFileName())->addJournalEntries(entries);
    }
    // The command in the time zone above, in `workingDir` unless it is empty.
    test::ProgramResult run(const QStringList& arguments, const QString& workingDir = {}) const {
        QProcessEnvironment environment = test::withConfigHome(fixture_->path("config"));
        environment.insert(QStringLiteral("TZ"), QLatin1String(kZone));
        return test::runProgram(test::adminProgram(), arguments, environment, workingDir);
    }
    QString csv() const { return fixture_->path("journal.csv"); }
    // The place on the engine the tests run on: table files, or a server with
    // TableFixture::onServer().
    QString place() const { return fixture_->aliasTarget(); }

    std::unique_ptr<TableFixture> fixture_;
};

void tst_JournalReport::init() {
    fixture_ = std::make_unique<TableFixture>();
}

void tst_JournalReport::cleanup() {
    fixture_.reset();
}

// The time in local time, the role beside another login (kept on both engines, so that a copy
// carries it), quoting and the formula guard as export has them, quantities as plain numbers.
void tst_JournalReport::writesTheEntriesAsCsv() {
    JournalEntry issue = entry(2, "2024-03-01T14:00:00.000Z", 2,
                               QStringLiteral("Но-шпа, \"форте\""), Operation::Issue, -3, 5);
    issue.workstation = QStringLiteral("=cmd");
    issue.user = QStringLiteral("petrov");
    issue.role = QStringLiteral("apteka_clerk");
    JournalEntry reversal = entry(3, "2024-03-01T15:00:00.000Z", 2, QStringLiteral("Но-шпа"),
                                  Operation::Reversal, 3, 2);
    reversal.reverses = 2;
    reversal.user = QStringLiteral("petrov");
    reversal.role = QStringLiteral("petrov");
    addEntries({entry(1, "2024-03-01T06:30:15.250Z", 1, QStringLiteral("Аспирин"),
                      Operation::Receipt, 7, 3),
                issue, reversal});

    const test::ProgramResult result = run({"journal", place(), "--csv", csv()});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.out, csv() + ": 3 entries\n");
    QCOMPARE(result.err, QString());
    const QByteArray petrov = "petrov (apteka_clerk)";
    const QByteArray expected = kHeader +
                                "2024-03-01 16:30:15,kassa-1,ivanova,1,Аспирин,Приход,7,3,10\r\n"
                                "2024-03-02 00:00:00,'=cmd," +
                                petrov +
                                ",2,\"Но-шпа, \"\"форте\"\"\",Расход,-3,5,2\r\n"
                                "2024-03-02 01:00:00,kassa-1,petrov,2,Но-шпа,Сторно,3,2,5\r\n";
    QCOMPARE(QString::fromUtf8(fileBytes(csv())), QString::fromUtf8(expected));
    QCOMPARE(fileBytes(csv()), expected);
}

// Fields parted by ';' for a spreadsheet with Russian regional settings, a name with a ';' in
// quotes and one with a comma without.
void tst_JournalReport::writesTheRussianDialect() {
    addEntries({entry(1, "2024-03-01T06:30:15.250Z", 1, QStringLiteral("Но-шпа; форте"),
                      Operation::Receipt, 7, 3),
                entry(2, "2024-03-01T07:00:00.000Z", 2, QStringLiteral("Аспирин, шипучий"),
                      Operation::Issue, -2, 5)});

    const test::ProgramResult result = run({"journal", place(), "--csv", csv(), "--dialect", "ru"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.out, csv() + ": 2 entries\n");
    const QByteArray expected =
        "\xEF\xBB\xBF"
        "Время;Рабочее место;Пользователь;Lek_id;Название;Операция;Количество;Было;Стало\r\n"
        "2024-03-01 16:30:15;kassa-1;ivanova;1;\"Но-шпа; форте\";Приход;7;3;10\r\n"
        "2024-03-01 17:00:00;kassa-1;ivanova;2;Аспирин, шипучий;Расход;-2;5;3\r\n";
    QCOMPARE(QString::fromUtf8(fileBytes(csv())), QString::fromUtf8(expected));
}

void tst_JournalReport::filters_data() {
    QTest::addColumn<QStringList>("options");
    // The local times of the entries written, in their order.
    QTest::addColumn<QStringList>("times");
    const QString first = QStringLiteral("2024-03-01 23:59:59");
    const QString second = QStringLiteral("2024-03-02 00:00:00");
    const QString third = QStringLiteral("2024-03-02 23:59:59");
    const QString fourth = QStringLiteral("2024-03-03 00:00:00");
    QTest::newRow("everything") << QStringList{} << QStringList{first, second, third, fourth};
    QTest::newRow("from a day") << QStringList{"--from", "2024-03-02"}
                                << QStringList{second, third, fourth};
    QTest::newRow("to a day") << QStringList{"--to", "2024-03-02"}
                              << QStringList{first, second, third};
    QTest::newRow("one day") << QStringList{"--from", "2024-03-02", "--to", "2024-03-02"}
                             << QStringList{second, third};
    QTest::newRow("one medicine") << QStringList{"--medicine", "1"} << QStringList{first, third};
    QTest::newRow("one medicine from a day")
        << QStringList{"--from", "2024-03-03", "--medicine", "2"} << QStringList{fourth};
    QTest::newRow("a medicine never booked") << QStringList{"--medicine", "7"} << QStringList{};
    QTest::newRow("the largest medicine number")
        << QStringList{"--medicine", "2147483647"} << QStringList{};
    QTest::newRow("a day without entries") << QStringList{"--from", "2024-03-04"} << QStringList{};
}

// Local days, whole and both included, and one medicine's entries.
void tst_JournalReport::filters() {
    QFETCH(QStringList, options);
    QFETCH(QStringList, times);
    const QString aspirin = QStringLiteral("Аспирин");
    const QString noShpa = QStringLiteral("Но-шпа");
    addEntries({entry(1, "2024-03-01T13:59:59.999Z", 1, aspirin, Operation::Receipt, 5, 0),
                entry(2, "2024-03-01T14:00:00.000Z", 2, noShpa, Operation::Receipt, 4, 0),
                entry(3, "2024-03-02T13:59:59.999Z", 1, aspirin, Operation::Issue, -1, 5),
                entry(4, "2024-03-02T14:00:00.000Z", 2, noShpa, Operation::Issue, -2, 4)});

    const test::ProgramResult result =
        run(QStringList{"journal", place(), "--csv", csv()} + options);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.out, csv() + QStringLiteral(": %1 entries\n").arg(times.size()));
    const QByteArray bytes = fileBytes(csv());
    QVERIFY(bytes.startsWith(kHeader));
    QStringList written;
    for (const QString& line :
         QString::fromUtf8(bytes.mid(kHeader.size())).split("\r\n", Qt::SkipEmptyParts)) {
        written << line.section(u',', 0, 0);
    }
    QCOMPARE(written, times);
}

// Aligned columns with the entries' numbers, the reversed entry named, the quantity with its
// sign; a control character in a name shows as a blank.
void tst_JournalReport::showsATableOnTheTerminal() {
    JournalEntry issue = entry(2, "2024-03-01T14:00:00.000Z", 12, QStringLiteral("Но-шпа\nфорте"),
                               Operation::Issue, -3, 125);
    JournalEntry reversal = entry(3, "2024-03-01T15:00:00.000Z", 12,
                                  QStringLiteral("Но-шпа\tфорте"), Operation::Reversal, 3, 122);
    reversal.reverses = 2;
    for (JournalEntry* made : {&issue, &reversal}) {
        made->workstation = QStringLiteral("kassa-12");
        made->user = QStringLiteral("petrov");
    }
    addEntries({entry(1, "2024-03-01T06:30:15.000Z", 1, QStringLiteral("Аспирин"),
                      Operation::Receipt, 7, 3),
                issue, reversal});

    const test::ProgramResult result = run({"journal", place()});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.err, QString());
    const QString expected =
        QStringLiteral("№  Время                Рабочее место  Пользователь  Lek_id  Название      "
                       "Операция   Количество  Было  Стало\n"
                       "1  2024-03-01 16:30:15  kassa-1        ivanova            1  Аспирин       "
                       "Приход             +7     3     10\n"
                       "2  2024-03-02 00:00:00  kassa-12       petrov            12  Но-шпа форте  "
                       "Расход             -3   125    122\n"
                       "3  2024-03-02 01:00:00  kassa-12       petrov            12  Но-шпа форте  "
                       "Сторно №2          +3   122    125\n");
    QCOMPARE(result.out.split(u'\n'), expected.split(u'\n'));
}

// The stock table is gone: the command fails, and the file of an earlier export stays.
void tst_JournalReport::failsWithoutTouchingTheFile() {
    QFile old(csv());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old journal");
    old.close();
    fixture_->remove(schema::stockFileName());

    const test::ProgramResult result = run({"journal", place(), "--csv", csv()});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.startsWith("apteka-admin: ") && result.err.count(u'\n') == 1 &&
                 result.err.contains("sklad"),
             qPrintable(result.err));
    QCOMPARE(fileBytes(csv()), QByteArray("old journal"));
}

void tst_JournalReport::badCommandLine_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("problem");
    const QString date = QStringLiteral("a date YYYY-MM-DD");
    const QString medicine = QStringLiteral("a medicine number LEK_ID from 0 to 2147483647");
    QTest::newRow("a day that is not")
        << QStringList{"--from", "2024-02-30"} << "'--from' needs " + date + ", not '2024-02-30'";
    QTest::newRow("a month of one digit")
        << QStringList{"--to", "2024-3-01"} << "'--to' needs " + date + ", not '2024-3-01'";
    QTest::newRow("day first") << QStringList{"--to", "01.03.2024"}
                               << "'--to' needs " + date + ", not '01.03.2024'";
    QTest::newRow("slashes") << QStringList{"--from", "2024/03/01"}
                             << "'--from' needs " + date + ", not '2024/03/01'";
    QTest::newRow("a time too") << QStringList{"--from", "2024-03-01T10:00"}
                                << "'--from' needs " + date + ", not '2024-03-01T10:00'";
    QTest::newRow("a blank before")
        << QStringList{"--from", " 2024-03-01"} << "'--from' needs " + date + ", not ' 2024-03-01'";
    QTest::newRow("no date") << QStringList{"--from"} << "'--from' needs " + date;
    QTest::newRow("from after to") << QStringList{"--from", "2024-03-05", "--to", "2024-03-01"}
                                   << "'--from' 2024-03-05 is after '--to' 2024-03-01";
    QTest::newRow("a word for a medicine") << QStringList{"--medicine", "aspirin"}
                                           << "'--medicine' needs " + medicine + ", not 'aspirin'";
    QTest::newRow("a fraction") << QStringList{"--medicine", "1.5"}
                                << "'--medicine' needs " + medicine + ", not '1.5'";
    QTest::newRow("a plus sign") << QStringList{"--medicine", "+5"}
                                 << "'--medicine' needs " + medicine + ", not '+5'";
    QTest::newRow("a negative number")
        << QStringList{"--medicine", "-5"} << "'--medicine' needs " + medicine + ", not '-5'";
    QTest::newRow("past 32 bits") << QStringList{"--medicine", "2147483648"}
                                  << "'--medicine' needs " + medicine + ", not '2147483648'";
    QTest::newRow("other digits") << QStringList{"--medicine", "\u0665"}
                                  << "'--medicine' needs " + medicine + ", not '\u0665'";
    QTest::newRow("a blank after")
        << QStringList{"--medicine", "5 "} << "'--medicine' needs " + medicine + ", not '5 '";
    QTest::newRow("two medicines")
        << QStringList{"--medicine", "1", "--medicine", "2"} << "'--medicine' is given twice";
    QTest::newRow("a second file") << QStringList{"--csv", "other.csv"} << "'--csv' is given twice";
    QTest::newRow("an unknown option") << QStringList{"--force"} << "unknown option '--force'";
    QTest::newRow("two stores") << QStringList{"more"} << "unexpected 'more'";
    QTest::newRow("another dialect")
        << QStringList{"--dialect", "excel"} << "'--dialect' needs rfc4180 or ru, not 'excel'";
}

// What is wrong and the usage on one line, exit code 2, and no file written.
void tst_JournalReport::badCommandLine() {
    QFETCH(QStringList, options);
    QFETCH(QString, problem);
    QTemporaryDir workingDir;
    const test::ProgramResult result =
        run(QStringList{"journal", place(), "--csv", "journal.csv"} + options, workingDir.path());
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.err, "apteka-admin: " + problem +
                             "; usage: apteka-admin journal STORE [--medicine LEK_ID] [--from "
                             "YYYY-MM-DD] [--to YYYY-MM-DD] [--csv FILE [--dialect rfc4180|ru]]\n");
    QCOMPARE(result.out, QString());
    QCOMPARE(
        QDir(workingDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
}

QTEST_GUILESS_MAIN(tst_JournalReport)
#include "tst_journalreport.moc"
