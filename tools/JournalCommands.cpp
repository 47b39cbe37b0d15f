#include "tools/Commands.h"

#include "tools/CommandLine.h"
#include "tools/CsvExport.h"
#include "tools/JournalCheck.h"
#include "tools/JournalReport.h"
#include "tools/Progress.h"

#include <QDate>
#include <QRegularExpression>
#include <optional>

namespace apteka::tools {

const char kJournalUsage[] = "usage: apteka-admin journal STORE [--medicine LEK_ID]"
                             " [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--csv FILE"
                             " [--dialect rfc4180|ru]]";
const char kCheckUsage[] = "usage: apteka-admin check STORE";

namespace {

// Medicine numbers are read as 32-bit integers.
constexpr qint64 kLargestMedicine = 2147483647;

UsageError badValue(const char* option, const QString& what, const QString& given) {
    return {QStringLiteral("'%1' needs %2, not '%3'").arg(QLatin1String(option), what, given),
            kJournalUsage};
}

std::optional<qint64> medicineOption(const CommandWords& words, const QString& what) {
    if (!words.has("--medicine")) {
        return std::nullopt;
    }
    const QString given = words.value("--medicine");
    static const QRegularExpression digits(QRegularExpression::anchoredPattern("[0-9]{1,10}"));
    const qint64 id = given.toLongLong();
    if (!digits.match(given).hasMatch() || id > kLargestMedicine) {
        throw badValue("--medicine", what, given);
    }
    return id;
}

// A local date; invalid when the option is not given.
QDate dateOption(const CommandWords& words, const char* option, const QString& what) {
    if (!words.has(option)) {
        return {};
    }
    const QString given = words.value(option);
    // The format takes exactly four, two and two ASCII digits.
    const QDate date = QDate::fromString(given, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
        throw badValue(option, what, given);
    }
    return date;
}

} // namespace

int journalCommand(const QStringList& args) {
    const QString date = QStringLiteral("a date YYYY-MM-DD");
    const QString medicine =
        QStringLiteral("a medicine number LEK_ID from 0 to %1").arg(kLargestMedicine);
    const CommandWords words = parseWords(args,
                                          {{"--medicine", medicine},
                                           {"--from", date},
                                           {"--to", date},
                                           {"--csv", QStringLiteral("a FILE")},
                                           {"--dialect", dialectValues()}},
                                          kJournalUsage);
    checkPlaces(words, {QStringLiteral("STORE")}, 1, kJournalUsage);
    const std::optional<qint64> medicineId = medicineOption(words, medicine);
    const QDate from = dateOption(words, "--from", date);
    const QDate to = dateOption(words, "--to", date);
    if (from.isValid() && to.isValid() && from > to) {
        throw UsageError{QStringLiteral("'--from' %1 is after '--to' %2")
                             .arg(words.value("--from"), words.value("--to")),
                         kJournalUsage};
    }
    const CsvDialect dialect = dialectOption(words, kJournalUsage);
    if (words.has("--dialect") && !words.has("--csv")) {
        throw UsageError{QStringLiteral("'--dialect' goes with '--csv'"), kJournalUsage};
    }
    const engine::JournalQuery query = journalQuery(medicineId, from, to);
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
