#include "data/Unit2.h"
#include "data/schema/StandardTables.h"
#include "tests/dataset/TableReadings.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/KilledChild.h"
#include "tests/support/RawConnection.h"
#include "tests/support/TableFixture.h"

#include <QtTest>

using apteka::dataset::Table;
using apteka::engine::FieldType;
using apteka::test::errorOf;
using apteka::test::kLekList;
using apteka::test::kSklad;
using apteka::test::names;
using apteka::test::RawConnection;
using apteka::test::records;
using apteka::test::storeBytes;
using apteka::test::stored;
using apteka::test::TableFixture;

class tst_Table : public QObject {
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void closedTableRefusesRecordOperations();
    void openFailuresLeaveTheTableClosed_data();
    void openFailuresLeaveTheTableClosed();
    void requiredFieldsAreCheckedInFieldOrder();
    void postingUnchangedRecordWritesIt();
    void closingInEditDropsTheChange();
    void closingInEditReleasesTheRecordLock();
    void readOnlyTableRefusesChanges_data();
    void readOnlyTableRefusesChanges();
    void recordNumbers();
    void settingTheRecordNumberSettlesTheEditFirst_data();
    void settingTheRecordNumberSettlesTheEditFirst();
    void unknownIndexKeepsTheOrder();
    void indexFieldsNeedAnIndexThatBeginsWithThem_data();
    void indexFieldsNeedAnIndexThatBeginsWithThem();
    void indexNamesAreNamedIndexesInEngineOrder();
    void editOnEmptyTableStartsAnInsert();
    void deleteRemovesCurrentAndMovesToNext();
    void postFailsWhenAnotherProgramChangedTheRecord();
    void refreshReadsNewRowsAndKeepsTheRecord();
    void filterHidesRecordsAtOrAboveTheThreshold();
    void filterSetWhileClosedAppliesAtOpen();
    void postedRecordSurvivesKill();
    void detailKeepsItsRecordWhenTheMasterKeyStays_data();
    void detailKeepsItsRecordWhenTheMasterKeyStays();
    void firstAndLastSettleBeforeMoving_data();
    void firstAndLastSettleBeforeMoving();
    void priceEditKeepsANameInAnotherEncoding_data();
    void priceEditKeepsANameInAnotherEncoding();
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
    // An unknown field is reported as such on a closed table too, not as a closed dataset.
    QCOMPARE(errorOf([&] { dm.tabLekar.FieldByName("Nope"); }),
             QStringLiteral("tabLekar: Field 'Nope' not found"));
}

void tst_Table::openFailuresLeaveTheTableClosed_data() {
    // Chooses what is wrong with the schema: 0 removes a field, 1 changes the type of the price, 2
    // leaves the fields alone so that only the missing index is left to report.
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
    // A copy of the real schema is damaged, so each case differs from a working table only by its
    // own fault.
    apteka::engine::TableSchema schema = apteka::schema::medicinesSchema();
    if (broken == 0)
        schema.fields.erase(schema.fields.begin());
    if (broken == 1)
        schema.fields[schema.fieldIndex("Cena")].type = FieldType::String;
    // Without an index led by Nazvan1 the order setting cannot be applied either;
    // the field checks come first.
    for (apteka::engine::IndexDef& index : schema.indexes)
        index.fields.removeAll(QStringLiteral("Nazvan1"));
    // The other two tables are made whole, so the message can come only from the medicines.
    fixture.create(kLekList, schema);
    fixture.create(QStringLiteral("kategorii.db"));
    fixture.create(kSklad);
    TDataModule2 dm;
    QCOMPARE(errorOf([&] { dm.tabLekar.Open(); }), message);
    QVERIFY(!dm.tabLekar.Active());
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
    // The failed post keeps the new record and its values, so the missing field can be filled in
    // and the same record posted again.
    QCOMPARE(dm.tabLekar.state(), Table::State::Insert);
    dm.tabLekar.FieldByName("Cena")->SetAsFloat(12.5);
    // Lek_id waits for its number until the post; in an empty table there is no
    // category to take.
    QVERIFY(dm.tabLekar.FieldByName("Lek_id")->IsNull());
    // With the name and the price given, the next gap in field order is the category.
    QCOMPARE(errorOf([&] { dm.tabLekar.Post(); }),
             QStringLiteral("Field 'Id_kategor' must have a value"));
    // Neither of the two failed posts may leave a row behind.
    QVERIFY(fixture.rows(kLekList).empty());
}

