#include "data/Unit2.h"
#include "data/dataset/DataLink.h"
#include "data/engine/AliasRegistry.h"
#include "data/errors/Errors.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/HeldChild.h"
#include "tests/support/RawConnection.h"
#include "tests/support/RawServer.h"
#include "tests/support/TableFixture.h"
#include "tests/support/TestDatabase.h"

#include <QtTest>
#include <sys/wait.h>
#include <unistd.h>

using apteka::Error;
using apteka::dataset::Table;
using apteka::test::errorOf;
using apteka::test::RawConnection;
using apteka::test::RawServer;
using apteka::test::TableFixture;

namespace {

// Three medicines (names not in Lek_id order), two categories, stock for two of them.
void fillStoreRoom(TableFixture& fixture) {
    fixture.addCategory({1, "Анальгетики"});
    fixture.addCategory({2, "Витамины"});
    // The values go by position: name, two texts left empty here, price, Lek_id, category number.
    // By name the order is Аскорбинка (2), Парацетамол (3), Цитрамон (1), so the first record on
    // screen is medicine 2 and the last is medicine 1.
    fixture.addMedicine({"Цитрамон", "", "", 25.0, 1, 1});
    fixture.addMedicine({"Аскорбинка", "", "", 15.0, 2, 2});
    // Category 9 has no row and medicine 3 gets no stock, which supplies the empty case for both
    // lookup columns and both details.
    fixture.addMedicine({"Парацетамол", "", "", 30.0, 3, 9});
    // A stock row is balance, shelf, Lek_id. Storage row 0 belongs to medicine 1, the last by
    // name, and row 1 to medicine 2, the first by name; the tests that read rows back by index
    // rely on this.
    fixture.addStock({10, "А-1", 1});
    fixture.addStock({20, "Б-2", 2});
}

// The balances differ widely (10 and 99) and so do the shelves, so a test can tell which of the
// two records was taken.
void fillTwoStockRecordsForOneMedicine(TableFixture& fixture) {
    fixture.addCategory({1, "Анальгетики"});
    fixture.addMedicine({"Цитрамон", "", "", 25.0, 1, 1});
    fixture.addStock({10, "первый", 1});
    fixture.addStock({99, "второй", 1});
}

// The medicines open first, while the other two tables are still closed, so their lookup columns
// are filled by opening those tables for the scan. The details then open already limited to the
// current medicine.
void openAll(TDataModule2& dm) {
    dm.tabLekar.Open();
    dm.tabKategor.Open();
    dm.tabSklad.Open();
}

// Reads the current record only, as text; an empty field gives an empty string. Field names must
// be Latin-1, values need not be.
QString current(const Table& table, const char* field) {
    return table.FieldByName(QString::fromLatin1(field))->AsString();
}

// Records what a table tells its links, in order.
class Recorder : public apteka::dataset::DataLink {
public:
    QStringList events;
    void activeChanged(bool active) override { events << (active ? "open" : "close"); }
};

// A master and a detail over the medicines and stock files, without lookup fields.
struct PlainLink {
    explicit PlainLink(TDataModule2& dm) {
        for (Table* table : {&master, &detail})
            table->DatabaseComponent = &dm.Database1;
        // Sorted by name, the master starts on medicine 2, while the detail opened alone starts on
        // the stock record of medicine 1. Opening the master therefore forces the detail to
        // another record.
        master.TableName = QStringLiteral("lek_list.DB");
        master.SetIndexFieldNames(QStringLiteral("Nazvan1"));
        detail.TableName = QStringLiteral("sklad.db");
        detail.SetIndexFieldNames(QStringLiteral("Lek_id"));
        detail.SetMasterSource(&source, QStringLiteral("Lek_id"));
    }
    // The order of these members matters: the source takes the address of the master, so the
    // master must be built first. They are destroyed in reverse, the detail before the source and
    // master it follows.
    Table master{QStringLiteral("master")};
    apteka::dataset::DataSource source{QStringLiteral("source"), &master};
    Table detail{QStringLiteral("detail")};
};

} // namespace

