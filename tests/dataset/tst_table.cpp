#include "data/Unit2.h"
#include "data/engine/sqlite/TableFile.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/KilledChild.h"
#include "tests/support/RawConnection.h"
#include "tests/support/TableFixture.h"

#include <QtTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using apteka::DatabaseError;
using apteka::Error;
using apteka::dataset::Table;
using apteka::engine::FieldType;
using apteka::test::errorOf;
using apteka::test::RawConnection;
using apteka::test::TableFixture;

namespace {

QStringList names(Table& table) {
    QStringList result;
    table.First();
    for (int i = 0; i < table.RecordCount(); ++i) {
        result << table.FieldByName(QStringLiteral("Nazvan1"))->AsString();
        table.Next();
    }
    return result;
}

QVariant stored(const TableFixture& fixture, const QString& file, int row, int column) {
    return fixture.rows(file).at(row).at(column);
}

const QString kLekList = QStringLiteral("lek_list.DB");
const QString kSklad = QStringLiteral("sklad.db");

// Another program's bytes in a text field, stored as `storage` (TEXT or BLOB).
void storeBytes(const TableFixture& fixture, const QString& file, const QString& assignment,
                const QByteArray& bytes, const QString& where, const QString& storage = "TEXT") {
    const QString table = apteka::engine::tableNameForFile(file);
    QCOMPARE(
        RawConnection(fixture.path(file))
            .exec(QStringLiteral("UPDATE \"%1\" SET %2 = CAST(x'%3' AS %4) WHERE %5")
                      .arg(table, assignment, QString::fromLatin1(bytes.toHex()), storage, where)),
        SQLITE_OK);
}

// Moves to the medicine with this number; its record number.
int findMedicine(Table& table, int number) {
    for (int record = 1; record <= table.RecordCount(); ++record) {
        table.SetRecNo(record);
        if (table.FieldByName(QStringLiteral("Lek_id"))->AsInteger() == number)
            return record;
    }
    return -1;
}

// Every record as the table shows it, in its order.
QStringList records(Table& table) {
    QStringList result;
    table.First();
    for (int i = 0; i < table.RecordCount(); ++i) {
        QStringList values;
        for (const char* field : {"Nazvan1", "Nazvan2", "Cena", "Lek_id"})
            values << table.FieldByName(QString::fromLatin1(field))->AsString();
        result << values.join(u'|');
        table.Next();
    }
    return result;
}

// The medicines as a program that opens the tables now shows them.
QStringList freshRecords() {
    TDataModule2 fresh;
    fresh.tabLekar.Open();
    return records(fresh.tabLekar);
}

} // namespace

class tst_Table : public QObject {
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void closedTableRefusesRecordOperations();
    void openFailuresLeaveTheTableClosed_data();
    void openFailuresLeaveTheTableClosed();
    void textOrderIsRussianAndCaseInsensitive();
    void numbersOrderNumerically();
    void integerWriteChecksTheRange_data();
    void integerWriteChecksTheRange();
    void writingOutsideEditIsRefused();
    void requiredFieldsAreCheckedInFieldOrder();
    void postingUnchangedRecordWritesIt();
    void closingInEditDropsTheChange();
    void postedInsertTakesItsPlaceInTheOrder();
    void recordNumbers();
    void unknownIndexKeepsTheOrder();
    void indexNamesAreNamedIndexesInEngineOrder();
    void editOnEmptyTableStartsAnInsert();
    void deleteRemovesCurrentAndMovesToNext();
    void textIsCutToTheFieldSize();
    void postFailsWhenAnotherProgramChangedTheRecord();
    void refreshReadsNewRowsAndKeepsTheRecord();
    void filterHidesRecordsAtOrAboveTheThreshold();
    void filterSetWhileClosedAppliesAtOpen();
    void postedRecordSurvivesKill();
    void firstAndLastSettleBeforeMoving_data();
    void firstAndLastSettleBeforeMoving();
    void postedEditKeepsItsPlaceAmongEqualKeys_data();
    void postedEditKeepsItsPlaceAmongEqualKeys();
    void priceEditKeepsANameInAnotherEncoding_data();
    void priceEditKeepsANameInAnotherEncoding();
    void nameNotInUtf8KeepsItsPlaceAndItsDetails_data();
    void nameNotInUtf8KeepsItsPlaceAndItsDetails();
    void reopeningShowsWhatAFreshReadingShows_data();
    void reopeningShowsWhatAFreshReadingShows();
    void reopeningReadsAReplacedFile();
};

