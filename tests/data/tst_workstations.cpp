// Several programs on the same tables: each data module here stands for one workstation.
#include "data/Unit2.h"
#include "data/errors/Errors.h"
#include "tests/support/AdminRun.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/KilledChild.h"
#include "tests/support/TableFixture.h"

#include <QElapsedTimer>
#include <QtTest>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using apteka::dataset::Table;
using apteka::test::errorOf;
using apteka::test::TableFixture;

namespace {

const QString kLocked = QStringLiteral("tabSklad: Record locked by another user");

// Two medicines in name order, the first with a stock record, the second without.
void fillStoreRoom(TableFixture& fixture) {
    fixture.addCategory({1, "Анальгетики"});
    fixture.addMedicine({"Аспирин", "", "", 25.0, 1, 1});
    fixture.addMedicine({"Валидол", "", "", 15.0, 2, 1});
    fixture.addStock({0, "А-1", 1});
}

void openAll(TDataModule2& dm) {
    dm.tabLekar.Open();
    dm.tabKategor.Open();
    dm.tabSklad.Open();
}

void noMessage(const QString&) {}

} // namespace

class tst_Workstations : public QObject {
    Q_OBJECT
private slots:
    void editedRecordIsRefusedElsewhere_data();
    void editedRecordIsRefusedElsewhere();
    void browsingNeverLocks();
    void lockOfAKilledHolderIsFree();
    void concurrentReceiptsAreAllBooked();
    void startingWorkstationOpensWhileClerksBook();
    void firstReceiptOfTwoWorkstationsMakesOneStockRecord();
};

void tst_Workstations::editedRecordIsRefusedElsewhere_data() {
    QTest::addColumn<QString>("release");
    QTest::newRow("released by a post") << "post";
    QTest::newRow("released by a cancel") << "cancel";
    QTest::newRow("released by closing the table") << "close";
}

void tst_Workstations::editedRecordIsRefusedElsewhere() {
    QFETCH(QString, release);
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 counter;
    TDataModule2 desk;
    openAll(counter);
    openAll(desk);
    counter.tabSklad.Edit();
    QCOMPARE(errorOf([&] { desk.tabSklad.Edit(); }), kLocked);
    QCOMPARE(desk.tabSklad.state(), Table::State::Browse);
    QCOMPARE(errorOf([&] { desk.tabSklad.Delete(); }), kLocked);
    QCOMPARE(fixture.rows("sklad.db").size(), size_t(1));
    // Typing into the balance field starts the same Edit.
    QCOMPARE(errorOf([&] { desk.BookStock(TDataModule2::Booking::Receipt, 5, noMessage); }),
             kLocked);
    QCOMPARE(desk.tabSklad.state(), Table::State::Browse);

    if (release == "post") {
        counter.tabSkladOstatok->SetAsInteger(3);
        counter.tabSklad.Post();
    } else if (release == "cancel") {
        counter.tabSklad.Cancel();
    } else {
        counter.tabLekar.Close();
        counter.tabSklad.Close();
    }
    desk.BookStock(TDataModule2::Booking::Receipt, 5, noMessage);
    QCOMPARE(fixture.rows("sklad.db").at(0).at(0).toInt(), release == "post" ? 8 : 5);
}

void tst_Workstations::browsingNeverLocks() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 counter;
    TDataModule2 desk;
    openAll(counter);
    counter.tabSklad.Edit();
    // Opening, moving and refreshing the same tables elsewhere go on as usual.
    openAll(desk);
    desk.tabLekar.Next();
    desk.tabLekar.First();
    desk.tabSklad.Refresh();
    QCOMPARE(desk.tabSkladOstatok->AsInteger(), 0);
    counter.tabSklad.Cancel();
    if (!TableFixture::onServer())
        QVERIFY(!QFileInfo::exists(fixture.path("lek_list.DB-locks")));
}

void tst_Workstations::lockOfAKilledHolderIsFree() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 desk;
    openAll(desk);
    QString whileHeld;
    const apteka::test::KilledChild holder = apteka::test::runThenKill(
        [] {
            // Kept until the kill, which is the only way this holder ends.
            auto* counter = new TDataModule2;
            openAll(*counter);
            counter->tabSklad.Edit();
        },
        [&] { whileHeld = errorOf([&] { desk.tabSklad.Edit(); }); });
    QVERIFY(holder.workReturned);
    QVERIFY(holder.killedBySignal);
    QCOMPARE(whileHeld, kLocked);
    if (TableFixture::onServer()) {
        // The server ends the dead holder's session once it reads the closed socket, which
        // may come a moment after the kill.
        QTRY_COMPARE_WITH_TIMEOUT(errorOf([&] { desk.tabSklad.Edit(); }), QString(), 30000);
    } else {
        // The kernel lets go of a dead holder's locks with its files: no waiting needed.
        QCOMPARE(errorOf([&] { desk.tabSklad.Edit(); }), QString());
    }
    QCOMPARE(desk.tabSklad.state(), Table::State::Edit);
}

