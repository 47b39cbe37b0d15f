#include "tools/Commands.h"

#include "data/engine/OpenStorage.h"
#include "data/errors/Errors.h"
#include "tools/CommandLine.h"
#include "tools/GeneratedTables.h"
#include "tools/Progress.h"
#include "tools/StoreRoom.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace apteka::tools {

const char kInitUsage[] = "usage: apteka-admin init DIR|URI [--demo | --generate N] [--force]";
const char kCopyUsage[] = "usage: apteka-admin copy FROM TO [--force]";

namespace {

// More would overflow the generator's arithmetic long before a disk could hold the tables.
constexpr int kMostGenerated = 100'000'000;

struct InitOptions {
    QString directory;
    bool demo = false;
    bool force = false;
    int generate = 0;
};

InitOptions parseInit(const QStringList& args) {
    const QString count = QStringLiteral("a number of medicines from 1 to %1").arg(kMostGenerated);
    const CommandWords words =
        parseWords(args, {{"--demo"}, {"--force"}, {"--generate", count}}, kInitUsage);
    checkPlaces(words, {QStringLiteral("DIR")}, 1, kInitUsage);
    InitOptions options;
    options.directory = words.places[0];
    options.demo = words.has("--demo");
    options.force = words.has("--force");
    if (words.has("--generate")) {
        if (options.demo) {
            throw UsageError{QStringLiteral("'--demo' and '--generate' exclude each other"),
                             kInitUsage};
        }
        bool ok = false;
        const QString given = words.value("--generate");
        options.generate = given.toInt(&ok);
        if (!ok || options.generate < 1 || options.generate > kMostGenerated) {
            throw UsageError{QStringLiteral("'--generate' needs %1, not '%2'").arg(count, given),
                             kInitUsage};
        }
    }
    return options;
}

// The report text that demo tables get a copy of: the installed one in ../share/apteka beside
// this program's bin/ (the build tree mirrors that place).
QString reportTextSource() {
    QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                   QStringLiteral("/../share/apteka/Opisanie3.txt"));
    if (!QFileInfo(path).isFile()) {
        throw FileError(QStringLiteral("cannot find the report text %1").arg(path));
    }
    return path;
}

// A report text already in the directory may have been edited there: only --force replaces it.
void putReportText(const QString& source, const QDir& dir, bool force) {
    const QString target = dir.filePath(QStringLiteral("Opisanie3.txt"));
    if (QFileInfo::exists(target) && !force) {
        printLine(stdout, QStringLiteral("%1: kept").arg(target));
        return;
    }
    QFile in(source);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) ||
        out.write(in.readAll()) != in.size() || !out.commit()) {
        throw FileError(QStringLiteral("cannot copy %1 to %2").arg(source, target));
    }
    printLine(stdout, QStringLiteral("%1: copied from %2").arg(target, source));
}

} // namespace

// On a server the report text stays beside the program.
int initCommand(const QStringList& args) {
    const InitOptions options = parseInit(args);
    const bool besideTables = options.demo && !engine::namesServer(options.directory);
    const QString reportText = besideTables ? reportTextSource() : QString();
    Progress progress(QStringLiteral("generating"));
    QStringList lines;
    if (options.generate > 0) {
        // Written as they are made: a big store room is never held in memory whole.
        const std::unique_ptr<engine::TableReplacement> tables =
            replaceStandardTables(*engine::openStorage(options.directory), options.force);
        fillGeneratedTables(*tables, options.generate, progress);
        lines = placedLines(tables->commit(),
                            {kGeneratedCategories, options.generate, options.generate});
    } else {
        const StoreRoom room = options.demo ? StoreRoom::demo() : StoreRoom::empty();
        lines = room.writeTo(options.directory, options.force, progress);
    }
    progress.finish();
    printLines(lines);
    if (besideTables) {
        putReportText(reportText, QDir(existingDirectory(options.directory)), options.force);
    }
    return ExitOk;
}

int copyCommand(const QStringList& args) {
    const CommandWords words = parseWords(args, {{"--force"}}, kCopyUsage);
    checkPlaces(words, {QStringLiteral("FROM"), QStringLiteral("TO")}, 2, kCopyUsage);
    Progress progress(QStringLiteral("copying"));
    const QStringList lines =
        StoreRoom::read(words.places[0]).writeTo(words.places[1], words.has("--force"), progress);
    progress.finish();
    printLines(lines);
    return ExitOk;
}

} // namespace apteka::tools
