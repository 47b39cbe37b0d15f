// `apteka-admin init` under failing I/O and power losses. Each call SQLite makes while the
// three tables are created is failed in turn, in every way a disk fails: the command ends with
// its one line naming the file and exit code 1, leaves the directory as it was, and works once
// the disk does. A power cut at any sync leaves no table or all three whole.
#include "data/engine/OpenStorage.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tests/support/AdminRun.h"
#include "tests/support/FaultyVfs.h"
#include "tests/support/PowerCut.h"
#include "tests/support/RawConnection.h"
#include "tools/AdminCommands.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <climits>
#include <cstdio>
#include <unistd.h>

using apteka::test::FaultyVfs;
using apteka::test::PowerCut;
using apteka::test::ProgramResult;
using apteka::test::RawConnection;
using apteka::test::runUntilPowerCut;
using Call = FaultyVfs::Call;

namespace {

// Runs one command line in this process, its stdout and stderr caught in files.
ProgramResult runInProcess(const QStringList& arguments) {
    QTemporaryFile out;
    QTemporaryFile err;
    if (!out.open() || !err.open())
        qFatal("no files for the output");
    std::fflush(stdout);
    const int oldOut = ::dup(STDOUT_FILENO);
    const int oldErr = ::dup(STDERR_FILENO);
    ::dup2(out.handle(), STDOUT_FILENO);
    ::dup2(err.handle(), STDERR_FILENO);
    ProgramResult run;
    run.exitCode = apteka::tools::runAdmin(arguments);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(oldOut, STDOUT_FILENO);
    ::dup2(oldErr, STDERR_FILENO);
    ::close(oldOut);
    ::close(oldErr);
    // The files shared their offsets with the streams.
    out.seek(0);
    err.seek(0);
    run.out = QString::fromLocal8Bit(out.readAll());
    run.err = QString::fromLocal8Bit(err.readAll());
    return run;
}

// Turns a schema into text so that two can be compared with one `!=`. The order of fields and of
// indexes counts. A unique, non-primary index n on fields a and b becomes "n(a;b) 1 0".
QString shapeOf(const apteka::engine::TableSchema& schema) {
    QStringList parts;
    for (const auto& field : schema.fields)
        parts << QStringLiteral("%1 %2 %3 %4")
                     .arg(field.name, apteka::engine::fieldTypeName(field.type))
                     .arg(field.size)
                     .arg(field.required);
    for (const auto& index : schema.indexes)
        parts << QStringLiteral("%1(%2) %3 %4")
                     .arg(index.name, index.fields.join(';'))
                     .arg(index.unique)
                     .arg(index.primary);
    return parts.join(", ");
}

// What a directory holds of the three tables: "none", "all" (each sound, empty and of its
// schema), or what is wrong.
QString tablesIn(const QString& directory) {
    int present = 0;
    for (const QString& name : apteka::schema::standardFileNames()) {
        const QString path = QDir(directory).filePath(name);
        if (!QFileInfo::exists(path))
            continue;
        ++present;
        if (RawConnection(path).text("PRAGMA integrity_check") != "ok")
            return name + " is damaged";
        try {
            const auto table = apteka::engine::openStorage(directory)->openTable(name);
            if (shapeOf(table->schema()) != shapeOf(*apteka::schema::standardSchema(name)))
                return name + " has another schema";
            if (table->readAll().slotCount() != 0)
                return name + " has rows";
        } catch (const apteka::Error& e) {
            return e.message();
        }
    }
    return present == 0   ? QStringLiteral("none")
           : present == 3 ? QStringLiteral("all")
                          : QStringLiteral("%1 of 3").arg(present);
}

// Both counters add up over the data rows of the whole run. They only feed the closing message of
// cleanupTestCase(), and no check depends on them.
int faultPointsWalked = 0;
int powerCutsWalked = 0;

} // namespace

// Each data row starts in a fresh temporary directory. A first, undisturbed init counts the calls;
// then init is run again for every one of those calls, with the fault or the power cut placed
// there. The ...Problem() methods return an empty string when all is well and a description
// otherwise, so the loops can add which call or sync it was.
class tst_InitFaults : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();

    void faultEndsInOneLineAndLeavesNothing_data();
    void faultEndsInOneLineAndLeavesNothing();
    void powerLossLeavesNoTableOrAll_data();
    void powerLossLeavesNoTableOrAll();

private:
    // The calls of each kind an init makes.
    std::array<int, FaultyVfs::kCallKinds> callsOfInit();
    QString faultProblem(const FaultyVfs::Failure& failure, int nth);
    QString powerCutProblem(int cut, int kept);
    // init() does not create this directory, so `apteka-admin init` has to. That is why a failed
    // run is expected to leave no directory at all.
    QString target() const { return dir_->filePath("lekbaz"); }

    std::unique_ptr<QTemporaryDir> dir_;
};

void tst_InitFaults::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void tst_InitFaults::cleanupTestCase() {
    qInfo("%d fault points and %d power cuts walked", faultPointsWalked, powerCutsWalked);
}

