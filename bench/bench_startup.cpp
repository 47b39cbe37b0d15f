// Times the start of apteka until its main window's first painting is done, offscreen, against
// a bare Qt program showing one empty window of the same size, each started anew several times
// in turn. apteka is started as startup_probe, its start-up linked from the same library, which
// ends once the window is painted; it opens the demo store room through the alias lekbaz of a
// configuration of its own. Usage: bench_startup [RUNS]; startup_probe and apteka-admin are
// found in the build tree beside this program. With --bare WIDTH HEIGHT it is the bare program.
#include "app/FirstPaint.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int bareProgram(int argc, char** argv, int width, int height) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(width, height);
    apteka::app::FirstPaint firstPaint(nullptr, apteka::app::reportPaintedAndQuit);
    window.installEventFilter(&firstPaint);
    window.show();
    return QApplication::exec();
}

struct Started {
    double seconds;
    int width;
    int height;
};

// Starts the program and waits for its line; the clock stops when the line is read.
Started start(const QString& program, const QStringList& arguments,
              const QProcessEnvironment& environment, const QString& directory) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(directory);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    while (!process.canReadLine())
        if (!process.waitForReadyRead(30'000))
            qFatal("%s gave no line: %s", qPrintable(program), qPrintable(process.errorString()));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const QList<QByteArray> words = process.readLine().trimmed().split(' ');
    process.waitForFinished(30'000);
    if (words.size() != 3 || words[0] != "painted")
        qFatal("%s: unexpected output", qPrintable(program));
    return {seconds, words[1].toInt(), words[2].toInt()};
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

void runTool(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        qFatal("%s %s failed", qPrintable(program), qPrintable(arguments.join(' ')));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--bare") == 0)
        return bareProgram(argc, argv, QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt());
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 9;
    const QString self = QCoreApplication::applicationFilePath();
    const QDir build(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    const QString probe = build.filePath(QStringLiteral("bench/startup_probe"));
    const QString admin = build.filePath(QStringLiteral("tools/apteka-admin"));

    QTemporaryDir home;
    const QString tables = QDir(home.path()).filePath(QStringLiteral("lekbaz"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    runTool(admin, {QStringLiteral("init"), tables, QStringLiteral("--demo")}, environment);
    runTool(admin,
            {QStringLiteral("alias"), QStringLiteral("set"), QStringLiteral("lekbaz"), tables},
            environment);

    // One start of each first, untimed: the files are read from the disk once.
    const Started first = start(probe, {}, environment, tables);
    const QStringList bare{QStringLiteral("--bare"), QString::number(first.width),
                           QString::number(first.height)};
    start(self, bare, environment, tables);
    std::vector<double> program;
    std::vector<double> window;
    for (int i = 0; i < runs; ++i) {
        program.push_back(start(probe, {}, environment, tables).seconds);
        window.push_back(start(self, bare, environment, tables).seconds);
    }
    const double programMedian = median(program);
    const double windowMedian = median(window);
    std::printf("apteka until its %d x %d main window is painted, %d starts: median %.1f ms, "
                "fastest %.1f ms\n",
                first.width, first.height, runs, programMedian * 1e3,
                *std::min_element(program.begin(), program.end()) * 1e3);
    std::printf("a bare Qt window of that size, %d starts:           median %.1f ms, "
                "fastest %.1f ms\n",
                runs, windowMedian * 1e3, *std::min_element(window.begin(), window.end()) * 1e3);
    std::printf("apteka / bare window: %.2f x\n", programMedian / windowMedian);
    return 0;
}
