// Replacing the tables of a directory with `init`, `copy` and `--force`: all three tables or
// none whatever stops the tool, nothing of the old files reaching the new ones, and never under
// a program that has them open.
#include "data/engine/OpenStorage.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tests/support/AdminRun.h"
#include "tests/support/HeldChild.h"
#include "tests/support/RawConnection.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace apteka;
using apteka::test::HeldChild;
using apteka::test::ProgramResult;
using apteka::test::RawConnection;

namespace {

// Rows of kategorii, lek_list and sklad.
using Counts = std::vector<qint64>;
const Counts kDemo = {6, 30, 29};
const Counts kGenerated5 = {100, 5, 5};

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What SQLite itself reads in each table file, before any program of ours opens them.
Counts rawCounts(const QString& directory) {
    Counts counts;
    for (const QString& name : schema::standardFileNames()) {
        const QString table = QFileInfo(name).completeBaseName();
        counts.push_back(RawConnection(QDir(directory).filePath(name))
                             .text(QStringLiteral("SELECT count(*) FROM ") + table)
                             .toLongLong());
    }
    return counts;
}

// The rows as the program reads them, each file checked whole; empty when one cannot be read.
Counts openedCounts(const QString& directory) {
    Counts counts;
    try {
        const auto storage = engine::tableDirectory(directory);
        for (const QString& name : schema::standardFileNames()) {
            counts.push_back(storage->openTable(name)->readAll().slotCount());
            if (RawConnection(QDir(directory).filePath(name)).text("PRAGMA integrity_check") !=
                "ok") {
                return {};
            }
        }
    } catch (const Error& e) {
        qWarning("%s", qPrintable(e.message()));
        return {};
    }
    return counts;
}

QStringList scratchesIn(const QString& directory) {
    return QDir(directory).entryList({".apteka-new-*"}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

class tst_Replacement : public QObject {
    Q_OBJECT

private slots:
    void init();

    void oldCompanionsNeverReachTheNewTables_data();
    void oldCompanionsNeverReachTheNewTables();
    void killedAnywhereLeavesTheOldTablesOrTheNew_data();
    void killedAnywhereLeavesTheOldTablesOrTheNew();
    void directoryInATablesPlaceIsRefused();
    void tablesOpenInAProgramAreNotReplaced_data();
    void tablesOpenInAProgramAreNotReplaced();
    void generatedStoreRoomsStayWithinTheNumbers_data();
    void generatedStoreRoomsStayWithinTheNumbers();

private:
    ProgramResult admin(const QStringList& arguments) const {
        return test::runAdmin(arguments, temp_->filePath("config"));
    }
    QString tables() const { return temp_->filePath("tables"); }
    // The demo store room in `tables()`, and one elsewhere for copy to read.
    void makeDemo() {
        QCOMPARE(admin({"init", tables(), "--demo", "--force"}).exitCode, 0);
        QCOMPARE(rawCounts(tables()), kDemo);
    }
    // The command line that puts a store room of `counts` rows in `tables()`.
    QStringList replacing(const QString& command) {
        if (command == "copy") {
            const QString source = temp_->filePath("source");
            if (!QFileInfo::exists(source)) {
                admin({"init", source, "--generate", "5"});
            }
            return {"copy", source, tables(), "--force"};
        }
        return {"init", tables(), "--generate", "5", "--force"};
    }

    std::unique_ptr<QTemporaryDir> temp_;
};

void tst_Replacement::init() {
    temp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(temp_->isValid());
}

void tst_Replacement::oldCompanionsNeverReachTheNewTables_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("init --generate") << "init";
    QTest::newRow("copy") << "copy";
}

// Another SQLite tool holds lek_list.DB open in WAL mode with changes not yet checkpointed:
// its write-ahead log must not be played onto the new file, now or when it closes.
void tst_Replacement::oldCompanionsNeverReachTheNewTables() {
    QFETCH(QString, command);
    makeDemo();
    const QString medicines = QDir(tables()).filePath(schema::medicinesFileName());
    auto other = std::make_unique<RawConnection>(medicines);
    QCOMPARE(other->text("PRAGMA journal_mode=WAL"), QStringLiteral("wal"));
    QCOMPARE(other->exec("PRAGMA wal_autocheckpoint=0; DELETE FROM lek_list WHERE Lek_id > 20"),
             SQLITE_OK);
    QVERIFY(QFileInfo(medicines + "-wal").size() > 0);
    QCOMPARE(other->text("SELECT count(*) FROM lek_list"), QStringLiteral("20"));

    const ProgramResult replaced = admin(replacing(command));
    QVERIFY2(replaced.exitCode == 0, qPrintable(replaced.err));
    QCOMPARE(rawCounts(tables()), kGenerated5);
    QCOMPARE(openedCounts(tables()), kGenerated5);
    other.reset();
    QCOMPARE(rawCounts(tables()), kGenerated5);
    QCOMPARE(openedCounts(tables()), kGenerated5);
}

void tst_Replacement::killedAnywhereLeavesTheOldTablesOrTheNew_data() {
    QTest::addColumn<QString>("call");
    QTest::newRow("at each rename") << "rename";
    QTest::newRow("at each sync") << "fsync";
    QTest::newRow("at each data sync") << "fdatasync";
}

// The tool is killed at the nth call of a kind, for every n until it runs to its end: the
// program then opens the old store room or the new one, never a mix of both.
void tst_Replacement::killedAnywhereLeavesTheOldTablesOrTheNew() {
    QFETCH(QString, call);
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty()) {
        QFAIL("strace is missing: make deps installs it");
    }
    QProcessEnvironment env = test::withConfigHome(temp_->filePath("config"));
    // A sanitized build's leak checker refuses to run under a tracer, and would fail every run.
    const QString sanitizer = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (sanitizer.isEmpty() ? QString() : sanitizer + ':') +
                                   QStringLiteral("detect_leaks=0"));
    if (test::runProgram(strace, {"-qq", "-o", "/dev/null", "true"}, env).exitCode != 0) {
        QSKIP("strace cannot trace here (ptrace is not allowed)");
    }
    int mixedOnDisk = 0;
    int kills = 0;
    for (int nth = 1;; ++nth) {
        QVERIFY2(nth < 200, "the tool never ran to its end");
        makeDemo();
        QStringList arguments{"-qq",
                              "-f",
                              "-o",
                              "/dev/null",
                              "-e",
                              "trace=" + call,
                              "-e",
                              QStringLiteral("inject=%1:signal=KILL:when=%2").arg(call).arg(nth),
                              test::adminProgram()};
        arguments << replacing("init");
        const ProgramResult run = test::runProgram(strace, arguments, env);
        if (run.exitCode == 0) {
            QCOMPARE(openedCounts(tables()), kGenerated5);
            break;
        }
        ++kills;
        const Counts onDisk = rawCounts(tables());
        if (onDisk != kDemo && onDisk != kGenerated5) {
            ++mixedOnDisk;
        }
        const Counts opened = openedCounts(tables());
        QVERIFY2(opened == kDemo || opened == kGenerated5,
                 qPrintable(QStringLiteral("killed at %1 %2: %3 rows, %4 on disk")
                                .arg(call)
                                .arg(nth)
                                .arg(QString::number(opened.empty() ? -1 : opened[1]))
                                .arg(onDisk[1])));
        QCOMPARE(scratchesIn(tables()), QStringList());
    }
    qInfo("%d kills at %s, %d of them between the tables", kills, qPrintable(call), mixedOnDisk);
    QVERIFY(kills > 0);
    if (call == "rename") {
        // Some kill fell between the tables' renames, and the opening finished the work.
        QVERIFY(mixedOnDisk > 0);
    }
}

