// The stock operation and its journal: every booking leaves one entry in the transaction of its
// balance, a reversal takes back the last one through the same checks, and a booking that was
// stored is never told as failed.
#include "data/Unit2.h"
#include "data/dataset/DataLink.h"
#include "data/dataset/DataSource.h"
#include "data/errors/Errors.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RawConnection.h"
#include "tests/support/RawServer.h"
#include "tests/support/TableFixture.h"

#include <QFile>
#include <QSysInfo>
#include <QtTest>

using apteka::dataset::Journal;
using apteka::dataset::JournalEntry;
using apteka::test::errorOf;
using apteka::test::RawConnection;
using apteka::test::RawServer;
using apteka::test::TableFixture;
using Operation = JournalEntry::Operation;
using Booking = TDataModule2::Booking;

namespace {

// Аевит (Lek_id 1) with a balance of 10, Бром (2) without a stock record.
void fillStoreRoom(TableFixture& fixture) {
    fixture.addCategory({1, "Витамины"});
    fixture.addMedicine({"Аевит", "", "", 25.0, 1, 1});
    fixture.addMedicine({"Бром", "", "", 15.0, 2, 1});
    fixture.addStock({10, "А-1", 1});
}

void openOn(TDataModule2& dm, int recordNumber) {
    dm.tabLekar.Open();
    dm.tabKategor.Open();
    dm.tabSklad.Open();
    dm.tabLekar.SetRecNo(recordNumber);
}

Journal journalOf(const TableFixture& fixture) {
    return fixture.open("sklad.db")->journalEntries({});
}

// What an entry says, without what differs from one run to the next.
QString summary(const JournalEntry& entry) {
    return QStringLiteral("%1 %2 %3 %4 %5->%6 of %7")
        .arg(entry.medicineId)
        .arg(entry.medicineName, apteka::engine::operationName(entry.operation))
        .arg(entry.quantity)
        .arg(entry.before)
        .arg(entry.after)
        .arg(entry.reverses);
}

QStringList summaries(const Journal& journal) {
    QStringList lines;
    for (const JournalEntry& entry : journal)
        lines << summary(entry);
    return lines;
}

// Takes the medicines table away from under the program once the stock record is posted, so
// that reading the list again after the booking fails.
class ListTakenAway : public apteka::dataset::DataLink {
public:
    explicit ListTakenAway(const TableFixture& fixture) : fixture_(fixture) {}
    void browseAfterUpdate() override {
        if (TableFixture::onServer()) {
            RawServer(fixture_.aliasTarget())
                .exec(QStringLiteral("ALTER TABLE lek_list RENAME TO lek_list_away"));
        } else {
            QFile::remove(fixture_.path("lek_list.DB"));
        }
    }

private:
    const TableFixture& fixture_;
};

} // namespace

class tst_StockOperation : public QObject {
    Q_OBJECT
private slots:
    void bookingLeavesOneEntry_data();
    void bookingLeavesOneEntry();
    void balancesAfterABookingReadAsAFreshOpening_data();
    void balancesAfterABookingReadAsAFreshOpening();
    void entryTellsWhoAndWhen();
    void refusedBookingLeavesNoEntry_data();
    void refusedBookingLeavesNoEntry();
    void reversalTakesBackTheLastEntry();
    void reversalIsRefusedUnlessLastAndNoReversal();
    void reversalKeepsTheShortageRule();
    void storedBookingIsToldAsStoredWhenTheListCannotBeRead();
    void stockCardGivesAPeriod();
};

