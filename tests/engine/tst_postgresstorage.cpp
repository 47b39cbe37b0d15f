#include "data/engine/postgres/PgSession.h"
#include "data/engine/postgres/PostgresStorage.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tests/support/CommitCutProxy.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TableFixture.h"
#include "tests/support/TestDatabase.h"

#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <functional>

using namespace apteka;
using namespace apteka::engine;
using namespace apteka::schema;
using apteka::test::CommitCutProxy;
using apteka::test::errorOf;
using apteka::test::TableFixture;
using apteka::test::TestDatabase;

namespace {

using Row = std::vector<QVariant>;

// Another program's connection, for SQL behind the engine's back.
pg::Session other(const TableFixture& fixture) {
    return pg::Session(fixture.aliasTarget());
}

QStringList column(const pg::Result& result) {
    QStringList values;
    for (int row = 0; row < result.rows(); ++row) {
        values << (result.isNull(row, 0) ? QStringLiteral("null") : result.text(row, 0));
    }
    return values;
}

// Ends every other connection to the fixture's database, as a server restart does.
void dropOtherConnections(const TableFixture& fixture) {
    other(fixture).exec(
        QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                       "current_database() AND pid <> pg_backend_pid()"));
}

// A booking of a medicine's stock from `before` to `after`.
JournalEntry booking(qint64 medicine, qint64 before, qint64 after) {
    JournalEntry entry;
    entry.bookingId = QUuid::createUuid();
    entry.time = QDateTime(QDate(2026, 3, 2), QTime(10, 30, 15, 125), Qt::UTC);
    entry.workstation = QStringLiteral("склад-1");
    entry.user = QStringLiteral("kladovshchik");
    entry.medicineId = medicine;
    entry.medicineName = QStringLiteral("Цитрамон");
    entry.operation =
        after >= before ? JournalEntry::Operation::Receipt : JournalEntry::Operation::Issue;
    entry.quantity = after - before;
    entry.before = before;
    entry.after = after;
    return entry;
}

// The bookings the journal holds, read on a connection of its own.
QList<QUuid> bookingsStored(const TableFixture& fixture) {
    QList<QUuid> bookings;
    for (const JournalEntry& entry : fixture.open(stockFileName())->journalEntries({}))
        bookings << entry.bookingId;
    return bookings;
}

// From now on a write to sklad loses its connection at its commit, before the server has
// committed anything: a deferred trigger runs then, and ends its own session.
void cutCommitsOfStock(const TableFixture& fixture) {
    pg::Session sql = other(fixture);
    sql.exec(QStringLiteral("CREATE FUNCTION test_cut() RETURNS trigger LANGUAGE plpgsql AS "
                            "$$BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN "
                            "NULL; END$$"));
    sql.exec(QStringLiteral("CREATE CONSTRAINT TRIGGER test_cut AFTER INSERT OR UPDATE ON sklad "
                            "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION "
                            "test_cut()"));
}

void stopCuttingCommits(const TableFixture& fixture) {
    other(fixture).exec(QStringLiteral("DROP TRIGGER test_cut ON sklad"));
}

// What a call raised, and whether it was that its outcome is not known.
struct Raised {
    QString message;
    bool unknown = false;
};

template <class Action> Raised raisedBy(Action&& action) {
    try {
        action();
    } catch (const OutcomeUnknown& error) {
        return {error.message(), true};
    } catch (const Error& error) {
        return {error.message(), false};
    }
    return {};
}

QString databaseOf(const TableFixture& fixture) {
    return QUrl(fixture.aliasTarget()).path().mid(1);
}

// The test cluster's Unix socket, as libpq finds it from the cluster's URI.
QString clusterSocket() {
    const QUrlQuery query{QUrl(TestDatabase::clusterUri())};
    const QString port = query.hasQueryItem(QStringLiteral("port"))
                             ? query.queryItemValue(QStringLiteral("port"))
                             : QStringLiteral("5432");
    return query.queryItemValue(QStringLiteral("host")) + QStringLiteral("/.s.PGSQL.") + port;
}

} // namespace

