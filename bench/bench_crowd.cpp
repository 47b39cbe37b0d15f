// A workstation starting while clerks book flat out: CLERKS processes (8 when not given) each
// book on a medicine of their own, a receipt of 1 and an issue of 1 by turns, in a loop, while this
// process opens the three tables as a starting workstation does, OPENINGS times (20) one after
// another. Prints how long each opening took (median, slowest), the openings that failed, and
// whether every balance is what its clerk's bookings make and its journal chains them all. Usage:
// bench_crowd [CLERKS [OPENINGS [DIRECTORY]]] (a table directory of its own when none).

#include "data/Unit2.h"
#include "data/engine/AliasRegistry.h"
#include "data/engine/OpenStorage.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kLocked = QStringLiteral("tabSklad: Record locked by another user");

void openAll(TDataModule2& dm) {
    dm.tabLekar.Open();
    dm.tabKategor.Open();
    dm.tabSklad.Open();
}

void noMessage(const QString&) {}

void makeStoreRoom(const QString& directory, int clerks) {
    const auto storage = apteka::engine::tableDirectory(directory);
    apteka::schema::createStandardTables(*storage);
    storage->openTable(apteka::schema::categoriesFileName())->insertRows({{1, "Анальгетики"}});
    std::vector<std::vector<QVariant>> medicines;
    std::vector<std::vector<QVariant>> stock;
    for (int i = 1; i <= clerks; ++i) {
        medicines.push_back(
            {QStringLiteral("Лекарство %1").arg(i, 3, 10, QLatin1Char('0')), "", "", 10.0, i, 1});
        stock.push_back({0, QStringLiteral("А-%1").arg(i), i});
    }
    storage->openTable(apteka::schema::medicinesFileName())->insertRows(medicines);
    storage->openTable(apteka::schema::stockFileName())->insertRows(stock);
}

struct Clerk {
    pid_t pid = -1;
    // The clerk writes a sign after its first booking; at the end the number of its
    // bookings, then what failed.
    int told = -1;
};

bool stopped(int fd) {
    pollfd request{fd, POLLIN, 0};
    return ::poll(&request, 1, 0) > 0;
}

// Books on the medicine at `position` in the list until told to stop.
[[noreturn]] void runClerk(int position, int stop, int told) {
    int booked = 0;
    int status = 0;
    QByteArray failure;
    if (!std::freopen("/dev/null", "w", stderr))
        _exit(4);
    try {
        TDataModule2 dm;
        openAll(dm);
        dm.tabLekar.SetRecNo(position);
        while (!stopped(stop)) {
            try {
                dm.BookStock(booked % 2 == 0 ? TDataModule2::Booking::Receipt
                                             : TDataModule2::Booking::Issue,
                             1, noMessage);
                if (++booked == 1 && ::write(told, "+", 1) != 1)
                    throw apteka::FileError(QStringLiteral("cannot tell the start"));
            } catch (const apteka::DatabaseError& e) {
                if (e.message() != kLocked)
                    throw;
            }
        }
    } catch (const apteka::Error& e) {
        failure = e.message().toUtf8();
        status = 2;
    } catch (...) {
        status = 3;
    }
    if (::write(told, &booked, sizeof booked) != sizeof booked ||
        ::write(told, failure.constData(), size_t(failure.size())) != failure.size())
        status = 4;
    _exit(status);
}

