#include "data/engine/Errors.h"
#include "data/engine/StandardTables.h"
#include "data/engine/TableFile.h"
#include "tests/support/KilledChild.h"
#include "tests/support/RawConnection.h"
#include "tests/support/TableFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <functional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace apteka;
using namespace apteka::engine;
using apteka::test::KilledChild;
using apteka::test::RawConnection;
using apteka::test::runThenKill;
using apteka::test::TableFixture;

Q_DECLARE_METATYPE(apteka::engine::TableSchema)

namespace {

using Row = std::vector<QVariant>;

// A table of every field type, with names that need quoting in SQL.
TableSchema allTypesSchema() {
    TableSchema schema;
    schema.tableName = QStringLiteral("mix");
    schema.fields = {
        {QStringLiteral("Text \"quoted\""), FieldType::String, 12, false},
        {QStringLiteral("Число"), FieldType::SmallInt, 0, true},
        {QStringLiteral("Big"), FieldType::Integer, 0, false},
        {QStringLiteral("Real"), FieldType::Float, 0, false},
        {QStringLiteral("Money"), FieldType::Currency, 0, true},
    };
    schema.indexes = {
        {QString(), {QStringLiteral("Число")}, true, true},
        {QStringLiteral("by \"text\""),
         {QStringLiteral("Text \"quoted\""), QStringLiteral("Big")},
         false,
         false},
    };
    return schema;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

template <typename E> QString expectError(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& error) {
        return error.message();
    } catch (const Error& error) {
        return QStringLiteral("wrong error %1: %2").arg(error.className(), error.message());
    }
    return QStringLiteral("no error");
}

Row medicine(const char* name, double price, int id) {
    return {QString::fromUtf8(name), QStringLiteral("таблетки"), QVariant(), price, id, 1};
}

} // namespace

class TestTableFile : public QObject {
    Q_OBJECT

private slots:
    void schemaRoundTrip_data();
    void schemaRoundTrip();
    void createRefusesExistingPath();
    void createRefusesBadSchema_data();
    void createRefusesBadSchema();
    void readAllGivesValuesNullsAndCyrillic();
    void foreignValuesAreConverted_data();
    void foreignValuesAreConverted();
    void updateInsertDelete();
    void insertRowsAddsAllInOrder();
    void badValueWritesNothing();
    void uniqueIndexRefusesDuplicate_data();
    void uniqueIndexRefusesDuplicate();
    void nonUniqueIndexAllowsDuplicates();
    void conflictWritesNothing_data();
    void conflictWritesNothing();
    void lockedFileRefusesWrite();
    void badFileIsRefused_data();
    void badFileIsRefused();
    void writeSurvivesKill_data();
    void writeSurvivesKill();
};

void TestTableFile::schemaRoundTrip_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<TableSchema>("schema");
    for (const QString& name : standardFileNames()) {
        QTest::newRow(name.toUtf8().constData()) << name << *standardSchema(name);
    }
    QTest::newRow("all types") << QStringLiteral("mix.db") << allTypesSchema();
}

void TestTableFile::schemaRoundTrip() {
    QFETCH(QString, fileName);
    QFETCH(TableSchema, schema);
    TableFixture fixture(TableFixture::NoTables);
    fixture.create(fileName, schema);

    const auto table = TableFile::open(fixture.path(fileName));
    const TableSchema& read = table->schema();
    QCOMPARE(read.tableName, tableNameForFile(fileName));
    QCOMPARE(read.fields.size(), schema.fields.size());
    for (size_t i = 0; i < schema.fields.size(); ++i) {
        QCOMPARE(read.fields[i].name, schema.fields[i].name);
        QCOMPARE(read.fields[i].type, schema.fields[i].type);
        QCOMPARE(read.fields[i].size, schema.fields[i].size);
        QCOMPARE(read.fields[i].required, schema.fields[i].required);
    }
    QCOMPARE(read.indexes.size(), schema.indexes.size());
    for (size_t i = 0; i < schema.indexes.size(); ++i) {
        QCOMPARE(read.indexes[i].name, schema.indexes[i].name);
        QCOMPARE(read.indexes[i].fields, schema.indexes[i].fields);
        QCOMPARE(read.indexes[i].unique, schema.indexes[i].unique);
        QCOMPARE(read.indexes[i].primary, schema.indexes[i].primary);
    }
    QCOMPARE(table->readAll().slotCount(), 0);
}

