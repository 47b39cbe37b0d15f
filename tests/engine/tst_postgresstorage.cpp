#include "data/engine/postgres/PgSession.h"
#include "data/engine/postgres/PostgresStorage.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TableFixture.h"
#include "tests/support/TestDatabase.h"

#include <QTest>

using namespace apteka;
using namespace apteka::engine;
using namespace apteka::schema;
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
    void foreignTableIsRefused_data();
    void foreignTableIsRefused();
    void failedConnectionGivesTheServersReasonInOneLine_data();
    void failedConnectionGivesTheServersReasonInOneLine();
    void passwordInTheUriIsRefused_data();
    void passwordInTheUriIsRefused();
    void lostConnectionIsMadeAgainAtTheNextCall();
    void locksOfOneConnectionStillExcludeEachOther();
    void rowHeldInAnotherTransactionRefusesTheWrite();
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
}

void tst_PostgresStorage::passwordInTheUriIsRefused() {
    QFETCH(QString, uri);
    const QString message = errorOf([&] { PostgresStorage storage(uri); });
    QVERIFY2(message.contains(QStringLiteral("~/.pgpass")) &&
                 message.contains(QStringLiteral("PGPASSWORD")),
             qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("s3cret")), qPrintable(message));
}

// The server went away and came back: the call that meets the dead connection fails with
// a message; the next one connects again.
void tst_PostgresStorage::lostConnectionIsMadeAgainAtTheNextCall() {
    TableFixture fixture;
    const qint64 rowid = fixture.addStock({10, QStringLiteral("А-1"), 1});
    PostgresStorage storage(fixture.aliasTarget());
    const auto table = storage.openTable(stockFileName());
    QVERIFY(table->lockRecord(rowid));
    dropOtherConnections(fixture);

    const QString message = errorOf([&] { table->readAll(); });
    QVERIFY2(message.startsWith(
                 QStringLiteral("Cannot read table %1: ").arg(fixture.label(stockFileName()))) &&
                 !message.contains(QLatin1Char('\n')),
             qPrintable(message));
    QCOMPARE(table->readAll().slotCount(), 1);
    QCOMPARE(storage.openTable(stockFileName())->readRow(rowid),
             (Row{10, QStringLiteral("А-1"), 1}));
    // The lock went with the old connection: another program may take it, and letting go of
    // it here does no harm.
    QVERIFY(fixture.open(stockFileName())->lockRecord(rowid));
    table->unlockRecord(rowid);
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

QTEST_GUILESS_MAIN(tst_PostgresStorage)
#include "tst_postgresstorage.moc"