void tst_Replacement::directoryInATablesPlaceIsRefused() {
    makeDemo();
    const QDir dir(tables());
    QVERIFY(QFile::remove(dir.filePath("sklad.db")));
    QVERIFY(dir.mkpath("sklad.db/keep"));
    const QByteArray categories = fileBytes(dir.filePath(schema::categoriesFileName()));
    const QByteArray medicines = fileBytes(dir.filePath(schema::medicinesFileName()));

    const ProgramResult run = admin(replacing("init"));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QStringLiteral("apteka-admin: %1 is a directory, not a table file\n")
                          .arg(dir.filePath("sklad.db")));
    QCOMPARE(fileBytes(dir.filePath(schema::categoriesFileName())), categories);
    QCOMPARE(fileBytes(dir.filePath(schema::medicinesFileName())), medicines);
    QVERIFY(QFileInfo(dir.filePath("sklad.db/keep")).isDir());
    QCOMPARE(scratchesIn(tables()), QStringList());
}

void tst_Replacement::tablesOpenInAProgramAreNotReplaced_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("init --generate") << "init";
    QTest::newRow("copy") << "copy";
}

void tst_Replacement::tablesOpenInAProgramAreNotReplaced() {
    QFETCH(QString, command);
    makeDemo();
    const QStringList arguments = replacing(command);
    const QString directory = tables();
    std::vector<QByteArray> before;
    for (const QString& name : schema::standardFileNames()) {
        before.push_back(fileBytes(QDir(directory).filePath(name)));
    }
    {
        HeldChild clerk([&] {
            static const auto storage = engine::tableDirectory(directory);
            static const auto stock = storage->openTable(schema::stockFileName());
        });
        QVERIFY(clerk.holding());
        const ProgramResult refused = admin(arguments);
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.err,
                 QStringLiteral("apteka-admin: %1 is open in a program; close apteka wherever "
                                "it has these tables open and try again, or add --while-open to "
                                "replace them anyway\n")
                     .arg(directory));
        for (size_t i = 0; i < before.size(); ++i) {
            const QString name = schema::standardFileNames()[qsizetype(i)];
            QCOMPARE(fileBytes(QDir(directory).filePath(name)), before[i]);
        }
        const ProgramResult forced = admin(arguments + QStringList{"--while-open"});
        QVERIFY2(forced.exitCode == 0, qPrintable(forced.err));
        QCOMPARE(openedCounts(directory), kGenerated5);
        QVERIFY(clerk.kill());
    }
    makeDemo();
    const ProgramResult closed = admin(arguments);
    QVERIFY2(closed.exitCode == 0, qPrintable(closed.err));
}