void tst_Table::closedTableRefusesRecordOperations() {
    TableFixture fixture;
    TDataModule2 dm;
    QCOMPARE(errorOf([&] { dm.tabLekar.RecNo(); }),
             QStringLiteral("tabLekar: Cannot perform this operation on a closed dataset"));
    QCOMPARE(errorOf([&] { dm.tabLekar.Edit(); }),
             QStringLiteral("tabLekar: Cannot perform this operation on a closed dataset"));
    // Reading as an integer never fails: no record reads 0.
    QCOMPARE(dm.tabSklad.FieldByName("Ostatok")->AsInteger(), 0);
    QCOMPARE(errorOf([&] { dm.tabLekar.FieldByName("Nope"); }),
             QStringLiteral("tabLekar: Field 'Nope' not found"));
}

void tst_Table::openFailuresLeaveTheTableClosed_data() {
    QTest::addColumn<int>("broken");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing field") << 0 << "tabLekar: Field 'Название' not found";
    QTest::newRow("type mismatch")
        << 1 << "tabLekar: Type mismatch for field 'Цена', expecting: Currency actual: String";
    QTest::newRow("no index for the field list")
        << 2 << "tabLekar: No index for fields 'Nazvan1;Nazvan2;Nazvan3'";
}

void tst_Table::openFailuresLeaveTheTableClosed() {
    QFETCH(int, broken);
    QFETCH(QString, message);
    TableFixture fixture(TableFixture::NoTables);
    apteka::engine::TableSchema schema = apteka::schema::medicinesSchema();
    if (broken == 0)
        schema.fields.erase(schema.fields.begin());
    if (broken == 1)
        schema.fields[schema.fieldIndex("Cena")].type = FieldType::String;
    // Without an index led by Nazvan1 the order setting cannot be applied either;
    // the field checks come first.
    for (apteka::engine::IndexDef& index : schema.indexes)
        index.fields.removeAll(QStringLiteral("Nazvan1"));
    fixture.create(kLekList, schema);
    fixture.create(QStringLiteral("kategorii.db"));
    fixture.create(kSklad);
    TDataModule2 dm;
    QCOMPARE(errorOf([&] { dm.tabLekar.Open(); }), message);
    QVERIFY(!dm.tabLekar.Active());
}

void tst_Table::textOrderIsRussianAndCaseInsensitive() {
    TableFixture fixture;
    int id = 1;
    for (const char* name : {"яблоко", "Ёлка", "ель", "Арбуз", "абрикос", "Еда", "Жук"})
        fixture.addMedicine({QString::fromUtf8(name), "", "", 10.0, id++, 1});
    TDataModule2 dm;
    dm.tabLekar.Open();
    QCOMPARE(names(dm.tabLekar),
             QStringList({"абрикос", "Арбуз", "Еда", "Ёлка", "ель", "Жук", "яблоко"}));
}

void tst_Table::numbersOrderNumerically() {
    TableFixture fixture;
    fixture.addMedicine({"c", "", "", 100.0, 10, 1});
    fixture.addMedicine({"a", "", "", 9.5, 100, 1});
    fixture.addMedicine({"b", "", "", 20.0, 9, 1});
    TDataModule2 dm;
    dm.tabLekar.SetIndexName(QStringLiteral("Номер"));
    dm.tabLekar.Open();
    QCOMPARE(names(dm.tabLekar), QStringList({"b", "c", "a"}));
    dm.tabLekar.SetIndexName(QStringLiteral("Цена"));
    QCOMPARE(names(dm.tabLekar), QStringList({"a", "b", "c"}));
}