// What is particular to tables on a server: their layout as other SQL programs see it, the
// description checked, the connection and its locks. The behaviour both engines share is
// tested in tst_tablefile, on both.
class tst_PostgresStorage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void tablesAreWhatSqlSees();
    void uniqueIndexIsAConstraintForEveryWriter();
    void postWritesOnlyWhatTheEditChanged_data();
    void postWritesOnlyWhatTheEditChanged();
    void textWithANulIsRefusedNamingItsField();
    void foreignTableIsRefused_data();
    void foreignTableIsRefused();
    void failedConnectionGivesTheServersReasonInOneLine_data();
    void failedConnectionGivesTheServersReasonInOneLine();
    void passwordInTheUriIsRefused_data();
    void passwordInTheUriIsRefused();
    void lostConnectionIsMadeAgainAtTheNextCall();
    void locksOfOneConnectionStillExcludeEachOther();
    void rowHeldInAnotherTransactionRefusesTheWrite();
    void bookingCutBeforeItsCommitIsToldAsNotSaved();
    void bookingCutWithNoConnectionToBeHadIsOfUnknownOutcome();
    void bookingWithNoConnectionToBeginIsNotSaved();
    void bookingCommittedUnheardIsTakenAsStored();
    void firstStockRecordCommittedUnheardGivesItsRowId();
    void readsAfterTheSessionEndedWorkAtTheFirstTry();
    void lockOfAnEndedSessionIsTakenAgainAndThePostGoesOn();
    void rowChangedWhileTheSessionWasGoneIsRefusedAtThePost();
    void lockTakenByAnotherWhileTheSessionWasGoneRefusesThePost();
    void unreachableServerIsOneLineWithoutSecrets();
    void readThatLosesItsConnectionIsTriedOnceMore();
    void secretsAreLeftOutOfTheShownUri_data();
    void secretsAreLeftOutOfTheShownUri();
};

void tst_PostgresStorage::initTestCase() {
    if (!TableFixture::onServer())
        QSKIP("runs on PostgreSQL only (APTEKA_TEST_ENGINE=postgres)");
}

void tst_PostgresStorage::tablesAreWhatSqlSees() {
    TableFixture fixture;
    fixture.addStock({10, QStringLiteral("А-1"), 1});
    fixture.addStock({20, QVariant(), 2});
    pg::Session sql = other(fixture);
    QCOMPARE(
        column(sql.exec(QStringLiteral("SELECT \"Ostatok\" FROM sklad ORDER BY apteka_rowid"))),
        QStringList({"10", "20"}));
    QCOMPARE(
        column(sql.exec(QStringLiteral("SELECT \"Stellaj\" FROM sklad ORDER BY apteka_rowid"))),
        QStringList({"А-1", "null"}));
    QCOMPARE(column(sql.exec(
                 QStringLiteral("SELECT name || ':' || type || ':' || size || ':' || required FROM "
                                "apteka_fields WHERE table_name = 'sklad' ORDER BY position"))),
             QStringList(
                 {"Ostatok:SmallInt:0:true", "Stellaj:String:20:false", "Lek_id:SmallInt:0:true"}));
    QCOMPARE(column(sql.exec(QStringLiteral(
                 "SELECT name || ':' || fields || ':' || is_unique || ':' || is_primary FROM "
                 "apteka_indexes WHERE table_name = 'lek_list' ORDER BY position"))),
             QStringList({"Название:Nazvan1;Nazvan2;Nazvan3:false:false", "Цена:Cena:false:false",
                          "Номер:Lek_id:true:false"}));
    // A row another program adds gets its row id from the column's identity.
    sql.exec(QStringLiteral("INSERT INTO sklad (\"Ostatok\", \"Lek_id\") VALUES (30, 3)"));
    const RowStore store = fixture.open(stockFileName())->readAll();
    QCOMPARE(store.slotCount(), 3);
    QVERIFY(store.rowid(2) > store.rowid(1));
    QCOMPARE(store.row(2), (Row{30, QVariant(), 3}));
}

void tst_PostgresStorage::uniqueIndexIsAConstraintForEveryWriter() {
    TableFixture fixture;
    fixture.addMedicine({QStringLiteral("Аспирин"), QVariant(), QVariant(), 10.0, 5, 1});
    const QString error = errorOf([&] {
        other(fixture).exec(
            QStringLiteral("INSERT INTO lek_list (\"Nazvan1\", \"Cena\", \"Lek_id\", "
                           "\"Id_kategor\") VALUES ('Бинт', 1, 5, 1)"));
    });
    QVERIFY2(error.contains(QStringLiteral("lek_list_key_2")), qPrintable(error));
    QCOMPARE(fixture.rows(medicinesFileName()).size(), size_t(1));
}

