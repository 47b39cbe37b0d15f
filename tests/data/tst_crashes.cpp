// A clerk's program killed at random moments while it books receipts and issues through
// the steps of the button: every finished booking stays, the one in flight is either all
// there or not at all, with its journal entry or without, the files stay sound and the next
// start opens them.
// APTEKA_KILLS sets the number of kills (`make stress` runs a thousand).
#include "data/Unit2.h"
#include "data/errors/Errors.h"
#include "tests/support/RawConnection.h"
#include "tests/support/TableFixture.h"

#include <QRandomGenerator>
#include <QtTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using apteka::test::RawConnection;
using apteka::test::TableFixture;

namespace {

constexpr int kStartBalance = 500;
constexpr char kReceipt = 'R';
constexpr char kIssue = 'I';

void openAll(TDataModule2& dm) {
    dm.tabLekar.Open();
    dm.tabKategor.Open();
    dm.tabSklad.Open();
}

// Books a receipt and an issue of 1 by turns, telling the parent after each one
// returned; a failure ends the child with a code of its own.
[[noreturn]] void bookUntilKilled(int report) {
    // The log line of every booking is not the test's to show.
    if (!std::freopen("/dev/null", "w", stderr))
        ::_exit(4);
    try {
        TDataModule2 dm;
        openAll(dm);
        for (;;) {
            for (const char booking : {kReceipt, kIssue}) {
                dm.BookStock(booking == kReceipt ? TDataModule2::Booking::Receipt
                                                 : TDataModule2::Booking::Issue,
                             1, [](const QString&) {});
                if (::write(report, &booking, 1) != 1)
                    ::_exit(3);
            }
        }
    } catch (...) {
        ::_exit(2);
    }
}

int storedBalance(const TableFixture& fixture) {
    return fixture.rows("sklad.db").at(0).at(0).toInt();
}

// What is wrong with the journal of a medicine booked from `opening` to `stored` in `count`
// bookings: an entry that does not follow the one before, or a balance the last entry does
// not give; empty when nothing is.
QString journalProblem(const TableFixture& fixture, int opening, int stored, int count) {
    const apteka::engine::Journal journal = fixture.open("sklad.db")->journalEntries({});
    if (int(journal.size()) != count)
        return QStringLiteral("%1 entries for %2 bookings").arg(journal.size()).arg(count);
    int balance = opening;
    for (const apteka::engine::JournalEntry& entry : journal) {
        if (entry.before != balance || entry.after - entry.before != entry.quantity)
            return QStringLiteral("entry %1 books %2 -> %3 after a balance of %4")
                .arg(entry.number)
                .arg(entry.before)
                .arg(entry.after)
                .arg(balance);
        balance = int(entry.after);
    }
    return balance == stored ? QString()
                             : QStringLiteral("the journal ends at %1, the balance is %2")
                                   .arg(balance)
                                   .arg(stored);
}

} // namespace

class tst_Crashes : public QObject {
    Q_OBJECT
private slots:
    void bookingsSurviveKills();
};

void tst_Crashes::bookingsSurviveKills() {
    const int kills = qEnvironmentVariableIntValue("APTEKA_KILLS") > 0
                          ? qEnvironmentVariableIntValue("APTEKA_KILLS")
                          : 25;
    TableFixture fixture;
    fixture.addCategory({1, "Анальгетики"});
    fixture.addMedicine({"Аспирин", "", "", 25.0, 1, 1});
    fixture.addStock({kStartBalance, "А-1", 1});
    QRandomGenerator random(20261222);
    int balance = kStartBalance;
    int bookings = 0;
    for (int kill = 0; kill < kills; ++kill) {
        int report[2];
        QCOMPARE(::pipe(report), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(report[0]);
            bookUntilKilled(report[1]);
        }
        ::close(report[1]);
        ::usleep(1000 * random.bounded(5, 60));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        QString told;
        char byte = 0;
        while (::read(report[0], &byte, 1) == 1)
            told += QLatin1Char(byte);
        ::close(report[0]);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
                 qPrintable(QStringLiteral("kill %1: the clerk ended by itself").arg(kill)));
        bookings += int(told.size());

        // Every booking told of is there; the one in flight went in whole or not at all.
        const int net = int(told.count(QLatin1Char(kReceipt)) - told.count(QLatin1Char(kIssue)));
        const int settled = balance + net;
        const bool nextIsIssue = told.endsWith(QLatin1Char(kReceipt));
        const int stored = storedBalance(fixture);
        const int inFlight = nextIsIssue ? settled - 1 : settled + 1;
        QVERIFY2(stored == settled || stored == inFlight,
                 qPrintable(QStringLiteral("kill %1: stored %2, told %3 (%4)")
                                .arg(kill)
                                .arg(stored)
                                .arg(settled)
                                .arg(told)));
        // The booking in flight has its entry exactly when its balance is stored.
        const int journaled = bookings + (stored == settled ? 0 : 1);
        const QString problem = journalProblem(fixture, kStartBalance, stored, journaled);
        QVERIFY2(problem.isEmpty(),
                 qPrintable(QStringLiteral("kill %1: %2").arg(kill).arg(problem)));
        bookings = journaled;
        // A server keeps its own files sound; table files are checked here.
        for (const char* file : {"kategorii.db", "lek_list.DB", "sklad.db"})
            if (!TableFixture::onServer())
                QCOMPARE(RawConnection(fixture.path(file)).text("PRAGMA integrity_check"),
                         QStringLiteral("ok"));
        // The next start opens the tables as usual.
        TDataModule2 next;
        openAll(next);
        QCOMPARE(next.tabSkladOstatok->AsInteger(), stored);
        balance = stored;
    }
    qInfo("%d kills, %d bookings stored with their entries, 0 lost", kills, bookings);
}

QTEST_GUILESS_MAIN(tst_Crashes)
#include "tst_crashes.moc"
