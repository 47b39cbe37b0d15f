#include "tools/Commands.h"

#include "tools/CommandLine.h"
#include "tools/CsvExport.h"
#include "tools/Progress.h"

namespace apteka::tools {

const char kExportUsage[] = "usage: apteka-admin export DIR --csv FILE";

int exportCommand(const QStringList& args) {
    const CommandWords words =
        parseWords(args, {{"--csv", QStringLiteral("a FILE")}}, kExportUsage);
    checkPlaces(words, {QStringLiteral("DIR")}, 1, kExportUsage);
    if (!words.has("--csv")) {
        throw UsageError{QStringLiteral("no --csv FILE given"), kExportUsage};
    }
    const QString file = words.value("--csv");
    Progress progress(QStringLiteral("exporting"));
    const CsvExport list(words.places[0]);
    list.write(file, progress);
    progress.finish();
    printLine(stdout, QStringLiteral("%1: %2 rows").arg(file).arg(list.rowCount()));
    return ExitOk;
}

} // namespace apteka::tools
