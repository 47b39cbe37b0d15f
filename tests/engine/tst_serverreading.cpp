// What a reading of a table on a server may keep, and how it reads many rows at once.
#include "data/engine/postgres/PgSession.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TableFixture.h"
#include "tests/support/TestDatabase.h"

#include <QTest>
#include <QUrl>
#include <functional>

using namespace apteka;
using namespace apteka::engine;
using apteka::schema::medicinesFileName;
using apteka::schema::stockFileName;
using apteka::test::errorOf;
using apteka::test::TableFixture;
using apteka::test::TestDatabase;

namespace {

using Row = std::vector<QVariant>;
using Change = std::function<void(TableFixture&, StoredTable&)>;

// Another program's connection, for SQL behind the engine's back.
pg::Session other(const TableFixture& fixture) {
    return pg::Session(fixture.aliasTarget());
}

// Statements apart by "; ", on one connection.
void sql(const TableFixture& fixture, const QString& statements) {
    pg::Session session = other(fixture);
    for (const QString& statement : statements.split(QStringLiteral("; ")))
        session.exec(statement);
}

// Rows as text, "rowid:value:value...", as the engine read them.
QStringList rowTexts(const RowStore& store) {
    QStringList texts;
    for (int slot = 0; slot < store.slotCount(); ++slot) {
        QStringList values{QString::number(store.rowid(slot))};
        for (const QVariant& value : store.row(slot))
            values << (value.isNull() ? QStringLiteral("null") : value.toString());
        texts << values.join(QLatin1Char(':'));
    }
    return texts;
}

// The same as the server gives them to a plain query.
QStringList stockAsStored(const TableFixture& fixture) {
    const pg::Result rows = other(fixture).exec(QStringLiteral(
        "SELECT concat_ws(':', apteka_rowid, coalesce(\"Ostatok\"::text, 'null'), "
        "coalesce(\"Stellaj\", 'null'), coalesce(\"Lek_id\"::text, 'null')) FROM sklad ORDER "
        "BY apteka_rowid"));
    QStringList texts;
    for (int row = 0; row < rows.rows(); ++row)
        texts << rows.text(row, 0);
    return texts;
}

QString databaseOf(const TableFixture& fixture) {
    return QUrl(fixture.aliasTarget()).path().mid(1);
}

// The connections the program holds to the fixture's database, seen from the cluster's.
int programConnections(pg::Session& cluster, const TableFixture& fixture) {
    return int(cluster
                   .exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                        "$1 AND application_name = 'apteka'"),
                         pg::Params().add(databaseOf(fixture)))
                   .number(0, 0));
}

// Stock rows enough to be read in parts, with a gap in their row ids and rows written again
// (which the server keeps elsewhere in the table).
void addManyStockRows(const TableFixture& fixture) {
    sql(fixture, QStringLiteral("INSERT INTO sklad (\"Ostatok\", \"Stellaj\", \"Lek_id\") "
                                "SELECT i % 1000, 'Ш-' || i, i FROM generate_series(1, 90000) i"));
    sql(fixture, QStringLiteral("DELETE FROM sklad WHERE apteka_rowid BETWEEN 20000 AND 35000"));
    sql(fixture, QStringLiteral("UPDATE sklad SET \"Stellaj\" = NULL WHERE apteka_rowid % 7 = 0"));
    sql(fixture, QStringLiteral("ANALYZE sklad"));
}

} // namespace

class tst_ServerReading : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void keptReadingIsToldChangedOnlyWhenItIs_data();
    void keptReadingIsToldChangedOnlyWhenItIs();
    void ownWriteAfterAnotherWriterKeepsNothing();
    void tablesOfADatabaseWithoutCountersAreReadEveryTime();
    void manyRowsReadInPartsAreTheStoredRows_data();
    void manyRowsReadInPartsAreTheStoredRows();
    void columnChangedWhileOpenIsReadAsItIsNow();
};

void tst_ServerReading::initTestCase() {
    if (!TableFixture::onServer())
        QSKIP("runs on PostgreSQL only (APTEKA_TEST_ENGINE=postgres)");
}

