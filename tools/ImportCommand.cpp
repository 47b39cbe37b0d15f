#include "tools/Commands.h"

#include "data/engine/OpenStorage.h"
#include "tools/CommandLine.h"
#include "tools/ParadoxImport.h"
#include "tools/Progress.h"
#include "tools/StoreRoom.h"

namespace apteka::tools {

const char kImportUsage[] = "usage: apteka-admin import SRC DIR [--force [--while-open]]";

int importCommand(const QStringList& args) {
    const CommandWords words = parseWords(args, {{"--force"}, {"--while-open"}}, kImportUsage);
    checkPlaces(words, {QStringLiteral("SRC"), QStringLiteral("DIR")}, 2, kImportUsage);
    const QStringList& places = words.places;
    const engine::Existing existing = replacingAllowed(words, kImportUsage);
    Progress progress(QStringLiteral("importing"));
    // Every file is checked before anything is made in the target.
    ParadoxImport source(places[0]);
    const std::unique_ptr<engine::TableReplacement> tables =
        replaceStandardTables(*engine::openStorage(places[1]), existing);
    progress.start(source.recordCount());
    const std::vector<ParadoxImport::Result> results = source.writeInto(*tables, progress);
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