void tst_PostgresStorage::postWritesOnlyWhatTheEditChanged_data() {
    QTest::addColumn<QString>("widen");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("literal");
    QTest::newRow("bigint beyond 32 bits") << "ALTER TABLE lek_list ALTER \"Lek_id\" TYPE bigint"
                                           << "Lek_id"
                                           << "5000000000";
    QTest::newRow("numeric beyond a double") << "ALTER TABLE lek_list ALTER \"Cena\" TYPE numeric"
                                             << "Cena"
                                             << "12.34567890123456789";
    QTest::newRow("numeric with its scale")
        << "ALTER TABLE lek_list ALTER \"Cena\" TYPE numeric(10, 4)"
        << "Cena"
        << "12.3400";
    QTest::newRow("longer text") << "ALTER TABLE lek_list ALTER \"Nazvan3\" TYPE varchar(300)"
                                 << "Nazvan3"
                                 << "'Аспирин'";
}

// A post writes the fields the edit changed and leaves what another program stored in the
// others as it is, in a column wider than its field too; a post that changes nothing still
// writes the row.
void tst_PostgresStorage::postWritesOnlyWhatTheEditChanged() {
    QFETCH(QString, widen);
    QFETCH(QString, column);
    QFETCH(QString, literal);
    TableFixture fixture;
    fixture.addMedicine({QStringLiteral("Цитрамон"), QVariant(), QVariant(), 25.0, 30, 1});
    pg::Session sql = other(fixture);
    sql.exec(widen);
    sql.exec(QStringLiteral("UPDATE lek_list SET %1 = %2").arg(pg::quoted(column), literal));
    const QString asStored =
        QStringLiteral("SELECT %1::text FROM lek_list").arg(pg::quoted(column));
    const QStringList before = ::column(sql.exec(asStored));
    fixture.countUpdates(medicinesFileName());

    const auto table = fixture.open(medicinesFileName());
    const RowStore store = table->readAll();
    const Row read = store.row(0);
    Row edited = read;
    edited[1] = QStringLiteral("таблетки");
    table->updateRow(store.rowid(0), read, edited);
    table->updateRow(store.rowid(0), edited, edited);

    QCOMPARE(::column(sql.exec(asStored)), before);
    QCOMPARE(::column(sql.exec(QStringLiteral("SELECT \"Nazvan2\" FROM lek_list"))),
             QStringList{QStringLiteral("таблетки")});
    QCOMPARE(fixture.updatesCounted(medicinesFileName()), 2);
}

// The server's text cannot hold a NUL character: every write refuses it, naming the field,
// rather than cut the text short or fail without saying where.
void tst_PostgresStorage::textWithANulIsRefusedNamingItsField() {
    TableFixture fixture;
    const qint64 rowid = fixture.addStock({10, QStringLiteral("А-1"), 1});
    const auto table = fixture.open(stockFileName());
    const QString nul = QStringLiteral("А") + QChar(0) + QStringLiteral("Б");
    const Row stored{10, QStringLiteral("А-1"), 1};
    const std::vector<std::function<void()>> writes{
        [&] {
            table->insertRows({{20, nul, 2}});
        },
        [&] {
            table->insertRow({20, nul, 2});
        },
        [&] {
            table->updateRow(rowid, stored, {10, nul, 1});
        },
    };
    for (const std::function<void()>& write : writes) {
        const QString message = errorOf(write);
        QVERIFY2(message.contains(QStringLiteral("field 'Stellaj'")) &&
                     message.contains(QStringLiteral("NUL character")),
                 qPrintable(message));
    }
    QCOMPARE(fixture.rows(stockFileName()), std::vector<Row>{stored});
}