void tst_Table::postingUnchangedRecordWritesIt() {
    TableFixture fixture;
    fixture.addStock({10, "A-1", 1});
    TDataModule2 dm;
    dm.tabSklad.Open();
    dm.tabSklad.Edit();
    QVERIFY(!dm.tabSklad.Modified());
    // Counting starts after Edit, so only what the post itself writes is counted.
    fixture.countUpdates(kSklad);
    QCOMPARE(errorOf([&] { dm.tabSklad.Post(); }), QString());
    QCOMPARE(dm.tabSklad.state(), Table::State::Browse);
    // Exactly one update, although Modified() is false: a post is not skipped for want of changes.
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
    // Closing is not a post. The new shelf is dropped, and both the reopened table and the file
    // must still hold the old one.
    dm.tabSklad.Close();
    dm.tabSklad.Open();
    QCOMPARE(dm.tabSklad.FieldByName("Stellaj")->AsString(), QStringLiteral("A-1"));
    QCOMPARE(stored(fixture, kSklad, 0, 1).toString(), QStringLiteral("A-1"));
}

// A lock left behind would keep every other workstation off the record until the program ends.
void tst_Table::closingInEditReleasesTheRecordLock() {
    TableFixture fixture;
    fixture.addStock({10, "A-1", 1});
    TDataModule2 counter;
    TDataModule2 desk;
    counter.tabSklad.Open();
    desk.tabSklad.Open();
    counter.tabSklad.Edit();
    QCOMPARE(errorOf([&] { desk.tabSklad.Edit(); }),
             QStringLiteral("tabSklad: Record locked by another user"));
    counter.tabSklad.Close();
    QCOMPARE(errorOf([&] { desk.tabSklad.Edit(); }), QString());
    QCOMPARE(desk.tabSklad.state(), Table::State::Edit);
}

void tst_Table::readOnlyTableRefusesChanges_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("empty");
    QTest::newRow("edit") << "edit" << false;
    QTest::newRow("edit of an empty table, which inserts") << "edit" << true;
    QTest::newRow("insert") << "insert" << false;
    QTest::newRow("append") << "append" << false;
    QTest::newRow("delete") << "delete" << false;
}

void tst_Table::readOnlyTableRefusesChanges() {
    QFETCH(QString, operation);
    QFETCH(bool, empty);
    TableFixture fixture;
    if (!empty)
        fixture.addStock({10, "A-1", 1});
    TDataModule2 dm;
    Table& sklad = dm.tabSklad;
    sklad.ReadOnly = true;
    sklad.Open();
    const auto change = [&] {
        if (operation == "edit")
            sklad.Edit();
        else if (operation == "insert")
            sklad.Insert();
        else if (operation == "append")
            sklad.Append();
        else
            sklad.Delete();
    };
    QCOMPARE(errorOf(change), QStringLiteral("tabSklad: Cannot modify a read-only dataset"));
    QCOMPARE(sklad.state(), Table::State::Browse);
    QCOMPARE(fixture.rows(kSklad).size(), size_t(empty ? 0 : 1));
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
    // There are 3 records, so 4 and 0 are both outside. Such a number is ignored without an error
    // and the position stays at 3.
    dm.tabLekar.SetRecNo(4);
    QCOMPARE(dm.tabLekar.RecNo(), 3);
    dm.tabLekar.SetRecNo(0);
    QCOMPARE(dm.tabLekar.RecNo(), 3);
    dm.tabLekar.Prior();
    QCOMPARE(dm.tabLekar.RecNo(), 2);
}

void tst_Table::settingTheRecordNumberSettlesTheEditFirst_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("modified");
    QTest::newRow("another record, after a change") << 3 << true;
    QTest::newRow("the same record, after a change") << 2 << true;
    QTest::newRow("past the last record, after a change") << 4 << true;
    QTest::newRow("another record, nothing changed") << 1 << false;
}

