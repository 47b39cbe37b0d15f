#include "data/engine/OpenStorage.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RawConnection.h"
#include "tests/support/RawServer.h"
#include "tests/support/TableFixture.h"
#include "tools/DemoTables.h"
#include "tools/Progress.h"
#include "tools/StoreRoom.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace apteka;
using namespace apteka::engine;
using namespace apteka::schema;
using apteka::test::errorOf;
using apteka::test::RawConnection;
using apteka::test::RawServer;
using apteka::test::TableFixture;
using apteka::tools::Progress;
using apteka::tools::StoreRoom;

namespace {

using Row = std::vector<QVariant>;

// Some rows in each table, and a medicine number given and deleted again.
void fill(TableFixture& fixture) {
    fixture.addCategory({1, QStringLiteral("Анальгетики")});
    fixture.addCategory({2, QVariant()});
    fixture.addMedicine({QStringLiteral("Цитрамон"), QStringLiteral("таб.\tв \"кавычках\"\n"),
                         QStringLiteral("обратная \\ черта"), 25.5, 1, 1});
    fixture.addMedicine({QStringLiteral("Аскорбинка"), QVariant(), QVariant(), 0.1, 2, 2});
    fixture.addStock({10, QStringLiteral("А-1"), 1});
    fixture.addStock({0, QVariant(), 2});
    const auto medicines = fixture.open(medicinesFileName());
    const std::optional<qint64> given =
        medicines->takeNextNumber(QStringLiteral("Lek_id"), 0, 32767);
    QCOMPARE(given, std::optional<qint64>(3));
    // Two bookings of the first medicine and the reversal of the second, journaled.
    const auto stock = fixture.open(stockFileName());
    for (const auto operation : {JournalEntry::Operation::Receipt, JournalEntry::Operation::Issue,
                                 JournalEntry::Operation::Reversal}) {
        const Row row = fixture.rows(stockFileName()).at(0);
        const qint64 before = row.at(0).toLongLong();
        const qint64 quantity = operation == JournalEntry::Operation::Receipt ? 5 : -2;
        JournalEntry entry;
        entry.bookingId = QUuid::createUuid();
        entry.time = QDateTime(QDate(2026, 12, 30), QTime(9, 15, 30, 250), Qt::UTC);
        entry.workstation = QStringLiteral("склад-1");
        entry.user = QStringLiteral("kladovshchik");
        entry.medicineId = 1;
        entry.medicineName = QStringLiteral("Цитрамон");
        entry.operation = operation;
        entry.reverses = operation == JournalEntry::Operation::Reversal ? 2 : 0;
        entry.quantity = operation == JournalEntry::Operation::Reversal ? 2 : quantity;
        entry.before = before;
        entry.after = before + entry.quantity;
        stock->attachJournalEntry(entry);
        stock->updateRow(1, row, {entry.after, row.at(1), row.at(2)});
    }
}

// The journal as another place would give it: the role is the server's own.
Journal journalOf(const TableFixture& fixture) {
    Journal journal = fixture.open(stockFileName())->journalEntries({});
    for (JournalEntry& entry : journal) {
        entry.role.clear();
    }
    return journal;
}

std::vector<std::vector<Row>> everyRow(const TableFixture& fixture) {
    std::vector<std::vector<Row>> tables;
    for (const QString& fileName : standardFileNames()) {
        tables.push_back(fixture.rows(fileName));
    }
    return tables;
}

} // namespace

class tst_StoreRoom : public QObject {
    Q_OBJECT

private slots:
    void copiesThereAndBackWithTheNumbersGiven();
    void existingTablesAreKeptUnlessReplaced();
    void failedWriteToAServerLeavesItAsItWas();
    void copyRefusesWhatItWouldChange_data();
    void copyRefusesWhatItWouldChange();
    void copyFromAServerRefusesWhatItWouldChange_data();
    void copyFromAServerRefusesWhatItWouldChange();
};