class tst_DataModule : public QObject {
    Q_OBJECT
private slots:
    void createdWithTablesClosed();
    void undefinedAliasFailsNamingIt();
    void aliasDirectoryMissingFailsNamingIt();
    void unreachableServerFailsWithItsReason();
    void detailsFollowTheCurrentMedicine();
    void lookupColumnsShowCategoryAndBalance();
    void balanceColumnIsStaleUntilReopen();
    void medicineWithoutStockHasEmptyBalanceAndDetail();
    void firstStockRecordWinsForDuplicateKeys();
    void movingPostsAChangedShelfAndDropsAnUnchangedEdit();
    void newStockRecordGetsTheMedicinesNumber();
    void closeCommandLeavesCategoriesOnTheirRecord();
    void newMedicineGetsNextNumberAndNeighboursCategory();
    void medicineNumbersAreNeverGivenTwice_data();
    void medicineNumbersAreNeverGivenTwice();
    void detailOpenedWhileMasterClosedHasNoRange();
    void lookupTableIsOpenedAndClosedAgain();
    void lookupFailuresStopTheOpening_data();
    void lookupFailuresStopTheOpening();
    void linksLearnOfTheOpeningWhenItIsComplete();
    void receiptToTheFirstOfTwoStockRecordsStaysFirst();
    void detailSettlesBeforeItsMasterOpens_data();
    void detailSettlesBeforeItsMasterOpens();
    void destroyedWithAPendingDetailEditThatCannotBePosted();
    void recordEditedByAnotherProgramIsRefused();
    void lostServerIsMetWithoutAnError();
    void bookingOnABalanceOfTheWrongKindIsRefused_data();
    void bookingOnABalanceOfTheWrongKindIsRefused();
};

// Constructing the module connects the database but opens no table. The fields exist already, so
// they can be configured or inspected before the first Open.
void tst_DataModule::createdWithTablesClosed() {
    TableFixture fixture;
    TDataModule2 dm;
    QVERIFY(dm.Database1.Connected());
    QVERIFY(!dm.tabLekar.Active());
    QVERIFY(!dm.tabSklad.Active());
    QVERIFY(!dm.tabKategor.Active());
    // Positions 3 and 7 are the two lookup columns. The names checked here are also the ones that
    // lookup errors quote, as 'Категория' and 'Ostat'.
    QCOMPARE(dm.tabLekar.Fields().size(), size_t(8));
    QCOMPARE(dm.tabLekar.Fields()[3]->DisplayName(), QStringLiteral("Категория"));
    QCOMPARE(dm.tabLekar.Fields()[7]->DisplayName(), QStringLiteral("Ostat"));
}

void tst_DataModule::undefinedAliasFailsNamingIt() {
    TableFixture fixture;
    QTemporaryDir otherConfig;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    // Points the alias settings at an empty directory, so 'lekbaz' is undefined there. The message
    // must name that directory, which shows that the variable is read when the module is built.
    qputenv("XDG_CONFIG_HOME", otherConfig.path().toUtf8());
    const QString message = errorOf([] { TDataModule2 dm; });
    // Restored before the checks: a failing QVERIFY2 returns at once and would leave the later
    // tests with the wrong settings.
    qputenv("XDG_CONFIG_HOME", old);
    QVERIFY2(message.startsWith("Database1: ") && message.contains("'lekbaz'") &&
                 message.contains(otherConfig.path()),
             qPrintable(message));
}

void tst_DataModule::aliasDirectoryMissingFailsNamingIt() {
    if (TableFixture::onServer())
        QSKIP("an alias of table files only: a server's failure is the engine's test");
    TableFixture fixture;
    // The alias stays defined and only its directory goes, so the failure differs from that of an
    // undefined alias.
    QDir(fixture.directory()).removeRecursively();
    const QString message = errorOf([] { TDataModule2 dm; });
    QVERIFY2(message.contains(fixture.directory()) && message.contains("lekbaz"),
             qPrintable(message));
}

void tst_DataModule::unreachableServerFailsWithItsReason() {
    if (!TableFixture::onServer())
        QSKIP("an alias of a server only");
    TableFixture fixture;
    const QString nowhere =
        apteka::test::TestDatabase::withDatabase(fixture.aliasTarget(), "nowhere");
    apteka::engine::AliasRegistry::define("lekbaz", nowhere);
    const QString message = errorOf([] { TDataModule2 dm; });
    const QUrlQuery socket(QUrl(nowhere).query());
    QCOMPARE(message,
             QStringLiteral("Database1: Cannot connect to %1: connection to server on "
                            "socket \"%2/.s.PGSQL.%3\" failed: database "
                            "\"nowhere\" does not exist (alias 'lekbaz')")
                 .arg(nowhere, socket.queryItemValue("host"), socket.queryItemValue("port")));
}

