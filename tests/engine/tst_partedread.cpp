// A large table file read in parts at the same time: the rows, their order and a misfit's
// message as one connection reads them, one state of the file while another program writes,
// and the part read again on the main connection whenever its helper cannot read it.
#include "data/engine/sqlite/PartedRead.h"
#include "data/engine/sqlite/Sqlite.h"
#include "data/engine/sqlite/TableFile.h"
#include "data/engine/sqlite/ValueCodec.h"
#include "data/errors/Errors.h"
#include "tests/support/RawConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

using namespace apteka;
using namespace apteka::engine;
using apteka::test::RawConnection;

namespace {

// Well above the row count from which a reading is made in parts.
constexpr int kRows = 20000;

using Row = std::vector<QVariant>;
struct StoredRow {
    qint64 rowid;
    Row values;
};

TableSchema partsSchema() {
    TableSchema schema;
    schema.tableName = QStringLiteral("parts");
    schema.fields = {
        {QStringLiteral("Name"), FieldType::String, 40, false},
        {QStringLiteral("Kind"), FieldType::String, 10, false},
        {QStringLiteral("Count"), FieldType::Integer, 0, false},
        {QStringLiteral("Price"), FieldType::Float, 0, false},
    };
    return schema;
}

// Distinct names, repeating kinds, some nulls.
Row rowNumbered(int i) {
    static const QStringList kinds{QStringLiteral("таблетки"), QStringLiteral("капли"),
                                   QStringLiteral("мазь"), QStringLiteral("сироп")};
    return {i % 97 == 0 ? QVariant() : QVariant(QStringLiteral("Лекарство %1").arg(i)),
            kinds[i % kinds.size()], i % 101 == 0 ? QVariant() : QVariant(i % 1000 - 500),
            i * 0.25};
}

// A table file of `count` rows numbered from 1, every seventh deleted when `gaps`.
std::vector<StoredRow> makeTable(const QString& path, int count, bool gaps) {
    TableFile::create(path, partsSchema());
    std::vector<Row> rows;
    for (int i = 1; i <= count; ++i) {
        rows.push_back(rowNumbered(i));
    }
    TableFile::open(path)->insertRows(rows);
    std::vector<StoredRow> stored;
    for (int i = 1; i <= count; ++i) {
        if (!gaps || i % 7 != 0) {
            stored.push_back({i, rowNumbered(i)});
        }
    }
    if (gaps) {
        RawConnection(path).exec(QStringLiteral("DELETE FROM parts WHERE rowid % 7 = 0"));
    }
    return stored;
}

// The first difference between the rows read and those expected, or empty.
QString difference(const RowStore& read, const std::vector<StoredRow>& expected) {
    if (read.slotCount() != int(expected.size())) {
        return QStringLiteral("%1 rows read, %2 expected")
            .arg(read.slotCount())
            .arg(expected.size());
    }
    for (int slot = 0; slot < read.slotCount(); ++slot) {
        const StoredRow& row = expected[size_t(slot)];
        if (read.rowid(slot) != row.rowid || read.row(slot) != row.values) {
            return QStringLiteral("slot %1 holds row %2, %3 expected")
                .arg(slot)
                .arg(read.rowid(slot))
                .arg(row.rowid);
        }
    }
    return {};
}

int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// A connection of ours inside a read transaction that has taken its lock, as TableFile holds
// one while it reads.
struct MainConnection {
    explicit MainConnection(const QString& path)
        : db(sqlite::connect(path, sqlite::Failure::File)),
          snapshot(db.get(), sqlite::Transaction::Kind::Read, sqlite::Failure::File, path) {
        sqlite::exec(db.get(), QStringLiteral("PRAGMA schema_version"), sqlite::Failure::File,
                     path);
    }
    sqlite::Connection db;
    sqlite::Transaction snapshot;
};

// Reads a part's rows as they are stored.
void readPart(sqlite3* db, const sqlite::RowidRange& part, RowStore& rows) {
    sqlite::Statement select(db,
                             QStringLiteral("SELECT rowid, Name, Kind, Count, Price FROM parts "
                                            "WHERE rowid BETWEEN ? AND ?"),
                             sqlite::Failure::File, QString());
    select.bindInteger(1, part.first);
    select.bindInteger(2, part.last);
    const std::vector<TypeGroup> groups{TypeGroup::Text, TypeGroup::Text, TypeGroup::Integer,
                                        TypeGroup::Float};
    while (select.next()) {
        rows.beginRow(select.integerAt(0));
        for (int i = 0; i < int(groups.size()); ++i) {
            sqlite::appendValue(rows.mutableColumn(i), groups[size_t(i)], select.valueAt(i + 1));
        }
    }
}

// Four parts of the rows numbered from 1 to kRows.
std::vector<sqlite::RowidRange> fourParts() {
    constexpr qint64 kQuarter = kRows / 4;
    return {{std::numeric_limits<qint64>::min(), kQuarter, kQuarter},
            {kQuarter + 1, 2 * kQuarter, kQuarter},
            {2 * kQuarter + 1, 3 * kQuarter, kQuarter},
            {3 * kQuarter + 1, std::numeric_limits<qint64>::max(), kQuarter}};
}

} // namespace