void tst_PostgresStorage::foreignTableIsRefused_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "DROP TABLE sklad"
                             << "does not exist";
    QTest::newRow("a view") << "DROP TABLE sklad; CREATE VIEW sklad AS SELECT 1 AS \"Ostatok\""
                            << "does not exist";
    QTest::newRow("description dropped") << "DROP TABLE apteka_indexes"
                                         << "no description of its fields and indexes";
    QTest::newRow("fields undescribed") << "DELETE FROM apteka_fields WHERE table_name = 'sklad'"
                                        << "no description of its fields";
    QTest::newRow("column dropped") << "ALTER TABLE sklad DROP COLUMN \"Stellaj\""
                                    << "the field 'Stellaj' is missing";
    QTest::newRow("column of another type")
        << "ALTER TABLE sklad ALTER COLUMN \"Ostatok\" TYPE text"
        << "the field 'Ostatok' of type SmallInt is a column of type text";
    QTest::newRow("no row id") << "ALTER TABLE sklad DROP COLUMN apteka_rowid"
                               << "no row id column";
    QTest::newRow("unknown type name")
        << "UPDATE apteka_fields SET type = 'Blob' WHERE table_name = 'sklad' AND position = 1"
        << "damaged at field 'Stellaj'";
}

void tst_PostgresStorage::foreignTableIsRefused() {
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    TableFixture fixture;
    pg::Session sql = other(fixture);
    for (const QString& statement : damage.split(QStringLiteral("; ")))
        sql.exec(statement);
    try {
        fixture.open(stockFileName());
        QFAIL("opened");
    } catch (const FileError& error) {
        QVERIFY2(error.message().contains(fixture.label(stockFileName())),
                 qPrintable(error.message()));
        QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
    }
}

void tst_PostgresStorage::failedConnectionGivesTheServersReasonInOneLine_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such database")
        << TestDatabase::withDatabase(TestDatabase::clusterUri(), QStringLiteral("nowhere"))
        << "database \"nowhere\" does not exist";
    QTest::newRow("no server there") << "postgresql:///apteka?host=/nonexistent/socket/dir"
                                     << "No such file or directory";
}

void tst_PostgresStorage::failedConnectionGivesTheServersReasonInOneLine() {
    QFETCH(QString, uri);
    QFETCH(QString, reason);
    const QString message = errorOf([&] { PostgresStorage storage(uri); });
    QVERIFY2(message.startsWith(QStringLiteral("Cannot connect to %1: ").arg(uri)),
             qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY2(!message.contains(QLatin1Char('\n')) && !message.contains(QLatin1Char('\t')),
             qPrintable(message));
}

void tst_PostgresStorage::passwordInTheUriIsRefused_data() {
    QTest::addColumn<QString>("uri");
    QTest::newRow("user:password@") << "postgresql://clerk:s3cret@server/apteka";
    QTest::newRow("password parameter")
        << "postgres:///apteka?host=/run/postgresql&password=s3cret";
    QTest::newRow("sslpassword parameter")
        << "postgresql://clerk@server/apteka?sslmode=require&sslpassword=s3cret";
}

void tst_PostgresStorage::passwordInTheUriIsRefused() {
    QFETCH(QString, uri);
    const QString message = errorOf([&] { PostgresStorage storage(uri); });
    QVERIFY2(message.contains(QStringLiteral("~/.pgpass")) &&
                 message.contains(QStringLiteral("PGPASSWORD")),
             qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("s3cret")), qPrintable(message));
}

// The server went away and came back: the next call connects again and goes on, and the
// record lock comes back with the new connection.
void tst_PostgresStorage::lostConnectionIsMadeAgainAtTheNextCall() {
    TableFixture fixture;
    const qint64 rowid = fixture.addStock({10, QStringLiteral("А-1"), 1});
    PostgresStorage storage(fixture.aliasTarget());
    const auto table = storage.openTable(stockFileName());
    QVERIFY(table->lockRecord(rowid));
    dropOtherConnections(fixture);

    QCOMPARE(table->readAll().slotCount(), 1);
    QCOMPARE(storage.openTable(stockFileName())->readRow(rowid),
             (Row{10, QStringLiteral("А-1"), 1}));
    QVERIFY(!fixture.open(stockFileName())->lockRecord(rowid));
    table->unlockRecord(rowid);
    QVERIFY(fixture.open(stockFileName())->lockRecord(rowid));
}

// Two tables of one program share its connection, where the server would grant a lock
// twice; they exclude each other as two open files do.
void tst_PostgresStorage::locksOfOneConnectionStillExcludeEachOther() {
    TableFixture fixture;
    const qint64 rowid = fixture.addStock({10, QStringLiteral("А-1"), 1});
    PostgresStorage storage(fixture.aliasTarget());
    auto first = storage.openTable(stockFileName());
    const auto second = storage.openTable(stockFileName());
    QVERIFY(first->lockRecord(rowid));
    QVERIFY(!second->lockRecord(rowid));
    // Closing the table lets its locks go, though the connection stays.
    first.reset();
    QVERIFY(second->lockRecord(rowid));
    QVERIFY(!fixture.open(stockFileName())->lockRecord(rowid));
}

