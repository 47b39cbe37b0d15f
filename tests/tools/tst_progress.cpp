#include "tests/support/AdminRun.h"
#include "tools/Progress.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace apteka;
using apteka::tools::Progress;

namespace {

// Hidden entries count, because the scratch directory's name starts with a dot and would otherwise
// be missed. A directory that does not exist gives an empty list, so the call also serves before
// the target is made.
QStringList entries(const QString& directory) {
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// apteka-admin with its stderr on a pseudo terminal, stdout a pipe.
class TerminalRun {
public:
    TerminalRun() {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0) {
            // drain() reads until nothing is left; without O_NONBLOCK its last read would wait for
            // more output instead of returning.
            fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        }
    }
    ~TerminalRun() {
        for (int fd : {master_, slave_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    bool isValid() const { return master_ >= 0; }

    // What the terminal received; exit code in `exitCode`.
    QByteArray run(const QStringList& arguments, const QString& configHome, int* exitCode) {
        QProcess process;
        process.setProcessEnvironment(test::withConfigHome(configHome));
        const int slave = slave_;
        process.setChildProcessModifier([slave] { dup2(slave, STDERR_FILENO); });
        process.start(test::adminProgram(), arguments);
        QByteArray received;
        // Read while it runs: a full terminal would hold the program up.
        while (!process.waitForFinished(20)) {
            if (process.state() == QProcess::NotRunning) {
                break;
            }
            received += drain();
        }
        received += drain();
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return received;
    }

private:
    QByteArray drain() const {
        QByteArray bytes;
        char buffer[4096];
        ssize_t got;
        while ((got = read(master_, buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, got);
        }
        return bytes;
    }

    int master_ = -1;
    int slave_ = -1;
};

} // namespace

class tst_Progress : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void describe_data();
    void describe();
    void silentWhenNotATerminal_data();
    void silentWhenNotATerminal();
    void rewritesOneLineOnATerminal();
    void interruptionLeavesTheTargetAsItWas_data();
    void interruptionLeavesTheTargetAsItWas();
    void interruptionInForeignCodeEndsAtOnce();

private:
    QString config() const { return temp_->filePath("config"); }
    std::unique_ptr<QTemporaryDir> temp_;
};

void tst_Progress::init() {
    temp_ = std::make_unique<QTemporaryDir>();
}

void tst_Progress::cleanup() {
    temp_.reset();
}

void tst_Progress::describe_data() {
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("expected");
    QTest::newRow("start") << 0ll << 4000ll << 0ll << "work: 0 of 4000 rows (0%)";
    QTest::newRow("nothing yet done") << 0ll << 4000ll << 900ll << "work: 0 of 4000 rows (0%)";
    QTest::newRow("under way") << 1200ll << 4000ll << 2000ll
                               << "work: 1200 of 4000 rows (30%), 600 rows/s, 0:05 left";
    QTest::newRow("seconds rounded up")
        << 1000ll << 4000ll << 1100ll << "work: 1000 of 4000 rows (25%), 909 rows/s, 0:04 left";
    QTest::newRow("minutes") << 1000ll << 100000ll << 1000ll
                             << "work: 1000 of 100000 rows (1%), 1000 rows/s, 1:39 left";
    QTest::newRow("hours") << 10ll << 100000ll << 1000ll
                           << "work: 10 of 100000 rows (0%), 10 rows/s, 2:46:39 left";
    QTest::newRow("done") << 4000ll << 4000ll << 8000ll
                          << "work: 4000 of 4000 rows (100%), 500 rows/s, 0:00 left";
    QTest::newRow("no rows") << 0ll << 0ll << 10ll << "work: 0 of 0 rows";
}

void tst_Progress::describe() {
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, expected);
    QCOMPARE(Progress::describe("work", done, total, elapsedMs), expected);
}

void tst_Progress::silentWhenNotATerminal_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("init --generate") << "init";
    QTest::newRow("export") << "export";
}

void tst_Progress::silentWhenNotATerminal() {
    QFETCH(QString, command);
    const QString dir = temp_->filePath("tables");
    const test::ProgramResult generated =
        test::runAdmin({"init", dir, "--generate", "60000", "--stress"}, config());
    QCOMPARE(generated.exitCode, 0);
    test::ProgramResult result = generated;
    if (command == "export") {
        result = test::runAdmin({"export", dir, "--csv", temp_->filePath("list.csv")}, config());
        QCOMPARE(result.exitCode, 0);
    }
    QCOMPARE(result.err, QString());
    QVERIFY(!result.out.contains('\r'));
}

void tst_Progress::rewritesOneLineOnATerminal() {
    TerminalRun terminal;
    QVERIFY(terminal.isValid());
    int exitCode = -1;
    const QByteArray shown =
        terminal.run({"init", temp_->filePath("tables"), "--generate", "100000", "--stress"},
                     config(), &exitCode);
    QCOMPARE(exitCode, 0);
    QVERIFY2(shown.startsWith("\rgenerating: 0 of 200100 rows (0%)"), shown.constData());
    QVERIFY2(shown.contains("\rgenerating: 200100 of 200100 rows (100%), "), shown.constData());
    QVERIFY(!shown.contains('\n'));
    // At the end the line is blanked out, so that the report starts on an empty one.
    QVERIFY(shown.endsWith('\r'));
    QList<QByteArray> lines = shown.split('\r');
    lines.removeAll(QByteArray());
    const QByteArray blank = lines.takeLast();
    qsizetype longest = 0;
    for (const QByteArray& line : std::as_const(lines)) {
        longest = std::max(longest, line.trimmed().size());
    }
    QCOMPARE(blank, QByteArray(longest, ' '));
}

void tst_Progress::interruptionLeavesTheTargetAsItWas_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("withTables");
    QTest::newRow("empty directory") << true << false;
    QTest::newRow("directory to be made") << false << false;
    QTest::newRow("tables to be replaced") << true << true;
}