void TestTableFile::createRefusesExistingPath() {
    TableFixture fixture;
    fixture.addMedicine(medicine("Аспирин", 10.0, 1));
    const QString path = fixture.path(medicinesFileName());
    const QByteArray before = fileBytes(path);
    const QString message =
        expectError<FileError>([&] { TableFile::create(path, medicinesSchema()); });
    QVERIFY2(message.contains(path), qPrintable(message));
    QCOMPARE(fileBytes(path), before);
}

void TestTableFile::createRefusesBadSchema_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<TableSchema>("schema");
    TableSchema noFields = allTypesSchema();
    noFields.fields.clear();
    noFields.indexes.clear();
    TableSchema twice = allTypesSchema();
    twice.fields.push_back({QStringLiteral("big"), FieldType::Integer, 0, false});
    TableSchema unknownIndexField = allTypesSchema();
    unknownIndexField.indexes[1].fields << QStringLiteral("nowhere");
    TableSchema rowidField = allTypesSchema();
    rowidField.fields[2].name = QStringLiteral("ROWID");
    QTest::newRow("no fields") << "mix.db" << noFields;
    QTest::newRow("field twice") << "mix.db" << twice;
    QTest::newRow("index on unknown field") << "mix.db" << unknownIndexField;
    QTest::newRow("field named rowid") << "mix.db" << rowidField;
    QTest::newRow("table name not the stem") << "other.db" << allTypesSchema();
}

void TestTableFile::createRefusesBadSchema() {
    QFETCH(QString, fileName);
    QFETCH(TableSchema, schema);
    TableFixture fixture(TableFixture::NoTables);
    const QString message = expectError<DatabaseError>([&] { fixture.create(fileName, schema); });
    QVERIFY2(message.startsWith(QStringLiteral("Cannot create table file")), qPrintable(message));
    QVERIFY(entries(fixture.directory()).isEmpty());
}

void TestTableFile::readAllGivesValuesNullsAndCyrillic() {
    TableFixture fixture(TableFixture::NoTables);
    fixture.create(QStringLiteral("mix.db"), allTypesSchema());
    fixture.addRows(QStringLiteral("mix.db"),
                    {
                        {QStringLiteral("Ёлка ёжик"), -32768, 2000000000, -1.5, 100.0},
                        {QVariant(), 7, QVariant(), QVariant(), 0.01},
                        {QString(""), 32767, -5, 1e300, 99.99},
                    });
    const auto table = TableFile::open(fixture.path(QStringLiteral("mix.db")));
    const RowStore store = table->readAll();
    QCOMPARE(store.slotCount(), 3);
    QCOMPARE(store.rowid(0), qint64(1));
    QCOMPARE(store.rowid(2), qint64(3));

    QCOMPARE(store.column(0).text(0), std::string_view("Ёлка ёжик"));
    QCOMPARE(store.column(1).integer(0), -32768);
    QCOMPARE(store.column(2).integer(0), 2000000000);
    QCOMPARE(store.column(3).real(0), -1.5);
    QCOMPARE(store.column(4).real(0), 100.0);

    QVERIFY(store.column(0).isNull(1));
    QVERIFY(store.column(2).isNull(1));
    QVERIFY(store.column(3).isNull(1));
    QVERIFY(!store.column(1).isNull(1));

    QVERIFY(!store.column(0).isNull(2));
    QCOMPARE(store.column(0).text(2).size(), size_t(0));
    QCOMPARE(store.column(3).real(2), 1e300);

    for (int slot = 0; slot < store.slotCount(); ++slot) {
        const std::optional<Row> row = table->readRow(store.rowid(slot));
        QVERIFY(row);
        QCOMPARE(*row, store.row(slot));
    }
    QVERIFY(!table->readRow(4));
}

void TestTableFile::foreignValuesAreConverted_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QVariant>("expected");
    const int text = 0;
    const int big = 2;
    const int real = 3;
    QTest::newRow("word in integer column") << big << "'abc'" << QVariant();
    QTest::newRow("digits as blob in integer column") << big << "x'203432'" << QVariant(42);
    QTest::newRow("real in integer column") << big << "3.7" << QVariant(4);
    QTest::newRow("huge integer") << big << "1000000000000" << QVariant(2147483647);
    QTest::newRow("blob in integer column") << big << "x'00ff'" << QVariant();
    QTest::newRow("word in real column") << real << "'abc'" << QVariant();
    QTest::newRow("digits as blob in real column") << real << "x'332e35'" << QVariant(3.5);
    QTest::newRow("number in text column") << text << "12" << QVariant(QStringLiteral("12"));
    QTest::newRow("blob in text column") << text << "x'd0b0'" << QVariant(QStringLiteral("а"));
}

