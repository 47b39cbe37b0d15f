#include "app/Startup.h"
#include "data/Unit2.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TableFixture.h"
#include "ui/main/Unit1.h"
#include "ui/report/Unit3.h"

#include <QtTest>

using apteka::test::RecordingDialogs;
using apteka::test::TableFixture;

class tst_Startup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void undefinedAliasEndsInTheLastChanceBox();
    void missingReportFileIsReportedBeforeTheMainWindowShows();
    void mainWindowIsShownCentred();
    void shutdownClosesTheTables();
    void programWithoutAliasEndsWithExitCodeOne();
    void probeEndsAfterTheMainWindowsFirstPainting();

private:
    // One directory serves all the tests, which run in the order declared. shutdownClosesTheTables
    // leaves Opisanie3.txt in it, so the test of the missing report file has to come earlier.
    QTemporaryDir workingDirectory_;
    QString previousDirectory_;
};

void tst_Startup::init() {
    previousDirectory_ = QDir::currentPath();
    QDir::setCurrent(workingDirectory_.path());
}

// Runs after a failed test too, and also when start-up failed or the test has already destroyed
// the objects, so destroying must be harmless when nothing is left.
void tst_Startup::cleanup() {
    apteka::app::destroyApplicationObjects();
    QDir::setCurrent(previousDirectory_);
}

void tst_Startup::undefinedAliasEndsInTheLastChanceBox() {
    QTemporaryDir emptyConfig;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", emptyConfig.path().toUtf8());
    RecordingDialogs dialogs;
    const bool started = apteka::app::createApplicationObjects();
    // Restored before the first check, because a failing QVERIFY leaves the function at once and
    // later tests would inherit the empty configuration.
    qputenv("XDG_CONFIG_HOME", old);
    QVERIFY(!started);
    // A failed start leaves none of the three objects behind.
    QVERIFY(!DataModule2 && !Form1 && !Form3);
    QCOMPARE(dialogs.boxes.size(), 1);
    QCOMPARE(dialogs.boxes[0].kind, RecordingDialogs::Kind::LastChance);
    const QRegularExpression text(
        "^Exception DatabaseError in module tst_startup at [0-9A-F]{8}\\.\\nDatabase1: "
        "[^\\n]*'lekbaz'[^\\n]*\\.\\n$");
    QVERIFY2(text.match(dialogs.boxes[0].text).hasMatch(), qPrintable(dialogs.boxes[0].text));
    QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
            std::none_of(QApplication::topLevelWidgets().begin(),
                         QApplication::topLevelWidgets().end(),
                         [](QWidget* w) { return w->isVisible(); }));
}

void tst_Startup::missingReportFileIsReportedBeforeTheMainWindowShows() {
    TableFixture fixture;
    RecordingDialogs dialogs;
    bool mainWindowHidden = false;
    // The state is sampled at the moment the box appears, when the main form exists but is hidden
    // and Form3 is not yet set. The flag starts as false, so a box that never comes also fails the
    // test.
    dialogs.onBox = [&](const RecordingDialogs::Box&) {
        mainWindowHidden = Form1 && !Form1->isVisible() && !Form3;
    };
    // A missing report file does not stop the start: the result is still true, and Form3 exists
    // afterwards.
    QVERIFY(apteka::app::createApplicationObjects());
    QCOMPARE(dialogs.messages(), QStringList("Потерялся файл Opisanie3.txt"));
    QVERIFY(mainWindowHidden);
    apteka::app::showMainWindow();
    QVERIFY(Form1->isVisible());
    QVERIFY(!Form3->isVisible());
}

void tst_Startup::mainWindowIsShownCentred() {
    TableFixture fixture;
    RecordingDialogs dialogs;
    QVERIFY(apteka::app::createApplicationObjects());
    apteka::app::showMainWindow();
    // Position and frame margins are read only once the window is on the screen; before that the
    // window system may not have settled them.
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QCOMPARE(Form1->size(), QSize(966, 867));
    // Placed before the frame is known: centred up to the frame's width.
    const QPoint offset =
        Form1->frameGeometry().center() - Form1->screen()->availableGeometry().center();
    const QMargins frame = Form1->windowHandle()->frameMargins();
    // The extra pixel allows for the rounding of integer centres: with a left margin of 4, a
    // horizontal offset of up to 5 passes.
    QVERIFY2(qAbs(offset.x()) <= frame.left() + 1 && qAbs(offset.y()) <= frame.top() + 1,
             qPrintable(QStringLiteral("%1, %2").arg(offset.x()).arg(offset.y())));
}

