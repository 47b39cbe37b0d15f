#include "tests/support/AdminRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool writeProgram(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// The desktop entry's launcher in a prefix of its own: the apteka-admin of this build, and in
// place of the program and the first-start dialog scripts that only say they ran (the program:
// where), so that no window opens.
class tst_LauncherScript : public QObject {
    Q_OBJECT

private slots:
    void firstStart_data();
    void firstStart();
};

void tst_LauncherScript::firstStart_data() {
    QTest::addColumn<bool>("aliasBefore");
    QTest::addColumn<int>("dialogExit");
    QTest::addColumn<bool>("dialogDefines");
    QTest::addColumn<bool>("withReportText");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("startedIn"); // empty: not started
    QTest::newRow("alias defined") << true << 0 << false << true << 0 << false << "tables";
    QTest::newRow("no alias, one defined by the dialog")
        << false << 0 << true << true << 0 << true << "tables";
    QTest::newRow("no alias, defined where the report text is not")
        << false << 0 << true << false << 0 << true << "prefix/share/apteka";
    QTest::newRow("no alias, cancelled") << false << 1 << false << true << 0 << true << "";
    QTest::newRow("no alias, the dialog failed") << false << 3 << false << true << 3 << true << "";
}

void tst_LauncherScript::firstStart() {
    QFETCH(bool, aliasBefore);
    QFETCH(int, dialogExit);
    QFETCH(bool, dialogDefines);
    QFETCH(bool, withReportText);
    QFETCH(int, exitCode);
    QFETCH(bool, asked);
    QFETCH(QString, startedIn);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    const QString libexec = dir.filePath("prefix/libexec/apteka");
    const QString bin = dir.filePath("prefix/bin");
    const QString tables = dir.filePath("tables");
    QVERIFY(QDir().mkpath(libexec) && QDir().mkpath(bin) &&
            QDir().mkpath(dir.filePath("prefix/share/apteka")) && QDir().mkpath(tables));
    if (withReportText) {
        QVERIFY(QFile(tables + "/Opisanie3.txt").open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::copy(qEnvironmentVariable("APTEKA_SOURCE_DIR") + "/share/apteka-launcher.sh",
                        libexec + "/apteka-launcher"));
    QVERIFY(
        QFile::setPermissions(libexec + "/apteka-launcher", QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(QFile::copy(apteka::test::adminProgram(), bin + "/apteka-admin"));
    QVERIFY(writeProgram(bin + "/apteka", "#!/bin/sh\npwd\n"));
    const QByteArray define =
        dialogDefines ? "\"$1\" alias set lekbaz '" + tables.toUtf8() + "' >/dev/null\n" : "";
    QVERIFY(writeProgram(libexec + "/apteka-first-start",
                         "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/asked\"\n" +
                             define + "exit " + QByteArray::number(dialogExit) + "\n"));

    const QString config = dir.filePath("config");
    if (aliasBefore) {
        QCOMPARE(apteka::test::runAdmin({"alias", "set", "lekbaz", tables}, config).exitCode, 0);
    }
    QProcessEnvironment env = apteka::test::withConfigHome(config);
    env.insert("HOME", root.path());
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    const apteka::test::ProgramResult result =
        apteka::test::runProgram(libexec + "/apteka-launcher", {}, env, root.path());
    QCOMPARE(result.exitCode, exitCode);

    QFile askedWith(libexec + "/asked");
    QCOMPARE(askedWith.exists(), asked);
    if (asked) {
        QVERIFY(askedWith.open(QIODevice::ReadOnly));
        QCOMPARE(QFileInfo(QString::fromUtf8(askedWith.readAll()).trimmed()).canonicalFilePath(),
                 QFileInfo(bin + "/apteka-admin").canonicalFilePath());
    }
    if (startedIn.isEmpty()) {
        QCOMPARE(result.out, QString());
    } else {
        QCOMPARE(QFileInfo(result.out.trimmed()).canonicalFilePath(),
                 QFileInfo(dir.filePath(startedIn)).canonicalFilePath());
    }
}

QTEST_GUILESS_MAIN(tst_LauncherScript)
#include "tst_launcherscript.moc"