void tst_ServerReading::keptReadingIsToldChangedOnlyWhenItIs_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("changed");
    const auto statements = [](const char* text) {
        return Change(
            [text](TableFixture& fixture, StoredTable&) { sql(fixture, QString::fromUtf8(text)); });
    };
    QTest::newRow("nothing") << Change([](TableFixture&, StoredTable&) {}) << false;
    QTest::newRow("its own post, insert and delete")
        << Change([](TableFixture&, StoredTable& table) {
               table.updateRow(1, {10, QStringLiteral("А-1"), 1}, {11, QStringLiteral("А-1"), 1});
               const qint64 added = table.insertRow({5, QVariant(), 3});
               table.deleteRow(added, {5, QVariant(), 3});
               table.insertRows({{6, QVariant(), 4}, {7, QVariant(), 5}});
           })
        << false;
    QTest::newRow("an update that finds no row")
        << statements("UPDATE sklad SET \"Ostatok\" = 0 WHERE false") << false;
    QTest::newRow("another program's post through the engine") << Change([](TableFixture& fixture,
                                                                            StoredTable&) {
        fixture.open(stockFileName())->updateRow(2, {20, QVariant(), 2}, {21, QVariant(), 2});
    }) << true;
    QTest::newRow("plain SQL") << statements("UPDATE sklad SET \"Ostatok\" = 21 WHERE "
                                             "\"Lek_id\" = 2")
                               << true;
    QTest::newRow("a transaction of two statements")
        << statements("BEGIN; DELETE FROM sklad WHERE \"Lek_id\" = 2; INSERT INTO sklad "
                      "(\"Ostatok\", \"Lek_id\") VALUES (1, 9); COMMIT")
        << true;
    QTest::newRow("TRUNCATE") << statements("TRUNCATE sklad") << true;
    QTest::newRow("a writer that replays changes")
        << statements("SET session_replication_role = replica; UPDATE sklad SET \"Ostatok\" = 3")
        << true;
    QTest::newRow("a column made wider") << statements("ALTER TABLE sklad ALTER \"Ostatok\" TYPE "
                                                       "bigint")
                                         << true;
    // Writes are no longer counted: nothing tells them any more.
    QTest::newRow("its triggers disabled")
        << statements("ALTER TABLE sklad DISABLE TRIGGER USER") << true;
    QTest::newRow("the table made anew") << Change([](TableFixture& fixture, StoredTable&) {
        fixture.storage()->dropTable(stockFileName());
        fixture.addStock({10, QStringLiteral("А-1"), 1});
        fixture.addStock({20, QVariant(), 2});
    }) << true;
}

// A reading kept for the next opening is as good as a fresh one as long as nobody else wrote
// the table or changed its columns: its own writes keep it, anyone else's write tells it
// changed, by whatever path it came.
void tst_ServerReading::keptReadingIsToldChangedOnlyWhenItIs() {
    QFETCH(Change, change);
    QFETCH(bool, changed);
    TableFixture fixture;
    fixture.addStock({10, QStringLiteral("А-1"), 1});
    fixture.addStock({20, QVariant(), 2});
    const auto table = fixture.open(stockFileName());
    table->readAll();
    QVERIFY(!table->changedSinceRead());
    change(fixture, *table);
    QCOMPARE(table->changedSinceRead(), changed);
}

// Another program's write that came between the reading and a write of its own is not taken
// for the table's own.
void tst_ServerReading::ownWriteAfterAnotherWriterKeepsNothing() {
    TableFixture fixture;
    fixture.addStock({10, QStringLiteral("А-1"), 1});
    fixture.addStock({20, QVariant(), 2});
    const auto table = fixture.open(stockFileName());
    table->readAll();
    sql(fixture, QStringLiteral("UPDATE sklad SET \"Ostatok\" = 21 WHERE \"Lek_id\" = 2"));
    table->updateRow(1, {10, QStringLiteral("А-1"), 1}, {11, QStringLiteral("А-1"), 1});
    QVERIFY(table->changedSinceRead());
    // A fresh reading is kept again.
    table->readAll();
    QVERIFY(!table->changedSinceRead());
}

