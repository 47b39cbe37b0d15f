// Times what the clerk waits for in the main window, offscreen, through its own handlers:
// Open (list, lookups, detail panel, chart drawn) at the start and again after Close, a booking,
// posts of a price and a name edited in the list and of a new medicine, each with what the chart
// does after a post; peak memory from /proc/self/status. In the same run, the same join read by
// Qt's QSqlQueryModel to its end and printed by the sqlite3 tool. Usage: bench_window
// [--server URI] DIR [BOOKINGS], DIR made by `apteka-admin init DIR --generate N`, URI a copy of
// it on a server (`apteka-admin copy DIR URI`) that the window opens instead.
#include "app/Startup.h"
#include "data/Unit2.h"
#include "data/engine/AliasRegistry.h"
#include "data/engine/rows/RowOrder.h"
#include "data/errors/Errors.h"
#include "ui/controls/Dialogs.h"
#include "ui/main/Unit1.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>
#include <vector>

namespace {

long statusKilobytes(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Timing {
    double wall;
    double cpu;
};

// Enough openings for their median to stand clear of a busy moment of the machine.
constexpr int kOpenings = 7;

// Counts the paintings of the list, which every timed step changes.
class PaintCount : public QObject {
public:
    int paintings = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paintings += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};
PaintCount* listPaintings = nullptr;

// Runs the step, then the event loop until it has nothing left to do, as after a click: what the
// step posted (the painting of what it changed, layouts, timers due now) is done before the
// clock stops. A step after which the list was not painted ends the run, unless the step leaves
// the list as it was.
Timing timed(const std::function<void()>& step, bool listChanges = true) {
    const int paintingsBefore = listPaintings->paintings;
    QElapsedTimer timer;
    const double cpuBefore = processCpuSeconds();
    timer.start();
    step();
    int rounds = 0;
    while (QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents))
        if (++rounds > 100)
            qFatal("the event loop does not come to rest");
    const Timing timing{double(timer.nsecsElapsed()) / 1e9, processCpuSeconds() - cpuBefore};
    if (listChanges && listPaintings->paintings == paintingsBefore)
        qFatal("the list was not painted");
    return timing;
}

Timing median(std::vector<Timing> timings) {
    auto middle = [&](auto member) {
        std::vector<double> values(timings.size());
        std::transform(timings.begin(), timings.end(), values.begin(),
                       [&](const Timing& t) { return t.*member; });
        std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    return {middle(&Timing::wall), middle(&Timing::cpu)};
}

template <class Control> Control* control(const char* name) {
    auto* found = Form1->findChild<Control*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// Attaching lets one connection join the three files; the first stock record of a medicine
// gives its balance, as the lookup column does.
const char* const kJoin =
    "WITH first_stock AS (SELECT Lek_id, Ostatok FROM (SELECT Lek_id, Ostatok, "
    "ROW_NUMBER() OVER (PARTITION BY Lek_id ORDER BY rowid) AS n FROM s.sklad) WHERE n = 1) "
    "SELECT l.Nazvan1, l.Nazvan2, l.Nazvan3, c.Kategor, l.Cena, f.Ostatok FROM lek_list l "
    "LEFT JOIN k.kategorii c ON c.Id_kategor = l.Id_kategor "
    "LEFT JOIN first_stock f ON f.Lek_id = l.Lek_id "
    "ORDER BY l.Nazvan1, l.Nazvan2, l.Nazvan3";

double queryModelSeconds(const QString& directory, int& rows) {
    QElapsedTimer timer;
    timer.start();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "peer");
        db.setDatabaseName(QDir(directory).filePath(QStringLiteral("lek_list.DB")));
        if (!db.open())
            qFatal("peer: %s", qPrintable(db.lastError().text()));
        QSqlQuery attach(db);
        const std::pair<const char*, const char*> attached[] = {{"kategorii.db", "k"},
                                                                {"sklad.db", "s"}};
        for (const auto& [file, schema] : attached) {
            attach.prepare(QStringLiteral("ATTACH ? AS ") + QString::fromLatin1(schema));
            attach.addBindValue(QDir(directory).filePath(QString::fromLatin1(file)));
            if (!attach.exec())
                qFatal("peer: %s", qPrintable(attach.lastError().text()));
        }
        QSqlQueryModel model;
        QSqlQuery join(db);
        join.setForwardOnly(false);
        if (!join.exec(QString::fromLatin1(kJoin)))
            qFatal("peer: %s", qPrintable(join.lastError().text()));
        model.setQuery(std::move(join));
        while (model.canFetchMore())
            model.fetchMore();
        rows = model.rowCount();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peer"));
    return double(timer.nsecsElapsed()) / 1e9;
}

double sqliteToolSeconds(const QString& directory) {
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setWorkingDirectory(directory);
    process.start(QStringLiteral("sqlite3"),
                  {QStringLiteral("lek_list.DB"),
                   QStringLiteral("ATTACH 'kategorii.db' AS k; ATTACH 'sklad.db' AS s; ") +
                       QString::fromLatin1(kJoin) + QLatin1Char(';')});
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        qFatal("sqlite3: %s", process.readAllStandardError().constData());
    return double(timer.nsecsElapsed()) / 1e9;
}

// A box would wait for a click nobody gives: any box ends the run, saying what it said.
class FailingDialogs : public apteka::ui::Dialogs {
public:
    void showError(const QString& text) override { fail(text); }
    void showMessage(const QString& text) override { fail(text); }
    bool confirmDelete() override {
        fail(QStringLiteral("Delete record?"));
        return false;
    }
    void showLastChance(const QString& text) override { fail(text); }
    void beep() override {}

private:
    [[noreturn]] static void fail(const QString& text) { qFatal("box: %s", qPrintable(text)); }
};

void printTiming(const char* what, Timing t, double peer) {
    std::printf("  %-34s %8.1f ms wall %8.1f ms CPU", what, t.wall * 1e3, t.cpu * 1e3);
    if (peer > 0)
        std::printf("   %.2f x the QSqlQueryModel peer", t.wall / peer);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    apteka::app::returnLargeBlocksToTheSystem();
    apteka::app::fillOnOneThread();
    QApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    // With a server the window works on its copy of DIR, and the peer reads DIR.
    QString server;
    if (arguments.size() > 1 && arguments[0] == QLatin1String("--server")) {
        server = arguments[1];
        arguments = arguments.mid(2);
    }
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: bench_window [--server URI] DIR [BOOKINGS]\n");
        return 2;
    }
    const QString directory = QDir(arguments[0]).absolutePath();
    const int bookings = arguments.size() > 1 ? arguments[1].toInt() : 100;
    qint64 fileBytes = 0;
    for (const char* file : {"lek_list.DB", "kategorii.db", "sklad.db"})
        fileBytes += QFileInfo(QDir(directory).filePath(QString::fromLatin1(file))).size();

    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // The bookings' log lines go there too, not into the user's log.
    qputenv("XDG_STATE_HOME", config.path().toUtf8());
    apteka::engine::AliasRegistry::define(QStringLiteral("lekbaz"),
                                          server.isEmpty() ? directory : server);
    FailingDialogs dialogs;
    apteka::ui::setDialogs(&dialogs);
    // The program's data module has this done while the window comes up, before a clerk can
    // click.
    apteka::engine::prepareTextOrder();
    PaintCount paintCount;
    listPaintings = &paintCount;
    auto start = [&] {
        DataModule2 = new TDataModule2;
        Form1 = new TForm1;
        control<QTableView>("DBGrid2")->viewport()->installEventFilter(&paintCount);
        Form1->show();
        QApplication::processEvents();
    };
    auto stop = [] {
        delete Form1;
        delete DataModule2;
    };
    start();
    const long startKilobytes = statusKilobytes("VmRSS:");

    // Open as the program's start makes it, seven times: the data module and window are made
    // anew each time, and no row or order is left from the opening before; what the process
    // itself keeps (fonts and their glyphs, the collation) is warm after the first.
    std::vector<Timing> opens(kOpenings);
    long openPeak = 0;
    for (int i = 0; i < kOpenings; ++i) {
        if (i > 0) {
            stop();
            start();
        }
        opens[size_t(i)] = timed([] { control<QPushButton>("btnOpen2")->click(); });
        if (i == 0)
            openPeak = statusKilobytes("VmHWM:");
    }
    // Close and Open again in the same program: the rows nobody else wrote are kept.
    std::vector<Timing> reopens(kOpenings);
    for (Timing& reopen : reopens) {
        control<QPushButton>("btnClose2")->click();
        reopen = timed([] { control<QPushButton>("btnOpen2")->click(); });
    }
    apteka::dataset::Table& lekar = DataModule2->tabLekar;
    const int rows = lekar.RecordCount();

    // Bookings of 1 on a medicine in the middle of the list, a receipt and an issue in turn, so
    // that its balance is the same after every two and the tables the same after every run: one
    // whose balance leaves room both ways is picked, so that no message box comes.
    lekar.SetRecNo(rows / 2);
    while (!lekar.IsLast() && (DataModule2->tabLekarOstat->AsInteger() < 1 ||
                               DataModule2->tabLekarOstat->AsInteger() > 998))
        lekar.Next();
    control<QLineEdit>("edKolic")->setText(QStringLiteral("1"));
    auto* book = control<QPushButton>("btnVipolnit");
    std::vector<Timing> bookingTimes(size_t(std::max(bookings, 1)));
    long afterFirstBooking = 0;
    for (int i = 0; i < int(bookingTimes.size()); ++i) {
        control<QRadioButton>(i % 2 == 0 ? "rbPrixod" : "rbRasxod")->setChecked(true);
        bookingTimes[size_t(i)] = timed([&] { book->click(); });
        if (i == 0)
            afterFirstBooking = statusKilobytes("VmRSS:");
    }
    const long afterBookings = statusKilobytes("VmRSS:");
    // What a booking writes, the stock record's balance, posted alone: the list is not read again.
    std::vector<Timing> writes(20);
    for (int i = 0; i < 20; ++i) {
        writes[size_t(i)] = timed(
            [&] {
                DataModule2->tabSklad.Edit();
                DataModule2->tabSkladOstatok->SetAsInteger(
                    DataModule2->tabSkladOstatok->AsInteger() + (i % 2 == 0 ? 1 : -1));
                DataModule2->tabSklad.Post();
            },
            false);
    }

    // A price edited in the list and posted, as the grid posts it when the row is left.
    std::vector<Timing> posts(20);
    for (int i = 0; i < 20; ++i) {
        posts[size_t(i)] = timed([&] {
            lekar.Edit();
            DataModule2->tabLekarCena->SetAsFloat(100.0 + i);
            lekar.Post();
        });
    }
    // The name edited, so that the record moves in the list's order and back.
    const QString name = DataModule2->tabLekarNazvan1->AsString();
    std::vector<Timing> renames(20);
    for (int i = 0; i < 20; ++i) {
        renames[size_t(i)] = timed([&] {
            lekar.Edit();
            DataModule2->tabLekarNazvan1->SetAsString(i % 2 == 0 ? QStringLiteral("Я") + name
                                                                 : name);
            lekar.Post();
        });
    }
    // The number edited to one no medicine has and back: its point moves, the chart fills anew.
    // A medicine whose number the field can hold is picked (generated ones go past it).
    while (!lekar.IsLast() && DataModule2->tabLekarLek_id->AsInteger() > 32767)
        lekar.Next();
    const int number = DataModule2->tabLekarLek_id->AsInteger();
    std::vector<Timing> renumberings(20);
    for (int i = 0; i < 20; ++i) {
        renumberings[size_t(i)] = timed([&] {
            lekar.Edit();
            DataModule2->tabLekarLek_id->SetAsInteger(i % 2 == 0 ? -1 : number);
            lekar.Post();
        });
    }
    // A new medicine posted: the chart fills anew. It is deleted again untimed. Past 32 767
    // medicines every number a medicine can have is in use, and none can be added.
    std::vector<Timing> additions(5);
    QString additionRefused;
    for (Timing& addition : additions) {
        try {
            addition = timed([&] {
                lekar.Append();
                DataModule2->tabLekarNazvan1->SetAsString(QStringLiteral("Новое лекарство"));
                DataModule2->tabLekarCena->SetAsFloat(10.0);
                lekar.Post();
            });
        } catch (const apteka::DatabaseError& refused) {
            lekar.Cancel();
            additionRefused = refused.message();
            break;
        }
        lekar.Delete();
    }
    const long peak = statusKilobytes("VmHWM:");
    stop();

    int peerRows = 0;
    std::vector<double> peerTimes(3);
    for (double& time : peerTimes)
        time = queryModelSeconds(directory, peerRows);
    std::sort(peerTimes.begin(), peerTimes.end());
    std::vector<double> toolTimes(3);
    for (double& time : toolTimes)
        time = sqliteToolSeconds(directory);
    std::sort(toolTimes.begin(), toolTimes.end());
    const double peer = peerTimes[1];

    std::printf("%d medicines%s (%d rows read by the peer), medians:\n", rows,
                server.isEmpty() ? "" : " on the server", peerRows);
    printTiming("first Open in a fresh process", opens[0], peer);
    printTiming("Open at the start (7 runs)", median(opens), peer);
    printTiming("Close and Open again (7 runs)", median(reopens), peer);
    char what[64];
    std::snprintf(what, sizeof what, "receipt or issue (%d runs)", int(bookingTimes.size()));
    printTiming(what, median(bookingTimes), 0);
    printTiming("its stock record's write alone (20)", median(writes), 0);
    printTiming("list post of a price (20)", median(posts), 0);
    printTiming("list post of a name (20)", median(renames), 0);
    printTiming("list post of a number (20)", median(renumberings), 0);
    if (additionRefused.isEmpty())
        printTiming("new medicine posted (5)", median(additions), 0);
    else
        std::printf("  %-34s %s\n", "new medicine posted", qPrintable(additionRefused));
    std::printf("  %-34s %8.1f ms wall\n", "QSqlQueryModel, fetched to the end", peer * 1e3);
    std::printf("  %-34s %8.1f ms wall\n", "sqlite3 printing the join", toolTimes[1] * 1e3);
    const double files = double(fileBytes) / 1024.0;
    std::printf("  peak resident after Open %.1f MiB, at the end %.1f MiB, for %.1f MiB of files "
                "(%.2f x / %.2f x); started at %.1f MiB\n",
                double(openPeak) / 1024, double(peak) / 1024, files / 1024,
                double(openPeak) / files, double(peak) / files, double(startKilobytes) / 1024);
    std::printf("  resident after the first booking %.1f MiB, after booking %d %.1f MiB\n",
                double(afterFirstBooking) / 1024, int(bookingTimes.size()),
                double(afterBookings) / 1024);
    return 0;
}
