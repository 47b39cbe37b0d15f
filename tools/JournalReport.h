#pragma once

#include "data/engine/Journal.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace apteka::tools {

class Progress;
struct CommandWords;
struct CsvDialect;

// A quantity as the journal's readers see it: "+7", "-3", "0".
QString withSign(qint64 value);

// What --medicine LEK_ID, --from YYYY-MM-DD and --to YYYY-MM-DD name, where a command takes
// them: unset and invalid for an option not given.
struct JournalOptions {
    std::optional<qint64> medicineId;
    QDate from;
    QDate to;

    // What the options' values are, for messages and parseWords.
    static QString medicineValue();
    static QString dateValue();
    // UsageError with `usage` for a value that is none, or a start after the end.
    static JournalOptions of(const CommandWords& words, const char* usage);
};

// The entries of one medicine or of all of them, from the start of the local day `from` to
// the end of the local day `to`; an invalid date leaves that end open.
engine::JournalQuery journalQuery(std::optional<qint64> medicineId, QDate from, QDate to);

// The stock journal of a store room as a person reads it: the time in local time, the user
// with the server's role where it is another name, the operation in Russian.
//
// As CSV it is written as CsvExport writes the list (UTF-8 with a byte order mark, CRLF,
// RFC 4180 quoting, the formula guard, the dialect's separator); the quantity and the balances
// are plain signed whole numbers ("7", "-3"), which a spreadsheet reads as numbers. On the
// terminal the entries come with their numbers, which `check` names, and the quantity with its
// sign ("+7").
class JournalReport {
public:
    // The CSV header's titles.
    static QStringList titles();

    // Reads the entries asked for from the stock table of a place (a table directory or a
    // server's URI).
    JournalReport(const QString& place, const engine::JournalQuery& query);

    qint64 rowCount() const { return static_cast<qint64>(entries_.size()); }

    // The entries as an aligned table, the titles first.
    QStringList terminalLines() const;
    // Writes the entries to `path`, which is replaced only when the whole file is written.
    void writeCsv(const QString& path, const CsvDialect& dialect, Progress& progress) const;

private:
    engine::Journal entries_;
};

} // namespace apteka::tools