// The change is posted to the record it was made in, and only there, before the table moves.
void tst_Table::settingTheRecordNumberSettlesTheEditFirst() {
    QFETCH(int, number);
    QFETCH(bool, modified);
    TableFixture fixture;
    for (int id = 1; id <= 3; ++id)
        fixture.addStock({10 * id, "A-1", id});
    TDataModule2 dm;
    dm.tabSklad.Open();
    dm.tabSklad.SetRecNo(2);
    dm.tabSklad.Edit();
    if (modified)
        dm.tabSkladStellaj->SetAsString(QStringLiteral("B-2"));
    fixture.countUpdates(kSklad);
    QCOMPARE(errorOf([&] { dm.tabSklad.SetRecNo(number); }), QString());
    QCOMPARE(dm.tabSklad.state(), Table::State::Browse);
    QCOMPARE(dm.tabSklad.RecNo(), number <= 3 ? number : 2);
    QStringList shelves;
    for (const TableFixture::Row& row : fixture.rows(kSklad))
        shelves << row.at(1).toString();
    QCOMPARE(shelves, QStringList({"A-1", modified ? "B-2" : "A-1", "A-1"}));
    QCOMPARE(fixture.updatesCounted(kSklad), modified ? 1 : 0);
}

void tst_Table::unknownIndexKeepsTheOrder() {
    TableFixture fixture;
    // The price order is neither the file's order nor the names' order.
    fixture.addMedicine({"b", "", "", 1.0, 1, 1});
    // The file holds b, c, a, the price order is b, a, c and the name order a, b, c. Each can
    // therefore be told from the others below.
    fixture.addMedicine({"c", "", "", 3.0, 2, 1});
    fixture.addMedicine({"a", "", "", 2.0, 3, 1});
    TDataModule2 dm;
    dm.tabLekar.Open();
    dm.tabLekar.SetIndexName(QStringLiteral("Цена"));
    QCOMPARE(names(dm.tabLekar), QStringList({"b", "a", "c"}));
    QVERIFY(!errorOf([&] { dm.tabLekar.SetIndexName(QStringLiteral("Нет такого")); }).isEmpty());
    // After the refusal both the name of the index and the order of the records must be those from
    // before the call.
    QCOMPARE(dm.tabLekar.IndexName(), QStringLiteral("Цена"));
    QCOMPARE(names(dm.tabLekar), QStringList({"b", "a", "c"}));
    // An empty name is the default order (here the order of the rows in the file).
    dm.tabLekar.SetIndexName(QString());
    QCOMPARE(names(dm.tabLekar), QStringList({"b", "c", "a"}));
}

void tst_Table::indexFieldsNeedAnIndexThatBeginsWithThem_data() {
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("message");
    QTest::newRow("all of the index's fields") << "Nazvan1;Nazvan2;Nazvan3"
                                               << "";
    QTest::newRow("its first field") << "Nazvan1"
                                     << "";
    QTest::newRow("its first two, in other letters") << "nazvan1; NAZVAN2"
                                                     << "";
    QTest::newRow("a field it does not begin with") << "Nazvan2"
                                                    << "tabLekar: No index for fields 'Nazvan2'";
    QTest::newRow("more fields than it has")
        << "Nazvan1;Nazvan2;Nazvan3;Cena"
        << "tabLekar: No index for fields 'Nazvan1;Nazvan2;Nazvan3;Cena'";
}

// The list names the index; the order is then that index's, over all its fields.
void tst_Table::indexFieldsNeedAnIndexThatBeginsWithThem() {
    QFETCH(QString, fields);
    QFETCH(QString, message);
    TableFixture fixture;
    fixture.addMedicine({"Б", "2", "", 10.0, 1, 1});
    fixture.addMedicine({"А", "", "", 10.0, 2, 1});
    fixture.addMedicine({"Б", "1", "", 10.0, 3, 1});
    TDataModule2 dm;
    dm.tabLekar.SetIndexFieldNames(fields);
    QCOMPARE(errorOf([&] { dm.tabLekar.Open(); }), message);
    if (!message.isEmpty()) {
        QVERIFY(!dm.tabLekar.Active());
        return;
    }
    QStringList order;
    for (const QString& record : records(dm.tabLekar))
        order << record.section(u'|', 0, 1);
    QCOMPARE(order, QStringList({"А|", "Б|1", "Б|2"}));
}