void tst_StockOperation::bookingLeavesOneEntry_data() {
    QTest::addColumn<int>("recordNumber");
    QTest::addColumn<bool>("issue");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<QString>("entry");
    QTest::newRow("receipt of 5 on 10") << 1 << false << 5 << "1 Аевит receipt 5 10->15 of 0";
    QTest::newRow("issue of 10 on 10") << 1 << true << 10 << "1 Аевит issue -10 10->0 of 0";
    QTest::newRow("receipt of 0") << 1 << false << 0 << "1 Аевит receipt 0 10->10 of 0";
    QTest::newRow("negative issue") << 1 << true << -3 << "1 Аевит issue 3 10->13 of 0";
    QTest::newRow("first receipt makes the stock record")
        << 2 << false << 7 << "2 Бром receipt 7 0->7 of 0";
}

void tst_StockOperation::bookingLeavesOneEntry() {
    QFETCH(int, recordNumber);
    QFETCH(bool, issue);
    QFETCH(int, quantity);
    QFETCH(QString, entry);
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    openOn(dm, recordNumber);
    dm.BookStock(issue ? Booking::Issue : Booking::Receipt, quantity, [](const QString&) {});
    QCOMPARE(summaries(journalOf(fixture)), QStringList{entry});
    QCOMPARE(dm.tabSkladOstatok->AsInteger(), int(journalOf(fixture).back().after));
}

namespace {

// What the list's balance column shows, and what its cache holds entry by entry.
QStringList balancesOf(const TDataModule2& dm) {
    QStringList shown;
    for (int row = 0; row < dm.tabLekar.RecordCount(); ++row)
        shown << dm.tabLekarOstat->ValueAt(row).toString();
    const apteka::engine::Column& results = dm.tabLekarOstat->lookupCache().results();
    shown << QStringLiteral("entries");
    for (int entry = 0; entry < results.size(); ++entry)
        shown << results.value(entry).toString();
    return shown;
}

} // namespace

void tst_StockOperation::balancesAfterABookingReadAsAFreshOpening_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("recordNumber");
    QTest::addColumn<bool>("issue");
    QTest::addColumn<int>("quantity");
    // The list read again after a booking takes the balance it changed; a fresh opening reads
    // the files.
    QTest::newRow("a receipt") << "" << 1 << false << 5;
    QTest::newRow("an issue of all there is") << "" << 1 << true << 10;
    QTest::newRow("the first stock record of a medicine") << "" << 2 << false << 7;
    QTest::newRow("on a second stock record of the medicine") << "second record" << 1 << false << 4;
    QTest::newRow("after a stock record went to another medicine")
        << "record moved" << 1 << false << 4;
    QTest::newRow("after another program booked") << "booked elsewhere" << 1 << true << 1;
}

void tst_StockOperation::balancesAfterABookingReadAsAFreshOpening() {
    QFETCH(QString, before);
    QFETCH(int, recordNumber);
    QFETCH(bool, issue);
    QFETCH(int, quantity);
    TableFixture fixture;
    fillStoreRoom(fixture);
    fixture.addMedicine({"Цинк", "", "", 5.0, 3, 1});
    fixture.addStock({2, "В-1", 3});
    if (before == "second record")
        fixture.addStock({7, "Б-2", 1});
    TDataModule2 dm;
    openOn(dm, recordNumber);
    if (before == "second record") {
        dm.tabSklad.Next();
        QCOMPARE(dm.tabSkladOstatok->AsInteger(), 7);
    } else if (before == "record moved") {
        dm.tabLekar.SetRecNo(3);
        dm.tabSklad.Edit();
        dm.tabSkladLek_id->SetAsInteger(1);
        dm.tabSklad.Post();
        dm.tabLekar.Close();
        dm.tabLekar.Open();
        dm.tabLekar.SetRecNo(recordNumber);
    } else if (before == "booked elsewhere") {
        TDataModule2 elsewhere;
        openOn(elsewhere, recordNumber);
        elsewhere.BookStock(Booking::Receipt, 3, [](const QString&) {});
    }
    dm.BookStock(issue ? Booking::Issue : Booking::Receipt, quantity, [](const QString&) {});
    TDataModule2 fresh;
    openOn(fresh, recordNumber);
    QCOMPARE(balancesOf(dm), balancesOf(fresh));
}

