// A store room on a primary server with a synchronous standby: four clerks book while the
// primary goes down and the standby is promoted. The journal's booking ids decide what was
// stored: every booking a clerk was told was saved is on the new primary, none told as not
// saved is, the balances are what the journal adds up to, each clerk saw at most one box, and
// every clerk goes on booking without a restart.
#include "data/Unit2.h"
#include "data/engine/AliasRegistry.h"
#include "data/engine/OpenStorage.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tests/support/TableFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kClerks = 4;
constexpr int kOpening = 100;
// Bookings each clerk makes after the promotion, to show it goes on.
constexpr int kAfterPromotion = 5;

QString pairScript() {
    return qEnvironmentVariable("APTEKA_SOURCE_DIR") + QStringLiteral("/scripts/pg-cluster.sh");
}

bool runScript(const QStringList& arguments) {
    QProcess script;
    script.start(QStringLiteral("bash"), QStringList{pairScript()} + arguments);
    return script.waitForFinished(120000) && script.exitStatus() == QProcess::NormalExit &&
           script.exitCode() == 0;
}

void openOn(TDataModule2& dm, int medicine) {
    dm.tabLekar.Open();
    dm.tabKategor.Open();
    dm.tabSklad.Open();
    dm.tabLekar.SetRecNo(medicine);
}

// A clerk books receipts of 1 on its own medicine until it has booked kAfterPromotion times
// since `promoted` appeared, reading each box as a clerk would (a pause), for a minute at most;
// it writes how many boxes it saw into `boxes`. Its log tells each booking's outcome.
[[noreturn]] void clerk(int medicine, const QString& promoted, const QString& boxes) {
    int status = 0;
    int seen = 0;
    QString lastError;
    int attempts = 0;
    qint64 longest = 0;
    int sincePromotion = 0;
    try {
        if (!std::freopen("/dev/null", "w", stderr))
            _exit(4);
        TDataModule2 dm;
        openOn(dm, medicine);
        // A clerk who cannot go on gives up in a minute: the test fails, it does not hang.
        QElapsedTimer clock;
        clock.start();
        while (sincePromotion < kAfterPromotion && clock.elapsed() < 60000) {
            const bool after = QFile::exists(promoted);
            QElapsedTimer took;
            took.start();
            try {
                ++attempts;
                dm.BookStock(TDataModule2::Booking::Receipt, 1, [](const QString&) {});
                longest = std::max(longest, took.elapsed());
                if (after)
                    ++sincePromotion;
            } catch (const apteka::Error& e) {
                ++seen;
                lastError = e.message();
                if (dm.tabSklad.Editing())
                    dm.tabSklad.Cancel();
                ::usleep(2000 * 1000);
                // A list left closed (its reading failed after the booking) is opened again, as
                // the clerk would press Open.
                if (dm.tabLekar.state() == apteka::dataset::Table::State::Inactive)
                    openOn(dm, medicine);
            }
            ::usleep(20 * 1000);
        }
        if (sincePromotion < kAfterPromotion)
            status = 2;
    } catch (...) {
        status = 3;
    }
    QFile out(boxes);
    if (out.open(QIODevice::WriteOnly))
        out.write(QByteArray::number(seen) + '\n' + lastError.toUtf8() +
                  QStringLiteral(" (%1 tried, %2 since the promotion, the longest %3 ms)")
                      .arg(attempts)
                      .arg(sincePromotion)
                      .arg(longest)
                      .toUtf8());
    // _exit leaves no destructor to write it out.
    out.close();
    _exit(status);
}

// The booking ids a clerk's log tells as saved and as not saved.
struct Outcomes {
    QSet<QString> saved;
    QSet<QString> notSaved;
};

Outcomes outcomesIn(const QString& log) {
    Outcomes outcomes;
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return outcomes;
    static const QRegularExpression line(
        QStringLiteral("booking ([0-9a-f-]{36}) .*: (saved|not saved)"));
    for (const QByteArray& text : file.readAll().split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(text));
        if (!match.hasMatch())
            continue;
        (match.captured(2) == QLatin1String("saved") ? outcomes.saved : outcomes.notSaved)
            .insert(match.captured(1));
    }
    return outcomes;
}

} // namespace

class tst_Failover : public QObject {
    Q_OBJECT
private slots:
    void bookingsSurviveThePromotionOfTheStandby();
};