void tst_DataModule::detailsFollowTheCurrentMedicine() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    openAll(dm);
    QCOMPARE(current(dm.tabLekar, "Nazvan1"), QStringLiteral("Аскорбинка"));
    QCOMPARE(current(dm.tabKategor, "Kategor"), QStringLiteral("Витамины"));
    QCOMPARE(current(dm.tabSklad, "Stellaj"), QStringLiteral("Б-2"));
    QCOMPARE(dm.tabSklad.RecordCount(), 1);
    // Moves from medicine 2 to medicine 1: the category goes from 2 to 1 and the balance from 20
    // to 10, with no call on either detail.
    dm.tabLekar.Last();
    QCOMPARE(current(dm.tabKategor, "Kategor"), QStringLiteral("Анальгетики"));
    QCOMPARE(dm.tabSklad.FieldByName("Ostatok")->AsInteger(), 10);
}

void tst_DataModule::lookupColumnsShowCategoryAndBalance() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    dm.tabLekar.Open();
    // The lookup tables were opened for the scan only.
    QVERIFY(!dm.tabKategor.Active());
    QVERIFY(!dm.tabSklad.Active());
    QStringList shown;
    // Rows come in name order, medicines 2, 3 and 1, hence balances 20, empty and 10.
    for (int row = 0; row < dm.tabLekar.RowCount(); ++row)
        shown << dm.tabLekarKategor2->displayTextOf(dm.tabLekarKategor2->ValueAt(row)) + "/" +
                     dm.tabLekarOstat->displayTextOf(dm.tabLekarOstat->ValueAt(row));
    // The category 9 does not exist and medicine 3 has no stock: both empty.
    QCOMPARE(shown, QStringList({"Витамины/20", "/", "Анальгетики/10"}));
}

// The lookup column is a copy made when the medicines open. Posting 35 to the stock leaves it at
// 20, Refresh does not reread it, and only Close followed by Open does. Code that needs the
// present balance must read tabSklad instead.
void tst_DataModule::balanceColumnIsStaleUntilReopen() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    openAll(dm);
    dm.tabSklad.Edit();
    dm.tabSkladOstatok->SetAsInteger(35);
    dm.tabSklad.Post();
    QCOMPARE(dm.tabLekarOstat->AsInteger(), 20);
    dm.tabLekar.Refresh();
    QCOMPARE(dm.tabLekarOstat->AsInteger(), 20);
    dm.tabLekar.Close();
    dm.tabLekar.Open();
    QCOMPARE(dm.tabLekarOstat->AsInteger(), 35);
}

void tst_DataModule::medicineWithoutStockHasEmptyBalanceAndDetail() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    openAll(dm);
    // Record numbers start at 1 and follow the name order, so 2 is Парацетамол, the medicine with
    // neither stock nor a valid category.
    dm.tabLekar.SetRecNo(2);
    QCOMPARE(current(dm.tabLekar, "Nazvan1"), QStringLiteral("Парацетамол"));
    QVERIFY(dm.tabLekarOstat->IsNull());
    // An empty balance reads as 0 through AsInteger, so only IsNull tells a medicine without a
    // stock record from one with nothing left.
    QCOMPARE(dm.tabLekarOstat->AsInteger(), 0);
    QVERIFY(dm.tabSklad.IsEmpty());
    QCOMPARE(dm.tabSkladStellaj->DisplayText(), QString());
    QVERIFY(dm.tabKategor.IsEmpty());
}

void tst_DataModule::firstStockRecordWinsForDuplicateKeys() {
    TableFixture fixture;
    fillTwoStockRecordsForOneMedicine(fixture);
    TDataModule2 dm;
    openAll(dm);
    // The lookup keeps the first match, 10 and not 99 or a sum, while the detail lists both
    // records and starts on the same first one.
    QCOMPARE(dm.tabLekarOstat->AsInteger(), 10);
    QCOMPARE(dm.tabSklad.RecordCount(), 2);
    QCOMPARE(current(dm.tabSklad, "Stellaj"), QStringLiteral("первый"));
}

void tst_DataModule::movingPostsAChangedShelfAndDropsAnUnchangedEdit() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    openAll(dm);
    dm.tabSklad.Edit();
    dm.tabSkladStellaj->SetAsString(QStringLiteral("В-3"));
    // Leaving the medicine settles the pending edit of its stock: the shelf was changed, so it is
    // posted before the detail takes its new range. Storage row 1 is the record of medicine 2,
    // where the edit began.
    dm.tabLekar.Next();
    QCOMPARE(dm.tabSklad.state(), Table::State::Browse);
    QCOMPARE(fixture.rows("sklad.db").at(1).at(1).toString(), QStringLiteral("В-3"));
    dm.tabLekar.Next();
    dm.tabSklad.Edit();
    // Dropped, not posted: nothing is written.
    fixture.countUpdates("sklad.db");
    // Comparing the stored row alone would not notice a post of identical values, so updates are
    // counted during this move, and the count must stay 0.
    dm.tabLekar.Prior();
    QCOMPARE(dm.tabSklad.state(), Table::State::Browse);
    QCOMPARE(fixture.updatesCounted("sklad.db"), 0);
    QCOMPARE(fixture.rows("sklad.db").at(0).at(1).toString(), QStringLiteral("А-1"));
}

