#include "data/engine/sqlite/TableFile.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tests/support/HeldChild.h"
#include "tests/support/KilledChild.h"
#include "tests/support/RawConnection.h"
#include "tests/support/RawServer.h"
#include "tests/support/TableFixture.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTest>

#include <csignal>
#include <functional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace apteka;
using namespace apteka::engine;
using namespace apteka::schema;
using apteka::test::KilledChild;
using apteka::test::RawConnection;
using apteka::test::RawServer;
using apteka::test::runThenKill;
using apteka::test::TableFixture;

// QTest data columns carry values through the Qt meta-type system, so TableSchema has to be
// declared to it, outside any namespace, before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(apteka::engine::TableSchema)

namespace {

using Row = std::vector<QVariant>;

// A table of every field type, with names that need quoting in SQL.
TableSchema allTypesSchema() {
    TableSchema schema;
    schema.tableName = QStringLiteral("mix");
    // The two required fields, Число and Money, are given a value in every row the tests below
    // add. The field order matters, because the tests address fields by position: 0 is the text, 2
    // is Big, 3 is Real and 4 is Money.
    schema.fields = {
        {QStringLiteral("Text \"quoted\""), FieldType::String, 12, false},
        {QStringLiteral("Число"), FieldType::SmallInt, 0, true},
        {QStringLiteral("Big"), FieldType::Integer, 0, false},
        {QStringLiteral("Real"), FieldType::Float, 0, false},
        {QStringLiteral("Money"), FieldType::Currency, 0, true},
    };
    // One index is primary, unique and unnamed; the other is plain, covers two fields and has
    // quotes in its name. Between them they show whether an empty name, the order of the fields
    // and both flags are kept.
    schema.indexes = {
        {QString(), {QStringLiteral("Число")}, true, true},
        {QStringLiteral("by \"text\""),
         {QStringLiteral("Text \"quoted\""), QStringLiteral("Big")},
         false,
         false},
    };
    return schema;
}

// Gives an empty array when the path cannot be opened as a file, so a missing path and a directory
// compare equal before and after. Callers that must tell a missing file from an empty one check
// for existence as well.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden entries are listed too, so that a side file left next to the table shows up when two
// listings are compared.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Runs the action and turns its outcome into a string: the message of an E, "wrong error" with the
// class name for another Error, or "no error" when nothing was thrown. A test can then compare
// text and a failure shows what really happened. The handler for E has to stand before the one for
// Error, which would otherwise catch an E derived from it. Exceptions outside the Error family
// pass through.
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

// The third value is null and the last is always 1, so medicines made here differ by name, price
// and id alone. The id is under a unique index, so rows meant to be stored together need different
// ids.
Row medicine(const char* name, double price, int id) {
    return {QString::fromUtf8(name), QStringLiteral("таблетки"), QVariant(), price, id, 1};
}

} // namespace

class tst_TableFile : public QObject {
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
    void updateKeepsUnchangedFieldsAsStored_data();
    void updateKeepsUnchangedFieldsAsStored();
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
    void schemaOfAnotherProgramRunsNothingUnsafe_data();
    void schemaOfAnotherProgramRunsNothingUnsafe();
    void writeSurvivesKill_data();
    void writeSurvivesKill();
    void recordLockHeldElsewhereIsRefused();
    void killedHoldersLocksAreFreeWithinASecond();
    void firstOfKeyIsRefusedWhenStoredAlready();
    void firstOfKeyIsAddedOnceByRacingPrograms();
};

void tst_TableFile::schemaRoundTrip_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<TableSchema>("schema");
    for (const QString& name : standardFileNames()) {
        QTest::newRow(name.toUtf8().constData()) << name << *standardSchema(name);
    }
    QTest::newRow("all types") << QStringLiteral("mix.db") << allTypesSchema();
}