void tst_Table::integerWriteChecksTheRange_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value"); // a double is written as a float
    QTest::addColumn<QString>("message");
    QTest::newRow("top of the balance range") << "Ostatok" << QVariant(qint64(1000)) << "";
    QTest::newRow("bottom of the balance range") << "Ostatok" << QVariant(qint64(0)) << "";
    QTest::newRow("above 1000")
        << "Ostatok" << QVariant(qint64(1001))
        << "1001 is not a valid value for field 'Ostatok'. The allowed range is 0 to 1000";
    QTest::newRow("below 0")
        << "Ostatok" << QVariant(qint64(-1))
        << "-1 is not a valid value for field 'Ostatok'. The allowed range is 0 to 1000";
    QTest::newRow("16-bit field without bounds")
        << "Lek_id" << QVariant(qint64(40000))
        << "40000 is not a valid value for field 'Lek_id'. The allowed range is -32768 to 32767";
    QTest::newRow("far below, every digit")
        << "Lek_id" << QVariant(qint64(-9007199254740993))
        << "-9007199254740993 is not a valid value for field 'Lek_id'. The allowed range is "
           "-32768 to 32767";
    QTest::newRow("float rounded into the range") << "Ostatok" << QVariant(999.6) << "";
    QTest::newRow("float beyond any integer")
        << "Ostatok" << QVariant(1e30)
        << "1e+30 is not a valid value for field 'Ostatok'. The allowed range is 0 to 1000";
}

void tst_Table::integerWriteChecksTheRange() {
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(QString, message);
    TableFixture fixture;
    fixture.addStock({10, "A-1", 1});
    TDataModule2 dm;
    dm.tabSklad.Open();
    dm.tabSklad.Edit();
    const QVariant before = dm.tabSklad.FieldByName(field)->Value();
    QCOMPARE(errorOf([&] {
                 apteka::dataset::Field* target = dm.tabSklad.FieldByName(field);
                 if (value.typeId() == QMetaType::Double)
                     target->SetAsFloat(value.toDouble());
                 else
                     target->SetAsInteger(value.toLongLong());
             }),
             message);
    if (message.isEmpty()) {
        QCOMPARE(dm.tabSklad.FieldByName(field)->AsInteger(), qRound(value.toDouble()));
    } else {
        QCOMPARE(dm.tabSklad.FieldByName(field)->Value(), before);
        QCOMPARE(dm.tabSklad.state(), Table::State::Edit);
    }
}

void tst_Table::writingOutsideEditIsRefused() {
    TableFixture fixture;
    fixture.addStock({10, "A-1", 1});
    TDataModule2 dm;
    dm.tabSklad.Open();
    QCOMPARE(errorOf([&] { dm.tabSklad.FieldByName("Ostatok")->SetAsInteger(5); }),
             QStringLiteral("tabSklad: Dataset not in edit or insert mode"));
    QCOMPARE(errorOf([&] { dm.tabSklad.Post(); }),
             QStringLiteral("tabSklad: Dataset not in edit or insert mode"));
    // A closed table is outside edit and insert too.
    dm.tabSklad.Close();
    QCOMPARE(errorOf([&] { dm.tabSklad.Post(); }),
             QStringLiteral("tabSklad: Dataset not in edit or insert mode"));
}

void tst_Table::requiredFieldsAreCheckedInFieldOrder() {
    TableFixture fixture;
    TDataModule2 dm;
    dm.tabLekar.Open();
    dm.tabLekar.Insert();
    dm.tabLekar.FieldByName("Nazvan1")->SetAsString(QStringLiteral("Аспирин"));
    // Kategor2 is marked required but is a read-only lookup: Cena comes first.
    QCOMPARE(errorOf([&] { dm.tabLekar.Post(); }),
             QStringLiteral("Field 'Цена' must have a value"));
    QCOMPARE(dm.tabLekar.state(), Table::State::Insert);
    dm.tabLekar.FieldByName("Cena")->SetAsFloat(12.5);
    // Lek_id waits for its number until the post; in an empty table there is no
    // category to take.
    QVERIFY(dm.tabLekar.FieldByName("Lek_id")->IsNull());
    QCOMPARE(errorOf([&] { dm.tabLekar.Post(); }),
             QStringLiteral("Field 'Id_kategor' must have a value"));
    QVERIFY(fixture.rows(kLekList).empty());
}

