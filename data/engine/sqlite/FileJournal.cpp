#include "data/engine/sqlite/FileJournal.h"

#include "data/engine/sqlite/Sqlite.h"
#include "data/errors/Errors.h"

#include <string>
#include <string_view>
#include <vector>

namespace apteka::engine::sqlite {

namespace {

// Text that sorts as the times do: UTC to the millisecond, as ISO 8601 writes it.
QString timeText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// A time as timeText writes it ("2027-01-02T21:10:24.123Z"), read without the general
// parser, which a card of many entries would wait for; any other text goes to that parser.
QDateTime timeOf(std::string_view text) {
    const auto digits = [&](size_t at, size_t count) {
        int value = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return -1;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    if (text.size() == 24 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
        text[13] == ':' && text[16] == ':' && text[19] == '.' && text[23] == 'Z') {
        const QDate date(digits(0, 4), digits(5, 2), digits(8, 2));
        const QTime time(digits(11, 2), digits(14, 2), digits(17, 2), digits(20, 3));
        if (date.isValid() && time.isValid()) {
            return QDateTime(date, time, Qt::UTC);
        }
    }
    return QDateTime::fromString(QString::fromUtf8(text.data(), qsizetype(text.size())),
                                 Qt::ISODateWithMs)
        .toUTC();
}

// The texts that most entries share (the workstation, the login) are kept once.
class RepeatedTexts {
public:
    QString operator()(std::string_view bytes) {
        for (auto& [kept, text] : kept_) {
            if (kept == bytes) {
                return text;
            }
        }
        QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        if (kept_.size() < 16) {
            kept_.emplace_back(std::string(bytes), text);
        }
        return text;
    }

private:
    std::vector<std::pair<std::string, QString>> kept_;
};

const char kColumns[] = "number, booking_id, time, workstation, login, role, lek_id, name, "
                        "operation, reverses, quantity, before, after";

} // namespace

bool FileJournal::exists() const {
    Statement table(db_,
                    QStringLiteral("SELECT 1 FROM pragma_table_list WHERE schema = 'main' AND "
                                   "name = 'apteka_journal' AND type = 'table'"),
                    Failure::File, path_);
    return table.next();
}

void FileJournal::create() const {
    exec(db_,
         QStringLiteral(
             "CREATE TABLE IF NOT EXISTS apteka_journal (number INTEGER PRIMARY KEY, booking_id "
             "TEXT NOT NULL UNIQUE, time TEXT NOT NULL, workstation TEXT NOT NULL, login TEXT NOT "
             "NULL, role TEXT, lek_id INTEGER NOT NULL, name TEXT, operation TEXT NOT NULL CHECK "
             "(operation "
             "IN ('receipt', 'issue', 'reversal')), reverses INTEGER UNIQUE, quantity INTEGER NOT "
             "NULL, before INTEGER NOT NULL, after INTEGER NOT NULL)"),
         Failure::Database, path_);
    exec(db_,
         QStringLiteral("CREATE INDEX IF NOT EXISTS apteka_journal_by_medicine ON apteka_journal "
                        "(lek_id, number)"),
         Failure::Database, path_);
}

void FileJournal::checkReversal(const JournalEntry& entry) const {
    Statement last(db_,
                   QStringLiteral("SELECT number, operation FROM apteka_journal WHERE lek_id = ? "
                                  "ORDER BY number DESC LIMIT 1"),
                   Failure::Database, path_);
    last.bindInteger(1, entry.medicineId);
    const auto refuse = [&](const QString& why) {
        throw DatabaseError(
            QStringLiteral(
                "Entry %1 of the stock journal in table file '%2' cannot be reversed: %3")
                .arg(entry.reverses)
                .arg(path_, why));
    };
    if (!last.next() || last.integerAt(0) != entry.reverses) {
        refuse(QStringLiteral("it is not the last entry of medicine %1").arg(entry.medicineId));
    }
    if (last.textAt(1) == operationName(JournalEntry::Operation::Reversal)) {
        refuse(QStringLiteral("it is a reversal itself"));
    }
}

void FileJournal::insert(const JournalEntry& entry, bool withNumber) const {
    Statement insert(
        db_,
        QStringLiteral(
            "INSERT INTO apteka_journal (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .arg(QLatin1String(kColumns)),
        Failure::Database, path_);
    if (withNumber) {
        insert.bindInteger(1, entry.number);
    }
    insert.bindText(2, entry.bookingId.toString(QUuid::WithoutBraces));
    insert.bindText(3, timeText(entry.time));
    insert.bindText(4, entry.workstation);
    insert.bindText(5, entry.user);
    // A role comes only with an entry carried from a server.
    if (!entry.role.isEmpty()) {
        insert.bindText(6, entry.role);
    }
    insert.bindInteger(7, entry.medicineId);
    insert.bindText(8, entry.medicineName);
    insert.bindText(9, operationName(entry.operation));
    if (entry.operation == JournalEntry::Operation::Reversal) {
        insert.bindInteger(10, entry.reverses);
    }
    insert.bindInteger(11, entry.quantity);
    insert.bindInteger(12, entry.before);
    insert.bindInteger(13, entry.after);
    const int rc = insert.step();
    if (rc == SQLITE_CONSTRAINT_UNIQUE) {
        throw DatabaseError(
            QStringLiteral("The stock journal in table file '%1' holds booking %2 or a reversal "
                           "of entry %3 already")
                .arg(path_, entry.bookingId.toString(QUuid::WithoutBraces))
                .arg(entry.reverses));
    }
    if (rc != SQLITE_DONE) {
        insert.fail(rc);
    }
}

qint64 FileJournal::append(const JournalEntry& entry) const {
    create();
    if (entry.operation == JournalEntry::Operation::Reversal) {
        checkReversal(entry);
    }
    insert(entry, false);
    return sqlite3_last_insert_rowid(db_);
}

void FileJournal::appendAll(const Journal& entries) const {
    create();
    for (const JournalEntry& entry : entries) {
        insert(entry, true);
    }
}

Journal FileJournal::read(const JournalQuery& query) const {
    Journal entries;
    if (!exists()) {
        return entries;
    }
    QStringList conditions{QStringLiteral("1")};
    if (query.medicineId) {
        conditions << QStringLiteral("lek_id = ?1");
    }
    if (query.from.isValid()) {
        conditions << QStringLiteral("time >= ?2");
    }
    if (query.to.isValid()) {
        conditions << QStringLiteral("time <= ?3");
    }
    Statement select(db_,
                     QStringLiteral("SELECT %1 FROM apteka_journal WHERE %2 ORDER BY number")
                         .arg(QLatin1String(kColumns), conditions.join(QStringLiteral(" AND "))),
                     Failure::File, path_);
    if (query.medicineId) {
        select.bindInteger(1, *query.medicineId);
    }
    if (query.from.isValid()) {
        select.bindText(2, timeText(query.from));
    }
    if (query.to.isValid()) {
        select.bindText(3, timeText(query.to));
    }
    RepeatedTexts texts;
    while (select.next()) {
        JournalEntry entry;
        entry.number = select.integerAt(0);
        const auto refuse = [&](const QString& what, std::string_view value) {
            throw FileError(
                QStringLiteral("Table file '%1': entry %2 of the stock journal has "
                               "the %3 '%4'")
                    .arg(path_)
                    .arg(entry.number)
                    .arg(what, QString::fromUtf8(value.data(), qsizetype(value.size()))));
        };
        const std::string_view booking = select.bytesAt(1);
        entry.bookingId =
            QUuid::fromString(QLatin1StringView(booking.data(), qsizetype(booking.size())));
        entry.time = timeOf(select.bytesAt(2));
        if (!entry.time.isValid()) {
            refuse(QStringLiteral("time"), select.bytesAt(2));
        }
        entry.workstation = texts(select.bytesAt(3));
        entry.user = texts(select.bytesAt(4));
        entry.role = select.isNullAt(5) ? QString() : texts(select.bytesAt(5));
        entry.medicineId = select.integerAt(6);
        entry.medicineName = texts(select.bytesAt(7));
        const std::string_view operation = select.bytesAt(8);
        const std::optional<JournalEntry::Operation> known =
            operationFromName(QString::fromLatin1(operation.data(), qsizetype(operation.size())));
        if (!known) {
            refuse(QStringLiteral("operation"), operation);
        }
        entry.operation = *known;
        entry.reverses = select.isNullAt(9) ? 0 : select.integerAt(9);
        entry.quantity = select.integerAt(10);
        entry.before = select.integerAt(11);
        entry.after = select.integerAt(12);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace apteka::engine::sqlite