void tst_DataModule::newStockRecordGetsTheMedicinesNumber() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    openAll(dm);
    dm.tabLekar.SetRecNo(2);
    // Medicine 3 has no stock, so Edit finds no record to change and starts an insert. The Lek_id
    // is filled in from the master, which keeps the new record inside the detail's range after
    // Post.
    dm.tabSklad.Edit();
    QCOMPARE(dm.tabSklad.state(), Table::State::Insert);
    QCOMPARE(dm.tabSkladLek_id->AsInteger(), 3);
    // The number filled in by the program does not count as a change; only a value set afterwards
    // does.
    QVERIFY(!dm.tabSklad.Modified());
    dm.tabSkladOstatok->SetAsInteger(7);
    dm.tabSklad.Post();
    QCOMPARE(dm.tabSklad.RecordCount(), 1);
    QCOMPARE(fixture.rows("sklad.db").size(), size_t(3));
}

void tst_DataModule::newMedicineGetsNextNumberAndNeighboursCategory() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    openAll(dm);
    // Of the prices 15, 25 and 30 only the first passes, so medicine 2 is the one record visible
    // and its category 2 is what the new record takes over.
    dm.tabLekar.SetFilterThreshold(20);
    dm.tabLekar.SetFiltered(true);
    dm.tabLekar.Insert();
    // The number is assigned at Post, not at Insert, so an abandoned insert has not been given
    // one.
    QVERIFY(dm.tabLekarLek_id->IsNull());
    QCOMPARE(dm.tabLekarId_kategor->AsInteger(), 2);
    QCOMPARE(dm.tabLekarKategor2->AsString(), QStringLiteral("Витамины"));
    QVERIFY(!dm.tabLekar.Modified());
    dm.tabLekarNazvan1->SetAsString(QStringLiteral("Йод"));
    dm.tabLekarCena->SetAsFloat(18);
    dm.tabLekar.Post();
    // The highest number counts also when its medicine is filtered out.
    QCOMPARE(dm.tabLekarLek_id->AsInteger(), 4);
    // The new row is the last one stored. The two texts that were not set are stored as null, not
    // as empty strings.
    QCOMPARE(fixture.rows("lek_list.DB").back(),
             TableFixture::Row({"Йод", QVariant(), QVariant(), 18.0, 4, 2}));
}

void tst_DataModule::medicineNumbersAreNeverGivenTwice_data() {
    QTest::addColumn<QList<int>>("medicines");
    QTest::addColumn<QList<int>>("stock");
    QTest::addColumn<bool>("deleteTheLast");
    QTest::addColumn<int>("given"); // 0: none is left
    QTest::newRow("one above the highest") << QList<int>{1, 2, 3} << QList<int>{1} << false << 4;
    // Medicine 3 is deleted and the highest left is 2, yet the next number is 4. Taking the
    // highest existing number plus one would give 3 again.
    QTest::newRow("not the number of a deleted medicine")
        << QList<int>{1, 2, 3} << QList<int>{1} << true << 4;
    // Medicines end at 2 but a stock record names 7, so the next is 8. A new medicine numbered 7
    // would otherwise inherit that stock.
    QTest::newRow("not a number that stock records still name")
        << QList<int>{1, 2} << QList<int>{1, 7} << false << 8;
    // The top number 32767 is taken, so the search goes back to the smallest free one: 1 and 2 are
    // medicines, 3 is named by a stock record, which leaves 4.
    QTest::newRow("past the top the smallest free of both tables")
        << QList<int>{1, 2, 32767} << QList<int>{1, 3} << false << 4;
    QList<int> all;
    // Fills 1 to 32766, one short of the top. The two rows built from it differ in who holds
    // 32767, a medicine or only a stock record; either way nothing is left.
    for (int number = 1; number <= 32766; ++number)
        all << number;
    QTest::newRow("none left") << (all + QList<int>{32767}) << QList<int>{} << false << 0;
    QTest::newRow("the last free one held by a stock record")
        << all << QList<int>{32767} << false << 0;
}