// `stop` is the pipe every clerk reads: its end comes when the parent closes stop[1].
Clerk startClerk(int position, const int (&stop)[2]) {
    int told[2];
    if (::pipe(told) != 0)
        qFatal("no pipe");
    const pid_t pid = fork();
    if (pid < 0)
        qFatal("no fork");
    if (pid == 0) {
        ::close(stop[1]);
        ::close(told[0]);
        runClerk(position, stop[0], told[1]);
    }
    ::close(told[1]);
    return {pid, told[0]};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int clerks = argc > 1 ? std::max(1, atoi(argv[1])) : 8;
    const int openings = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
    QTemporaryDir place;
    const QString directory = place.filePath(QStringLiteral("lekbaz"));
    QDir().mkpath(directory);
    makeStoreRoom(directory, clerks);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(place.filePath(QStringLiteral("config"))));
    qputenv("XDG_STATE_HOME", QFile::encodeName(place.filePath(QStringLiteral("state"))));
    apteka::engine::AliasRegistry::define(QStringLiteral("lekbaz"), directory);

    int stop[2];
    if (::pipe(stop) != 0)
        qFatal("no pipe");
    std::vector<Clerk> running;
    for (int i = 1; i <= clerks; ++i)
        running.push_back(startClerk(i, stop));
    ::close(stop[0]);
    // Every clerk is booking (or has ended) before the first workstation starts.
    for (const Clerk& clerk : running) {
        char sign = 0;
        if (::read(clerk.told, &sign, 1) != 1)
            std::printf("a clerk ended before its first booking\n");
    }
    QElapsedTimer booking;
    booking.start();
    std::vector<double> times;
    int failed = 0;
    QString firstFailure;
    QString clerkFailure;
    for (int i = 0; i < openings; ++i) {
        QElapsedTimer timer;
        timer.start();
        try {
            TDataModule2 dm;
            openAll(dm);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        } catch (const apteka::Error& e) {
            ++failed;
            if (firstFailure.isEmpty())
                firstFailure = e.message();
        }
        QThread::msleep(100);
    }
    qint64 booked = 0;
    std::vector<int> counts;
    bool clerksEnded = true;
    const double seconds = double(booking.elapsed()) / 1000;
    ::close(stop[1]);
    for (const Clerk& clerk : running) {
        int count = 0;
        if (::read(clerk.told, &count, sizeof count) != sizeof count)
            clerksEnded = false;
        char message[512];
        const ssize_t length = ::read(clerk.told, message, sizeof message);
        if (length > 0 && clerkFailure.isEmpty())
            clerkFailure = QString::fromUtf8(message, length);
        int status = -1;
        clerksEnded = waitpid(clerk.pid, &status, 0) == clerk.pid && WIFEXITED(status) &&
                      WEXITSTATUS(status) == 0 && clerksEnded;
        counts.push_back(count);
        booked += count;
    }
    const auto stock =
        apteka::engine::tableDirectory(directory)->openTable(apteka::schema::stockFileName());
    const apteka::engine::RowStore rows = stock->readAll();
    bool exact = rows.slotCount() == clerks;
    for (int slot = 0; exact && slot < rows.slotCount(); ++slot) {
        const int medicine = rows.column(2).integer(slot);
        exact = medicine >= 1 && medicine <= clerks &&
                rows.column(0).integer(slot) == counts[size_t(medicine - 1)] % 2;
    }
    std::vector<qint64> balances(size_t(clerks) + 1, 0);
    std::vector<int> entries(size_t(clerks) + 1, 0);
    for (const apteka::engine::JournalEntry& entry : stock->journalEntries({})) {
        const auto medicine = size_t(entry.medicineId);
        exact = exact && medicine >= 1 && medicine < balances.size() &&
                entry.before == balances[medicine] && entry.after == entry.before + entry.quantity;
        if (!exact)
            break;
        balances[medicine] = entry.after;
        ++entries[medicine];
    }
    for (int i = 1; exact && i <= clerks; ++i)
        exact = entries[size_t(i)] == counts[size_t(i - 1)];
    std::sort(times.begin(), times.end());
    std::printf("%d clerks booked %lld times in %.1f s (%.0f a second); %d openings: %d failed",
                clerks, static_cast<long long>(booked), seconds, double(booked) / seconds, openings,
                failed);
    if (!times.empty())
        std::printf(", median %.1f ms, slowest %.1f ms", times[times.size() / 2], times.back());
    std::printf("; balances %s\n", exact ? "exact" : "NOT exact");
    if (!clerksEnded)
        std::printf("a clerk failed: %s\n", qPrintable(clerkFailure));
    if (!firstFailure.isEmpty())
        std::printf("first failure: %s\n", qPrintable(firstFailure));
    return failed == 0 && exact && clerksEnded ? 0 : 1;
}
