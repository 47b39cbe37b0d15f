#include "data/engine/BackupFile.h"
#include "data/engine/OpenStorage.h"
#include "data/schema/StandardTables.h"
#include "tests/support/AdminRun.h"
#include "tests/support/TableFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <sqlite3.h>
#include <thread>

using namespace apteka;
using namespace apteka::engine;
using namespace apteka::schema;
using apteka::test::ProgramResult;
using apteka::test::TableFixture;

namespace {

using Row = std::vector<QVariant>;

// One receipt or issue of a medicine's stock row, journaled as the program books it.
void book(StoredTable& stock, qint64 rowid, qint64 medicineId, qint64 quantity) {
    const Row row = *stock.readRow(rowid);
    JournalEntry entry;
    entry.bookingId = QUuid::createUuid();
    entry.time = QDateTime(QDate(2026, 12, 30), QTime(9, 15, 30, 250), Qt::UTC);
    entry.workstation = QStringLiteral("склад-1");
    entry.user = QStringLiteral("kladovshchik");
    entry.medicineId = medicineId;
    entry.medicineName = QStringLiteral("Цитрамон");
    entry.operation =
        quantity > 0 ? JournalEntry::Operation::Receipt : JournalEntry::Operation::Issue;
    entry.quantity = quantity;
    entry.before = row.at(0).toLongLong();
    entry.after = entry.before + quantity;
    stock.attachJournalEntry(entry);
    stock.updateRow(rowid, row, {entry.after, row.at(1), row.at(2)});
}

// Rows in each table, a medicine number given and not used, bookings journaled.
void fill(TableFixture& fixture) {
    fixture.addCategory({1, QStringLiteral("Анальгетики")});
    fixture.addCategory({2, QVariant()});
    fixture.addMedicine({QStringLiteral("Цитрамон"), QStringLiteral("таб.\tв \"кавычках\"\n"),
                         QStringLiteral("обратная \\ черта"), 25.5, 1, 1});
    fixture.addMedicine({QStringLiteral("Аскорбинка"), QVariant(), QVariant(), 0.1, 2, 2});
    fixture.addStock({10, QStringLiteral("А-1"), 1});
    fixture.addStock({0, QVariant(), 2});
    QCOMPARE(fixture.open(medicinesFileName())->takeNextNumber(QStringLiteral("Lek_id"), 0, 32767),
             std::optional<qint64>(3));
    const auto stock = fixture.open(stockFileName());
    book(*stock, 1, 1, 5);
    book(*stock, 1, 1, -2);
    book(*stock, 2, 2, 7);
}

// Everything a store room holds that a restore must bring back: each table's rows in their
// order, the numbers recorded and the journal (the role is the server's own).
struct Contents {
    std::vector<std::vector<Row>> rows;
    std::vector<QMap<QString, qint64>> numbers;
    Journal journal;
    bool operator==(const Contents&) const = default;
};

Contents contentsOf(const QString& place) {
    Contents contents;
    const std::unique_ptr<Storage> storage = openStorage(place);
    for (const QString& fileName : standardFileNames()) {
        const std::unique_ptr<StoredTable> table = storage->openTable(fileName);
        const RowStore rows = table->readAll();
        std::vector<Row> live;
        for (int slot = 0; slot < rows.slotCount(); ++slot) {
            if (rows.isLive(slot)) {
                live.push_back(rows.row(slot));
            }
        }
        contents.rows.push_back(live);
        contents.numbers.push_back(table->recordedNumbers());
    }
    contents.journal = storage->openTable(stockFileName())->journalEntries({});
    for (JournalEntry& entry : contents.journal) {
        entry.role.clear();
    }
    return contents;
}

ProgramResult admin(const TableFixture& fixture, const QStringList& arguments) {
    return test::runAdmin(arguments, fixture.path(QStringLiteral("config")));
}

void runSql(const QString& file, const char* sql) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QCOMPARE(rc, SQLITE_OK);
}

} // namespace

class tst_Backup : public QObject {
    Q_OBJECT

private slots:
    void restoredStoreRoomEqualsTheOriginal();
    void damagedBackupIsRefusedNamingIt_data();
    void damagedBackupIsRefusedNamingIt();
    void backupTakenWhileBookingIsConsistent();
};