void tst_DataModule::medicineNumbersAreNeverGivenTwice() {
    QFETCH(QList<int>, medicines);
    QFETCH(QList<int>, stock);
    QFETCH(bool, deleteTheLast);
    QFETCH(int, given);
    TableFixture fixture;
    fixture.addCategory({1, "Анальгетики"});
    std::vector<TableFixture::Row> rows;
    // The number is padded to five digits so that name order equals number order. Without the
    // padding 10 would sort before 2, and Last below would not reliably reach the highest number.
    for (const int number : medicines)
        rows.push_back({QStringLiteral("Лекарство %1").arg(number, 5, 10, QChar(u'0')), QVariant(),
                        QVariant(), 10.0, number, 1});
    fixture.addRows("lek_list.DB", rows);
    for (const int number : stock)
        fixture.addStock({5, "А-1", number});
    TDataModule2 dm;
    openAll(dm);
    if (deleteTheLast) {
        dm.tabLekar.Last();
        dm.tabLekar.Delete();
    }
    // Counted after the deletion, so a refused Post can be shown to have added no row.
    const size_t before = fixture.rows("lek_list.DB").size();
    dm.tabLekar.Append();
    dm.tabLekarNazvan1->SetAsString(QStringLiteral("Новое"));
    dm.tabLekarCena->SetAsFloat(1);
    if (given == 0) {
        QCOMPARE(errorOf([&] { dm.tabLekar.Post(); }),
                 QStringLiteral("tabLekar: No number is left for a new medicine: every 'Lek_id' "
                                "from 1 to 32767 is in use"));
        // A refused Post leaves the insert pending and without a number, so what was typed is not
        // lost.
        QCOMPARE(dm.tabLekar.state(), Table::State::Insert);
        QVERIFY(dm.tabLekarLek_id->IsNull());
        QCOMPARE(fixture.rows("lek_list.DB").size(), before);
        return;
    }
    dm.tabLekar.Post();
    QCOMPARE(dm.tabLekarLek_id->AsInteger(), given);
    QCOMPARE(fixture.rows("lek_list.DB").back().at(4).toInt(), given);
    // Another program's next medicine does not get it either.
    TDataModule2 other;
    // A second module opens while the first is still open and must see the number just given as
    // taken. Which number it gets is left open; it only has to differ.
    openAll(other);
    other.tabLekar.Append();
    other.tabLekarCena->SetAsFloat(2);
    other.tabLekar.Post();
    QVERIFY(other.tabLekarLek_id->AsInteger() != given);
}

void tst_DataModule::closeCommandLeavesCategoriesOnTheirRecord() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    openAll(dm);
    dm.tabLekar.Last();
    // Closing the master lifts the range from the categories but does not move them: both records
    // are visible again and the current one is still category 1.
    dm.tabLekar.Close();
    dm.tabSklad.Close();
    QVERIFY(dm.tabKategor.Active());
    QCOMPARE(current(dm.tabKategor, "Kategor"), QStringLiteral("Анальгетики"));
    QCOMPARE(dm.tabKategor.RecordCount(), 2);
}

void tst_DataModule::detailOpenedWhileMasterClosedHasNoRange() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    dm.tabSklad.Open();
    // With no open master there is no medicine to follow, so both stock records show. Opening the
    // medicines narrows them to the one of medicine 2.
    QCOMPARE(dm.tabSklad.RecordCount(), 2);
    dm.tabLekar.Open();
    // The master's opening gives the detail the range of its first record.
    QCOMPARE(dm.tabSklad.RecordCount(), 1);
    QCOMPARE(dm.tabSkladLek_id->AsInteger(), 2);
}

void tst_DataModule::lookupTableIsOpenedAndClosedAgain() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    dm.tabKategor.Open();
    // The scan leaves each lookup table as it found it: the categories were open and stay open,
    // the stock was closed and is closed again.
    dm.tabLekar.Open();
    QVERIFY(dm.tabKategor.Active());
    QVERIFY(!dm.tabSklad.Active());
    // Closed again, its values still show.
    dm.tabKategor.Close();
    QCOMPARE(dm.tabLekarKategor2->AsString(), QStringLiteral("Витамины"));
}

// The number in the first column picks what the test breaks. Messages are compared by their
// beginning, so the last row checks only that the stock table is named, not the engine's wording.
void tst_DataModule::lookupFailuresStopTheOpening_data() {
    QTest::addColumn<int>("broken");
    QTest::addColumn<QString>("message");
    QTest::newRow("no lookup table")
        << 0 << "Lookup information for field 'Категория' is incomplete";
    QTest::newRow("no result field") << 1 << "Lookup information for field 'Ostat' is incomplete";
    QTest::newRow("unknown key field") << 2 << "Field 'Nope' not found";
    QTest::newRow("unknown result field") << 3 << "Field 'Nope' not found";
    QTest::newRow("lookup table cannot open") << 4 << "tabSklad: ";
}