// Another SQL session keeps the row locked: the write gives up after the lock timeout
// instead of hanging the program, and changes nothing.
void tst_PostgresStorage::rowHeldInAnotherTransactionRefusesTheWrite() {
    TableFixture fixture;
    const Row read{10, QStringLiteral("А-1"), 1};
    const qint64 rowid = fixture.addStock(read);
    pg::Session sql = other(fixture);
    sql.exec(QStringLiteral("BEGIN"));
    sql.exec(QStringLiteral("SELECT * FROM sklad FOR UPDATE"));
    const QString message = errorOf([&] {
        fixture.open(stockFileName())->updateRow(rowid, read, {11, QStringLiteral("А-1"), 1});
    });
    QCOMPARE(message, QStringLiteral("Table %1 is locked by another process")
                          .arg(fixture.label(stockFileName())));
    sql.exec(QStringLiteral("ROLLBACK"));
    QCOMPARE(fixture.rows(stockFileName()), std::vector<Row>{read});
}

// The connection goes at the commit, before the server commits: the journal does not hold
// the booking, so the clerk is told it was not saved, and nothing of it is stored. The
// connection is made again for the look-up and serves the next write.
void tst_PostgresStorage::bookingCutBeforeItsCommitIsToldAsNotSaved() {
    TableFixture fixture;
    const qint64 rowid = fixture.addStock({10, QStringLiteral("А-1"), 1});
    const auto stock = fixture.open(stockFileName());
    const JournalEntry first = booking(1, 10, 15);
    stock->attachJournalEntry(first);
    const Row read{15, QStringLiteral("А-1"), 1};
    stock->updateRow(rowid, {10, QStringLiteral("А-1"), 1}, read);
    cutCommitsOfStock(fixture);

    stock->attachJournalEntry(booking(1, 15, 20));
    const Raised raised = raisedBy([&] {
        stock->updateRow(rowid, read, {20, QStringLiteral("А-1"), 1});
    });
    QVERIFY2(!raised.unknown &&
                 raised.message.endsWith(QStringLiteral(". The change was not saved")),
             qPrintable(raised.message));
    QCOMPARE(fixture.rows(stockFileName()), std::vector<Row>{read});
    QCOMPARE(bookingsStored(fixture), QList<QUuid>{first.bookingId});

    stopCuttingCommits(fixture);
    const JournalEntry next = booking(1, 15, 22);
    stock->attachJournalEntry(next);
    const Row booked{22, QStringLiteral("А-1"), 1};
    stock->updateRow(rowid, read, booked);
    QCOMPARE(fixture.rows(stockFileName()), std::vector<Row>{booked});
    QCOMPARE(bookingsStored(fixture), (QList<QUuid>{first.bookingId, next.bookingId}));
}

// As above, but the database takes no new connection either: the journal cannot be read,
// so whether the booking was stored is not known, and the error is of that kind.
void tst_PostgresStorage::bookingCutWithNoConnectionToBeHadIsOfUnknownOutcome() {
    TableFixture fixture;
    const Row read{10, QStringLiteral("А-1"), 1};
    const qint64 rowid = fixture.addStock(read);
    const auto stock = fixture.open(stockFileName());
    cutCommitsOfStock(fixture);
    pg::Session cluster(TestDatabase::clusterUri());
    const QString database = pg::quoted(databaseOf(fixture));
    cluster.exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(database));

    const JournalEntry entry = booking(1, 10, 15);
    stock->attachJournalEntry(entry);
    const Raised raised = raisedBy([&] {
        stock->updateRow(rowid, read, {15, QStringLiteral("А-1"), 1});
    });
    cluster.exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(database));
    QVERIFY2(raised.unknown &&
                 raised.message.contains(entry.bookingId.toString(QUuid::WithoutBraces)),
             qPrintable(raised.message));
    QCOMPARE(fixture.rows(stockFileName()), std::vector<Row>{read});
    QCOMPARE(bookingsStored(fixture), QList<QUuid>());

    stopCuttingCommits(fixture);
    const JournalEntry next = booking(1, 10, 12);
    stock->attachJournalEntry(next);
    const Row booked{12, QStringLiteral("А-1"), 1};
    stock->updateRow(rowid, read, booked);
    QCOMPARE(fixture.rows(stockFileName()), std::vector<Row>{booked});
    QCOMPARE(bookingsStored(fixture), QList<QUuid>{next.bookingId});
}