void tst_Table::indexNamesAreNamedIndexesInEngineOrder() {
    TableFixture fixture;
    TDataModule2 dm;
    dm.tabLekar.Open();
    // Starts with an entry of its own to show that the call replaces the list and does not add to
    // it.
    QStringList list{"stale"};
    dm.tabLekar.GetIndexNames(list);
    QCOMPARE(list, QStringList({"Название", "Цена", "Номер"}));
    dm.tabSklad.Open();
    dm.tabSklad.GetIndexNames(list);
    // The stock table has no named index, so the names of the medicines' indexes must be gone from
    // the list.
    QVERIFY(list.isEmpty());
}

void tst_Table::editOnEmptyTableStartsAnInsert() {
    TableFixture fixture;
    TDataModule2 dm;
    dm.tabSklad.Open();
    dm.tabSklad.Edit();
    QCOMPARE(dm.tabSklad.state(), Table::State::Insert);
    // The new record starts without a balance: null, not 0.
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
    QCOMPARE(errorOf([&] { dm.tabLekar.Delete(); }), QString());
    QCOMPARE(dm.tabLekar.FieldByName("Nazvan1")->AsString(), QStringLiteral("m3"));
    QCOMPARE(dm.tabLekar.RecordCount(), 2);
    QCOMPARE(fixture.rows(kLekList).size(), size_t(2));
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
        // The row as it is stored now, passed along as the old content that the update expects to
        // find.
        const auto row = fixture.rows(kSklad).at(0);
        other->updateRow(1, row, {20, QStringLiteral("A-1"), 1});
    }
    // The table read a balance of 10 and the file now holds 20, so the post must fail. Writing 11
    // would wipe out the other program's change.
    QVERIFY(!errorOf([&] { dm.tabSklad.Post(); }).isEmpty());
    QCOMPARE(stored(fixture, kSklad, 0, 0).toInt(), 20);
}

void tst_Table::refreshReadsNewRowsAndKeepsTheRecord() {
    TableFixture fixture;
    fixture.addMedicine({"Б", "", "", 10.0, 1, 1});
    fixture.addMedicine({"Г", "", "", 10.0, 2, 1});
    TDataModule2 dm;
    dm.tabLekar.Open();
    // Stands on "Г", which is record 2 at this point.
    dm.tabLekar.Last();
    fixture.addMedicine({"А", "", "", 10.0, 3, 1});
    dm.tabLekar.Refresh();
    QCOMPARE(dm.tabLekar.RecordCount(), 3);
    QCOMPARE(dm.tabLekar.FieldByName("Nazvan1")->AsString(), QStringLiteral("Г"));
    // The new "А" sorts before both, so the same medicine is now record 3. Refresh follows the
    // record, not its number.
    QCOMPARE(dm.tabLekar.RecNo(), 3);
}

void tst_Table::filterHidesRecordsAtOrAboveTheThreshold() {
    TableFixture fixture;
    // The prices lie just under, exactly at and well over the threshold of 100: 99.99 and 5 stay,
    // 100 and 150 are hidden.
    fixture.addMedicine({"a", "", "", 99.99, 1, 1});
    fixture.addMedicine({"b", "", "", 100.0, 2, 1});
    fixture.addMedicine({"c", "", "", 150.0, 3, 1});
    fixture.addMedicine({"d", "", "", 5.0, 4, 1});
    TDataModule2 dm;
    dm.tabLekar.Open();
    // On a record that the filter is about to hide, so it cannot remain the current one.
    dm.tabLekar.SetRecNo(3);
    dm.tabLekar.SetFilterThreshold(100);
    // The threshold alone hides nothing; it takes effect once the filter is switched on.
    QCOMPARE(dm.tabLekar.RecordCount(), 4);
    dm.tabLekar.SetFiltered(true);
    QCOMPARE(names(dm.tabLekar), QStringList({"a", "d"}));
    dm.tabLekar.SetRecNo(2);
    QCOMPARE(dm.tabLekar.FieldByName("Nazvan1")->AsString(), QStringLiteral("d"));
    // Above every price, so all four records come back at once and the table moves to the first.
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
    // Closing drops neither the switch nor the threshold, so the next opening would filter in the
    // same way.
    QVERIFY(dm.tabLekar.Filtered());
    QCOMPARE(*dm.tabLekar.FilterThreshold(), 100.0);
}