class tst_PartedRead : public QObject {
    Q_OBJECT

private slots:
    void init();
    void readsAsOneConnectionDoes_data();
    void readsAsOneConnectionDoes();
    void partsSeeOneStateWhileAnotherWrites();
    void partIsReadOnTheMainConnection_data();
    void partIsReadOnTheMainConnection();
    void failedPartIsReadAgainInItsPlace();
    void helperNeverWaitsForAWriterWaitingOnTheReading();
    void misfitIsNamedAsOneConnectionNamesIt_data();
    void misfitIsNamedAsOneConnectionNamesIt();
    void noThreadOutlivesTheReading();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
};

void tst_PartedRead::init() {
    if (std::thread::hardware_concurrency() < 2) {
        QSKIP("one core: every reading is made in one part");
    }
    dir_ = std::make_unique<QTemporaryDir>();
    path_ = QFileInfo(dir_->filePath(QStringLiteral("parts.db"))).absoluteFilePath();
}

void tst_PartedRead::readsAsOneConnectionDoes_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("gaps");
    QTest::addColumn<bool>("edges");
    QTest::addColumn<bool>("parted");
    QTest::newRow("too few rows for parts") << 8000 << false << false << false;
    QTest::newRow("rows in parts") << kRows << false << false << true;
    QTest::newRow("deleted rows between") << kRows << true << false << true;
    // The parts' bounds are counted without an overflow; one part holds no row.
    QTest::newRow("rowids at both ends of their range") << kRows << false << true << true;
}

void tst_PartedRead::readsAsOneConnectionDoes() {
    QFETCH(int, count);
    QFETCH(bool, gaps);
    QFETCH(bool, edges);
    QFETCH(bool, parted);
    std::vector<StoredRow> expected = makeTable(path_, count, gaps);
    if (edges) {
        constexpr qint64 kLowest = std::numeric_limits<qint64>::min() + 1;
        constexpr qint64 kHighest = std::numeric_limits<qint64>::max();
        RawConnection raw(path_);
        for (const qint64 rowid : {kLowest, kHighest}) {
            QCOMPARE(raw.exec(QStringLiteral("INSERT INTO parts (rowid, Name, Kind, Count, Price) "
                                             "VALUES (%1, 'край', 'мазь', 1, 2.5)")
                                  .arg(rowid)),
                     SQLITE_OK);
        }
        const Row edge{QStringLiteral("край"), QStringLiteral("мазь"), 1, 2.5};
        expected.insert(expected.begin(), {kLowest, edge});
        expected.push_back({kHighest, edge});
    }
    const auto table = TableFile::open(path_);
    for (const bool exactly : {false, true}) {
        const RowStore read = exactly ? table->readAllExactly() : table->readAll();
        QCOMPARE(difference(read, expected), QString());
        QCOMPARE(table->partsReadAside() > 0, parted);
    }
}