// The session ended before the booking and no new one is to be had: nothing was sent, so the
// booking is told as not saved, not as of unknown outcome.
void tst_PostgresStorage::bookingWithNoConnectionToBeginIsNotSaved() {
    TableFixture fixture;
    const Row read{10, QStringLiteral("А-1"), 1};
    const qint64 rowid = fixture.addStock(read);
    const auto stock = fixture.open(stockFileName());
    stock->readAll();
    pg::Session cluster(TestDatabase::clusterUri());
    const QString database = pg::quoted(databaseOf(fixture));
    cluster.exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(database));
    cluster.exec(QStringLiteral("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                                "WHERE datname = $1"),
                 pg::Params().add(databaseOf(fixture)));
    stock->attachJournalEntry(booking(1, 10, 15));
    const Raised raised = raisedBy([&] {
        stock->updateRow(rowid, read, {15, QStringLiteral("А-1"), 1});
    });
    cluster.exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(database));
    QVERIFY2(!raised.unknown &&
                 raised.message.endsWith(QStringLiteral(". The change was not saved")),
             qPrintable(raised.message));
    QCOMPARE(fixture.rows(stockFileName()), std::vector<Row>{read});
    QCOMPARE(bookingsStored(fixture), QList<QUuid>());
}

// The server commits, and the reply never reaches the program: the journal holds the
// booking, so the write returns as stored, and it is stored once.
void tst_PostgresStorage::bookingCommittedUnheardIsTakenAsStored() {
    TableFixture fixture;
    const Row read{10, QStringLiteral("А-1"), 1};
    const qint64 rowid = fixture.addStock(read);
    CommitCutProxy proxy(clusterSocket());
    PostgresStorage storage(proxy.uri(databaseOf(fixture)));
    const auto stock = storage.openTable(stockFileName());

    const JournalEntry entry = booking(1, 10, 15);
    stock->attachJournalEntry(entry);
    const Row booked{15, QStringLiteral("А-1"), 1};
    const QString error = errorOf([&] { stock->updateRow(rowid, read, booked); });
    QVERIFY2(proxy.hasCut(), "the commit's reply reached the program");
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(fixture.rows(stockFileName()), std::vector<Row>{booked});
    QCOMPARE(bookingsStored(fixture), QList<QUuid>{entry.bookingId});
}

// The same for a medicine's first stock record: the row id returned is the stored row's.
void tst_PostgresStorage::firstStockRecordCommittedUnheardGivesItsRowId() {
    TableFixture fixture;
    fixture.addStock({5, QStringLiteral("Б-2"), 2});
    CommitCutProxy proxy(clusterSocket());
    PostgresStorage storage(proxy.uri(databaseOf(fixture)));
    const auto stock = storage.openTable(stockFileName());

    const JournalEntry entry = booking(3, 0, 7);
    stock->attachJournalEntry(entry);
    const Row added{7, QStringLiteral("В-3"), 3};
    qint64 rowid = 0;
    const QString error = errorOf([&] { rowid = stock->insertFirstOfKey(added, {2}); });
    QVERIFY2(proxy.hasCut(), "the commit's reply reached the program");
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const RowStore store = fixture.open(stockFileName())->readAll();
    QCOMPARE(store.slotCount(), 2);
    QCOMPARE(store.row(1), added);
    QCOMPARE(rowid, store.rowid(1));
    QCOMPARE(bookingsStored(fixture), QList<QUuid>{entry.bookingId});
}

namespace {

// Ends every other session of the fixture's database, as a restart does, and waits (a
// bounded wait) until they are gone, so that the next call meets a closed connection.
void endOtherSessions(const TableFixture& fixture) {
    other(fixture).exec(
        QStringLiteral("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE "
                       "datname = current_database() AND pid <> pg_backend_pid()"));
}

} // namespace