void tst_DataModule::lookupFailuresStopTheOpening() {
    QFETCH(int, broken);
    QFETCH(QString, message);
    TableFixture fixture;
    fillStoreRoom(fixture);
    // Everything is broken after the module is built, since lookup settings are checked when the
    // medicines open and not before.
    TDataModule2 dm;
    if (broken == 0)
        dm.tabLekarKategor2->LookupDataSet = nullptr;
    if (broken == 1)
        dm.tabLekarOstat->LookupResultField.clear();
    if (broken == 2)
        dm.tabLekarOstat->KeyFields = QStringLiteral("Nope");
    if (broken == 3)
        dm.tabLekarOstat->LookupResultField = QStringLiteral("Nope");
    if (broken == 4)
        fixture.remove("sklad.db");
    const QString error = errorOf([&] { dm.tabLekar.Open(); });
    QVERIFY2(error.startsWith(message), qPrintable(error));
    // A failed opening must leave nothing half open, neither the medicines nor the stock table
    // opened for the scan.
    QVERIFY(!dm.tabLekar.Active());
    QVERIFY(!dm.tabSklad.Active());
}

void tst_DataModule::linksLearnOfTheOpeningWhenItIsComplete() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    // What a link sees of the table at the moment it is told of the opening.
    struct Witness : apteka::dataset::DataLink {
        TDataModule2* dm = nullptr;
        QStringList seen;
        void activeChanged(bool active) override {
            if (!active)
                return;
            // Reads the table from inside the notification. If links were told before sorting,
            // filtering, positioning or the lookup scan had finished, one of these values would
            // differ.
            const Table& lekar = dm->tabLekar;
            seen << QStringLiteral("%1 %2 of %3: %4, balance %5")
                        .arg(lekar.state() == Table::State::Browse ? "browse" : "not browse")
                        .arg(lekar.RecNo())
                        .arg(lekar.RecordCount())
                        .arg(dm->tabLekarNazvan1->AsString())
                        .arg(dm->tabLekarOstat->AsInteger());
        }
    } witness;
    witness.dm = &dm;
    dm.tabLekar.AddLink(&witness);
    // Ordered by name and filtered, so the file's first row is not the first record.
    dm.tabLekar.SetFilterThreshold(26);
    // Threshold 26 keeps the prices 15 and 25 and drops 30, hence 2 records. Storage starts with
    // Цитрамон, so seeing Аскорбинка proves that the order was already applied.
    dm.tabLekar.SetFiltered(true);
    dm.tabSklad.Open();
    dm.tabLekar.Open();
    QCOMPARE(witness.seen, QStringList("browse 1 of 2: Аскорбинка, balance 20"));
    dm.tabLekar.RemoveLink(&witness);
}

void tst_DataModule::receiptToTheFirstOfTwoStockRecordsStaysFirst() {
    TableFixture fixture;
    fillTwoStockRecordsForOneMedicine(fixture);
    TDataModule2 dm;
    openAll(dm);
    // The edit is on the first record, 10 on shelf первый. Posting must change it in place: if it
    // moved behind the other one, the lookup would show 99 after reopening instead of 15.
    dm.tabSklad.Edit();
    dm.tabSkladOstatok->SetAsInteger(15);
    dm.tabSklad.Post();
    dm.tabLekar.Close();
    dm.tabLekar.Open();
    QCOMPARE(dm.tabLekarOstat->AsInteger(), 15);
    QCOMPARE(current(dm.tabSklad, "Stellaj"), QStringLiteral("первый"));
}

void tst_DataModule::detailSettlesBeforeItsMasterOpens_data() {
    QTest::addColumn<bool>("emptyBalance");
    QTest::addColumn<QString>("error");
    QTest::newRow("a changed shelf is posted") << false << "";
    QTest::newRow("an empty balance stops the settle")
        << true << "Field 'Ostatok' must have a value";
}