void TestTableFile::foreignValuesAreConverted() {
    QFETCH(int, field);
    QFETCH(QString, literal);
    QFETCH(QVariant, expected);
    TableFixture fixture(TableFixture::NoTables);
    const QString path = fixture.path(QStringLiteral("mix.db"));
    fixture.create(QStringLiteral("mix.db"), allTypesSchema());
    const qint64 rowid = fixture.addRow(QStringLiteral("mix.db"), {QVariant(), 1, 2, 3.0, 4.0});
    {
        RawConnection other(path);
        const QStringList columns{"\"Text \"\"quoted\"\"\"", "Число", "Big", "Real", "Money"};
        QCOMPARE(other.exec(QStringLiteral("UPDATE mix SET %1 = %2").arg(columns[field], literal)),
                 SQLITE_OK);
    }
    const auto table = TableFile::open(path);
    const RowStore store = table->readAll();
    QCOMPARE(store.column(field).value(0), expected);
    QCOMPARE(table->readRow(rowid)->at(field), expected);
}

void TestTableFile::updateInsertDelete() {
    TableFixture fixture;
    const QString path = fixture.path(stockFileName());
    const qint64 first = fixture.addStock({10, QStringLiteral("А-1"), 1});
    const qint64 second = fixture.addStock({20, QStringLiteral("Б-2"), 2});
    QVERIFY(second > first);

    auto table = TableFile::open(path);
    table->updateRow(first, {10, QStringLiteral("А-1"), 1}, {15, QVariant(), 1});
    const qint64 third = table->insertRow({0, QStringLiteral("В-3"), 3});
    QVERIFY(third > second);
    table->deleteRow(second, {20, QStringLiteral("Б-2"), 2});

    const std::vector<Row> rows = fixture.rows(stockFileName());
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0], (Row{15, QVariant(), 1}));
    QCOMPARE(rows[1], (Row{0, QStringLiteral("В-3"), 3}));
    QVERIFY(!TableFile::open(path)->readRow(second));
}

void TestTableFile::insertRowsAddsAllInOrder() {
    TableFixture fixture;
    std::vector<Row> rows;
    for (int i = 0; i < 500; ++i) {
        rows.push_back({i, QStringLiteral("Полка %1").arg(i), 500 - i});
    }
    fixture.addRows(stockFileName(), rows);
    QCOMPARE(fixture.rows(stockFileName()), rows);
}

void TestTableFile::badValueWritesNothing() {
    TableFixture fixture;
    const qint64 rowid = fixture.addStock({10, QStringLiteral("А-1"), 1});
    auto table = TableFile::open(fixture.path(stockFileName()));
    const Row stored{10, QStringLiteral("А-1"), 1};
    QString message = expectError<DatabaseError>([&] {
        table->updateRow(rowid, stored, {QStringLiteral("много"), QVariant(), 1});
    });
    QVERIFY2(message.contains(QStringLiteral("Ostatok")), qPrintable(message));
    message = expectError<DatabaseError>([&] { table->insertRow({1, QVariant()}); });
    QVERIFY2(message.contains(QStringLiteral("3 fields")), qPrintable(message));
    QCOMPARE(fixture.rows(stockFileName()), std::vector<Row>{stored});
}

void TestTableFile::uniqueIndexRefusesDuplicate_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<Row>("existing");
    QTest::addColumn<Row>("other");
    QTest::addColumn<Row>("duplicate");
    QTest::addColumn<QString>("index");
    QTest::newRow("medicine number")
        << medicinesFileName() << medicine("Аспирин", 10.0, 5) << medicine("Бинт", 20.0, 6)
        << medicine("Цитрамон", 30.0, 5) << QStringLiteral("index 'Номер'");
    QTest::newRow("category number")
        << categoriesFileName() << Row{1, QStringLiteral("Витамины")}
        << Row{2, QStringLiteral("Антибиотики")} << Row{1, QStringLiteral("Прочее")}
        << QStringLiteral("index 'tabKategorIndex1'");
}

void TestTableFile::uniqueIndexRefusesDuplicate() {
    QFETCH(QString, fileName);
    QFETCH(Row, existing);
    QFETCH(Row, other);
    QFETCH(Row, duplicate);
    QFETCH(QString, index);
    TableFixture fixture;
    fixture.addRow(fileName, existing);
    const qint64 otherRowid = fixture.addRow(fileName, other);
    const QString path = fixture.path(fileName);
    const QByteArray before = fileBytes(path);
    auto table = TableFile::open(path);

    const auto checkRefused = [&](const QString& message) {
        QVERIFY2(message.startsWith(QStringLiteral("Key violation")), qPrintable(message));
        QVERIFY2(message.contains(index), qPrintable(message));
        QVERIFY2(message.contains(path), qPrintable(message));
        QCOMPARE(fileBytes(path), before);
    };
    checkRefused(expectError<DatabaseError>([&] { table->insertRow(duplicate); }));
    checkRefused(
        expectError<DatabaseError>([&] { table->updateRow(otherRowid, other, duplicate); }));
    checkRefused(expectError<DatabaseError>([&] { table->insertRows({other, duplicate}); }));
    // Writing a row's own key again is no violation.
    table->updateRow(otherRowid, other, other);
    QCOMPARE(fixture.rows(fileName), (std::vector<Row>{existing, other}));
}