void tst_Progress::interruptionLeavesTheTargetAsItWas() {
    QFETCH(bool, exists);
    QFETCH(bool, withTables);
    const QString parent = temp_->filePath("place");
    const QString dir = parent + "/tables";
    QStringList arguments{"init", dir, "--generate", "2000000", "--stress"};
    if (exists) {
        QVERIFY(QDir().mkpath(dir));
    }
    if (withTables) {
        QCOMPARE(test::runAdmin({"init", dir, "--demo"}, config()).exitCode, 0);
        arguments << "--force";
    }
    const QStringList before = entries(dir);
    const QByteArray medicinesBefore = fileBytes(dir + "/lek_list.DB");

    QProcess process;
    process.setProcessEnvironment(test::withConfigHome(config()));
    process.start(test::adminProgram(), arguments);
    QVERIFY(process.waitForStarted());
    // The scratch directory shows that the work has begun.
    const auto working = [&] {
        for (const QString& entry : entries(dir)) {
            if (entry.startsWith(".apteka-new-") && !entries(dir + "/" + entry).isEmpty()) {
                return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(working() || process.state() == QProcess::NotRunning, 60000);
    QVERIFY2(process.state() == QProcess::Running, "ended before it could be interrupted");
    QCOMPARE(kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    QVERIFY(process.waitForFinished(60000));

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
             QString("apteka-admin: interrupted; the target was left as it was\n"));
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QCOMPARE(QFileInfo::exists(parent), exists);
    QCOMPARE(entries(parent), exists ? QStringList{"tables"} : QStringList{});
    QCOMPARE(entries(dir), before);
    QCOMPARE(fileBytes(dir + "/lek_list.DB"), medicinesBefore);
}

void tst_Progress::interruptionInForeignCodeEndsAtOnce() {
    int ready[2];
    int errors[2];
    QCOMPARE(pipe(ready), 0);
    QCOMPARE(pipe(errors), 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Stands for a library's walk that never comes back to a step of ours.
        dup2(errors[1], STDERR_FILENO);
        const Progress progress(QStringLiteral("reading"));
        const Progress::EndAtOnce atOnce;
        [[maybe_unused]] const ssize_t written = write(ready[1], "r", 1);
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    close(errors[1]);
    char byte = 0;
    QCOMPARE(read(ready[0], &byte, 1), ssize_t(1));
    QCOMPARE(kill(child, SIGINT), 0);
    int status = 0;
    // Bounded, so that a child left waiting fails the test instead of holding it up.
    for (int i = 0; i < 600 && waitpid(child, &status, WNOHANG) == 0; ++i) {
        QTest::qWait(50);
    }
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        QFAIL("the first SIGINT did not end the work");
    }
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 130);
    char text[256] = {};
    const ssize_t got = read(errors[0], text, sizeof text - 1);
    close(ready[0]);
    close(errors[0]);
    QCOMPARE(QString::fromUtf8(text, got > 0 ? got : 0),
             QString("apteka-admin: interrupted; the target was left as it was\n"));
}

QTEST_GUILESS_MAIN(tst_Progress)
#include "tst_progress.moc"
