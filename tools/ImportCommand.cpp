#include "tools/Commands.h"

#include "data/engine/OpenStorage.h"
#include "data/errors/Errors.h"
#include "tools/CommandLine.h"
#include "tools/ParadoxImport.h"
#include "tools/Progress.h"
#include "tools/StoreRoom.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace apteka::tools {

const char kImportUsage[] =
    "usage: apteka-admin import SRC DIR [--code-page CP] [--force [--while-open]]";

namespace {

std::optional<int> codePageOption(const CommandWords& words) {
    if (!words.has("--code-page")) {
        return std::nullopt;
    }
    bool ok = false;
    const int codePage = words.value("--code-page").toInt(&ok);
    if (!ok || codePage <= 0) {
        throw UsageError{QStringLiteral("'--code-page' needs a code page number, such as 1251, "
                                        "not '%1'")
                             .arg(words.value("--code-page")),
                         kImportUsage};
    }
    return codePage;
}

// The Paradox files are the only copy of the old store room: written over by their own
// import, they would be gone. The same directory under another spelling or through a link
// is the same file on the same device.
void refuseSameDirectory(const QString& source, const QString& target) {
    struct stat from = {};
    struct stat to = {};
    if (engine::namesServer(target) || stat(QFile::encodeName(source).constData(), &from) != 0 ||
        stat(QFile::encodeName(target).constData(), &to) != 0) {
        return;
    }
    if (from.st_dev == to.st_dev && from.st_ino == to.st_ino) {
        throw Error(QStringLiteral("%1 and %2 are the same directory (%3): the tables written "
                                   "would replace the Paradox files read; import into another")
                        .arg(source, target, QFileInfo(source).canonicalFilePath()));
    }
}

} // namespace

int importCommand(const QStringList& args) {
    const CommandWords words = parseWords(
        args, {{"--force"}, {"--while-open"}, {"--code-page", QStringLiteral("CP")}}, kImportUsage);
    checkPlaces(words, {QStringLiteral("SRC"), QStringLiteral("DIR")}, 2, kImportUsage);
    const QStringList& places = words.places;
    const engine::Existing existing = replacingAllowed(words, kImportUsage);
    const std::optional<int> codePage = codePageOption(words);
    refuseSameDirectory(places[0], places[1]);
    Progress progress(QStringLiteral("importing"));
    // Every file is checked before anything is made in the target.
    const std::unique_ptr<ParadoxImport> source = [&] {
        const Progress::EndAtOnce nothingWrittenYet;
        return std::make_unique<ParadoxImport>(places[0], codePage);
    }();
    const std::unique_ptr<engine::TableReplacement> tables =
        replaceStandardTables(*engine::openStorage(places[1]), existing);
    progress.start(source->recordCount());
    const std::vector<ParadoxImport::Result> results = source->writeInto(*tables, progress);
    const QStringList placed = tables->commit();
    progress.finish();
    for (size_t i = 0; i < results.size(); ++i) {
        QString line = QStringLiteral("%1 -> %2: %3 rows")
                           .arg(results[i].source, placed[static_cast<int>(i)])
                           .arg(results[i].rows);
        if (results[i].cutTexts > 0) {
            line += QStringLiteral(", texts cut to the field size: %1").arg(results[i].cutTexts);
        }
        printLine(stdout, line);
    }
    return ExitOk;
}

} // namespace apteka::tools