void tst_Failover::bookingsSurviveThePromotionOfTheStandby() {
    if (!apteka::test::TableFixture::onServer())
        QSKIP("a server's standby only");
    // Short: the servers' sockets live in it.
    const QString cluster = QStringLiteral("/tmp/apteka-fo-%1").arg(::getpid());
    QVERIFY(runScript({QStringLiteral("start-pair"), cluster}));
    const auto cleanup = qScopeGuard([&] { runScript({QStringLiteral("stop"), cluster}); });
    const QString uri =
        QStringLiteral("postgresql:///postgres?host=%1/primary,%1/standby&port=5432,5433&"
                       "target_session_attrs=read-write")
            .arg(cluster);
    {
        const auto storage = apteka::engine::openStorage(uri);
        apteka::schema::createStandardTables(*storage);
        storage->openTable(apteka::schema::categoriesFileName())->insertRows({{1, "Витамины"}});
        std::vector<std::vector<QVariant>> medicines;
        std::vector<std::vector<QVariant>> stock;
        for (int i = 1; i <= kClerks; ++i) {
            medicines.push_back({QStringLiteral("Лекарство %1").arg(i), "", "", 10.0, i, 1});
            stock.push_back({kOpening, QStringLiteral("А-%1").arg(i), i});
        }
        storage->openTable(apteka::schema::medicinesFileName())->insertRows(medicines);
        storage->openTable(apteka::schema::stockFileName())->insertRows(stock);
    }
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    apteka::engine::AliasRegistry::define(QStringLiteral("lekbaz"), uri);
    const QString promoted = home.filePath(QStringLiteral("promoted"));

    std::vector<pid_t> clerks;
    for (int i = 1; i <= kClerks; ++i) {
        const QString state = home.filePath(QStringLiteral("clerk%1").arg(i));
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            qputenv("XDG_STATE_HOME", QFile::encodeName(state));
            clerk(i, promoted, state + QStringLiteral("/boxes"));
        }
        clerks.push_back(child);
    }
    ::usleep(1500 * 1000);
    const bool promotedWell = runScript({QStringLiteral("promote"), cluster});
    QFile(promoted).open(QIODevice::WriteOnly);
    QList<int> exits;
    for (const pid_t child : clerks) {
        int status = -1;
        exits << (waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status)
                                                                           : -1);
    }
    QVERIFY(promotedWell);
    for (int i = 1; i <= kClerks; ++i) {
        QFile boxes(home.filePath(QStringLiteral("clerk%1/boxes").arg(i)));
        if (exits[i - 1] != 0 && boxes.open(QIODevice::ReadOnly))
            qWarning("clerk %d ended with %d: %s", i, exits[i - 1], boxes.readAll().constData());
    }
    QCOMPARE(exits, QList<int>(kClerks, 0));

    const auto storage = apteka::engine::openStorage(uri);
    const apteka::engine::Journal journal =
        storage->openTable(apteka::schema::stockFileName())->journalEntries({});
    QSet<QString> stored;
    qint64 balance[kClerks + 1] = {};
    for (qint64& b : balance)
        b = kOpening;
    for (const apteka::engine::JournalEntry& entry : journal) {
        stored.insert(entry.bookingId.toString(QUuid::WithoutBraces));
        QCOMPARE(entry.before, balance[entry.medicineId]);
        balance[entry.medicineId] = entry.after;
    }
    const apteka::engine::RowStore rows =
        storage->openTable(apteka::schema::stockFileName())->readAll();
    for (int i = 1; i <= kClerks; ++i) {
        const QString state = home.filePath(QStringLiteral("clerk%1").arg(i));
        const Outcomes outcomes = outcomesIn(state + QStringLiteral("/apteka/apteka.log"));
        QVERIFY(outcomes.saved.size() >= kAfterPromotion);
        for (const QString& id : outcomes.saved)
            QVERIFY2(stored.contains(id), qPrintable(QStringLiteral("clerk %1: %2 told saved, "
                                                                    "not stored")
                                                         .arg(i)
                                                         .arg(id)));
        for (const QString& id : outcomes.notSaved)
            QVERIFY2(!stored.contains(id), qPrintable(QStringLiteral("clerk %1: %2 told not "
                                                                     "saved, stored")
                                                          .arg(i)
                                                          .arg(id)));
        QFile boxes(state + QStringLiteral("/boxes"));
        QVERIFY(boxes.open(QIODevice::ReadOnly));
        const int seen = boxes.readLine().trimmed().toInt();
        qInfo("clerk %d: %lld told saved, %lld not saved, %d boxes", i,
              qint64(outcomes.saved.size()), qint64(outcomes.notSaved.size()), seen);
        QVERIFY2(seen <= 1, qPrintable(QStringLiteral("clerk %1: %2 boxes").arg(i).arg(seen)));
        for (int slot = 0; slot < rows.slotCount(); ++slot)
            if (rows.row(slot).at(2).toInt() == i)
                QCOMPARE(rows.row(slot).at(0).toLongLong(), balance[i]);
    }
}

QTEST_GUILESS_MAIN(tst_Failover)
#include "tst_failover.moc"