void tst_Table::postingUnchangedRecordWritesIt() {
    TableFixture fixture;
    fixture.addStock({10, "A-1", 1});
    TDataModule2 dm;
    dm.tabSklad.Open();
    dm.tabSklad.Edit();
    QVERIFY(!dm.tabSklad.Modified());
    fixture.countUpdates(kSklad);
    QCOMPARE(errorOf([&] { dm.tabSklad.Post(); }), QString());
    QCOMPARE(dm.tabSklad.state(), Table::State::Browse);
    QCOMPARE(fixture.updatesCounted(kSklad), 1);
    QCOMPARE(stored(fixture, kSklad, 0, 0).toInt(), 10);
}

void tst_Table::closingInEditDropsTheChange() {
    TableFixture fixture;
    fixture.addStock({10, "A-1", 1});
    TDataModule2 dm;
    dm.tabSklad.Open();
    dm.tabSklad.Edit();
    dm.tabSklad.FieldByName("Stellaj")->SetAsString(QStringLiteral("B-2"));
    QVERIFY(dm.tabSklad.Modified());
    dm.tabSklad.Close();
    dm.tabSklad.Open();
    QCOMPARE(dm.tabSklad.FieldByName("Stellaj")->AsString(), QStringLiteral("A-1"));
    QCOMPARE(stored(fixture, kSklad, 0, 1).toString(), QStringLiteral("A-1"));
}

void tst_Table::postedInsertTakesItsPlaceInTheOrder() {
    TableFixture fixture;
    fixture.addMedicine({"Анальгин", "", "", 10.0, 1, 1});
    fixture.addMedicine({"Цитрамон", "", "", 20.0, 2, 1});
    TDataModule2 dm;
    dm.tabLekar.Open();
    dm.tabLekar.Insert();
    QCOMPARE(dm.tabLekar.RecNo(), -1);
    dm.tabLekar.FieldByName("Nazvan1")->SetAsString(QStringLiteral("Бромгексин"));
    dm.tabLekar.FieldByName("Cena")->SetAsFloat(30);
    dm.tabLekar.FieldByName("Lek_id")->SetAsInteger(3);
    dm.tabLekar.FieldByName("Id_kategor")->SetAsInteger(1);
    dm.tabLekar.Post();
    QCOMPARE(dm.tabLekar.RecNo(), 2);
    QCOMPARE(dm.tabLekar.FieldByName("Nazvan1")->AsString(), QStringLiteral("Бромгексин"));
    QCOMPARE(fixture.rows(kLekList).size(), size_t(3));
}

void tst_Table::recordNumbers() {
    TableFixture fixture;
    for (int i = 1; i <= 3; ++i)
        fixture.addMedicine({QStringLiteral("m%1").arg(i), "", "", 10.0, i, 1});
    TDataModule2 dm;
    dm.tabLekar.Open();
    QCOMPARE(dm.tabLekar.RecNo(), 1);
    dm.tabLekar.SetRecNo(3);
    QCOMPARE(dm.tabLekar.FieldByName("Nazvan1")->AsString(), QStringLiteral("m3"));
    dm.tabLekar.SetRecNo(4);
    QCOMPARE(dm.tabLekar.RecNo(), 3);
    dm.tabLekar.SetRecNo(0);
    QCOMPARE(dm.tabLekar.RecNo(), 3);
    dm.tabLekar.Prior();
    QCOMPARE(dm.tabLekar.RecNo(), 2);
}

void tst_Table::unknownIndexKeepsTheOrder() {
    TableFixture fixture;
    // The price order is neither the file's order nor the names' order.
    fixture.addMedicine({"b", "", "", 1.0, 1, 1});
    fixture.addMedicine({"c", "", "", 3.0, 2, 1});
    fixture.addMedicine({"a", "", "", 2.0, 3, 1});
    TDataModule2 dm;
    dm.tabLekar.Open();
    dm.tabLekar.SetIndexName(QStringLiteral("Цена"));
    QCOMPARE(names(dm.tabLekar), QStringList({"b", "a", "c"}));
    QVERIFY(!errorOf([&] { dm.tabLekar.SetIndexName(QStringLiteral("Нет такого")); }).isEmpty());
    QCOMPARE(dm.tabLekar.IndexName(), QStringLiteral("Цена"));
    QCOMPARE(names(dm.tabLekar), QStringList({"b", "a", "c"}));
    // An empty name is the default order (here the order of the rows in the file).
    dm.tabLekar.SetIndexName(QString());
    QCOMPARE(names(dm.tabLekar), QStringList({"b", "c", "a"}));
}