void tst_Replacement::generatedStoreRoomsStayWithinTheNumbers_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    const QString usage = QStringLiteral(
        "; usage: apteka-admin init DIR|URI [--demo [--replace-report] | --generate N "
        "[--stress]] [--force [--while-open]]\n");
    QTest::newRow("the most a store room holds")
        << QStringList{"--generate", "32767"} << 0 << QString();
    QTest::newRow("one more") << QStringList{"--generate", "32768"} << 2
                              << "apteka-admin: '--generate 32768' passes the 32767 medicine "
                                 "numbers a store room can hold; add --stress for tables meant "
                                 "only for stress benchmarks" +
                                     usage;
    QTest::newRow("one more, for stress")
        << QStringList{"--generate", "32768", "--stress"} << 0 << QString();
    QTest::newRow("stress without generating")
        << QStringList{"--demo", "--stress"} << 2
        << "apteka-admin: '--stress' goes with '--generate'" + usage;
    QTest::newRow("while open without force")
        << QStringList{"--demo", "--while-open"} << 2
        << "apteka-admin: '--while-open' goes with '--force'" + usage;
    QTest::newRow("report without demo")
        << QStringList{"--replace-report"} << 2
        << "apteka-admin: '--replace-report' goes with '--demo'" + usage;
}

void tst_Replacement::generatedStoreRoomsStayWithinTheNumbers() {
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    const ProgramResult run = admin(QStringList{"init", tables()} + options);
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(QFileInfo::exists(tables()), exitCode == 0);
}

QTEST_GUILESS_MAIN(tst_Replacement)
#include "tst_replacement.moc"