// Four clerks book 250 receipts of 1 each on one medicine, through the steps of the
// button; a locked record is tried again, never skipped, and the journal chains them all.
void tst_Workstations::concurrentReceiptsAreAllBooked() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    constexpr int kClerks = 4;
    constexpr int kReceipts = 250;
    std::vector<pid_t> clerks;
    for (int clerk = 0; clerk < kClerks; ++clerk) {
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child > 0) {
            clerks.push_back(child);
            continue;
        }
        int status = 0;
        // A thousand log lines are not the test's to show.
        if (!std::freopen("/dev/null", "w", stderr))
            _exit(4);
        try {
            TDataModule2 dm;
            openAll(dm);
            for (int booked = 0; booked < kReceipts;) {
                try {
                    dm.BookStock(TDataModule2::Booking::Receipt, 1, noMessage);
                    ++booked;
                } catch (const apteka::DatabaseError& e) {
                    if (e.message() != kLocked)
                        throw;
                }
            }
        } catch (const apteka::Error& e) {
            // The parent reports the exit code; the reason goes where a reader finds it.
            qWarning("clerk: %s", qPrintable(e.message()));
            status = 2;
        } catch (...) {
            status = 3;
        }
        _exit(status);
    }
    // Every clerk ends before anything is judged: the tables go with this test.
    QList<int> exits;
    for (const pid_t clerk : clerks) {
        int status = -1;
        exits << (waitpid(clerk, &status, 0) == clerk && WIFEXITED(status) ? WEXITSTATUS(status)
                                                                           : -1);
    }
    QCOMPARE(exits, QList<int>(kClerks, 0));
    QCOMPARE(fixture.rows("sklad.db").size(), size_t(1));
    QCOMPARE(fixture.rows("sklad.db").at(0).at(0).toInt(), kClerks * kReceipts);
    // One entry a receipt, each taking up the balance where the one before left it.
    const apteka::engine::Journal journal = fixture.open("sklad.db")->journalEntries({});
    QCOMPARE(journal.size(), size_t(kClerks * kReceipts));
    QSet<QUuid> bookings;
    for (size_t i = 0; i < journal.size(); ++i) {
        QCOMPARE(journal[i].before, qint64(i));
        QCOMPARE(journal[i].after, qint64(i + 1));
        bookings.insert(journal[i].bookingId);
    }
    QCOMPARE(bookings.size(), kClerks * kReceipts);
    // The store room is named by its place: no alias registry is read.
    const apteka::test::ProgramResult check = apteka::test::runAdmin(
        {QStringLiteral("check"), fixture.aliasTarget()}, fixture.path(QStringLiteral("config")));
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
}