void tst_Table::indexNamesAreNamedIndexesInEngineOrder() {
    TableFixture fixture;
    TDataModule2 dm;
    dm.tabLekar.Open();
    QStringList list{"stale"};
    dm.tabLekar.GetIndexNames(list);
    QCOMPARE(list, QStringList({"Название", "Цена", "Номер"}));
    dm.tabSklad.Open();
    dm.tabSklad.GetIndexNames(list);
    QVERIFY(list.isEmpty());
}

void tst_Table::editOnEmptyTableStartsAnInsert() {
    TableFixture fixture;
    TDataModule2 dm;
    dm.tabSklad.Open();
    dm.tabSklad.Edit();
    QCOMPARE(dm.tabSklad.state(), Table::State::Insert);
    QVERIFY(dm.tabSklad.FieldByName("Ostatok")->IsNull());
}

void tst_Table::deleteRemovesCurrentAndMovesToNext() {
    TableFixture fixture;
    TDataModule2 dm;
    dm.tabLekar.Open();
    QCOMPARE(errorOf([&] { dm.tabLekar.Delete(); }),
             QStringLiteral("tabLekar: Cannot perform this operation on an empty dataset"));
    dm.tabLekar.Close();
    for (int i = 1; i <= 3; ++i)
        fixture.addMedicine({QStringLiteral("m%1").arg(i), "", "", 10.0, i, 1});
    dm.tabLekar.Open();
    dm.tabLekar.SetRecNo(2);
    dm.tabLekar.Delete();
    QCOMPARE(dm.tabLekar.FieldByName("Nazvan1")->AsString(), QStringLiteral("m3"));
    QCOMPARE(dm.tabLekar.RecordCount(), 2);
    QCOMPARE(fixture.rows(kLekList).size(), size_t(2));
}

void tst_Table::textIsCutToTheFieldSize() {
    TableFixture fixture;
    fixture.addStock({1, "", 1});
    TDataModule2 dm;
    dm.tabSklad.Open();
    dm.tabSklad.Edit();
    dm.tabSklad.FieldByName("Stellaj")->SetAsString(QString(25, QChar(u'Ш')));
    dm.tabSklad.Post();
    QCOMPARE(stored(fixture, kSklad, 0, 1).toString(), QString(20, QChar(u'Ш')));
}

void tst_Table::postFailsWhenAnotherProgramChangedTheRecord() {
    TableFixture fixture;
    fixture.addStock({10, "A-1", 1});
    TDataModule2 dm;
    dm.tabSklad.Open();
    dm.tabSklad.Edit();
    dm.tabSklad.FieldByName("Ostatok")->SetAsInteger(11);
    {
        auto other = fixture.open(kSklad);
        const auto row = fixture.rows(kSklad).at(0);
        other->updateRow(1, row, {20, QStringLiteral("A-1"), 1});
    }
    QVERIFY(!errorOf([&] { dm.tabSklad.Post(); }).isEmpty());
    QCOMPARE(stored(fixture, kSklad, 0, 0).toInt(), 20);
}

void tst_Table::refreshReadsNewRowsAndKeepsTheRecord() {
    TableFixture fixture;
    fixture.addMedicine({"Б", "", "", 10.0, 1, 1});
    fixture.addMedicine({"Г", "", "", 10.0, 2, 1});
    TDataModule2 dm;
    dm.tabLekar.Open();
    dm.tabLekar.Last();
    fixture.addMedicine({"А", "", "", 10.0, 3, 1});
    dm.tabLekar.Refresh();
    QCOMPARE(dm.tabLekar.RecordCount(), 3);
    QCOMPARE(dm.tabLekar.FieldByName("Nazvan1")->AsString(), QStringLiteral("Г"));
    QCOMPARE(dm.tabLekar.RecNo(), 3);
}