// From the fixture's place to a directory and from there to a new place of the same kind:
// every row in its order, the numbers given before are not given again, and the journal
// comes along whole.
void tst_StoreRoom::copiesThereAndBackWithTheNumbersGiven() {
    TableFixture source;
    fill(source);
    QTemporaryDir between;
    Progress progress(QStringLiteral("copying"));
    const QStringList lines =
        StoreRoom::read(source.aliasTarget()).writeTo(between.path(), Existing::Refused, progress);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[1], QDir(between.path()).filePath(medicinesFileName()) + ": 2 rows");

    TableFixture target(TableFixture::NoTables);
    StoreRoom::read(between.path()).writeTo(target.aliasTarget(), Existing::Refused, progress);
    QCOMPARE(everyRow(target), everyRow(source));
    QCOMPARE(target.open(medicinesFileName())->takeNextNumber(QStringLiteral("Lek_id"), 0, 32767),
             std::optional<qint64>(4));
    QCOMPARE(journalOf(source).size(), size_t(3));
    QVERIFY(journalOf(target) == journalOf(source));
    // The next entry comes after the ones carried.
    const auto stock = target.open(stockFileName());
    JournalEntry next = journalOf(target).back();
    next.bookingId = QUuid::createUuid();
    next.operation = JournalEntry::Operation::Receipt;
    next.reverses = 0;
    stock->attachJournalEntry(next);
    const Row row = target.rows(stockFileName()).at(0);
    stock->updateRow(target.open(stockFileName())->readAll().rowid(0), row, row);
    QCOMPARE(journalOf(target).back().number, journalOf(source).back().number + 1);
}

void tst_StoreRoom::existingTablesAreKeptUnlessReplaced() {
    TableFixture target;
    target.addStock({5, QStringLiteral("Б-2"), 7});
    const QByteArray before = target.contents(stockFileName());
    Progress progress(QStringLiteral("copying"));
    const QString message = errorOf(
        [&] { StoreRoom::demo().writeTo(target.aliasTarget(), Existing::Refused, progress); });
    QVERIFY2(message.contains(QStringLiteral("--force")), qPrintable(message));
    QCOMPARE(target.contents(stockFileName()), before);

    StoreRoom::demo().writeTo(target.aliasTarget(), Existing::Replaced, progress);
    QCOMPARE(target.rows(stockFileName()).size(), apteka::tools::demoData().stock.size());
    QCOMPARE(target.rows(medicinesFileName()).size(), apteka::tools::demoData().medicines.size());
}

// The tables go in one transaction: what the server refuses in the last table (a number
// recorded for a field that counts none, as another program left it) leaves none of the
// three.
void tst_StoreRoom::failedWriteToAServerLeavesItAsItWas() {
    if (!TableFixture::onServer())
        QSKIP("a directory's staging is StagedTables' test");
    QTemporaryDir files;
    Progress progress(QStringLiteral("copying"));
    StoreRoom::demo().writeTo(files.path(), Existing::Refused, progress);
    const QString stock = QDir(files.path()).filePath(stockFileName());
    openStorage(files.path())
        ->openTable(stockFileName())
        ->recordNumber(QStringLiteral("Lek_id"), 5);
    QCOMPARE(
        RawConnection(stock).exec(QStringLiteral("UPDATE apteka_numbers SET field = 'Stellaj'")),
        SQLITE_OK);

    TableFixture target(TableFixture::NoTables);
    const QString message = errorOf([&] {
        StoreRoom::read(files.path()).writeTo(target.aliasTarget(), Existing::Refused, progress);
    });
    QVERIFY2(message.contains(target.aliasTarget()), qPrintable(message));
    QCOMPARE(target.storedNames(), QStringList());
}