void TestTableFile::nonUniqueIndexAllowsDuplicates() {
    TableFixture fixture;
    fixture.addRows(medicinesFileName(),
                    {medicine("Аспирин", 10.0, 1), medicine("Аспирин", 10.0, 2)});
    fixture.addRows(stockFileName(), {{1, QStringLiteral("А"), 7}, {2, QStringLiteral("Б"), 7}});
    QCOMPARE(fixture.rows(medicinesFileName()).size(), size_t(2));
    QCOMPARE(fixture.rows(stockFileName()).size(), size_t(2));
}

void TestTableFile::conflictWritesNothing_data() {
    QTest::addColumn<bool>("otherDeletes");
    QTest::addColumn<bool>("weDelete");
    QTest::addColumn<QString>("expected");
    QTest::newRow("changed, then update") << false << false << "Record changed by another user";
    QTest::newRow("changed, then delete") << false << true << "Record changed by another user";
    QTest::newRow("deleted, then update") << true << false << "Record deleted by another user";
    QTest::newRow("deleted, then delete") << true << true << "Record deleted by another user";
}

void TestTableFile::conflictWritesNothing() {
    QFETCH(bool, otherDeletes);
    QFETCH(bool, weDelete);
    QFETCH(QString, expected);
    TableFixture fixture;
    const QString path = fixture.path(stockFileName());
    const Row read{10, QStringLiteral("А-1"), 1};
    const qint64 rowid = fixture.addStock(read);
    fixture.addStock({20, QStringLiteral("Б-2"), 2});
    auto ours = TableFile::open(path);
    auto theirs = TableFile::open(path);
    if (otherDeletes) {
        theirs->deleteRow(rowid, read);
    } else {
        theirs->updateRow(rowid, read, {11, QStringLiteral("А-1"), 1});
    }
    const std::vector<Row> afterTheirs = fixture.rows(stockFileName());
    const QByteArray before = fileBytes(path);

    const QString message = expectError<DatabaseError>([&] {
        if (weDelete) {
            ours->deleteRow(rowid, read);
        } else {
            ours->updateRow(rowid, read, {99, QStringLiteral("Я-9"), 1});
        }
    });
    QVERIFY2(message.startsWith(expected), qPrintable(message));
    QVERIFY2(message.contains(path), qPrintable(message));
    QCOMPARE(fileBytes(path), before);
    QCOMPARE(fixture.rows(stockFileName()), afterTheirs);
}

void TestTableFile::lockedFileRefusesWrite() {
    TableFixture fixture;
    const QString path = fixture.path(stockFileName());
    const Row read{10, QStringLiteral("А-1"), 1};
    const qint64 rowid = fixture.addStock(read);
    auto table = TableFile::open(path);
    RawConnection other(path);
    QCOMPARE(other.exec(QStringLiteral("BEGIN IMMEDIATE")), SQLITE_OK);
    const QString message = expectError<DatabaseError>([&] {
        table->updateRow(rowid, read, {11, QStringLiteral("А-1"), 1});
    });
    QVERIFY2(message.contains(QStringLiteral("locked")) && message.contains(path),
             qPrintable(message));
    QCOMPARE(other.exec(QStringLiteral("ROLLBACK")), SQLITE_OK);
    QCOMPARE(fixture.rows(stockFileName()), std::vector<Row>{read});
}

void TestTableFile::badFileIsRefused_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing"
                             << "does not exist";
    QTest::newRow("directory") << "directory"
                               << "is a directory";
    QTest::newRow("empty") << "empty"
                           << "empty";
    QTest::newRow("random bytes") << "random"
                                  << "not an SQLite database";
    QTest::newRow("short junk") << "junk"
                                << "not an SQLite database";
    QTest::newRow("SQLite header, then junk") << "header"
                                              << "not an SQLite database";
    QTest::newRow("truncated") << "truncated"
                               << "damaged";
    QTest::newRow("foreign SQLite file") << "foreign"
                                         << "another program";
    QTest::newRow("description dropped") << "undescribed"
                                         << "no description";
    QTest::newRow("table dropped") << "tableless"
                                   << "holds no table";
    QTest::newRow("read-only") << "readonly"
                               << "read-only";
    QTest::newRow("locked") << "locked"
                            << "locked by another process";
}