void tst_Table::filterHidesRecordsAtOrAboveTheThreshold() {
    TableFixture fixture;
    fixture.addMedicine({"a", "", "", 99.99, 1, 1});
    fixture.addMedicine({"b", "", "", 100.0, 2, 1});
    fixture.addMedicine({"c", "", "", 150.0, 3, 1});
    fixture.addMedicine({"d", "", "", 5.0, 4, 1});
    TDataModule2 dm;
    dm.tabLekar.Open();
    dm.tabLekar.SetRecNo(3);
    dm.tabLekar.SetFilterThreshold(100);
    QCOMPARE(dm.tabLekar.RecordCount(), 4);
    dm.tabLekar.SetFiltered(true);
    QCOMPARE(names(dm.tabLekar), QStringList({"a", "d"}));
    dm.tabLekar.SetRecNo(2);
    QCOMPARE(dm.tabLekar.FieldByName("Nazvan1")->AsString(), QStringLiteral("d"));
    dm.tabLekar.SetFilterThreshold(1005);
    QCOMPARE(dm.tabLekar.RecordCount(), 4);
    QCOMPARE(dm.tabLekar.RecNo(), 1);
    // Switching on again goes to the first record even when nothing changes.
    dm.tabLekar.SetRecNo(3);
    dm.tabLekar.SetFiltered(true);
    QCOMPARE(dm.tabLekar.RecNo(), 1);
}

void tst_Table::filterSetWhileClosedAppliesAtOpen() {
    TableFixture fixture;
    fixture.addMedicine({"a", "", "", 50.0, 1, 1});
    fixture.addMedicine({"b", "", "", 500.0, 2, 1});
    TDataModule2 dm;
    dm.tabLekar.SetFilterThreshold(100);
    dm.tabLekar.SetFiltered(true);
    dm.tabLekar.Open();
    QCOMPARE(names(dm.tabLekar), QStringList({"a"}));
    dm.tabLekar.Close();
    QVERIFY(dm.tabLekar.Filtered());
    QCOMPARE(*dm.tabLekar.FilterThreshold(), 100.0);
}

void tst_Table::postedRecordSurvivesKill() {
    TableFixture fixture;
    fixture.addStock({10, "A-1", 1});
    const apteka::test::KilledChild child = apteka::test::runThenKill([] {
        TDataModule2 dm;
        dm.tabSklad.Open();
        dm.tabSklad.Edit();
        dm.tabSklad.FieldByName("Ostatok")->SetAsInteger(77);
        dm.tabSklad.Post();
    });
    QVERIFY(child.workReturned);
    QVERIFY(child.killedBySignal);
    QCOMPARE(stored(fixture, kSklad, 0, 0).toInt(), 77);
}

void tst_Table::firstAndLastSettleBeforeMoving_data() {
    QTest::addColumn<bool>("insert");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("toLast");
    QTest::addColumn<QString>("expected");
    // The posted record changes its place; the move counts from where it lands.
    QTest::newRow("first after an edit that sorts last") << false << "я" << false << "б";
    QTest::newRow("last after an insert that sorts first") << true << "а" << true << "е";
}

void tst_Table::firstAndLastSettleBeforeMoving() {
    QFETCH(bool, insert);
    QFETCH(QString, name);
    QFETCH(bool, toLast);
    QFETCH(QString, expected);
    TableFixture fixture;
    int id = 1;
    for (const char* n : {"б", "в", "г", "д", "е"})
        fixture.addMedicine({QString::fromUtf8(n), "", "", 10.0, id++, 1});
    TDataModule2 dm;
    dm.tabLekar.Open();
    if (insert) {
        dm.tabLekar.Insert();
        dm.tabLekarCena->SetAsFloat(1);
        dm.tabLekarId_kategor->SetAsInteger(1);
    } else {
        dm.tabLekar.SetRecNo(2);
        dm.tabLekar.Edit();
    }
    dm.tabLekarNazvan1->SetAsString(name);
    if (toLast)
        dm.tabLekar.Last();
    else
        dm.tabLekar.First();
    QCOMPARE(dm.tabLekar.state(), Table::State::Browse);
    QCOMPARE(dm.tabLekarNazvan1->AsString(), expected);
}

void tst_Table::postedEditKeepsItsPlaceAmongEqualKeys_data() {
    QTest::addColumn<QString>("index");
    QTest::newRow("default order (no primary index)") << "";
    QTest::newRow("equal names") << "Название";
}

