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

const char kInitUsage[] =
    "usage: apteka-admin init DIR|URI [--demo [--replace-report] | --generate N "
    "[--stress]] [--force [--while-open]]";
const char kCopyUsage[] = "usage: apteka-admin copy FROM TO [--force [--while-open]]";

namespace {

// More would overflow the generator's arithmetic long before a disk could hold the tables.
constexpr int kMostGenerated = 100'000'000;
// Lek_id is a 16-bit field: past this a store room holds numbers its format does not allow.
constexpr int kMostMedicines = 32767;

struct InitOptions {
    QString directory;
    bool demo = false;
    bool replaceReport = false;
    engine::Existing existing = engine::Existing::Refused;
    int generate = 0;
};

InitOptions parseInit(const QStringList& args) {
    const QString count = QStringLiteral("a number of medicines from 1 to %1").arg(kMostGenerated);
    const CommandWords words = parseWords(args,
                                          {{"--demo"},
                                           {"--force"},
                                           {"--generate", count},
                                           {"--replace-report"},
                                           {"--stress"},
                                           {"--while-open"}},
                                          kInitUsage);
    checkPlaces(words, {QStringLiteral("DIR")}, 1, kInitUsage);
    InitOptions options;
    options.directory = words.places[0];
    options.demo = words.has("--demo");
    options.replaceReport = words.has("--replace-report");
    options.existing = replacingAllowed(words, kInitUsage);
    if (options.replaceReport && !options.demo) {
        throw UsageError{QStringLiteral("'--replace-report' goes with '--demo'"), kInitUsage};
    }
    if (words.has("--stress") && !words.has("--generate")) {
        throw UsageError{QStringLiteral("'--stress' goes with '--generate'"), kInitUsage};
    }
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
        if (options.generate > kMostMedicines && !words.has("--stress")) {
            throw UsageError{QStringLiteral("'--generate %1' passes the %2 medicine numbers a "
                                            "store room can hold; add --stress for tables meant "
                                            "only for stress benchmarks")
                                 .arg(options.generate)
                                 .arg(kMostMedicines),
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

// A report text already in the directory may have been edited there: only --replace-report
// replaces it, --force being about the tables.
void putReportText(const QString& source, const QDir& dir, bool replace) {
    const QString target = dir.filePath(QStringLiteral("Opisanie3.txt"));
    if (QFileInfo::exists(target) && !replace) {
        printLine(
            stdout,
            QStringLiteral("%1: kept; --replace-report puts the installed one there").arg(target));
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
            replaceStandardTables(*engine::openStorage(options.directory), options.existing);
        fillGeneratedTables(*tables, options.generate, progress);
        lines = placedLines(tables->commit(),
                            {kGeneratedCategories, options.generate, options.generate});
    } else {
        const StoreRoom room = options.demo ? StoreRoom::demo() : StoreRoom::empty();
        lines = room.writeTo(options.directory, options.existing, progress);
    }
    progress.finish();
    printLines(lines);
    if (besideTables) {
        putReportText(reportText, QDir(existingDirectory(options.directory)),
                      options.replaceReport);
    }
    return ExitOk;
}

int copyCommand(const QStringList& args) {
    const CommandWords words = parseWords(args, {{"--force"}, {"--while-open"}}, kCopyUsage);
    checkPlaces(words, {QStringLiteral("FROM"), QStringLiteral("TO")}, 2, kCopyUsage);
    const engine::Existing existing = replacingAllowed(words, kCopyUsage);
    Progress progress(QStringLiteral("copying"));
    const QStringList lines =
        StoreRoom::read(words.places[0]).writeTo(words.places[1], existing, progress);
    progress.finish();
    printLines(lines);
    return ExitOk;
}

} // namespace apteka::tools