void tst_TableFile::schemaRoundTrip() {
    QFETCH(QString, fileName);
    QFETCH(TableSchema, schema);
    TableFixture fixture(TableFixture::NoTables);
    fixture.create(fileName, schema);

    const auto table = fixture.open(fileName);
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

void tst_TableFile::createRefusesExistingPath() {
    TableFixture fixture;
    fixture.addMedicine(medicine("Аспирин", 10.0, 1));
    const QByteArray before = fixture.contents(medicinesFileName());
    const QString message =
        expectError<FileError>([&] { fixture.create(medicinesFileName(), medicinesSchema()); });
    QVERIFY2(message.contains(fixture.label(medicinesFileName())), qPrintable(message));
    QCOMPARE(fixture.contents(medicinesFileName()), before);
}

void tst_TableFile::createRefusesBadSchema_data() {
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

void tst_TableFile::createRefusesBadSchema() {
    QFETCH(QString, fileName);
    QFETCH(TableSchema, schema);
    TableFixture fixture(TableFixture::NoTables);
    const QString message = expectError<DatabaseError>([&] { fixture.create(fileName, schema); });
    QVERIFY2(message.startsWith(QStringLiteral("Cannot create table")), qPrintable(message));
    QVERIFY(fixture.storedNames().isEmpty());
}

void tst_TableFile::readAllGivesValuesNullsAndCyrillic() {
    TableFixture fixture(TableFixture::NoTables);
    fixture.create(QStringLiteral("mix.db"), allTypesSchema());
    fixture.addRows(QStringLiteral("mix.db"),
                    {
                        {QStringLiteral("Ёлка ёжик"), -32768, 2000000000, -1.5, 100.0},
                        {QVariant(), 7, QVariant(), QVariant(), 0.01},
                        {QString(""), 32767, -5, 1e300, 99.99},
                    });
    const auto table = fixture.open(QStringLiteral("mix.db"));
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

void tst_TableFile::foreignValuesAreConverted_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("column"); // on the server, the column's type made wider first
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("refusal"); // how reading the row for an edit refuses it
    const int text = 0;
    const int big = 2;
    const int real = 3;
    if (TableFixture::onServer()) {
        QTest::newRow("bigint in integer field") << big << "bigint"
                                                 << "42" << QVariant(42) << "";
        QTest::newRow("bigint beyond 32 bits")
            << big << "bigint"
            << "5000000000" << QVariant()
            << "holds 5000000000, which is beyond the range of an integer field";
        QTest::newRow("bigint below 32 bits")
            << big << "bigint"
            << "-2147483649" << QVariant()
            << "holds -2147483649, which is beyond the range of an integer field";
        QTest::newRow("whole numeric in integer field") << big << "numeric"
                                                        << "12.000" << QVariant(12) << "";
        QTest::newRow("fraction as numeric in integer field")
            << big << "numeric"
            << "10.7" << QVariant() << "holds 10.7, which is not an integer";
        QTest::newRow("numeric beyond 32 bits")
            << big << "numeric"
            << "5000000000" << QVariant()
            << "holds 5000000000, which is beyond the range of an integer field";
        QTest::newRow("numeric not a number in integer field")
            << big << "numeric"
            << "'NaN'" << QVariant() << "holds NaN, which is not an integer";
        QTest::newRow("numeric a double holds") << real << "numeric"
                                                << "12.3400" << QVariant(12.34) << "";
        QTest::newRow("numeric beyond a double")
            << real << "numeric"
            << "12.34567890123456789" << QVariant()
            << "holds 12.34567890123456789, which is beyond the precision of a number field";
        QTest::newRow("numeric beyond a double's range")
            << real << "numeric"
            << "1e400" << QVariant()
            << "holds 1" + QString(400, QLatin1Char('0')).left(39) +
                   "…, which is beyond the precision of a number field";
        QTest::newRow("numeric not a number")
            << real << "numeric"
            << "'NaN'" << QVariant() << "holds NaN, which is not a number";
        QTest::newRow("bigint a double holds")
            << real << "bigint"
            << "9007199254740992" << QVariant(9007199254740992.0) << "";
        QTest::newRow("bigint beyond a double")
            << real << "bigint"
            << "9007199254740993" << QVariant()
            << "holds 9007199254740993, which is beyond the precision of a number field";
        QTest::newRow("infinity in real field")
            << real << ""
            << "'Infinity'" << QVariant() << "holds Infinity, which is not a number";
        QTest::newRow("not a number in real field")
            << real << ""
            << "'NaN'" << QVariant() << "holds NaN, which is not a number";
        QTest::newRow("longer varchar in text field")
            << text << "varchar(200)"
            << "'abc'" << QVariant(QStringLiteral("abc")) << "";
        return;
    }
    QTest::newRow("digits as blob in integer field") << big << ""
                                                     << "x'203432'" << QVariant(42) << "";
    QTest::newRow("digits with a plus") << big << ""
                                        << "x'2b3432'" << QVariant(42) << "";
    QTest::newRow("whole real in integer field") << big << ""
                                                 << "x'31322e30'" << QVariant(12) << "";
    QTest::newRow("blanks in integer field") << big << ""
                                             << "'  '" << QVariant() << "";
    QTest::newRow("digits as blob in real field") << real << ""
                                                  << "x'332e35'" << QVariant(3.5) << "";
    QTest::newRow("number in text field") << text << ""
                                          << "12" << QVariant(QStringLiteral("12")) << "";
    QTest::newRow("blob in text field") << text << ""
                                        << "x'd0b0'" << QVariant(QStringLiteral("а")) << "";
    QTest::newRow("word in integer field")
        << big << ""
        << "'40 шт'" << QVariant() << "holds '40 шт', which is not an integer";
    QTest::newRow("fraction in integer field")
        << big << ""
        << "10.7" << QVariant() << "holds 10.7, which is not an integer";
    QTest::newRow("fraction as text in integer field")
        << big << ""
        << "x'31302e37'" << QVariant() << "holds x'31302E37', which is not an integer";
    QTest::newRow("integer beyond 32 bits")
        << big << ""
        << "1000000000000" << QVariant()
        << "holds 1000000000000, which is beyond the range of an integer field";
    QTest::newRow("bytes in integer field")
        << big << ""
        << "x'00ff'" << QVariant() << "holds x'00FF', which is not an integer";
    QTest::newRow("word in real field")
        << real << ""
        << "'abc'" << QVariant() << "holds 'abc', which is not a number";
    QTest::newRow("infinity in real field")
        << real << ""
        << "9e999" << QVariant() << "holds inf, which is not a number";
}

// Browsing shows what another program stored as the field's type reads it, and a value the
// field cannot hold as empty; reading the row for an edit refuses such a value, naming the
// table, field and row; deleting the row does not.
void tst_TableFile::foreignValuesAreConverted() {
    QFETCH(int, field);
    QFETCH(QString, column);
    QFETCH(QString, literal);
    QFETCH(QVariant, expected);
    QFETCH(QString, refusal);
    TableFixture fixture(TableFixture::NoTables);
    fixture.create(QStringLiteral("mix.db"), allTypesSchema());
    fixture.addRow(QStringLiteral("mix.db"), {QVariant(), 1, 2, 3.0, 4.0});
    const qint64 rowid = fixture.addRow(QStringLiteral("mix.db"), {QVariant(), 2, 2, 3.0, 4.0});
    const QString fieldName = allTypesSchema().fields[field].name;
    QString head;
    if (TableFixture::onServer()) {
        RawServer other(fixture.aliasTarget());
        const QString name = RawServer::quoted(fieldName);
        if (!column.isEmpty()) {
            other.exec(QStringLiteral("ALTER TABLE mix ALTER %1 TYPE %2").arg(name, column));
        }
        other.exec(QStringLiteral("UPDATE mix SET %1 = %2 WHERE apteka_rowid = %3")
                       .arg(name, literal)
                       .arg(rowid));
        head = QStringLiteral("Table ") + fixture.label(QStringLiteral("mix.db"));
    } else {
        const QString path = fixture.path(QStringLiteral("mix.db"));
        const QStringList columns{"\"Text \"\"quoted\"\"\"", "Число", "Big", "Real", "Money"};
        QCOMPARE(RawConnection(path).exec(QStringLiteral("UPDATE mix SET %1 = %2 WHERE rowid = %3")
                                              .arg(columns[field], literal)
                                              .arg(rowid)),
                 SQLITE_OK);
        head = QStringLiteral("Table file '%1'").arg(path);
    }
    const auto table = fixture.open(QStringLiteral("mix.db"));
    const RowStore store = table->readAll();
    QCOMPARE(store.column(field).value(1), expected);
    const QString message =
        expectError<DatabaseError>([&] { QCOMPARE(table->readRow(rowid)->at(field), expected); });
    if (refusal.isEmpty()) {
        QCOMPARE(message, QStringLiteral("no error"));
    } else {
        QCOMPARE(message, QStringLiteral("%1: field '%2' of row %3 %4")
                              .arg(head, fieldName)
                              .arg(rowid)
                              .arg(refusal));
    }
    // The record goes as the list shows it, whatever it holds.
    table->deleteRow(rowid, store.row(1));
    QVERIFY(!table->readRow(rowid));
}

void tst_TableFile::updateInsertDelete() {
    TableFixture fixture;
    const qint64 first = fixture.addStock({10, QStringLiteral("А-1"), 1});
    const qint64 second = fixture.addStock({20, QStringLiteral("Б-2"), 2});
    QVERIFY(second > first);

    auto table = fixture.open(stockFileName());
    table->updateRow(first, {10, QStringLiteral("А-1"), 1}, {15, QVariant(), 1});
    const qint64 third = table->insertRow({0, QStringLiteral("В-3"), 3});
    QVERIFY(third > second);
    table->deleteRow(second, {20, QStringLiteral("Б-2"), 2});

    const std::vector<Row> rows = fixture.rows(stockFileName());
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0], (Row{15, QVariant(), 1}));
    QCOMPARE(rows[1], (Row{0, QStringLiteral("В-3"), 3}));
    QVERIFY(!fixture.open(stockFileName())->readRow(second));
}