void tst_Startup::shutdownClosesTheTables() {
    TableFixture fixture;
    fixture.addMedicine({"Аспирин", "", "", 10.0, 1, 1});
    fixture.addStock({5, "А-1", 1});
    QFile report("Opisanie3.txt");
    QVERIFY(report.open(QIODevice::WriteOnly));
    report.write("Отчет");
    // Closing writes out the buffered text before the start-up reads the file.
    report.close();
    RecordingDialogs dialogs;
    QVERIFY(apteka::app::createApplicationObjects());
    QVERIFY(dialogs.boxes.isEmpty());
    DataModule2->tabLekar.Open();
    DataModule2->tabSklad.Open();
    DataModule2->tabSklad.Edit();
    // The edit is left unposted on purpose: the check after shutdown finds "Б-7" in the file in
    // place of "А-1", so closing has to store a pending change.
    DataModule2->tabSkladStellaj->SetAsString(QStringLiteral("Б-7"));
    apteka::app::destroyApplicationObjects();
    QVERIFY(!DataModule2 && !Form1 && !Form3);
    QCOMPARE(fixture.rows("sklad.db").at(0).at(1).toString(), QStringLiteral("Б-7"));
}

void tst_Startup::programWithoutAliasEndsWithExitCodeOne() {
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty())
        QSKIP("needs xvfb-run and xdotool to answer the box");
    const QString binary = qEnvironmentVariable("APTEKA_BINARY_DIR") + "/app/apteka";
    if (!QFileInfo(binary).isExecutable())
        QSKIP("the program is not built beside this test (run it through ctest)");
    QTemporaryDir emptyConfig;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", emptyConfig.path());
    // xdotool finds only X11 windows, so a platform inherited from the test run, such as
    // offscreen, would leave it waiting.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(workingDirectory_.path());
    // The box is answered with Enter as soon as it is on the screen.
    const QString script =
        QStringLiteral("\"$0\" & program=$!; "
                       "window=$(xdotool search --sync --name '^Application Error$' | head -n 1); "
                       "xdotool windowfocus --sync \"$window\" key Return; wait $program");
    // The program's path arrives as $0, so it needs no escaping inside the script. The script ends
    // with wait, which makes the program's exit code that of bash, and xvfb-run hands it on. The
    // -a option picks a free display number.
    program.start("xvfb-run", {"-a", "bash", "-c", script, binary});
    // If the box never appears, the search waits without end; this limit of one minute turns that
    // into a failure.
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 1);
    const QString printed = QString::fromUtf8(program.readAllStandardError());
    const QRegularExpression text("Exception DatabaseError in module apteka at [0-9A-F]{8}\\.\\n"
                                  "Database1: [^\\n]*'lekbaz'[^\\n]*\\.\\n");
    // The pattern has no anchors, since the helper tools may write to the same stderr.
    QVERIFY2(text.match(printed).hasMatch(), qPrintable(printed));
}

// The start-up benchmark's probe: the program's start-up with a hook after the first painting.
void tst_Startup::probeEndsAfterTheMainWindowsFirstPainting() {
    const QString binary = qEnvironmentVariable("APTEKA_BINARY_DIR") + "/bench/startup_probe";
    if (!QFileInfo(binary).isExecutable())
        QSKIP("the probe is not built beside this test (run it through ctest)");
    TableFixture fixture;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(workingDirectory_.path());
    QFile report(QDir(workingDirectory_.path()).filePath("Opisanie3.txt"));
    QVERIFY(report.open(QIODevice::WriteOnly));
    report.close();
    program.start(binary, {});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput(), QByteArray("painted 966 867\n"));
}

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