void tst_StoreRoom::copyRefusesWhatItWouldChange_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QString>("refusal");
    const QString stock = stockFileName();
    const QString medicines = medicinesFileName();
    QTest::newRow("word in integer field") << stock << "Ostatok"
                                           << "'40 шт'"
                                           << "holds '40 шт', which is not an integer";
    QTest::newRow("fraction in integer field") << stock << "Ostatok"
                                               << "12.7"
                                               << "holds 12.7, which is not an integer";
    QTest::newRow("integer beyond 32 bits")
        << stock << "Ostatok"
        << "99999999999"
        << "holds 99999999999, which is beyond the range of an integer field";
    QTest::newRow("blanks in integer field") << stock << "Ostatok"
                                             << "'  '"
                                             << "holds '  ', which is nothing but blanks";
    QTest::newRow("digits as bytes in integer field")
        << stock << "Ostatok"
        << "x'3132'"
        << "holds x'3132', which is a number kept as bytes";
    QTest::newRow("word in real field") << medicines << "Cena"
                                        << "'abc'"
                                        << "holds 'abc', which is not a number";
    QTest::newRow("decimal comma in real field") << medicines << "Cena"
                                                 << "'12,5'"
                                                 << "holds '12,5', which is not a number";
    QTest::newRow("infinity in real field") << medicines << "Cena"
                                            << "9e999"
                                            << "holds inf, which is not a number";
    QTest::newRow("digits as bytes in real field")
        << medicines << "Cena"
        << "x'332e35'"
        << "holds x'332E35', which is a number kept as bytes";
    QTest::newRow("CP1251 text") << medicines << "Nazvan1"
                                 << "CAST(x'c0f1efe8f0e8ed' AS TEXT)"
                                 << "holds x'C0F1EFE8F0E8ED', which is not UTF-8 text";
    QTest::newRow("bytes in text field") << medicines << "Nazvan1"
                                         << "x'fffe'"
                                         << "holds x'FFFE', which is bytes, not text";
    QTest::newRow("NUL in text") << stock << "Stellaj"
                                 << "CAST(x'd09000d091' AS TEXT)"
                                 << "holds x'D09000D091', which contains a NUL character";
}

// A value that would not arrive as it is stored stops the copy before anything is written,
// with the table, the row and the field named.
void tst_StoreRoom::copyRefusesWhatItWouldChange() {
    QFETCH(QString, fileName);
    QFETCH(QString, field);
    QFETCH(QString, literal);
    QFETCH(QString, refusal);
    QTemporaryDir files;
    Progress progress(QStringLiteral("copying"));
    StoreRoom::demo().writeTo(files.path(), Existing::Refused, progress);
    const QString path = QDir(files.path()).filePath(fileName);
    QCOMPARE(RawConnection(path).exec(QStringLiteral("UPDATE %1 SET %2 = %3 WHERE rowid = 1")
                                          .arg(tableNameForFile(fileName), field, literal)),
             SQLITE_OK);

    TableFixture target(TableFixture::NoTables);
    const QString message = errorOf([&] {
        StoreRoom::read(files.path()).writeTo(target.aliasTarget(), Existing::Refused, progress);
    });
    QCOMPARE(message,
             QStringLiteral("Table file '%1': field '%2' of row 1 %3").arg(path, field, refusal));
    QCOMPARE(target.storedNames(), QStringList());
}

void tst_StoreRoom::copyFromAServerRefusesWhatItWouldChange_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("bigint beyond 32 bits")
        << stockFileName() << "Ostatok"
        << "bigint"
        << "5000000000"
        << "holds 5000000000, which is beyond the range of an integer field";
    QTest::newRow("numeric beyond a double")
        << medicinesFileName() << "Cena"
        << "numeric"
        << "12.34567890123456789"
        << "holds 12.34567890123456789, which is beyond the precision of a number field";
    QTest::newRow("infinity") << medicinesFileName() << "Cena"
                              << "double precision"
                              << "'Infinity'"
                              << "holds Infinity, which is not a number";
}

void tst_StoreRoom::copyFromAServerRefusesWhatItWouldChange() {
    QFETCH(QString, fileName);
    QFETCH(QString, field);
    QFETCH(QString, type);
    QFETCH(QString, literal);
    QFETCH(QString, refusal);
    if (!TableFixture::onServer())
        QSKIP("a server's wider columns: PostgreSQL only");
    TableFixture source;
    fill(source);
    const QString table = RawServer::quoted(tableNameForFile(fileName));
    RawServer other(source.aliasTarget());
    other.exec(QStringLiteral("ALTER TABLE %1 ALTER %2 TYPE %3")
                   .arg(table, RawServer::quoted(field), type));
    other.exec(QStringLiteral("UPDATE %1 SET %2 = %3 WHERE apteka_rowid = 1")
                   .arg(table, RawServer::quoted(field), literal));

    QTemporaryDir files;
    Progress progress(QStringLiteral("copying"));
    const QString message = errorOf([&] {
        StoreRoom::read(source.aliasTarget()).writeTo(files.path(), Existing::Refused, progress);
    });
    QCOMPARE(message, QStringLiteral("Table %1: field '%2' of row 1 %3")
                          .arg(source.label(fileName), field, refusal));
    QCOMPARE(QDir(files.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

QTEST_GUILESS_MAIN(tst_StoreRoom)
#include "tst_storeroom.moc"