void tst_DataModule::detailSettlesBeforeItsMasterOpens() {
    QFETCH(bool, emptyBalance);
    QFETCH(QString, error);
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    PlainLink link(dm);
    Recorder recorder;
    link.master.AddLink(&recorder);
    // Opened before its master, the detail has no range and stands on the stock record of medicine
    // 1. The master will open on medicine 2, so the pending edit has to be settled first.
    link.detail.Open();
    link.detail.Edit();
    link.detail.FieldByName("Stellaj")->SetAsString(QStringLiteral("В-3"));
    if (emptyBalance)
        link.detail.FieldByName("Ostatok")->Clear();
    // An opening without an error gives an empty string, which lets both data rows share this
    // check. In the second row the error reaches the caller of Open although the master did open.
    QCOMPARE(errorOf([&] { link.master.Open(); }), error);
    // The opening is complete whatever the detail did.
    QVERIFY(link.master.Active());
    QCOMPARE(recorder.events, QStringList({"open"}));
    if (error.isEmpty()) {
        QCOMPARE(link.detail.state(), Table::State::Browse);
        QCOMPARE(fixture.rows("sklad.db").at(0).at(1).toString(), QStringLiteral("В-3"));
        QCOMPARE(link.detail.FieldByName("Lek_id")->AsInteger(), 2);
    } else {
        // When the post fails, the detail stays on its record in Edit with the typed shelf intact,
        // so the user can correct the balance and post again.
        QCOMPARE(link.detail.state(), Table::State::Edit);
        QCOMPARE(link.detail.FieldByName("Stellaj")->AsString(), QStringLiteral("В-3"));
    }
    link.master.RemoveLink(&recorder);
}

void tst_DataModule::destroyedWithAPendingDetailEditThatCannotBePosted() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    // Run apart: an error escaping the destructor would end the whole process.
    const pid_t child = fork();
    if (child == 0) {
        {
            TDataModule2 dm;
            openAll(dm);
            dm.tabSklad.Edit();
            // An empty balance cannot be posted, so the destructor meets an error while settling
            // this edit and has to keep it to itself.
            dm.tabSkladOstatok->Clear();
        }
        // Leaves without running the parent's cleanup in the child, where the copy of the fixture
        // would otherwise be destroyed as well. An error escaping the block above would end the
        // process before this line or give another status.
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    // The edit that could not be posted is dropped, and medicine 2 keeps its balance of 20.
    QCOMPARE(fixture.rows("sklad.db").at(1).at(0).toInt(), 20);
}

void tst_DataModule::recordEditedByAnotherProgramIsRefused() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    apteka::test::HeldChild other([] {
        // Left editing until the kill.
        auto* dm = new TDataModule2;
        openAll(*dm);
        dm->tabSklad.Edit();
    });
    // Both programs stand on the stock record of medicine 2. The check waits on the other one
    // really holding its edit, since otherwise the refusals below would depend on timing.
    QVERIFY(other.holding());
    TDataModule2 dm;
    openAll(dm);
    const QString locked = QStringLiteral("tabSklad: Record locked by another user");
    QCOMPARE(errorOf([&] { dm.tabSklad.Edit(); }), locked);
    QCOMPARE(dm.tabSklad.state(), Table::State::Browse);
    QCOMPARE(errorOf([&] { dm.tabSklad.Delete(); }), locked);
    QCOMPARE(dm.tabSklad.RecordCount(), 1);
    other.kill();
    // The lock goes with the killed process, which may take a moment, so Edit is tried again for
    // up to a second until it gives no error.
    QTRY_COMPARE_WITH_TIMEOUT(errorOf([&] { dm.tabSklad.Edit(); }), QString(), 1000);
    QCOMPARE(dm.tabSklad.state(), Table::State::Edit);
}

// The server ended the program's session while the tables were open, as a restart does: the
// next action connects again and goes on without an error, and an edit begun before posts,
// its record lock taken again with the new connection.
void tst_DataModule::lostServerIsMetWithoutAnError() {
    if (!TableFixture::onServer())
        QSKIP("a server's connection only");
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    openAll(dm);
    // Waits, a bounded wait, until the session is gone.
    const auto endSession = [&] {
        apteka::test::RawServer(fixture.aliasTarget())
            .exec(QStringLiteral("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                                 "WHERE datname = current_database() AND pid <> "
                                 "pg_backend_pid()"));
    };
    endSession();
    QCOMPARE(errorOf([&] { dm.tabSklad.Edit(); }), QString());
    QCOMPARE(dm.tabSklad.state(), Table::State::Edit);
    dm.tabSkladOstatok->SetAsInteger(25);
    endSession();
    QCOMPARE(errorOf([&] { dm.tabSklad.Post(); }), QString());
    QCOMPARE(fixture.rows("sklad.db").at(1).at(0).toInt(), 25);
    endSession();
    QCOMPARE(errorOf([&] { dm.tabLekar.Refresh(); }), QString());
    endSession();
    QCOMPARE(errorOf([&] {
                 dm.tabLekar.Close();
                 dm.tabLekar.Open();
             }),
             QString());
    QCOMPARE(current(dm.tabLekar, "Nazvan1"), QStringLiteral("Аскорбинка"));
}

