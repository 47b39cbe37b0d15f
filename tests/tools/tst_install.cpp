#include "tests/support/AdminRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

using Result = apteka::test::ProgramResult;

// A file that cannot be opened reads as empty. Two unreadable files therefore compare equal, and a
// caller that compares contents has to make sure that one side is not empty.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held before. The result is false as well when fewer bytes were taken than
// given.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Installs the build tree into a scratch prefix once and checks what the prefix holds and
// that the installed programs work from there.
class tst_Install : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void installsFiles_data();
    void installsFiles();
    void iconSizes_data();
    void iconSizes();
    void desktopEntryIsValid();
    void desktopEntryStartsTheInstalledLauncher();
    void metainfoIsValid();
    void metainfoNamesThisRelease();
    void manPages_data();
    void manPages();
    void compressedWithoutNameOrTime_data();
    void compressedWithoutNameOrTime();
    void copyrightIsTheLicence();
    void changelogNamesThisRelease();
    void packageIsLintianClean();
    void options_data();
    void options();
    void demoTablesGetTheReportText_data();
    void demoTablesGetTheReportText();
    void demoKeepsAnEditedReportTextUnlessForced();
    void demoWithoutTheReportTextWritesNothing();
    void launcherPicksTheDirectory_data();
    void launcherPicksTheDirectory();

private:
    // An empty configHome means the shared "no-config" directory, where no test sets an alias. An
    // empty workingDir means the scratch directory.
    Result run(const QString& program, const QStringList& arguments,
               const QString& configHome = QString(), const QString& workingDir = QString());
    QString installed(const QString& relative) const { return prefix_.filePath(relative); }
    // The text in the source tree is the reference that copies made by the programs are compared
    // with.
    QString sourceReportText() const {
        return qEnvironmentVariable("APTEKA_SOURCE_DIR") + "/share/Opisanie3.txt";
    }
    // Makes missing parents too, so "bare/bin" works in one call. A directory that is already
    // there is returned with its contents, so a test that needs an empty one must pick an unused
    // name. The result is empty if the directory cannot be made.
    QString freshDir(const QString& name) const {
        const QString path = scratch_.filePath(name);
        return QDir().mkpath(path) ? path : QString();
    }

    // Deleted with everything in it, the prefix included, when the test object goes. prefix_
    // points into it only once initTestCase() has run.
    QTemporaryDir scratch_;
    QDir prefix_;
};

Result tst_Install::run(const QString& program, const QStringList& arguments,
                        const QString& configHome, const QString& workingDir) {
    QProcessEnvironment env =
        apteka::test::withConfigHome(configHome.isEmpty() ? freshDir("no-config") : configHome);
    // Without any display: what must work without one shows that it does.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("HOME", scratch_.path());
    return apteka::test::runProgram(program, arguments, env,
                                    workingDir.isEmpty() ? scratch_.path() : workingDir);
}

void tst_Install::initTestCase() {
    QVERIFY(scratch_.isValid());
    // Must come before the first use of installed(), which resolves its paths against prefix_.
    prefix_.setPath(freshDir("prefix"));
    QProcess install;
    // With stderr merged into stdout, readAll() in the check below shows cmake's own error text if
    // the install fails.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(
        qEnvironmentVariable("APTEKA_CMAKE", "cmake"),
        {"--install", qEnvironmentVariable("APTEKA_BINARY_DIR"), "--prefix", prefix_.path()});
    QVERIFY(install.waitForFinished(120000));
    // When a check in initTestCase() fails, Qt Test skips the other tests, so none of them runs
    // against a half-filled prefix.
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
}

void tst_Install::installsFiles_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::newRow("program") << "bin/apteka" << true;
    QTest::newRow("admin") << "bin/apteka-admin" << true;
    QTest::newRow("launcher") << "libexec/apteka/apteka-launcher" << true;
    QTest::newRow("first-start dialog") << "libexec/apteka/apteka-first-start" << true;
    QTest::newRow("report text") << "share/apteka/Opisanie3.txt" << false;
    QTest::newRow("desktop entry") << "share/applications/apteka.desktop" << false;
    QTest::newRow("metainfo") << "share/metainfo/local.apteka.apteka.metainfo.xml" << false;
    QTest::newRow("svg icon") << "share/icons/hicolor/scalable/apps/apteka.svg" << false;
    QTest::newRow("program man page") << "share/man/man1/apteka.1.gz" << false;
    QTest::newRow("admin man page") << "share/man/man1/apteka-admin.1.gz" << false;
    QTest::newRow("copyright") << "share/doc/apteka/copyright" << false;
    QTest::newRow("changelog") << "share/doc/apteka/changelog.gz" << false;
}