// Each commit of the writer takes 3 from the first row and gives 1 to a row in each other
// part: parts that saw different states would not add up.
void tst_PartedRead::partsSeeOneStateWhileAnotherWrites() {
    const std::vector<StoredRow> stored = makeTable(path_, kRows, false);
    const std::vector<qint64> receivers{kRows / 4 + 10, kRows / 2 + 10, kRows - 10};
    qint64 total = 0;
    for (const StoredRow& row : stored) {
        total += row.values[2].toInt();
    }
    std::atomic<int> commits = 0;
    // Stopped and joined however the test ends.
    std::jthread writer([&](const std::stop_token& stop) {
        RawConnection raw(path_);
        raw.exec(QStringLiteral("PRAGMA busy_timeout=10000"));
        raw.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        const QString move =
            QStringLiteral("BEGIN IMMEDIATE; UPDATE parts SET Count = Count - 3 WHERE rowid = 1; "
                           "UPDATE parts SET Count = Count + 1 WHERE rowid IN (%1, %2, %3); COMMIT")
                .arg(receivers[0])
                .arg(receivers[1])
                .arg(receivers[2]);
        while (!stop.stop_requested()) {
            if (raw.exec(move) == SQLITE_OK) {
                ++commits;
            } else {
                raw.exec(QStringLiteral("ROLLBACK"));
            }
            // A writer that never paused would wait at its commit through every reading, which
            // then keeps every part to the main connection.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto table = TableFile::open(path_);
    const int countAt = 2;
    size_t aside = 0;
    QSet<int> statesSeen;
    QString broken;
    for (int round = 0; round < 60 && broken.isEmpty(); ++round) {
        const RowStore read = table->readAll();
        aside += table->partsReadAside();
        qint64 sum = 0;
        for (int slot = 0; slot < read.slotCount(); ++slot) {
            sum += read.column(countAt).isNull(slot) ? 0 : read.column(countAt).integer(slot);
        }
        // The moves each receiver saw, against those the first row saw.
        const int moves = (stored[0].values[2].toInt() - read.column(countAt).integer(0)) / 3;
        for (const qint64 receiver : receivers) {
            const int slot = int(receiver - 1);
            if (read.column(countAt).integer(slot) - stored[size_t(slot)].values[2].toInt() !=
                moves) {
                broken =
                    QStringLiteral("round %1: row %2 saw another state").arg(round).arg(receiver);
            }
        }
        if (sum != total) {
            broken = QStringLiteral("round %1: the rows add up to %2, not %3")
                         .arg(round)
                         .arg(sum)
                         .arg(total);
        }
        statesSeen.insert(moves);
    }
    writer.request_stop();
    writer.join();
    QCOMPARE(broken, QString());
    QVERIFY(commits > 0);
    QVERIFY2(statesSeen.size() > 1, "the writer never committed between two readings");
    QVERIFY2(aside > 0, "no part was read on a helper");
}

// Whatever keeps a helper from reading the file the main connection reads, the rows are its.
void tst_PartedRead::partIsReadOnTheMainConnection_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("file moved away") << "moved";
    QTest::newRow("other table file in its place") << "other";
    QTest::newRow("altered copy in its place") << "copy";
    QTest::newRow("no database in its place") << "junk";
    QTest::newRow("file in write-ahead log mode") << "wal";
}

void tst_PartedRead::partIsReadOnTheMainConnection() {
    QFETCH(QString, change);
    const std::vector<StoredRow> expected = makeTable(path_, kRows, true);
    if (change == "wal") {
        RawConnection raw(path_);
        QCOMPARE(raw.text(QStringLiteral("PRAGMA journal_mode=WAL")), QStringLiteral("wal"));
    }
    const auto table = TableFile::open(path_);
    const QString away = path_ + QStringLiteral(".away");
    if (change != "wal") {
        QVERIFY(QFile::rename(path_, away));
    }
    if (change == "other") {
        makeTable(path_, kRows / 2, false);
    } else if (change == "copy") {
        // The same header, one name changed in the last part.
        QFile original(away);
        QVERIFY(original.open(QIODevice::ReadOnly));
        QByteArray bytes = original.readAll();
        const QByteArray name = QStringLiteral("Лекарство %1").arg(kRows - 2).toUtf8();
        const qsizetype at = bytes.indexOf(name);
        QVERIFY(at > 0);
        bytes[at] = 'X';
        QFile copy(path_);
        QVERIFY(copy.open(QIODevice::WriteOnly));
        QCOMPARE(copy.write(bytes), bytes.size());
    } else if (change == "junk") {
        QFile junk(path_);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(1 << 20, 'x'));
    }
    QCOMPARE(difference(table->readAll(), expected), QString());
    QCOMPARE(table->partsReadAside(), size_t(0));
}

void tst_PartedRead::failedPartIsReadAgainInItsPlace() {
    const std::vector<StoredRow> expected = makeTable(path_, kRows, true);
    const MainConnection main(path_);
    std::atomic<int> failures = 0;
    const sqlite::PartedRead reading{
        main.db.get(), path_, partsSchema(), [] { return true; },
        [&](sqlite3* db, const sqlite::RowidRange& part, RowStore& rows) {
            readPart(db, part, rows);
            if (db != main.db.get() && part.first == fourParts()[2].first) {
                ++failures;
                throw FileError(QStringLiteral("the helper's disk failed"));
            }
        }};
    RowStore rows(partsSchema());
    QCOMPARE(sqlite::readInParts(reading, fourParts(), rows), size_t(2));
    QCOMPARE(failures.load(), 1);
    QCOMPARE(difference(rows, expected), QString());
}

// A writer at its commit waits for the reading's lock and keeps new locks out meanwhile: a
// helper that waited for it would hold up both until the busy timeout gave one of them up.
void tst_PartedRead::helperNeverWaitsForAWriterWaitingOnTheReading() {
    const std::vector<StoredRow> expected = makeTable(path_, kRows, true);
    const MainConnection main(path_);
    std::atomic<int> written = -1;
    // Joined however the test ends: its busy timeout ends its wait.
    std::jthread writer([&] {
        RawConnection raw(path_);
        raw.exec(QStringLiteral("PRAGMA busy_timeout=2000"));
        written = raw.exec(
            QStringLiteral("BEGIN IMMEDIATE; UPDATE parts SET Count = 7 WHERE rowid = 1; COMMIT"));
        raw.exec(QStringLiteral("ROLLBACK"));
    });
    // The writer's pending lock turns a new reader away at once.
    RawConnection probe(path_);
    bool pending = false;
    for (int tries = 0; tries < 1000 && !pending; ++tries) {
        pending = probe.exec(QStringLiteral("SELECT count(*) FROM parts")) == SQLITE_BUSY;
        if (!pending) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    QVERIFY(pending);
    const sqlite::PartedRead reading{main.db.get(), path_, partsSchema(), [] { return true; },
                                     [](sqlite3* db, const sqlite::RowidRange& part,
                                        RowStore& rows) { readPart(db, part, rows); }};
    RowStore rows(partsSchema());
    const size_t aside = sqlite::readInParts(reading, fourParts(), rows);
    QCOMPARE(written.load(), -1);
    QCOMPARE(aside, size_t(0));
    QCOMPARE(difference(rows, expected), QString());
    sqlite::exec(main.db.get(), QStringLiteral("COMMIT"), sqlite::Failure::File, path_);
    writer.join();
    QCOMPARE(written.load(), SQLITE_OK);
}

void tst_PartedRead::misfitIsNamedAsOneConnectionNamesIt_data() {
    QTest::addColumn<QList<qint64>>("misfits");
    QTest::addColumn<qint64>("named");
    QTest::newRow("in the last part") << QList<qint64>{kRows - 2} << qint64(kRows - 2);
    QTest::newRow("in a middle part and the last")
        << QList<qint64>{kRows - 2, kRows / 2} << qint64(kRows / 2);
    QTest::newRow("in the first part and the last") << QList<qint64>{kRows - 2, 3} << qint64(3);
}

void tst_PartedRead::misfitIsNamedAsOneConnectionNamesIt() {
    QFETCH(QList<qint64>, misfits);
    QFETCH(qint64, named);
    makeTable(path_, kRows, false);
    RawConnection raw(path_);
    for (const qint64 rowid : misfits) {
        QCOMPARE(
            raw.exec(QStringLiteral("UPDATE parts SET Count = 'abc' WHERE rowid = %1").arg(rowid)),
            SQLITE_OK);
    }
    const auto table = TableFile::open(path_);
    QString message = QStringLiteral("no error");
    try {
        table->readAllExactly();
    } catch (const DatabaseError& error) {
        message = error.message();
    }
    QCOMPARE(message, QStringLiteral("Table file '%1': field 'Count' of row %2 holds 'abc', which "
                                     "is not an integer")
                          .arg(path_)
                          .arg(named));
    // Read for browsing, the value is empty in its place.
    const RowStore read = table->readAll();
    QVERIFY(table->partsReadAside() > 0);
    for (const qint64 rowid : misfits) {
        QVERIFY(read.column(2).isNull(int(rowid - 1)));
    }
}

void tst_PartedRead::noThreadOutlivesTheReading() {
    makeTable(path_, kRows, false);
    const int before = threadCount();
    {
        const auto table = TableFile::open(path_);
        table->readAll();
        QVERIFY(table->partsReadAside() > 0);
        QTRY_COMPARE(threadCount(), before);
    }
    QCOMPARE(threadCount(), before);
}

QTEST_GUILESS_MAIN(tst_PartedRead)
#include "tst_partedread.moc"