// The server ended the program's session while it was idle: every read meets it, connects
// again and goes on, with no error.
void tst_PostgresStorage::readsAfterTheSessionEndedWorkAtTheFirstTry() {
    TableFixture fixture;
    const Row stored{10, QStringLiteral("А-1"), 1};
    const qint64 rowid = fixture.addStock(stored);
    PostgresStorage storage(fixture.aliasTarget());
    const auto table = storage.openTable(stockFileName());
    table->attachJournalEntry(booking(1, 10, 12));
    const Row booked{12, QStringLiteral("А-1"), 1};
    table->updateRow(rowid, stored, booked);

    endOtherSessions(fixture);
    QCOMPARE(errorOf([&] { QCOMPARE(table->readAll().slotCount(), 1); }), QString());
    endOtherSessions(fixture);
    QCOMPARE(errorOf([&] { QCOMPARE(table->readRow(rowid), booked); }), QString());
    endOtherSessions(fixture);
    QCOMPARE(errorOf([&] { QCOMPARE(table->journalEntries({}).size(), size_t(1)); }), QString());
    endOtherSessions(fixture);
    QCOMPARE(errorOf([&] { QCOMPARE(storage.openTable(stockFileName())->readRow(rowid), booked); }),
             QString());
}

// A record locked for an edit, then the session ended: the lock is taken again with the new
// connection, so another program is refused it, and the post goes on.
void tst_PostgresStorage::lockOfAnEndedSessionIsTakenAgainAndThePostGoesOn() {
    TableFixture fixture;
    const Row read{10, QStringLiteral("А-1"), 1};
    const qint64 rowid = fixture.addStock(read);
    PostgresStorage storage(fixture.aliasTarget());
    const auto table = storage.openTable(stockFileName());
    QVERIFY(table->lockRecord(rowid));
    endOtherSessions(fixture);

    QCOMPARE(table->readRow(rowid), read);
    QVERIFY(!fixture.open(stockFileName())->lockRecord(rowid));
    const Row edited{11, QStringLiteral("А-1"), 1};
    QCOMPARE(errorOf([&] { table->updateRow(rowid, read, edited); }), QString());
    table->unlockRecord(rowid);
    QCOMPARE(fixture.rows(stockFileName()), std::vector<Row>{edited});
    QVERIFY(fixture.open(stockFileName())->lockRecord(rowid));
}

// Another program changed the row while the session was gone: the lock comes back, and the
// post's comparison refuses the stale edit.
void tst_PostgresStorage::rowChangedWhileTheSessionWasGoneIsRefusedAtThePost() {
    TableFixture fixture;
    const Row read{10, QStringLiteral("А-1"), 1};
    const qint64 rowid = fixture.addStock(read);
    PostgresStorage storage(fixture.aliasTarget());
    const auto table = storage.openTable(stockFileName());
    QVERIFY(table->lockRecord(rowid));
    endOtherSessions(fixture);
    other(fixture).exec(QStringLiteral("UPDATE sklad SET \"Ostatok\" = 30"));

    bool conflict = false;
    const QString message = errorOf([&] {
        try {
            table->updateRow(rowid, read, {11, QStringLiteral("А-1"), 1});
        } catch (const RecordConflict&) {
            conflict = true;
            throw;
        }
    });
    QVERIFY2(conflict && message.contains(QStringLiteral("changed by another user")),
             qPrintable(message));
    QCOMPARE(fixture.rows(stockFileName()), (std::vector<Row>{{30, QStringLiteral("А-1"), 1}}));
}

// Another program took the record's lock while the session was gone: the post is refused as
// for a record locked elsewhere, and nothing is written.
void tst_PostgresStorage::lockTakenByAnotherWhileTheSessionWasGoneRefusesThePost() {
    TableFixture fixture;
    const Row read{10, QStringLiteral("А-1"), 1};
    const qint64 rowid = fixture.addStock(read);
    PostgresStorage storage(fixture.aliasTarget());
    const auto table = storage.openTable(stockFileName());
    QVERIFY(table->lockRecord(rowid));
    endOtherSessions(fixture);
    const auto elsewhere = fixture.open(stockFileName());
    QVERIFY(elsewhere->lockRecord(rowid));

    const QString message = errorOf([&] {
        table->updateRow(rowid, read, {11, QStringLiteral("А-1"), 1});
    });
    QVERIFY2(message.contains(QStringLiteral("Record locked by another user")),
             qPrintable(message));
    QCOMPARE(fixture.rows(stockFileName()), std::vector<Row>{read});
    QVERIFY(!table->lockRecord(rowid));
}