void tst_Install::installsFiles() {
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo info(installed(path));
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));
    QVERIFY(info.size() > 0);
    // Compares both ways: programs must have the execute permission, and data files must not have
    // it.
    QCOMPARE(info.isExecutable(), executable);
}

void tst_Install::iconSizes_data() {
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QTest::addRow("%dx%d", size, size) << size;
    }
}

void tst_Install::iconSizes() {
    QFETCH(int, size);
    // arg() fills both %1 places with the same number, so size 48 gives hicolor/48x48.
    QImageReader reader(
        installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/apteka.png").arg(size)));
    QCOMPARE(reader.format(), QByteArray("png"));
    // Catches an image that was put into the directory of another size.
    QCOMPARE(reader.size(), QSize(size, size));
}

void tst_Install::desktopEntryIsValid() {
    if (QStandardPaths::findExecutable("desktop-file-validate").isEmpty()) {
        QSKIP("desktop-file-validate is not installed (desktop-file-utils)");
    }
    const Result result =
        run("desktop-file-validate", {installed("share/applications/apteka.desktop")});
    // Any output fails the test, even with exit code 0, so a mere warning counts as well.
    QVERIFY2(result.exitCode == 0 && result.out.isEmpty(), qPrintable(result.out + result.err));
}

void tst_Install::desktopEntryStartsTheInstalledLauncher() {
    const QString entry =
        QString::fromUtf8(fileBytes(installed("share/applications/apteka.desktop")));
    // With MultilineOption ^ and $ match at each line's ends; without it the pattern would have to
    // fit the entry as a whole. The group takes the rest of the line, so the comparison below also
    // rules out arguments after the launcher's path.
    const QRegularExpressionMatch exec =
        QRegularExpression("^Exec=(.*)$", QRegularExpression::MultilineOption).match(entry);
    QVERIFY2(exec.hasMatch(), qPrintable(entry));
    QCOMPARE(exec.captured(1), installed("libexec/apteka/apteka-launcher"));
    // The line breaks on both sides demand the whole line, so "Icon=apteka-admin" would not pass.
    // A bare name like this is looked up in the icon theme, where the files of hicolor carry it.
    QVERIFY(entry.contains("\nIcon=apteka\n"));
}

void tst_Install::metainfoIsValid() {
    if (QStandardPaths::findExecutable("appstreamcli").isEmpty()) {
        QSKIP("appstreamcli is not installed (appstream)");
    }
    const Result result =
        run("appstreamcli",
            {"validate", "--no-net", installed("share/metainfo/local.apteka.apteka.metainfo.xml")});
    // Only the exit code decides here. Unlike the check of the desktop entry, remarks printed
    // along with code 0 are let through.
    QVERIFY2(result.exitCode == 0, qPrintable(result.out + result.err));
}

void tst_Install::metainfoNamesThisRelease() {
    QXmlStreamReader xml(fileBytes(installed("share/metainfo/local.apteka.apteka.metainfo.xml")));
    // Releases are listed newest first.
    QString newest;
    // Stops at the first release that has a version, so the rest of the file is not parsed, and
    // the error check below covers only the part that was read.
    while (newest.isEmpty() && !xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name() == QLatin1String("release")) {
            newest = xml.attributes().value("version").toString();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(newest, QStringLiteral(APTEKA_VERSION));
}

void tst_Install::manPages_data() {
    QTest::addColumn<QString>("page");
    QTest::newRow("apteka") << "apteka.1.gz";
    QTest::newRow("apteka-admin") << "apteka-admin.1.gz";
}

void tst_Install::manPages() {
    QFETCH(QString, page);
    if (QStandardPaths::findExecutable("groff").isEmpty()) {
        QSKIP("groff is not installed");
    }
    const QString path = installed("share/man/man1/" + page);
    const Result source = run("gzip", {"-dc", path});
    QCOMPARE(source.exitCode, 0);
    // CMake templates mark their placeholders as @NAME@, so an @ in the page would be one that was
    // never filled in.
    QVERIFY(!source.out.contains('@'));
    // The prefix is a scratch directory chosen for this run, so the page must name the directory
    // given at install time.
    QVERIFY(source.out.contains(installed("share/apteka")));
    // The literals join at compile time. Were the version 1.2, the page would have to contain
    // "apteka 1.2", quotes included; the page of apteka-admin is held to the same text.
    QVERIFY(source.out.contains(QStringLiteral("\"apteka " APTEKA_VERSION "\"")));
    // The path goes in as $1 and is not pasted into the command, so spaces or quotes in it do no
    // harm; the extra "sh" fills $0. -ww turns on all of groff's warnings and -z drops the
    // formatted page. The exit code is groff's, the last in the pipe.
    const Result lint = run("sh", {"-c", "gzip -dc \"$1\" | groff -man -Tutf8 -ww -z", "sh", path});
    // Compared before the exit code, so a failure shows groff's warnings and not just a number.
    QCOMPARE(lint.err, QString());
    QCOMPARE(lint.exitCode, 0);
}

void tst_Install::compressedWithoutNameOrTime_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("apteka(1)") << "share/man/man1/apteka.1.gz";
    QTest::newRow("apteka-admin(1)") << "share/man/man1/apteka-admin.1.gz";
    QTest::newRow("changelog") << "share/doc/apteka/changelog.gz";
}

// As `gzip -9n` writes them, so that two builds of the same sources give the same package.
void tst_Install::compressedWithoutNameOrTime() {
    QFETCH(QString, path);
    const QByteArray gz = fileBytes(installed(path));
    QVERIFY(gz.size() > 10);
    QCOMPARE(gz.left(3), QByteArray("\x1f\x8b\x08"));
    const char fileName = 0x08;
    QCOMPARE(gz[3] & fileName, 0);
    QCOMPARE(gz.mid(4, 4), QByteArray(4, '\0'));
    const char slowest = 0x02;
    QCOMPARE(gz[8], slowest);
}

void tst_Install::copyrightIsTheLicence() {
    const QString copyright = QString::fromUtf8(fileBytes(installed("share/doc/apteka/copyright")));
    const QString licence =
        QString::fromUtf8(fileBytes(qEnvironmentVariable("APTEKA_SOURCE_DIR") + "/LICENSE"));
    QVERIFY(licence.startsWith("MIT License\n"));
    QVERIFY(licence.contains("Copyright (c) 2027 The apteka developers\n"));
    QVERIFY2(copyright.contains(licence.trimmed()), qPrintable(copyright));
}

void tst_Install::changelogNamesThisRelease() {
    const Result changelog = run("gzip", {"-dc", installed("share/doc/apteka/changelog.gz")});
    QCOMPARE(changelog.exitCode, 0);
    QVERIFY2(changelog.out.startsWith(QStringLiteral("apteka (" APTEKA_VERSION ") ")),
             qPrintable(changelog.out));
}

// Builds the package from the settings `make package` uses, into a scratch directory of its
// own. CPack installs by the build tree's install script, as `cmake --install --strip` does,
// instead of first building the whole tree again while other tests run from it.
void tst_Install::packageIsLintianClean() {
    const QString cpack =
        QFileInfo(qEnvironmentVariable("APTEKA_CMAKE", "cmake")).path() + "/cpack";
    if (!QFileInfo(cpack).isExecutable() || QStandardPaths::findExecutable("dpkg-deb").isEmpty()) {
        QSKIP("cpack or dpkg-deb is not installed");
    }
    const QString binaryDir = qEnvironmentVariable("APTEKA_BINARY_DIR");
    const QString out = freshDir("package");
    const Result built =
        run(cpack, {"--config", binaryDir + "/CPackConfig.cmake", "-B", out, "-D",
                    "CPACK_INSTALL_CMAKE_PROJECTS=", "-D",
                    "CPACK_INSTALL_SCRIPTS=" + binaryDir + "/cmake_install.cmake", "-D",
                    "CPACK_INSTALL_PREFIX=/usr", "-D", "CMAKE_INSTALL_DO_STRIP=1"});
    QVERIFY2(built.exitCode == 0, qPrintable(built.out + built.err));
    const QStringList debs = QDir(out).entryList({"*.deb"}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    const QString deb = QDir(out).filePath(debs.first());

    const Result maintainer = run("dpkg-deb", {"--field", deb, "Maintainer"});
    QVERIFY2(QRegularExpression("^[^<>@\\n]+ <[^<>@\\s]+@[^<>@\\s]+\\.[a-z]+>\\n$")
                 .match(maintainer.out)
                 .hasMatch(),
             qPrintable(maintainer.out));

    if (QStandardPaths::findExecutable("lintian").isEmpty()) {
        QSKIP("lintian is not installed");
    }
    const Result lintian = run("lintian", {deb});
    const QStringList findings = lintian.out.split('\n').filter(QRegularExpression("^[EW]: "));
    QVERIFY2(findings.isEmpty(), qPrintable(lintian.out));
    QCOMPARE(lintian.exitCode, 0);
}

void tst_Install::options_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString version = QStringLiteral(APTEKA_VERSION);
    // Has no $ at its end, so more help text may follow the first line. The version patterns are
    // closed with $ and allow nothing else.
    const QString usage = QStringLiteral("^usage: apteka \\[--version \\| --help\\]\\n");
    // The version is escaped because its dots would otherwise match any character.
    QTest::newRow("version") << "apteka" << QStringList{"--version"} << 0
                             << "^apteka " + QRegularExpression::escape(version) + "\\n$"
                             << "^$";
    QTest::newRow("help") << "apteka" << QStringList{"--help"} << 0 << usage << "^$";
    QTest::newRow("-h") << "apteka" << QStringList{"-h"} << 0 << usage << "^$";
    // Wrong usage means exit code 2, the usage on stderr and nothing on stdout, whereas asked-for
    // help goes to stdout with code 0. --demo belongs to apteka-admin, and apteka must not take
    // it.
    QTest::newRow("unknown option") << "apteka" << QStringList{"--demo"} << 2 << "^$" << usage;
    QTest::newRow("argument") << "apteka" << QStringList{"lekbaz"} << 2 << "^$" << usage;
    // Qt's own options are refused like any unknown one. As run() removes the display, the refusal
    // has to come without one.
    QTest::newRow("Qt option") << "apteka" << QStringList{"-platform", "xcb"} << 2 << "^$" << usage;
    QTest::newRow("version and more")
        << "apteka" << QStringList{"--version", "--help"} << 2 << "^$" << usage;
    QTest::newRow("admin version")
        << "apteka-admin" << QStringList{"--version"} << 0
        << "^apteka-admin " + QRegularExpression::escape(version) + "\\n$"
        << "^$";
    QTest::newRow("admin help") << "apteka-admin" << QStringList{"--help"} << 0
                                << "^usage: apteka-admin "
                                << "^$";
}

void tst_Install::options() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Result result = run(installed("bin/" + program), arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(QRegularExpression(out).match(result.out).hasMatch(), qPrintable(result.out));
    QVERIFY2(QRegularExpression(err).match(result.err).hasMatch(), qPrintable(result.err));
}

void tst_Install::demoTablesGetTheReportText_data() {
    QTest::addColumn<QString>("admin");
    QTest::newRow("installed") << installed("bin/apteka-admin");
    QTest::newRow("build tree") << apteka::test::adminProgram();
}

void tst_Install::demoTablesGetTheReportText() {
    QFETCH(QString, admin);
    // The row's name becomes the directory, so the two rows do not find each other's tables.
    const QString data = freshDir(QTest::currentDataTag());
    const Result result = run(admin, {"init", data, "--demo"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(fileBytes(data + "/Opisanie3.txt"), fileBytes(sourceReportText()));
    // If the source text could not be read, both sides above might be empty and equal; this rules
    // that out.
    QVERIFY(!fileBytes(sourceReportText()).isEmpty());
}

void tst_Install::demoKeepsAnEditedReportTextUnlessForced() {
    const QString data = freshDir("edited");
    QVERIFY(writeFile(data + "/Opisanie3.txt", "edited here\n"));
    const QString admin = installed("bin/apteka-admin");
    QCOMPARE(run(admin, {"init", data, "--demo"}).exitCode, 0);
    QCOMPARE(fileBytes(data + "/Opisanie3.txt"), QByteArray("edited here\n"));
    // Replacing the tables is not replacing the text.
    const Result forced = run(admin, {"init", data, "--demo", "--force"});
    QCOMPARE(forced.exitCode, 0);
    QVERIFY2(forced.out.contains("/Opisanie3.txt: kept; --replace-report"), qPrintable(forced.out));
    QCOMPARE(fileBytes(data + "/Opisanie3.txt"), QByteArray("edited here\n"));
    const Result replaced = run(admin, {"init", data, "--demo", "--force", "--replace-report"});
    QCOMPARE(replaced.exitCode, 0);
    QVERIFY2(replaced.out.contains("/Opisanie3.txt: copied from "), qPrintable(replaced.out));
    QCOMPARE(fileBytes(data + "/Opisanie3.txt"), fileBytes(sourceReportText()));
}

void tst_Install::demoWithoutTheReportTextWritesNothing() {
    // The admin program alone, without the share/ it belongs with.
    const QString bin = freshDir("bare/bin");
    QVERIFY(QFile::copy(installed("bin/apteka-admin"), bin + "/apteka-admin"));
    const QString data = freshDir("bare-data");
    const Result result = run(bin + "/apteka-admin", {"init", data, "--demo"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains("Opisanie3.txt"), qPrintable(result.err));
    // Hidden entries are listed too, so a scratch directory left behind under a dotted name would
    // fail the test.
    QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void tst_Install::launcherPicksTheDirectory_data() {
    QTest::addColumn<QString>("aliasDir");
    QTest::addColumn<bool>("withReportText");
    QTest::addColumn<bool>("aliasDirRemoved");
    QTest::addColumn<bool>("startsInAliasDir");
    QTest::newRow("alias with the report text") << "tables" << true << false << true;
    QTest::newRow("alias without it") << "tables" << false << false << false;
    QTest::newRow("alias directory gone") << "tables" << true << true << false;
    QTest::newRow("spaces and = in the path") << "my tables=1" << true << false << true;
}

// The launcher runs in a prefix of its own whose apteka only says where it was started; with the
// alias defined it asks nothing first (tests/launcher tries it without one).
void tst_Install::launcherPicksTheDirectory() {
    QFETCH(QString, aliasDir);
    QFETCH(bool, withReportText);
    QFETCH(bool, aliasDirRemoved);
    QFETCH(bool, startsInAliasDir);
    const QString root = freshDir(QStringLiteral("launch/%1").arg(QTest::currentDataTag()));
    const QString prefix = root + "/prefix";
    QVERIFY(QDir().mkpath(prefix + "/bin") && QDir().mkpath(prefix + "/libexec/apteka") &&
            QDir().mkpath(prefix + "/share/apteka"));
    QVERIFY(QFile::copy(installed("libexec/apteka/apteka-launcher"),
                        prefix + "/libexec/apteka/apteka-launcher"));
    QVERIFY(QFile::copy(installed("bin/apteka-admin"), prefix + "/bin/apteka-admin"));
    QVERIFY(QFile::copy(installed("share/apteka/Opisanie3.txt"),
                        prefix + "/share/apteka/Opisanie3.txt"));
    QVERIFY(writeFile(prefix + "/bin/apteka", "#!/bin/sh\npwd\n"));
    QVERIFY(QFile::setPermissions(prefix + "/bin/apteka", QFile::ReadOwner | QFile::ExeOwner));

    const QString config = root + "/config";
    QVERIFY(QDir().mkpath(config));
    const QString tables = root + "/" + aliasDir;
    QVERIFY(QDir().mkpath(tables));
    if (withReportText) {
        QVERIFY(writeFile(tables + "/Opisanie3.txt", "own\n"));
    }
    QCOMPARE(
        run(installed("bin/apteka-admin"), {"alias", "set", "lekbaz", tables}, config).exitCode, 0);
    if (aliasDirRemoved) {
        QVERIFY(QDir(tables).removeRecursively());
    }

    const Result result =
        run(prefix + "/libexec/apteka/apteka-launcher", {}, config, scratch_.path());
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    const QString expected = startsInAliasDir ? tables : prefix + "/share/apteka";
    QCOMPARE(QFileInfo(result.out.trimmed()).canonicalFilePath(),
             QFileInfo(expected).canonicalFilePath());
}

QTEST_GUILESS_MAIN(tst_Install)
#include "tst_install.moc"