// A store room made before the tables counted their writes is read as it was, every time.
void tst_ServerReading::tablesOfADatabaseWithoutCountersAreReadEveryTime() {
    TableFixture fixture;
    fixture.addStock({10, QStringLiteral("А-1"), 1});
    sql(fixture,
        QStringLiteral("DROP FUNCTION apteka_count_change() CASCADE; DROP TABLE apteka_changes"));
    const auto table = fixture.open(stockFileName());
    QCOMPARE(rowTexts(table->readAll()), stockAsStored(fixture));
    QVERIFY(table->changedSinceRead());
    table->updateRow(1, {10, QStringLiteral("А-1"), 1}, {11, QStringLiteral("А-1"), 1});
    QCOMPARE(rowTexts(table->readAll()), stockAsStored(fixture));
}

void tst_ServerReading::manyRowsReadInPartsAreTheStoredRows_data() {
    QTest::addColumn<QString>("helpers");
    QTest::addColumn<int>("connectionsAdded");
    QTest::newRow("each part on a connection of its own") << "" << 2;
    // The program's own connection reads the parts the others could not.
    QTest::newRow("no helper can connect") << "ALLOW_CONNECTIONS false" << 0;
}

// A table of many rows is read in parts at once; the parts make the rows a plain query gives,
// in row id order, also when the helpers cannot be had.
void tst_ServerReading::manyRowsReadInPartsAreTheStoredRows() {
    QFETCH(QString, helpers);
    QFETCH(int, connectionsAdded);
    TableFixture fixture;
    addManyStockRows(fixture);
    const auto table = fixture.open(stockFileName());
    pg::Session cluster(TestDatabase::clusterUri());
    const int before = programConnections(cluster, fixture);
    const QString database = pg::quoted(databaseOf(fixture));
    if (!helpers.isEmpty())
        cluster.exec(QStringLiteral("ALTER DATABASE %1 %2").arg(database, helpers));
    const QStringList read = rowTexts(table->readAll());
    const QStringList readAgain = rowTexts(table->readAllExactly());
    const int added = programConnections(cluster, fixture) - before;
    cluster.exec(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(database));
    const QStringList stored = stockAsStored(fixture);
    QCOMPARE(read.size(), 75'000 - 1);
    QCOMPARE(read, stored);
    QCOMPARE(readAgain, stored);
    QCOMPARE(added, connectionsAdded);

    // A value its field cannot hold, in the last part: shown empty there, refused by an exact
    // reading naming its row, whichever connection read it.
    sql(fixture, QStringLiteral("ALTER TABLE sklad ALTER \"Ostatok\" TYPE bigint; UPDATE sklad "
                                "SET \"Ostatok\" = 5000000000 WHERE apteka_rowid = 80000"));
    const RowStore store = table->readAll();
    QCOMPARE(store.slotCount(), 75'000 - 1);
    QCOMPARE(store.rowid(store.slotCount() - 10'001), qint64(80000));
    QVERIFY(store.row(store.slotCount() - 10'001).at(0).isNull());
    const QString refused = errorOf([&] { table->readAllExactly(); });
    QVERIFY2(refused.contains(QStringLiteral("row 80000 holds 5000000000")), qPrintable(refused));
}

// A column another program altered while the table was open is read by its new type: a value
// its field cannot hold reads as empty, not rounded as the old column would have it.
void tst_ServerReading::columnChangedWhileOpenIsReadAsItIsNow() {
    TableFixture fixture;
    fixture.addMedicine({QStringLiteral("Цитрамон"), QVariant(), QVariant(), 25.0, 30, 1});
    const auto table = fixture.open(medicinesFileName());
    QCOMPARE(table->readAll().row(0).at(3).toDouble(), 25.0);
    sql(fixture, QStringLiteral("ALTER TABLE lek_list ALTER \"Cena\" TYPE numeric; UPDATE lek_list "
                                "SET \"Cena\" = 12.34567890123456789"));
    QVERIFY(table->readAll().row(0).at(3).isNull());
}

QTEST_GUILESS_MAIN(tst_ServerReading)
#include "tst_serverreading.moc"