void tst_TableFile::updateKeepsUnchangedFieldsAsStored_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("literal");
    const int text = 0;
    const int big = 2;
    const int real = 3;
    QTest::newRow("CP1251 text") << text << "CAST(x'c0f1efe8f0e8ed' AS TEXT)";
    QTest::newRow("CP1251 blob") << text << "x'c0f1efe8f0e8ed'";
    QTest::newRow("character cut short") << text << "CAST(x'e28241' AS TEXT)";
    QTest::newRow("byte order mark") << text << "CAST(x'efbbbfd0b0' AS TEXT)";
    QTest::newRow("UTF-8 blob") << text << "x'd0b0'";
    // The columns' affinity turns numbers in text into numbers; in a blob they stay bytes.
    QTest::newRow("digits as blob in integer field") << big << "x'203432'";
    QTest::newRow("empty text in integer field") << big << "''";
    QTest::newRow("digits as blob in real field") << real << "x'31302e35'";
}

// Another program's values in the fields an edit leaves alone stay as they are, byte for byte
// and in their storage class, also when a post changes nothing; the changed field is written
// as its type stores it.
void tst_TableFile::updateKeepsUnchangedFieldsAsStored() {
    QFETCH(int, field);
    QFETCH(QString, literal);
    if (TableFixture::onServer())
        QSKIP("bytes another SQLite program stored: table files only");
    TableFixture fixture(TableFixture::NoTables);
    const QString path = fixture.path(QStringLiteral("mix.db"));
    fixture.create(QStringLiteral("mix.db"), allTypesSchema());
    const qint64 rowid =
        fixture.addRow(QStringLiteral("mix.db"), {QStringLiteral("а"), 1, 2, 3.0, 4.0});
    const QStringList columns{"\"Text \"\"quoted\"\"\"", "Число", "Big", "Real", "Money"};
    RawConnection other(path);
    QCOMPARE(other.exec(QStringLiteral("UPDATE mix SET %1 = %2").arg(columns[field], literal)),
             SQLITE_OK);
    const QString asStored =
        QStringLiteral("SELECT hex(%1) || ' ' || typeof(%1) FROM mix").arg(columns[field]);
    const QString before = other.text(asStored);
    fixture.countUpdates(QStringLiteral("mix.db"));

    const auto table = TableFile::open(path);
    const Row read = *table->readRow(rowid);
    Row edited = read;
    edited[4] = 4.5;
    table->updateRow(rowid, read, edited);
    table->updateRow(rowid, edited, edited);

    QCOMPARE(other.text(asStored), before);
    QCOMPARE(other.text(QStringLiteral("SELECT Money || ' ' || typeof(Money) FROM mix")),
             QStringLiteral("4.5 real"));
    QCOMPARE(fixture.updatesCounted(QStringLiteral("mix.db")), 2);
}