void TestTableFile::badFileIsRefused() {
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    TableFixture fixture(TableFixture::NoTables);
    const QString path = fixture.path(medicinesFileName());
    const auto write = [&](const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const auto fillTable = [&] {
        std::vector<Row> rows;
        for (int i = 0; i < 300; ++i) {
            rows.push_back(medicine("Очень длинное название лекарства", i, i));
        }
        fixture.addRows(medicinesFileName(), rows);
    };
    std::unique_ptr<RawConnection> locker;
    if (damage == "directory") {
        QVERIFY(QDir().mkpath(path));
    } else if (damage == "empty") {
        write(QByteArray());
    } else if (damage == "random") {
        QByteArray bytes;
        for (int i = 0; i < 8192; ++i) {
            bytes.append(char((i * 7919 + 13) % 251));
        }
        write(bytes);
    } else if (damage == "junk") {
        write("SQLite");
    } else if (damage == "header") {
        write(QByteArray("SQLite format 3", 16) + QByteArray(4080, '\x5a'));
    } else if (damage == "truncated") {
        fillTable();
        QVERIFY(QFile::resize(path, QFileInfo(path).size() / 2));
    } else if (damage == "foreign") {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        QCOMPARE(
            sqlite3_exec(db, "CREATE TABLE lek_list (Nazvan1 TEXT)", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    } else if (damage == "undescribed") {
        fillTable();
        QCOMPARE(RawConnection(path).exec("DROP TABLE apteka_fields"), SQLITE_OK);
    } else if (damage == "tableless") {
        fillTable();
        QCOMPARE(RawConnection(path).exec("DROP TABLE lek_list"), SQLITE_OK);
    } else if (damage == "readonly") {
        fillTable();
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    } else if (damage == "locked") {
        fillTable();
        locker = std::make_unique<RawConnection>(path);
        QCOMPARE(locker->exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    }
    const bool existed = QFileInfo::exists(path);
    const QByteArray before = fileBytes(path);
    const QStringList listing = entries(fixture.directory());

    const QString message = expectError<FileError>([&] { TableFile::open(path); });
    QVERIFY2(message.contains(path), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));

    QCOMPARE(QFileInfo::exists(path), existed);
    QCOMPARE(fileBytes(path), before);
    if (!locker) {
        QCOMPARE(entries(fixture.directory()), listing);
    }
}

void TestTableFile::writeSurvivesKill_data() {
    QTest::addColumn<QString>("write");
    QTest::addColumn<std::vector<Row>>("expected");
    const Row first{10, QStringLiteral("А-1"), 1};
    QTest::newRow("insert") << "insert" << std::vector<Row>{first, {5, QStringLiteral("Б-2"), 2}};
    QTest::newRow("update") << "update" << std::vector<Row>{{11, QStringLiteral("А-1"), 1}};
    QTest::newRow("delete") << "delete" << std::vector<Row>{};
}

// The child writes, tells the parent it returned, and is killed at once with SIGKILL:
// whatever the call promised must be on disk.
void TestTableFile::writeSurvivesKill() {
    QFETCH(QString, write);
    QFETCH(std::vector<Row>, expected);
    TableFixture fixture;
    const QString path = fixture.path(stockFileName());
    const Row first{10, QStringLiteral("А-1"), 1};
    const qint64 rowid = fixture.addStock(first);

    const KilledChild child = runThenKill([&] {
        auto table = TableFile::open(path);
        // A kill keeps the page cache: only the settings make the write durable.
        const TableFile::CommitSettings settings = table->commitSettings();
        if (settings.synchronous != TableFile::CommitSettings::Extra ||
            settings.journalMode != QStringLiteral("delete"))
            throw FileError(QStringLiteral("the connection does not commit durably"));
        if (write == "insert") {
            table->insertRow({5, QStringLiteral("Б-2"), 2});
        } else if (write == "update") {
            table->updateRow(rowid, first, {11, QStringLiteral("А-1"), 1});
        } else {
            table->deleteRow(rowid, first);
        }
    });
    QVERIFY(child.workReturned);
    QVERIFY(child.killedBySignal);

    QCOMPARE(fixture.rows(stockFileName()), expected);
    QVERIFY(!QFileInfo::exists(path + "-journal"));
}

QTEST_GUILESS_MAIN(TestTableFile)
#include "tst_tablefile.moc"