void tst_Table::postedEditKeepsItsPlaceAmongEqualKeys() {
    QFETCH(QString, index);
    TableFixture fixture;
    for (int i = 1; i <= 3; ++i)
        fixture.addMedicine({"Парацетамол", "", "", 10.0 * i, i, 1});
    TDataModule2 dm;
    dm.tabLekar.SetIndexName(index);
    dm.tabLekar.Open();
    dm.tabLekar.SetRecNo(2);
    dm.tabLekar.Edit();
    dm.tabLekarCena->SetAsFloat(25);
    dm.tabLekar.Post();
    QCOMPARE(dm.tabLekar.RecNo(), 2);
    QCOMPARE(dm.tabLekarLek_id->AsInteger(), 2);
    // A fresh read puts it at the same place.
    dm.tabLekar.Close();
    dm.tabLekar.Open();
    dm.tabLekar.SetRecNo(2);
    QCOMPARE(dm.tabLekarCena->AsFloat(), 25.0);
}

void tst_Table::priceEditKeepsANameInAnotherEncoding_data() {
    QTest::addColumn<QString>("storage");
    QTest::newRow("text") << "TEXT";
    QTest::newRow("blob") << "BLOB";
}

// "Аспирин" in CP1251: the post writes the changed price and leaves the name as it is stored.
void tst_Table::priceEditKeepsANameInAnotherEncoding() {
    QFETCH(QString, storage);
    if (TableFixture::onServer())
        QSKIP("bytes another SQLite program stored: table files only");
    TableFixture fixture;
    fixture.addMedicine({"Аспирин", "", "", 10.0, 1, 1});
    storeBytes(fixture, kLekList, "Nazvan1", "\xc0\xf1\xef\xe8\xf0\xe8\xed", "Lek_id = 1", storage);
    const QString asStored =
        QStringLiteral("SELECT hex(Nazvan1) || ' ' || typeof(Nazvan1) FROM lek_list");
    const QString before = "C0F1EFE8F0E8ED " + storage.toLower();
    QCOMPARE(RawConnection(fixture.path(kLekList)).text(asStored), before);
    TDataModule2 dm;
    dm.tabLekar.Open();
    dm.tabLekar.Edit();
    dm.tabLekarCena->SetAsFloat(12.5);
    dm.tabLekar.Post();
    QCOMPARE(RawConnection(fixture.path(kLekList)).text(asStored), before);
    QCOMPARE(stored(fixture, kLekList, 0, 3).toDouble(), 12.5);
}

void tst_Table::nameNotInUtf8KeepsItsPlaceAndItsDetails_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("neighbour");
    QTest::newRow("CP1251") << QByteArray("\xcf\xe0\xf0\xe0") << QByteArray("Парацетамол");
    // The same character cut short after one byte: one U+FFFD each, a letter after it.
    QTest::newRow("characters cut short")
        << QByteArray("\xe2\x82\x41") << QByteArray("\xe2\x82\x42");
}

// A posted record whose name is not UTF-8 stays where it was and where a fresh read puts it,
// and the details of its name are found by it before and after.
void tst_Table::nameNotInUtf8KeepsItsPlaceAndItsDetails() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, neighbour);
    if (TableFixture::onServer())
        QSKIP("bytes another SQLite program stored: table files only");
    TableFixture fixture;
    for (int id = 1; id <= 4; ++id)
        fixture.addMedicine({id < 3 ? "" : id == 3 ? "Аспирин" : "Ящик", "", "", 10.0, id, 1});
    storeBytes(fixture, kLekList, "Nazvan1", name, "Lek_id = 1");
    storeBytes(fixture, kLekList, "Nazvan1", neighbour, "Lek_id = 2");
    apteka::engine::TableSchema batches;
    batches.fields = {{"Nazvan", FieldType::String, 30, false},
                      {"Kol", FieldType::Integer, 0, false}};
    batches.indexes = {{QString(), {"Nazvan"}, false, true}};
    const QString partii = QStringLiteral("partii.db");
    fixture.create(partii, batches);
    fixture.addRows(partii, {{"", 1}, {"", 2}, {"", 3}});
    storeBytes(fixture, partii, "Nazvan", name, "Kol < 3");
    storeBytes(fixture, partii, "Nazvan", neighbour, "Kol = 3");

    TDataModule2 dm;
    Table master(QStringLiteral("master"));
    master.DatabaseComponent = &dm.Database1;
    master.TableName = kLekList;
    master.SetIndexFieldNames(QStringLiteral("Nazvan1"));
    apteka::dataset::DataSource source(QStringLiteral("source"), &master);
    Table detail(QStringLiteral("detail"));
    detail.DatabaseComponent = &dm.Database1;
    detail.TableName = partii;
    detail.SetIndexFieldNames(QStringLiteral("Nazvan"));
    detail.SetMasterSource(&source, QStringLiteral("Nazvan1"));
    master.Open();
    detail.Open();
    const int position = findMedicine(master, 1);
    QVERIFY(position > 0);
    QCOMPARE(detail.RecordCount(), 2);

    master.Edit();
    master.FieldByName(QStringLiteral("Cena"))->SetAsFloat(12.5);
    master.Post();
    QCOMPARE(master.RecNo(), position);
    QCOMPARE(master.FieldByName(QStringLiteral("Lek_id"))->AsInteger(), 1);
    QCOMPARE(detail.RecordCount(), 2);
    master.Close();
    master.Open();
    QCOMPARE(findMedicine(master, 1), position);
}

