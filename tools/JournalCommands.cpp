#include "tools/Commands.h"

#include "tools/CommandLine.h"
#include "tools/CsvExport.h"
#include "tools/JournalCheck.h"
#include "tools/JournalReport.h"
#include "tools/Progress.h"

namespace apteka::tools {

const char kJournalUsage[] = "usage: apteka-admin journal STORE [--medicine LEK_ID]"
                             " [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--csv FILE"
                             " [--dialect rfc4180|ru]]";
const char kCheckUsage[] = "usage: apteka-admin check STORE";

int journalCommand(const QStringList& args) {
    const CommandWords words = parseWords(args,
                                          {{"--medicine", JournalOptions::medicineValue()},
                                           {"--from", JournalOptions::dateValue()},
                                           {"--to", JournalOptions::dateValue()},
                                           {"--csv", QStringLiteral("a FILE")},
                                           {"--dialect", dialectValues()}},
                                          kJournalUsage);
    checkPlaces(words, {QStringLiteral("STORE")}, 1, kJournalUsage);
    const JournalOptions options = JournalOptions::of(words, kJournalUsage);
    const CsvDialect dialect = dialectOption(words, kJournalUsage);
    if (words.has("--dialect") && !words.has("--csv")) {
        throw UsageError{QStringLiteral("'--dialect' goes with '--csv'"), kJournalUsage};
    }
    const engine::JournalQuery query = journalQuery(options.medicineId, options.from, options.to);
    const QString place = storePlace(words.places[0]);
    if (!words.has("--csv")) {
        printLines(JournalReport(place, query).terminalLines());
        return ExitOk;
    }
    const QString file = words.value("--csv");
    Progress progress(QStringLiteral("exporting the journal"));
    const JournalReport report(place, query);
    report.writeCsv(file, dialect, progress);
    progress.finish();
    printLine(stdout, QStringLiteral("%1: %2 entries").arg(file).arg(report.rowCount()));
    return ExitOk;
}

int checkCommand(const QStringList& args) {
    const CommandWords words = parseWords(args, {}, kCheckUsage);
    checkPlaces(words, {QStringLiteral("STORE")}, 1, kCheckUsage);
    const JournalCheck result(storePlace(words.places[0]));
    const QStringList faults = result.faults();
    if (!faults.isEmpty()) {
        printLines(faults);
        return ExitFailed;
    }
    const qint64 count = result.medicineCount();
    printLine(stdout,
              QStringLiteral("%1: the journal and the balances of %2 %3 agree")
                  .arg(result.location())
                  .arg(count)
                  .arg(count == 1 ? QStringLiteral("medicine") : QStringLiteral("medicines")));
    return ExitOk;
}

} // namespace apteka::tools