void tst_StockOperation::entryTellsWhoAndWhen() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    openOn(dm, 1);
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    dm.BookStock(Booking::Receipt, 1, [](const QString&) {});
    dm.BookStock(Booking::Receipt, 2, [](const QString&) {});
    const Journal journal = journalOf(fixture);
    QCOMPARE(journal.size(), size_t(2));
    const JournalEntry& entry = journal.front();
    QVERIFY(entry.number < journal.back().number);
    QVERIFY(!entry.bookingId.isNull());
    QVERIFY(entry.bookingId != journal.back().bookingId);
    QVERIFY2(entry.time >= before && entry.time <= QDateTime::currentDateTimeUtc(),
             qPrintable(entry.time.toString(Qt::ISODateWithMs)));
    QCOMPARE(entry.time.timeSpec(), Qt::UTC);
    QCOMPARE(entry.workstation, QSysInfo::machineHostName());
    QVERIFY(!entry.user.isEmpty());
    QCOMPARE(entry.role.isEmpty(), !TableFixture::onServer());
}

void tst_StockOperation::refusedBookingLeavesNoEntry_data() {
    QTest::addColumn<bool>("issue");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("message");
    QTest::newRow("shortage") << true << 11 << ""
                              << "На складе нет такого количества !";
    QTest::newRow("past the range")
        << false << 995
        << "1005 is not a valid value for field 'Ostatok'. The allowed range is 0 to 1000"
        << "";
}

void tst_StockOperation::refusedBookingLeavesNoEntry() {
    QFETCH(bool, issue);
    QFETCH(int, quantity);
    QFETCH(QString, error);
    QFETCH(QString, message);
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    openOn(dm, 1);
    QString shown;
    QCOMPARE(errorOf([&] {
                 dm.BookStock(issue ? Booking::Issue : Booking::Receipt, quantity,
                              [&](const QString& text) { shown = text; });
             }),
             error);
    QCOMPARE(shown, message);
    QVERIFY(journalOf(fixture).empty());
    // The next booking is journaled alone: nothing of the refused one rides on it.
    dm.tabSklad.Cancel();
    dm.BookStock(Booking::Receipt, 1, [](const QString&) {});
    QCOMPARE(summaries(journalOf(fixture)), QStringList{"1 Аевит receipt 1 10->11 of 0"});
}

void tst_StockOperation::reversalTakesBackTheLastEntry() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    openOn(dm, 1);
    dm.BookStock(Booking::Issue, 4, [](const QString&) {});
    const JournalEntry issued = journalOf(fixture).back();
    // What is taken back is the entry as stored, not as the caller kept it.
    JournalEntry kept = issued;
    kept.after = kept.before + 100;
    dm.ReverseEntry(kept, [](const QString&) {});
    const Journal journal = journalOf(fixture);
    QCOMPARE(summaries(journal),
             QStringList({"1 Аевит issue -4 10->6 of 0",
                          QStringLiteral("1 Аевит reversal 4 6->10 of %1").arg(issued.number)}));
    QCOMPARE(fixture.rows("sklad.db").at(0).at(0).toInt(), 10);
    // The list shows the balance again on the same medicine, as after any booking.
    QCOMPARE(dm.tabLekarNazvan1->AsString(), QStringLiteral("Аевит"));
    QCOMPARE(dm.tabLekarOstat->AsInteger(), 10);
}

