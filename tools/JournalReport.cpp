#include "tools/JournalReport.h"

#include "data/engine/OpenStorage.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tools/CommandLine.h"
#include "tools/CsvExport.h"
#include "tools/Progress.h"
#include "ui/print/CardLines.h"

#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace apteka::tools {

namespace {

using engine::JournalEntry;

// Medicine numbers are read as 32-bit integers.
constexpr qint64 kLargestMedicine = 2147483647;

UsageError badValue(const char* option, const QString& what, const QString& given,
                    const char* usage) {
    return {QStringLiteral("'%1' needs %2, not '%3'").arg(QLatin1String(option), what, given),
            usage};
}

// A local date; invalid when the option is not given.
QDate dateOption(const CommandWords& words, const char* option, const char* usage) {
    if (!words.has(option)) {
        return {};
    }
    const QString given = words.value(option);
    // The format takes exactly four, two and two ASCII digits.
    const QDate date = QDate::fromString(given, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
        throw badValue(option, JournalOptions::dateValue(), given, usage);
    }
    return date;
}

QString localTime(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString operationTitle(JournalEntry::Operation operation) {
    switch (operation) {
    case JournalEntry::Operation::Receipt:
        return QStringLiteral("Приход");
    case JournalEntry::Operation::Issue:
        return QStringLiteral("Расход");
    case JournalEntry::Operation::Reversal:
        return QStringLiteral("Сторно");
    }
    return {};
}

// Any SQL client may write the journal: a control character in a name (an escape sequence, a
// line break) would work on the terminal or break the table, so it shows as a blank.
QString printable(QString text) {
    for (QChar& character : text) {
        if (character.category() == QChar::Other_Control) {
            character = u' ';
        }
    }
    return text;
}

QByteArray csvLine(const JournalEntry& entry, const CsvDialect& dialect) {
    const char separator = dialect.separator;
    QByteArray out;
    out += CsvExport::csvField(localTime(entry.time), dialect) + separator;
    out += CsvExport::csvField(entry.workstation, dialect) + separator;
    out += CsvExport::csvField(print::journalUser(entry.user, entry.role), dialect) + separator;
    out += QByteArray::number(entry.medicineId) + separator;
    out += CsvExport::csvField(entry.medicineName, dialect) + separator;
    out += CsvExport::csvField(operationTitle(entry.operation), dialect) + separator;
    out += QByteArray::number(entry.quantity) + separator;
    out += QByteArray::number(entry.before) + separator;
    out += QByteArray::number(entry.after);
    out += "\r\n";
    return out;
}

} // namespace

QString withSign(qint64 value) {
    return print::signedQuantity(value);
}

QString JournalOptions::medicineValue() {
    return QStringLiteral("a medicine number LEK_ID from 0 to %1").arg(kLargestMedicine);
}

QString JournalOptions::dateValue() {
    return QStringLiteral("a date YYYY-MM-DD");
}

JournalOptions JournalOptions::of(const CommandWords& words, const char* usage) {
    JournalOptions options;
    if (words.has("--medicine")) {
        const QString given = words.value("--medicine");
        static const QRegularExpression digits(QRegularExpression::anchoredPattern("[0-9]{1,10}"));
        const qint64 id = given.toLongLong();
        if (!digits.match(given).hasMatch() || id > kLargestMedicine) {
            throw badValue("--medicine", medicineValue(), given, usage);
        }
        options.medicineId = id;
    }
    options.from = dateOption(words, "--from", usage);
    options.to = dateOption(words, "--to", usage);
    if (options.from.isValid() && options.to.isValid() && options.from > options.to) {
        throw UsageError{QStringLiteral("'--from' %1 is after '--to' %2")
                             .arg(words.value("--from"), words.value("--to")),
                         usage};
    }
    return options;
}

engine::JournalQuery journalQuery(std::optional<qint64> medicineId, QDate from, QDate to) {
    engine::JournalQuery query;
    query.medicineId = medicineId;
    if (from.isValid()) {
        query.from = from.startOfDay();
    }
    if (to.isValid()) {
        // The journal keeps milliseconds, and this is the day's last one.
        query.to = to.endOfDay();
    }
    return query;
}

QStringList JournalReport::titles() {
    return {QStringLiteral("Время"),        QStringLiteral("Рабочее место"),
            QStringLiteral("Пользователь"), QStringLiteral("Lek_id"),
            QStringLiteral("Название"),     QStringLiteral("Операция"),
            QStringLiteral("Количество"),   QStringLiteral("Было"),
            QStringLiteral("Стало")};
}

JournalReport::JournalReport(const QString& place, const engine::JournalQuery& query)
    : entries_(
          engine::openStorage(place)->openTable(schema::stockFileName())->journalEntries(query)) {}

QStringList JournalReport::terminalLines() const {
    std::vector<QStringList> rows{QStringList{QStringLiteral("№")} + titles()};
    for (const JournalEntry& entry : entries_) {
        QString operation = operationTitle(entry.operation);
        if (entry.operation == JournalEntry::Operation::Reversal) {
            operation += QStringLiteral(" №%1").arg(entry.reverses);
        }
        rows.push_back({QString::number(entry.number), localTime(entry.time),
                        printable(entry.workstation),
                        printable(print::journalUser(entry.user, entry.role)),
                        QString::number(entry.medicineId), printable(entry.medicineName), operation,
                        withSign(entry.quantity), QString::number(entry.before),
                        QString::number(entry.after)});
    }
    // Numbers to the right, texts to the left, as a spreadsheet shows them.
    const std::vector<bool> numeric{true,  false, false, false, true,
                                    false, false, true,  true,  true};
    std::vector<qsizetype> widths(numeric.size(), 0);
    for (const QStringList& row : rows) {
        for (size_t column = 0; column < widths.size(); ++column) {
            widths[column] = std::max(widths[column], row[static_cast<qsizetype>(column)].size());
        }
    }
    QStringList lines;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (size_t column = 0; column < widths.size(); ++column) {
            const QString& cell = row[static_cast<qsizetype>(column)];
            const int width = static_cast<int>(widths[column]);
            cells << (numeric[column] ? cell.rightJustified(width) : cell.leftJustified(width));
        }
        QString line = cells.join(QStringLiteral("  "));
        while (line.endsWith(u' ')) {
            line.chop(1);
        }
        lines << line;
    }
    return lines;
}

void JournalReport::writeCsv(const QString& path, const CsvDialect& dialect,
                             Progress& progress) const {
    writeCsvFile(
        path, titles(), entries_.size(), [&](size_t i) { return csvLine(entries_[i], dialect); },
        dialect, progress);
}

} // namespace apteka::tools