void tst_Table::reopeningShowsWhatAFreshReadingShows_data() {
    QTest::addColumn<int>("change");
    QTest::newRow("its own posts, inserts and deletes") << 0;
    QTest::newRow("another program added a medicine while it was closed") << 1;
    QTest::newRow("another program changed a medicine while it was closed") << 2;
    QTest::newRow("another program changed a medicine while it was open") << 3;
}

// A closing keeps the rows for the next opening: what that opening shows must be what a
// program opening the file afresh shows, record for record and in the same order.
void tst_Table::reopeningShowsWhatAFreshReadingShows() {
    QFETCH(int, change);
    TableFixture fixture;
    for (int i = 1; i <= 4; ++i)
        fixture.addMedicine(
            {i % 2 ? "Анальгин" : "Цитрамон", QString::number(i), "", 10.0 * i, i, 1});
    TDataModule2 dm;
    Table& lekar = dm.tabLekar;
    lekar.Open();
    auto changeElsewhere = [&] {
        auto other = fixture.open(kLekList);
        const auto row = fixture.rows(kLekList).at(0);
        other->updateRow(1, row, {"Бромгексин", "1", "", 99.0, 1, 1});
    };
    if (change == 0) {
        // Equal names: the fresh reading orders them by their place in the file.
        findMedicine(lekar, 4);
        lekar.Edit();
        lekar.FieldByName("Nazvan1")->SetAsString(QStringLiteral("Анальгин"));
        lekar.Post();
        lekar.Append();
        lekar.FieldByName("Nazvan1")->SetAsString(QStringLiteral("Анальгин"));
        lekar.FieldByName("Cena")->SetAsFloat(5);
        lekar.FieldByName("Id_kategor")->SetAsInteger(1);
        lekar.Post();
        findMedicine(lekar, 1);
        lekar.Delete();
    }
    if (change == 3)
        changeElsewhere();
    lekar.Close();
    if (change == 1)
        fixture.addMedicine({"Аспирин", "", "", 1.0, 9, 1});
    if (change == 2)
        changeElsewhere();
    lekar.Open();
    const QStringList expected = freshRecords();
    QCOMPARE(records(lekar), expected);
    QVERIFY(expected.size() >= 4);
}

void tst_Table::reopeningReadsAReplacedFile() {
    if (TableFixture::onServer())
        QSKIP("a server's table is not a file");
    TableFixture fixture;
    fixture.addMedicine({"Анальгин", "", "", 10.0, 1, 1});
    TDataModule2 dm;
    dm.tabLekar.Open();
    dm.tabLekar.Close();
    // A copy moved over the file: the closed table's connection still sees the old one.
    const QString copy = fixture.path(QStringLiteral("copy.DB"));
    QVERIFY(QFile::copy(fixture.path(kLekList), copy));
    RawConnection(copy).exec(QStringLiteral("UPDATE lek_list SET Nazvan1 = 'Цитрамон'"));
    QCOMPARE(std::rename(QFile::encodeName(copy).constData(),
                         QFile::encodeName(fixture.path(kLekList)).constData()),
             0);
    dm.tabLekar.Open();
    QCOMPARE(names(dm.tabLekar), QStringList({"Цитрамон"}));
}

QTEST_GUILESS_MAIN(tst_Table)
#include "tst_table.moc"