// The fixture's place to a backup, into a directory, to a second backup and back into the
// place: on the server that is server, files, server.
void tst_Backup::restoredStoreRoomEqualsTheOriginal() {
    TableFixture source;
    fill(source);
    QFile report(QDir(source.directory()).filePath(QStringLiteral("Opisanie3.txt")));
    if (!TableFixture::onServer()) {
        QVERIFY(report.open(QIODevice::WriteOnly));
        report.write("Отчёт\n");
        report.close();
    }
    const Contents original = contentsOf(source.aliasTarget());
    QTemporaryDir work;
    const QString first = work.filePath(QStringLiteral("first.apteka"));
    const QString between = work.filePath(QStringLiteral("between"));
    const QString second = work.filePath(QStringLiteral("second.apteka"));

    ProgramResult run = admin(source, {QStringLiteral("backup"), source.aliasTarget(), first});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    run = admin(source, {QStringLiteral("backup"), QStringLiteral("--verify"), first});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(run.out.contains(QStringLiteral("sklad.db: 2 rows, 3 journal entries")));
    run = admin(source, {QStringLiteral("restore"), first, between});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(contentsOf(between) == original);
    QCOMPARE(QFileInfo::exists(QDir(between).filePath(QStringLiteral("Opisanie3.txt"))),
             !TableFixture::onServer());
    run = admin(source, {QStringLiteral("check"), between});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));

    run = admin(source, {QStringLiteral("backup"), between, second});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // The place holds the tables: only --force replaces them.
    run = admin(source, {QStringLiteral("restore"), second, source.aliasTarget()});
    QCOMPARE(run.exitCode, 1);
    run = admin(source, {QStringLiteral("restore"), second, source.aliasTarget(),
                         QStringLiteral("--force")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(contentsOf(source.aliasTarget()) == original);
    QCOMPARE(source.open(medicinesFileName())->takeNextNumber(QStringLiteral("Lek_id"), 0, 32767),
             std::optional<qint64>(4));
    run = admin(source, {QStringLiteral("check"), source.aliasTarget()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
}

void tst_Backup::damagedBackupIsRefusedNamingIt_data() {
    QTest::addColumn<QByteArray>("damage");
    QTest::addColumn<QString>("says");
    QTest::newRow("a byte of a table changed")
        << QByteArray("UPDATE content SET bytes = substr(bytes, 1, 99) || X'FF' || "
                      "substr(bytes, 101) WHERE name = 'sklad.db'")
        << QStringLiteral("checksum fails");
    QTest::newRow("the source changed")
        << QByteArray("UPDATE manifest SET value = '/elsewhere' WHERE key = 'source'")
        << QStringLiteral("checksum fails");
    QTest::newRow("a table taken out")
        << QByteArray("DELETE FROM content WHERE name = 'kategorii.db'")
        << QStringLiteral("checksum fails");
    QTest::newRow("no manifest") << QByteArray("DROP TABLE manifest")
                                 << QStringLiteral("is no backup");
    QTest::newRow("a table renamed")
        << QByteArray("UPDATE content SET name = '../x' WHERE name = 'sklad.db'")
        << QStringLiteral("checksum fails");
}

// Nothing is made at the target, and both restore and --verify name the file.
void tst_Backup::damagedBackupIsRefusedNamingIt() {
    QFETCH(QByteArray, damage);
    QFETCH(QString, says);
    TableFixture source;
    fill(source);
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("nightly.apteka"));
    const ProgramResult made =
        admin(source, {QStringLiteral("backup"), source.aliasTarget(), file});
    QVERIFY2(made.exitCode == 0, qPrintable(made.err));
    runSql(file, damage.constData());

    const QString target = work.filePath(QStringLiteral("target"));
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("restore"), file, target},
          QStringList{QStringLiteral("backup"), QStringLiteral("--verify"), file}}) {
        const ProgramResult run = admin(source, arguments);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(file) && run.err.contains(says), qPrintable(run.err));
    }
    QVERIFY(!QFileInfo::exists(target));
}

// A booking writes the balance and its journal entry together: a backup taken between the
// bookings of another connection holds both or neither, which check tells.
void tst_Backup::backupTakenWhileBookingIsConsistent() {
    TableFixture source;
    fill(source);
    std::atomic<bool> done = false;
    std::atomic<int> booked = 0;
    std::thread clerk([&] {
        const std::unique_ptr<StoredTable> stock = source.open(stockFileName());
        while (!done) {
            book(*stock, 1, 1, booked % 2 == 0 ? 3 : -1);
            ++booked;
        }
    });
    while (booked < 20) {
        std::this_thread::yield();
    }
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("busy.apteka"));
    const QString restored = work.filePath(QStringLiteral("restored"));
    const ProgramResult made =
        admin(source, {QStringLiteral("backup"), source.aliasTarget(), file});
    const ProgramResult back = admin(source, {QStringLiteral("restore"), file, restored});
    done = true;
    clerk.join();
    QVERIFY2(made.exitCode == 0, qPrintable(made.err));
    QVERIFY2(back.exitCode == 0, qPrintable(back.err));
    const ProgramResult check = admin(source, {QStringLiteral("check"), restored});
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
    // Every entry's balance follows the one before: the journal's sum is the balance.
    const Contents contents = contentsOf(restored);
    qint64 balance = 10;
    for (const JournalEntry& entry : contents.journal) {
        if (entry.medicineId == 1) {
            balance += entry.quantity;
        }
    }
    QCOMPARE(contents.rows.at(2).at(0).at(0).toLongLong(), balance);
    QVERIFY(contents.journal.size() >= 20);
}

QTEST_GUILESS_MAIN(tst_Backup)
#include "tst_backup.moc"