// The session ended and the database takes no new one: the read fails with one line in the
// program's words, the server's reason in it. (A URI with a secret is refused before any
// connection: secretsInTheUriAreRefused.)
void tst_PostgresStorage::unreachableServerIsOneLineWithoutSecrets() {
    TableFixture fixture;
    fixture.addStock({10, QStringLiteral("А-1"), 1});
    const QUrl url(fixture.aliasTarget());
    PostgresStorage storage(url.toString());
    const auto table = storage.openTable(stockFileName());
    pg::Session cluster(TestDatabase::clusterUri());
    const QString database = pg::quoted(databaseOf(fixture));
    cluster.exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(database));
    cluster.exec(QStringLiteral("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                                "WHERE datname = $1"),
                 pg::Params().add(databaseOf(fixture)));

    const QString message = errorOf([&] { table->readAll(); });
    cluster.exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(database));
    QVERIFY2(
        message.startsWith(
            QStringLiteral("Cannot connect to %1: ").arg(pg::withoutSecrets(url.toString()))) &&
            message.contains(QStringLiteral("is not currently accepting connections")),
        qPrintable(message));
    QVERIFY2(!message.contains(QLatin1Char('\n')) && !message.contains(QStringLiteral("FATAL")),
             qPrintable(message));
    QCOMPARE(table->readAll().slotCount(), 1);
}

// The connection goes while a read's rows come (the proxy cuts the first message that holds
// "COMMIT", here the read of a column so named): the read is made again on a new connection
// and returns its rows, with no error.
void tst_PostgresStorage::readThatLosesItsConnectionIsTriedOnceMore() {
    TableFixture fixture;
    TableSchema notes;
    notes.tableName = QStringLiteral("notes");
    notes.fields.push_back({QStringLiteral("COMMITTED"), FieldType::String, 20, false});
    PostgresStorage direct(fixture.aliasTarget());
    direct.createTable({QStringLiteral("notes.db"), notes});
    direct.openTable(QStringLiteral("notes.db"))->insertRow({QStringLiteral("сверено")});
    CommitCutProxy proxy(clusterSocket());
    PostgresStorage storage(proxy.uri(databaseOf(fixture)));
    const auto table = storage.openTable(QStringLiteral("notes.db"));

    RowStore rows(notes);
    QCOMPARE(errorOf([&] { rows = table->readAll(); }), QString());
    QVERIFY2(proxy.hasCut(), "the read's reply reached the program");
    QCOMPARE(rows.slotCount(), 1);
    QCOMPARE(rows.row(0), Row{QStringLiteral("сверено")});
}

void tst_PostgresStorage::secretsAreLeftOutOfTheShownUri_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("shown");
    QTest::newRow("user:password@") << "postgresql://clerk:s3cret@server/apteka"
                                    << "postgresql://clerk@server/apteka";
    QTest::newRow("password parameter")
        << "postgres:///apteka?host=/run/postgresql&password=s3cret&sslmode=disable"
        << "postgres:///apteka?host=/run/postgresql&sslmode=disable";
    QTest::newRow("sslpassword parameter, first")
        << "postgresql://server/apteka?sslpassword=s3cret&sslmode=require"
        << "postgresql://server/apteka?sslmode=require";
    QTest::newRow("percent-encoded name") << "postgresql://server/apteka?pass%77ord=s3cret"
                                          << "postgresql://server/apteka";
    QTest::newRow("several hosts")
        << "postgresql://clerk:s3cret@a:5432,b:5433/apteka?target_session_attrs=read-write"
        << "postgresql://clerk@a:5432,b:5433/apteka?target_session_attrs=read-write";
    QTest::newRow("nothing secret") << "postgresql:///apteka?host=/run/postgresql"
                                    << "postgresql:///apteka?host=/run/postgresql";
    QTest::newRow("key=value form") << "host=server dbname=apteka sslpassword='s3 cret' user=clerk"
                                    << "host=server dbname=apteka user=clerk";
}

void tst_PostgresStorage::secretsAreLeftOutOfTheShownUri() {
    QFETCH(QString, uri);
    QFETCH(QString, shown);
    QCOMPARE(pg::withoutSecrets(uri), shown);
}

QTEST_GUILESS_MAIN(tst_PostgresStorage)
#include "tst_postgresstorage.moc"