void tst_StockOperation::reversalIsRefusedUnlessLastAndNoReversal() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    openOn(dm, 1);
    dm.BookStock(Booking::Receipt, 5, [](const QString&) {});
    const JournalEntry first = journalOf(fixture).back();
    dm.BookStock(Booking::Receipt, 3, [](const QString&) {});
    const QString notLast = errorOf([&] { dm.ReverseEntry(first, [](const QString&) {}); });
    QVERIFY2(notLast.startsWith(QStringLiteral("Сторно невозможно: после записи")),
             qPrintable(notLast));

    dm.ReverseEntry(journalOf(fixture).back(), [](const QString&) {});
    const JournalEntry reversal = journalOf(fixture).back();
    QCOMPARE(reversal.operation, Operation::Reversal);
    const QString ofReversal = errorOf([&] { dm.ReverseEntry(reversal, [](const QString&) {}); });
    QVERIFY2(ofReversal.contains(QStringLiteral("сама является сторно")), qPrintable(ofReversal));
    // The engine holds to it too, whoever asks: an entry taken back twice, a reversal taken back.
    for (const JournalEntry& taken : {first, reversal}) {
        JournalEntry again = reversal;
        again.bookingId = QUuid::createUuid();
        again.reverses = taken.number;
        const auto stock = fixture.open("sklad.db");
        stock->attachJournalEntry(again);
        const std::vector<QVariant> row = fixture.rows("sklad.db").at(0);
        QVERIFY(!errorOf([&] { stock->updateRow(1, row, row); }).isEmpty());
    }
    QCOMPARE(journalOf(fixture).size(), size_t(3));
    QCOMPARE(fixture.rows("sklad.db").at(0).at(0).toInt(), 15);
}

void tst_StockOperation::reversalKeepsTheShortageRule() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    openOn(dm, 1);
    dm.BookStock(Booking::Receipt, 5, [](const QString&) {});
    // Another program lowers the balance below what the receipt brought.
    const QString lower = QStringLiteral("UPDATE sklad SET \"Ostatok\" = 2");
    if (TableFixture::onServer())
        RawServer(fixture.aliasTarget()).exec(lower);
    else
        QCOMPARE(RawConnection(fixture.path("sklad.db")).exec(lower), SQLITE_OK);
    QString shown;
    dm.ReverseEntry(journalOf(fixture).back(), [&](const QString& text) { shown = text; });
    QCOMPARE(shown, QStringLiteral("На складе нет такого количества !"));
    // Unlike a refused issue, a refused reversal holds no record locked.
    QCOMPARE(dm.tabSklad.state(), apteka::dataset::Table::State::Browse);
    QCOMPARE(journalOf(fixture).size(), size_t(1));
    QCOMPARE(fixture.rows("sklad.db").at(0).at(0).toInt(), 2);
}

void tst_StockOperation::storedBookingIsToldAsStoredWhenTheListCannotBeRead() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    openOn(dm, 1);
    ListTakenAway away(fixture);
    dm.tabSklad.AddLink(&away);
    const QString error =
        errorOf([&] { dm.BookStock(Booking::Receipt, 7, [](const QString&) {}); });
    dm.tabSklad.RemoveLink(&away);
    QVERIFY2(error.startsWith(
                 QStringLiteral("Операция записана, но список не удалось прочитать заново: ")),
             qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("tabLekar")), qPrintable(error));
    QCOMPARE(fixture.rows("sklad.db").at(0).at(0).toInt(), 17);
    QCOMPARE(summaries(journalOf(fixture)), QStringList{"1 Аевит receipt 7 10->17 of 0"});
}

void tst_StockOperation::stockCardGivesAPeriod() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 dm;
    openOn(dm, 1);
    dm.BookStock(Booking::Receipt, 1, [](const QString&) {});
    dm.tabLekar.SetRecNo(2);
    dm.BookStock(Booking::Receipt, 2, [](const QString&) {});
    const QDate today = QDate::currentDate();
    QCOMPARE(summaries(dm.StockCard(1, {}, {})), QStringList{"1 Аевит receipt 1 10->11 of 0"});
    QCOMPARE(dm.StockCard(2, today, today).size(), size_t(1));
    QVERIFY(dm.StockCard(2, today.addDays(1), {}).empty());
    QVERIFY(dm.StockCard(2, {}, today.addDays(-1)).empty());
}

QTEST_GUILESS_MAIN(tst_StockOperation)
#include "tst_stockoperation.moc"
