#include "tools/Commands.h"

#include "tools/CommandLine.h"
#include "tools/CsvExport.h"
#include "tools/Progress.h"

namespace apteka::tools {

const char kExportUsage[] = "usage: apteka-admin export STORE --csv FILE [--dialect rfc4180|ru]";

int exportCommand(const QStringList& args) {
    const CommandWords words = parseWords(
        args, {{"--csv", QStringLiteral("a FILE")}, {"--dialect", dialectValues()}}, kExportUsage);
    checkPlaces(words, {QStringLiteral("STORE")}, 1, kExportUsage);
    if (!words.has("--csv")) {
        throw UsageError{QStringLiteral("no --csv FILE given"), kExportUsage};
    }
    const CsvDialect dialect = dialectOption(words, kExportUsage);
    const QString file = words.value("--csv");
    const QString place = storePlace(words.places[0]);
    Progress progress(QStringLiteral("exporting"));
    const CsvExport list(place);
    list.write(file, dialect, progress);
    progress.finish();
    printLine(stdout, QStringLiteral("%1: %2 rows").arg(file).arg(list.rowCount()));
    return ExitOk;
}

} // namespace apteka::tools
