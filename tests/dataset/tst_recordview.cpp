// The records a table shows of its rows: in the order of an index, and a posted record where a
// fresh reading puts it, seen through the table that shows them.
#include "data/Unit2.h"
#include "tests/dataset/TableReadings.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TableFixture.h"

#include <QtTest>

using apteka::dataset::Table;
using apteka::engine::FieldType;
using apteka::test::errorOf;
using apteka::test::findMedicine;
using apteka::test::kLekList;
using apteka::test::names;
using apteka::test::storeBytes;
using apteka::test::stored;
using apteka::test::TableFixture;

class tst_RecordView : public QObject {
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void textOrderIsRussianAndCaseInsensitive();
    void numbersOrderNumerically();
    void postedInsertTakesItsPlaceInTheOrder();
    void postedEditKeepsItsPlaceAmongEqualKeys_data();
    void postedEditKeepsItsPlaceAmongEqualKeys();
    void nameNotInUtf8KeepsItsPlaceAndItsDetails_data();
    void nameNotInUtf8KeepsItsPlaceAndItsDetails();
};

void tst_RecordView::textOrderIsRussianAndCaseInsensitive() {
    TableFixture fixture;
    int id = 1;
    for (const char* name : {"яблоко", "Ёлка", "ель", "Арбуз", "абрикос", "Еда", "Жук"})
        fixture.addMedicine({QString::fromUtf8(name), "", "", 10.0, id++, 1});
    TDataModule2 dm;
    dm.tabLekar.Open();
    QCOMPARE(names(dm.tabLekar),
             QStringList({"абрикос", "Арбуз", "Еда", "Ёлка", "ель", "Жук", "яблоко"}));
}

void tst_RecordView::numbersOrderNumerically() {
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

void tst_RecordView::postedInsertTakesItsPlaceInTheOrder() {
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

void tst_RecordView::postedEditKeepsItsPlaceAmongEqualKeys_data() {
    QTest::addColumn<QString>("index");
    QTest::newRow("default order (no primary index)") << "";
    QTest::newRow("equal names") << "Название";
}

void tst_RecordView::postedEditKeepsItsPlaceAmongEqualKeys() {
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

void tst_RecordView::nameNotInUtf8KeepsItsPlaceAndItsDetails_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("neighbour");
    QTest::newRow("CP1251") << QByteArray("\xcf\xe0\xf0\xe0") << QByteArray("Парацетамол");
    // The same character cut short after one byte: one U+FFFD each, a letter after it.
    QTest::newRow("characters cut short")
        << QByteArray("\xe2\x82\x41") << QByteArray("\xe2\x82\x42");
}

// A posted record whose name is not UTF-8 stays where it was and where a fresh read puts it,
// and the details of its name are found by it before and after.
void tst_RecordView::nameNotInUtf8KeepsItsPlaceAndItsDetails() {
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
    QCOMPARE(errorOf([&] { master.Open(); }), QString());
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

QTEST_GUILESS_MAIN(tst_RecordView)
#include "tst_recordview.moc"