// Eight clerks book without a pause, each a receipt and an issue of 1 by turns on a medicine of
// its own, while workstations start one after another until every clerk has booked 600 times:
// each start opens its tables, no clerk's booking is refused, and each balance and journal holds
// exactly what its clerk booked.
void tst_Workstations::startingWorkstationOpensWhileClerksBook() {
    TableFixture fixture;
    constexpr int kClerks = 8;
    constexpr int kBookingsSeen = 600;
    fixture.addCategory({1, "Анальгетики"});
    for (int i = 1; i <= kClerks; ++i) {
        fixture.addMedicine({QStringLiteral("Лекарство %1").arg(i), "", "", 10.0, i, 1});
        fixture.addStock({0, QStringLiteral("А-%1").arg(i), i});
    }
    // Every clerk reads `stop`, whose end comes when the test closes it, and writes into a pipe
    // of its own a sign after kBookingsSeen bookings and the number of its bookings at the end.
    int stop[2];
    QVERIFY(::pipe(stop) == 0);
    std::vector<std::pair<pid_t, int>> clerks;
    for (int clerk = 1; clerk <= kClerks; ++clerk) {
        int told[2];
        QVERIFY(::pipe(told) == 0);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child > 0) {
            ::close(told[1]);
            clerks.emplace_back(child, told[0]);
            continue;
        }
        ::close(stop[1]);
        int status = 0;
        int booked = 0;
        if (!std::freopen("/dev/null", "w", stderr))
            _exit(4);
        try {
            TDataModule2 dm;
            openAll(dm);
            dm.tabLekar.SetRecNo(clerk);
            pollfd stopped{stop[0], POLLIN, 0};
            while (::poll(&stopped, 1, 0) == 0) {
                dm.BookStock(booked % 2 == 0 ? TDataModule2::Booking::Receipt
                                             : TDataModule2::Booking::Issue,
                             1, noMessage);
                if (++booked == kBookingsSeen && ::write(told[1], "+", 1) != 1)
                    status = 5;
            }
        } catch (const apteka::Error& e) {
            qWarning("clerk: %s", qPrintable(e.message()));
            status = 2;
        } catch (...) {
            status = 3;
        }
        if (::write(told[1], &booked, sizeof booked) != sizeof booked)
            status = 6;
        _exit(status);
    }
    ::close(stop[0]);
    // A clerk that ends before its sign closes its pipe unsigned, which ends the waiting too.
    QStringList failedStarts;
    int starts = 0;
    for (std::vector<bool> heard(kClerks, false);
         std::find(heard.begin(), heard.end(), false) != heard.end();) {
        TDataModule2 workstation;
        const QString error = errorOf([&] { openAll(workstation); });
        ++starts;
        if (!error.isEmpty())
            failedStarts << error;
        for (size_t i = 0; i < clerks.size(); ++i) {
            pollfd told{clerks[i].second, POLLIN, 0};
            char sign = 0;
            if (!heard[i] && ::poll(&told, 1, 0) > 0 && ::read(told.fd, &sign, 1) >= 0)
                heard[i] = true;
        }
    }
    // Every clerk ends before anything is judged: the tables go with this test.
    ::close(stop[1]);
    QList<int> exits;
    std::vector<int> counts;
    for (const auto& [pid, told] : clerks) {
        int count = -1;
        if (::read(told, &count, sizeof count) != sizeof count)
            count = -1;
        ::close(told);
        counts.push_back(count);
        int status = -1;
        exits << (waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    QVERIFY(starts > 0);
    QCOMPARE(failedStarts, QStringList());
    QCOMPARE(exits, QList<int>(kClerks, 0));
    const std::vector<TableFixture::Row> stock = fixture.rows("sklad.db");
    QCOMPARE(stock.size(), size_t(kClerks));
    for (const TableFixture::Row& row : stock) {
        const int medicine = row.at(2).toInt();
        QCOMPARE(row.at(0).toInt(), counts.at(size_t(medicine - 1)) % 2);
        const apteka::engine::Journal journal =
            fixture.open("sklad.db")->journalEntries({medicine, {}, {}});
        QCOMPARE(journal.size(), size_t(counts.at(size_t(medicine - 1))));
        for (size_t i = 0; i < journal.size(); ++i) {
            QCOMPARE(journal[i].before, qint64(i % 2));
            QCOMPARE(journal[i].after, qint64((i + 1) % 2));
        }
    }
}

void tst_Workstations::firstReceiptOfTwoWorkstationsMakesOneStockRecord() {
    TableFixture fixture;
    fillStoreRoom(fixture);
    TDataModule2 counter;
    TDataModule2 desk;
    openAll(counter);
    openAll(desk);
    counter.tabLekar.Next();
    desk.tabLekar.Next();
    QVERIFY(desk.tabSklad.IsEmpty());
    counter.BookStock(TDataModule2::Booking::Receipt, 5, noMessage);
    // The desk read the stock before the counter's record was there.
    QVERIFY(desk.tabSklad.IsEmpty());
    QCOMPARE(errorOf([&] { desk.BookStock(TDataModule2::Booking::Receipt, 7, noMessage); }),
             QStringLiteral("tabSklad: Record added by another user in table %1. The change was "
                            "not saved")
                 .arg(TableFixture::onServer() ? fixture.label("sklad.db")
                                               : "file '" + fixture.label("sklad.db") + "'"));
    QCOMPARE(fixture.rows("sklad.db").size(), size_t(2));
    // Read again: the next press books on the record that is there.
    QCOMPARE(desk.tabSkladOstatok->AsInteger(), 5);
    desk.BookStock(TDataModule2::Booking::Receipt, 7, noMessage);
    QCOMPARE(fixture.rows("sklad.db").size(), size_t(2));
    QCOMPARE(fixture.rows("sklad.db").at(1).at(0).toInt(), 12);
}

QTEST_GUILESS_MAIN(tst_Workstations)
#include "tst_workstations.moc"