std::array<int, FaultyVfs::kCallKinds> tst_InitFaults::callsOfInit() {
    // The counts stay zero when the init fails. Both callers check for a count above zero, so a
    // broken init fails the test and does not pass as a loop with no rounds.
    std::array<int, FaultyVfs::kCallKinds> calls{};
    {
        FaultyVfs vfs;
        if (runInProcess({"init", target()}).exitCode != 0)
            return calls;
        for (int i = 0; i < FaultyVfs::kCallKinds; ++i)
            calls[i] = vfs.calls(Call(i));
    }
    // The counted run made real tables. They are removed so that the first faulty run starts
    // without the directory, as the counted one did.
    QDir(target()).removeRecursively();
    return calls;
}

void tst_InitFaults::faultEndsInOneLineAndLeavesNothing_data() {
    QTest::addColumn<int>("failure");
    // The row carries only the index into kFailures; the test looks the failure up again.
    for (int failure = 0; failure < int(FaultyVfs::kFailures.size()); ++failure)
        QTest::addRow("%s", FaultyVfs::kFailures[failure].name) << failure;
}

void tst_InitFaults::faultEndsInOneLineAndLeavesNothing() {
    QFETCH(int, failure);
    const FaultyVfs::Failure& fault = FaultyVfs::kFailures[failure];
    // Up to the fault a run makes the same calls as the undisturbed one, so the count of that call
    // kind is the bound. With a count of 3, calls 1, 2 and 3 are failed in turn.
    const int count = callsOfInit()[int(fault.call)];
    QVERIFY(count > 0);
    for (int nth = 1; nth <= count; ++nth) {
        const QString problem = faultProblem(fault, nth);
        QVERIFY2(problem.isEmpty(),
                 qPrintable(QStringLiteral("call %1 of %2: %3").arg(nth).arg(count).arg(problem)));
        QDir(target()).removeRecursively();
        ++faultPointsWalked;
    }
}

QString tst_InitFaults::faultProblem(const FaultyVfs::Failure& failure, int nth) {
    FaultyVfs vfs;
    vfs.failAt(failure, nth);
    const ProgramResult failed = runInProcess({"init", target()});
    vfs.clearFault();
    if (!vfs.faultHit())
        return QStringLiteral("the call was never made");
    if (failed.exitCode == 0)
        return tablesIn(target()) == "all" ? QString() : tablesIn(target());
    // One line naming the table file being made, in SQLite's words.
    const QRegularExpression line(
        QStringLiteral("^apteka-admin: Cannot create table file '%1/\\.apteka-new-\\w+/"
                       "(kategorii\\.db|lek_list\\.DB|sklad\\.db)': [^\\n]+\\n$")
            .arg(QRegularExpression::escape(target())));
    if (failed.exitCode != 1 || !line.match(failed.err).hasMatch() || !failed.out.isEmpty())
        return QStringLiteral("exit %1, said '%2'").arg(failed.exitCode).arg(failed.err);
    if (QFileInfo::exists(target()))
        return QStringLiteral("left %1").arg(QDir(target()).entryList().join(", "));
    // It works once the disk does.
    const ProgramResult again = runInProcess({"init", target()});
    if (again.exitCode != 0)
        return QStringLiteral("the next init fails: ") + again.err;
    return tablesIn(target()) == "all" ? QString() : tablesIn(target());
}

void tst_InitFaults::powerLossLeavesNoTableOrAll_data() {
    QTest::addColumn<int>("kept");
    QTest::newRow("unsynced changes lost") << 0;
    QTest::newRow("the first unsynced change of each file kept") << 1;
    // INT_MAX is a cap above any number of changes, so nothing is dropped.
    QTest::newRow("every unsynced change kept") << INT_MAX;
}

void tst_InitFaults::powerLossLeavesNoTableOrAll() {
    QFETCH(int, kept);
    // With 9 syncs counted, the cuts walked are 1 to 10.
    const int syncs = callsOfInit()[int(Call::Sync)];
    QVERIFY(syncs > 0);
    // The last cut comes after init has returned.
    for (int cut = 1; cut <= syncs + 1; ++cut) {
        const QString problem = powerCutProblem(cut, kept);
        QVERIFY2(
            problem.isEmpty(),
            qPrintable(
                QStringLiteral("power cut at sync %1 of %2: %3").arg(cut).arg(syncs).arg(problem)));
        QDir(target()).removeRecursively();
        ++powerCutsWalked;
    }
}

QString tst_InitFaults::powerCutProblem(int cut, int kept) {
    const QString directory = target();
    const PowerCut child =
        runUntilPowerCut(cut, kept, [] { std::freopen("/dev/null", "w", stdout); }, {[&] {
                             if (apteka::tools::runAdmin({"init", directory}) != 0)
                                 throw apteka::Error(QStringLiteral("init failed"));
                         }});
    if (!child.cut)
        return QStringLiteral("the child ended before the power went");
    const QString left = tablesIn(directory);
    if (left != "all" && (left != "none" || child.returned == 1))
        return QStringLiteral("init %1, the directory holds %2")
            .arg(child.returned == 1 ? "returned" : "did not return", left);
    // What a cut init leaves behind does not stand in the way of the next one.
    const ProgramResult again = runInProcess({"init", directory, "--force"});
    if (again.exitCode != 0)
        return QStringLiteral("the next init fails: ") + again.err;
    return tablesIn(directory) == "all" ? QString() : tablesIn(directory);
}

QTEST_GUILESS_MAIN(tst_InitFaults)
#include "tst_initfaults.moc"