void tst_TableFile::insertRowsAddsAllInOrder() {
    TableFixture fixture;
    std::vector<Row> rows;
    rows.reserve(500);
    for (int i = 0; i < 500; ++i) {
        rows.push_back({i, QStringLiteral("Полка %1").arg(i), 500 - i});
    }
    fixture.addRows(stockFileName(), rows);
    QCOMPARE(fixture.rows(stockFileName()), rows);
}

void tst_TableFile::badValueWritesNothing() {
    TableFixture fixture;
    const qint64 rowid = fixture.addStock({10, QStringLiteral("А-1"), 1});
    auto table = fixture.open(stockFileName());
    const Row stored{10, QStringLiteral("А-1"), 1};
    QString message = expectError<DatabaseError>([&] {
        table->updateRow(rowid, stored, {QStringLiteral("много"), QVariant(), 1});
    });
    QVERIFY2(message.contains(QStringLiteral("Ostatok")), qPrintable(message));
    message = expectError<DatabaseError>([&] { table->insertRow({1, QVariant()}); });
    QVERIFY2(message.contains(QStringLiteral("3 fields")), qPrintable(message));
    QCOMPARE(fixture.rows(stockFileName()), std::vector<Row>{stored});
}

void tst_TableFile::uniqueIndexRefusesDuplicate_data() {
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

void tst_TableFile::uniqueIndexRefusesDuplicate() {
    QFETCH(QString, fileName);
    QFETCH(Row, existing);
    QFETCH(Row, other);
    QFETCH(Row, duplicate);
    QFETCH(QString, index);
    TableFixture fixture;
    fixture.addRow(fileName, existing);
    const qint64 otherRowid = fixture.addRow(fileName, other);
    const QByteArray before = fixture.contents(fileName);
    auto table = fixture.open(fileName);

    const auto checkRefused = [&](const QString& message) {
        QVERIFY2(message.startsWith(QStringLiteral("Key violation")), qPrintable(message));
        QVERIFY2(message.contains(index), qPrintable(message));
        QVERIFY2(message.contains(fixture.label(fileName)), qPrintable(message));
        QCOMPARE(fixture.contents(fileName), before);
    };
    checkRefused(expectError<DatabaseError>([&] { table->insertRow(duplicate); }));
    checkRefused(
        expectError<DatabaseError>([&] { table->updateRow(otherRowid, other, duplicate); }));
    checkRefused(expectError<DatabaseError>([&] {
        fixture.addRows(fileName, {other, duplicate});
    }));
    // Writing a row's own key again is no violation.
    table->updateRow(otherRowid, other, other);
    QCOMPARE(fixture.rows(fileName), (std::vector<Row>{existing, other}));
}

void tst_TableFile::nonUniqueIndexAllowsDuplicates() {
    TableFixture fixture;
    fixture.addRows(medicinesFileName(),
                    {medicine("Аспирин", 10.0, 1), medicine("Аспирин", 10.0, 2)});
    fixture.addRows(stockFileName(), {{1, QStringLiteral("А"), 7}, {2, QStringLiteral("Б"), 7}});
    QCOMPARE(fixture.rows(medicinesFileName()).size(), size_t(2));
    QCOMPARE(fixture.rows(stockFileName()).size(), size_t(2));
}

void tst_TableFile::conflictWritesNothing_data() {
    QTest::addColumn<bool>("otherDeletes");
    QTest::addColumn<bool>("weDelete");
    QTest::addColumn<QString>("expected");
    QTest::newRow("changed, then update") << false << false << "Record changed by another user";
    QTest::newRow("changed, then delete") << false << true << "Record changed by another user";
    QTest::newRow("deleted, then update") << true << false << "Record deleted by another user";
    QTest::newRow("deleted, then delete") << true << true << "Record deleted by another user";
}

void tst_TableFile::conflictWritesNothing() {
    QFETCH(bool, otherDeletes);
    QFETCH(bool, weDelete);
    QFETCH(QString, expected);
    TableFixture fixture;
    const Row read{10, QStringLiteral("А-1"), 1};
    const qint64 rowid = fixture.addStock(read);
    fixture.addStock({20, QStringLiteral("Б-2"), 2});
    auto ours = fixture.open(stockFileName());
    auto theirs = fixture.open(stockFileName());
    if (otherDeletes) {
        theirs->deleteRow(rowid, read);
    } else {
        theirs->updateRow(rowid, read, {11, QStringLiteral("А-1"), 1});
    }
    const std::vector<Row> afterTheirs = fixture.rows(stockFileName());
    const QByteArray before = fixture.contents(stockFileName());

    const QString message = expectError<DatabaseError>([&] {
        if (weDelete) {
            ours->deleteRow(rowid, read);
        } else {
            ours->updateRow(rowid, read, {99, QStringLiteral("Я-9"), 1});
        }
    });
    QVERIFY2(message.startsWith(expected), qPrintable(message));
    QVERIFY2(message.contains(fixture.label(stockFileName())), qPrintable(message));
    QCOMPARE(fixture.contents(stockFileName()), before);
    QCOMPARE(fixture.rows(stockFileName()), afterTheirs);
}

void tst_TableFile::lockedFileRefusesWrite() {
    if (TableFixture::onServer())
        QSKIP("SQLite's lock on the whole file; the server locks rows");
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

void tst_TableFile::badFileIsRefused_data() {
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
    QTest::newRow("table as a view") << "table view"
                                     << "'lek_list' is a view, not a table";
    QTest::newRow("table as a virtual table") << "table virtual"
                                              << "'lek_list' is a virtual table, not a table";
    QTest::newRow("fields as a view") << "fields view"
                                      << "'apteka_fields' is a view, not a table";
    QTest::newRow("fields as a virtual table") << "fields virtual"
                                               << "'apteka_fields' is a virtual table, not a table";
    QTest::newRow("indexes as a view") << "indexes view"
                                       << "'apteka_indexes' is a view, not a table";
    QTest::newRow("numbers as a view") << "numbers view"
                                       << "'apteka_numbers' is a view, not a table";
    QTest::newRow("read-only") << "readonly"
                               << "read-only";
    QTest::newRow("locked") << "locked"
                            << "locked by another process";
}

void tst_TableFile::badFileIsRefused() {
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    if (TableFixture::onServer())
        QSKIP("damaged files; the server's damaged tables are the server engine's test");
    TableFixture fixture(TableFixture::NoTables);
    const QString path = fixture.path(medicinesFileName());
    const auto write = [&](const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const auto fillTable = [&] {
        std::vector<Row> rows;
        rows.reserve(300);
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
    } else if (damage.contains(' ')) {
        // Another program's view or virtual table in the place of one of the tables.
        const QMap<QString, QString> replacements{
            {"table view", "ALTER TABLE lek_list RENAME TO lek_rows; "
                           "CREATE VIEW lek_list AS SELECT * FROM lek_rows"},
            {"table virtual", "DROP TABLE lek_list; CREATE VIRTUAL TABLE lek_list USING "
                              "fts5(Nazvan1, Nazvan2, Nazvan3, Cena, Lek_id, Id_kategor)"},
            {"fields view", "ALTER TABLE apteka_fields RENAME TO field_rows; "
                            "CREATE VIEW apteka_fields AS SELECT * FROM field_rows"},
            {"fields virtual",
             "ALTER TABLE apteka_fields RENAME TO field_rows; CREATE VIRTUAL TABLE apteka_fields "
             "USING fts5(position, name, type, size, required); "
             "INSERT INTO apteka_fields SELECT * FROM field_rows; DROP TABLE field_rows"},
            {"indexes view", "ALTER TABLE apteka_indexes RENAME TO index_rows; "
                             "CREATE VIEW apteka_indexes AS SELECT * FROM index_rows"},
            {"numbers view",
             "CREATE VIEW apteka_numbers AS SELECT 'Lek_id' AS field, 0 AS highest"},
        };
        fillTable();
        QCOMPARE(RawConnection(path).exec(replacements.value(damage)), SQLITE_OK);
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

void tst_TableFile::schemaOfAnotherProgramRunsNothingUnsafe_data() {
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("trigger reading a virtual table")
        << "INSERT INTO seen SELECT count(*) FROM notes"
        << "unsafe use of virtual table \"notes\"";
    QTest::newRow("trigger writing a shadow table") << "DELETE FROM notes_data"
                                                    << "table notes_data may not be modified";
}

// Triggers another program added to a table file: one that would reach a virtual table or
// corrupt one refuses the write that fires it, and nothing is written.
void tst_TableFile::schemaOfAnotherProgramRunsNothingUnsafe() {
    QFETCH(QString, trigger);
    QFETCH(QString, refusal);
    if (TableFixture::onServer())
        QSKIP("bytes another SQLite program stored: table files only");
    TableFixture fixture;
    const QString path = fixture.path(stockFileName());
    const Row read{10, QStringLiteral("А-1"), 1};
    const qint64 rowid = fixture.addStock(read);
    QCOMPARE(RawConnection(path).exec(
                 "CREATE VIRTUAL TABLE notes USING fts5(note); INSERT INTO notes VALUES ('a'); "
                 "CREATE TABLE seen (n INTEGER); "
                 "CREATE TRIGGER watch AFTER UPDATE ON sklad BEGIN " +
                 trigger + "; END"),
             SQLITE_OK);
    const QByteArray before = fileBytes(path);
    auto table = TableFile::open(path);

    const QString message = expectError<DatabaseError>([&] {
        table->updateRow(rowid, read, {11, QStringLiteral("А-1"), 1});
    });
    QCOMPARE(message, QStringLiteral("Cannot write table file '%1': %2").arg(path, refusal));
    QCOMPARE(fileBytes(path), before);
}

void tst_TableFile::writeSurvivesKill_data() {
    QTest::addColumn<QString>("write");
    QTest::addColumn<std::vector<Row>>("expected");
    const Row first{10, QStringLiteral("А-1"), 1};
    QTest::newRow("insert") << "insert" << std::vector<Row>{first, {5, QStringLiteral("Б-2"), 2}};
    QTest::newRow("update") << "update" << std::vector<Row>{{11, QStringLiteral("А-1"), 1}};
    QTest::newRow("delete") << "delete" << std::vector<Row>{};
}

// The child writes, tells the parent it returned, and is killed at once with SIGKILL:
// whatever the call promised must be on disk.
void tst_TableFile::writeSurvivesKill() {
    QFETCH(QString, write);
    QFETCH(std::vector<Row>, expected);
    TableFixture fixture;
    const QString path = fixture.path(stockFileName());
    const Row first{10, QStringLiteral("А-1"), 1};
    const qint64 rowid = fixture.addStock(first);

    const KilledChild child = runThenKill([&] {
        auto table = fixture.open(stockFileName());
        // A kill keeps the page cache: only the settings make the write to a file durable.
        if (const auto* file = dynamic_cast<const TableFile*>(table.get())) {
            const TableFile::CommitSettings settings = file->commitSettings();
            if (settings.synchronous != TableFile::CommitSettings::Extra ||
                settings.journalMode != QStringLiteral("delete"))
                throw FileError(QStringLiteral("the connection does not commit durably"));
        }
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

void tst_TableFile::recordLockHeldElsewhereIsRefused() {
    TableFixture fixture;
    const qint64 first = fixture.addStock({10, QStringLiteral("А-1"), 1});
    const qint64 second = fixture.addStock({20, QStringLiteral("Б-2"), 2});
    auto ours = fixture.open(stockFileName());
    auto theirs = fixture.open(stockFileName());
    QVERIFY(ours->lockRecord(first));
    QVERIFY(ours->lockRecord(first));
    QVERIFY(!theirs->lockRecord(first));
    QVERIFY(theirs->lockRecord(second));
    ours->unlockRecord(first);
    QVERIFY(theirs->lockRecord(first));
    // Closing lets go of every lock the table holds.
    theirs.reset();
    QVERIFY(ours->lockRecord(first));
    QVERIFY(ours->lockRecord(second));
}

void tst_TableFile::killedHoldersLocksAreFreeWithinASecond() {
    TableFixture fixture;
    const qint64 rowid = fixture.addStock({10, QStringLiteral("А-1"), 1});
    apteka::test::HeldChild holder([&] {
        // Kept open, and the record locked, until the kill.
        StoredTable* table = fixture.open(stockFileName()).release();
        if (!table->lockRecord(rowid))
            throw Error(QStringLiteral("not locked"));
    });
    QVERIFY(holder.holding());
    auto ours = fixture.open(stockFileName());
    QVERIFY(!ours->lockRecord(rowid));
    holder.kill();
    QTRY_VERIFY_WITH_TIMEOUT(ours->lockRecord(rowid), 1000);
}

void tst_TableFile::firstOfKeyIsRefusedWhenStoredAlready() {
    TableFixture fixture;
    fixture.addStock({10, QStringLiteral("А-1"), 1});
    auto ours = fixture.open(stockFileName());
    auto theirs = fixture.open(stockFileName());
    const int medicine = 2;
    theirs->insertFirstOfKey({5, QStringLiteral("Б-2"), 7}, {medicine});
    const QByteArray before = fixture.contents(stockFileName());
    const QString message = expectError<RecordConflict>([&] {
        ours->insertFirstOfKey({6, QStringLiteral("В-3"), 7}, {medicine});
    });
    QVERIFY2(message.startsWith(QStringLiteral("Record added by another user")) &&
                 message.contains(fixture.label(stockFileName())),
             qPrintable(message));
    QCOMPARE(fixture.contents(stockFileName()), before);
    ours->insertFirstOfKey({6, QStringLiteral("В-3"), 8}, {medicine});
    QCOMPARE(fixture.rows(stockFileName()).size(), size_t(3));
}

namespace {

// Programs let go at the same moment, each adding the first stock record of one medicine;
// the count of those that added it, or -1 when one failed otherwise.
int racingFirstOfKey(const TableFixture& fixture, int medicine) {
    constexpr int kPrograms = 8;
    // The pipe is the starting gate. Nothing is ever written to it: the children wait in read()
    // until the parent closes the last writing end.
    int start[2];
    if (::pipe(start) != 0)
        return -1;
    std::vector<pid_t> children;
    for (int i = 0; i < kPrograms; ++i) {
        const pid_t child = ::fork();
        // The child first closes its own copy of the writing end; otherwise the pipe would never
        // end for it and it would wait for itself. It leaves through _exit, so it never returns
        // into the test or runs the parent's clean-up.
        if (child == 0) {
            ::close(start[1]);
            // The exit status carries the result: 0 for a record added, 1 for a refusal by
            // RecordConflict, and 3, the starting value, for anything else.
            int status = 3;
            try {
                auto table = fixture.open(stockFileName());
                // read() gives 0 at the end of the pipe. Any other result skips the insert and
                // leaves the status at 3.
                char go = 0;
                // Every program has its table open; the pipe's end lets them all go.
                if (::read(start[0], &go, 1) == 0) {
                    // The programs differ in the first value but share the medicine, the key field
                    // at position 2, so just one of them may succeed.
                    table->insertFirstOfKey({i, QStringLiteral("А-1"), medicine}, {2});
                    status = 0;
                }
            } catch (const RecordConflict&) {
                status = 1;
            } catch (...) {
            }
            ::_exit(status);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    int added = 0;
    bool failed = false;
    for (const pid_t child : children) {
        int status = 0;
        // The |= always evaluates its right side, so every child is waited for, even after one has
        // failed. The exit status is looked at only for a child that exited by itself, and a
        // status above 1 counts as a failure.
        failed |=
            ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1;
        added += WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return failed ? -1 : added;
}

} // namespace

// Without the re-check under a lock, some of the races store two records.
void tst_TableFile::firstOfKeyIsAddedOnceByRacingPrograms() {
    TableFixture fixture;
    constexpr int kRaces = 10;
    for (int medicine = 1; medicine <= kRaces; ++medicine) {
        QCOMPARE(racingFirstOfKey(fixture, medicine), 1);
    }
    QCOMPARE(fixture.rows(stockFileName()).size(), size_t(kRaces));
}

QTEST_GUILESS_MAIN(tst_TableFile)
#include "tst_tablefile.moc"