void tst_Table::postedRecordSurvivesKill() {
    TableFixture fixture;
    fixture.addStock({10, "A-1", 1});
    // The post happens in a child process that is then killed. This process never opens a data
    // module, so the 77 it reads can only come from the file.
    const apteka::test::KilledChild child = apteka::test::runThenKill([] {
        TDataModule2 dm;
        dm.tabSklad.Open();
        dm.tabSklad.Edit();
        dm.tabSklad.FieldByName("Ostatok")->SetAsInteger(77);
        dm.tabSklad.Post();
    });
    // Without this check, a child that stopped before the post would look like a lost record.
    QVERIFY(child.workReturned);
    QVERIFY(child.killedBySignal);
    QCOMPARE(stored(fixture, kSklad, 0, 0).toInt(), 77);
}

void tst_Table::detailKeepsItsRecordWhenTheMasterKeyStays_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("the master posts a price") << "post";
    QTest::newRow("the master is refreshed") << "refresh";
    QTest::newRow("the master takes another order") << "order";
}

// The master tells its details of every change; the key they follow did not change.
void tst_Table::detailKeepsItsRecordWhenTheMasterKeyStays() {
    QFETCH(QString, change);
    TableFixture fixture;
    fixture.addMedicine({"Аспирин", "", "", 20.0, 1, 1});
    fixture.addMedicine({"Валидол", "", "", 10.0, 2, 1});
    fixture.addStock({10, "А-1", 1});
    fixture.addStock({20, "Б-2", 1});
    fixture.addStock({30, "В-3", 2});
    TDataModule2 dm;
    dm.tabLekar.Open();
    dm.tabSklad.Open();
    QCOMPARE(dm.tabSklad.RecordCount(), 2);
    dm.tabSklad.Next();
    const auto changeMaster = [&] {
        if (change == "post") {
            dm.tabLekar.Edit();
            dm.tabLekarCena->SetAsFloat(25);
            dm.tabLekar.Post();
        } else if (change == "refresh") {
            dm.tabLekar.Refresh();
        } else {
            dm.tabLekar.SetIndexName(QStringLiteral("Цена"));
        }
    };
    QCOMPARE(errorOf(changeMaster), QString());
    QCOMPARE(dm.tabLekarLek_id->AsInteger(), 1);
    QCOMPARE(dm.tabSklad.RecordCount(), 2);
    QCOMPARE(dm.tabSklad.RecNo(), 2);
    QCOMPARE(dm.tabSkladStellaj->AsString(), QStringLiteral("Б-2"));
}

void tst_Table::firstAndLastSettleBeforeMoving_data() {
    QTest::addColumn<bool>("insert");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("toLast");
    QTest::addColumn<QString>("expected");
    // The posted record changes its place; the move counts from where it lands.
    QTest::newRow("first after an edit that sorts last") << false << "я" << false << "б";
    // The inserted "а" lands first and the table stands on it; only a move made after the post
    // ends on "е". A move made before it would leave the table on the new record.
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
    const auto move = [&] {
        if (toLast)
            dm.tabLekar.Last();
        else
            dm.tabLekar.First();
    };
    QCOMPARE(errorOf(move), QString());
    QCOMPARE(dm.tabLekar.state(), Table::State::Browse);
    QCOMPARE(dm.tabLekarNazvan1->AsString(), expected);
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
    // SQLite itself turns the bytes into hexadecimal and names their storage type, because reading
    // the name as text could alter the bytes.
    const QString asStored =
        QStringLiteral("SELECT hex(Nazvan1) || ' ' || typeof(Nazvan1) FROM lek_list");
    const QString before = "C0F1EFE8F0E8ED " + storage.toLower();
    QCOMPARE(RawConnection(fixture.path(kLekList)).text(asStored), before);
    TDataModule2 dm;
    dm.tabLekar.Open();
    dm.tabLekar.Edit();
    dm.tabLekarCena->SetAsFloat(12.5);
    dm.tabLekar.Post();
    // Both the bytes and the type must be the same: a post that wrote back the name as the table
    // shows it would change at least one of them.
    QCOMPARE(RawConnection(fixture.path(kLekList)).text(asStored), before);
    QCOMPARE(stored(fixture, kLekList, 0, 3).toDouble(), 12.5);
}

QTEST_GUILESS_MAIN(tst_Table)
#include "tst_table.moc"