void tst_DataModule::bookingOnABalanceOfTheWrongKindIsRefused_data() {
    QTest::addColumn<QString>("column"); // on the server, the column's type made wider first
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QString>("refusal");
    if (TableFixture::onServer()) {
        QTest::newRow("beyond 32 bits")
            << "bigint"
            << "5000000000"
            << "holds 5000000000, which is beyond the range of an integer field";
        QTest::newRow("below 32 bits")
            << "bigint"
            << "-2147483649"
            << "holds -2147483649, which is beyond the range of an integer field";
        QTest::newRow("fraction as numeric") << "numeric"
                                             << "10.7"
                                             << "holds 10.7, which is not an integer";
        return;
    }
    QTest::newRow("text") << ""
                          << "'40 шт'"
                          << "holds '40 шт', which is not an integer";
    QTest::newRow("fraction") << ""
                              << "10.7"
                              << "holds 10.7, which is not an integer";
}

// Another program left a balance the program cannot count with: the list still opens and
// shows it empty, a booking on it is refused naming the table, field and row and writes
// nothing, and the other medicines book as before.
void tst_DataModule::bookingOnABalanceOfTheWrongKindIsRefused() {
    QFETCH(QString, column);
    QFETCH(QString, literal);
    QFETCH(QString, refusal);
    TableFixture fixture;
    fillStoreRoom(fixture);
    std::function<QString()> asStored;
    std::function<QString()> secondBalance;
    QString head;
    std::unique_ptr<RawConnection> file;
    std::unique_ptr<RawServer> server;
    if (TableFixture::onServer()) {
        server = std::make_unique<RawServer>(fixture.aliasTarget());
        server->exec(QStringLiteral("ALTER TABLE sklad ALTER \"Ostatok\" TYPE %1").arg(column));
        server->exec("UPDATE sklad SET \"Ostatok\" = " + literal + " WHERE \"Lek_id\" = 1");
        asStored = [&] {
            return server
                ->column("SELECT \"Ostatok\"::text || ' ' || pg_typeof(\"Ostatok\")::text FROM "
                         "sklad ORDER BY apteka_rowid")
                .join(',');
        };
        secondBalance = [&] {
            return server->column("SELECT \"Ostatok\"::text FROM sklad WHERE \"Lek_id\" = 2")
                .join(',');
        };
        head = QStringLiteral("Table ") + fixture.label(QStringLiteral("sklad.db"));
    } else {
        const QString path = fixture.path(QStringLiteral("sklad.db"));
        file = std::make_unique<RawConnection>(path);
        QCOMPARE(file->exec("UPDATE sklad SET Ostatok = " + literal + " WHERE Lek_id = 1"),
                 SQLITE_OK);
        asStored = [&] {
            return file->text(QStringLiteral(
                "SELECT group_concat(hex(Ostatok) || ' ' || typeof(Ostatok)) FROM sklad"));
        };
        secondBalance = [&] { return file->text("SELECT Ostatok FROM sklad WHERE Lek_id = 2"); };
        head = QStringLiteral("Table file '%1'").arg(path);
    }
    const QString before = asStored();
    const auto noMessage = [](const QString&) {};
    TDataModule2 dm;
    openAll(dm);
    dm.tabLekar.Last();
    QCOMPARE(current(dm.tabLekar, "Lek_id"), QStringLiteral("1"));
    QCOMPARE(current(dm.tabSklad, "Ostatok"), QString());

    const QString message =
        errorOf([&] { dm.BookStock(TDataModule2::Booking::Receipt, 1, noMessage); });
    QCOMPARE(message,
             QStringLiteral("tabSklad: %1: field 'Ostatok' of row 1 %2").arg(head, refusal));
    QCOMPARE(dm.tabSklad.state(), Table::State::Browse);
    QCOMPARE(asStored(), before);

    dm.tabLekar.First();
    QCOMPARE(current(dm.tabLekar, "Lek_id"), QStringLiteral("2"));
    dm.BookStock(TDataModule2::Booking::Receipt, 1, noMessage);
    QCOMPARE(secondBalance(), QStringLiteral("21"));
}

// Runs the tests without a GUI application, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_DataModule)
#include "tst_datamodule.moc"
