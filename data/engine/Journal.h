#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace apteka::engine {

// One movement of a medicine's stock, as the stock journal keeps it beside the stock records:
// appended in the transaction that writes the balance, never changed or removed afterwards.
struct JournalEntry {
    enum class Operation { Receipt, Issue, Reversal };

    qint64 number = 0;   // given by the journal when the entry is stored, increasing
    QUuid bookingId;     // made when the clerk asked for the booking; unique in the journal
    QDateTime time;      // UTC
    QString workstation; // the host's name
    QString user;        // the system login
    QString role;        // the server's role the booking was written as; empty on table files
    qint64 medicineId = 0;
    QString medicineName;
    Operation operation = Operation::Receipt;
    qint64 reverses = 0; // for a reversal, the number of the entry it takes back
    qint64 quantity = 0; // signed: what the balance gained
    qint64 before = 0;   // the balance the booking found under the record's lock
    qint64 after = 0;

    bool operator==(const JournalEntry&) const = default;
};

// The stored name of an operation ("receipt", "issue", "reversal"); nullopt for a name
// that is none of them.
QString operationName(JournalEntry::Operation operation);
std::optional<JournalEntry::Operation> operationFromName(const QString& name);

// Which entries to read: every medicine's when `medicineId` is unset; `from` and `to` bound
// the time, both included, where they are valid.
struct JournalQuery {
    std::optional<qint64> medicineId;
    QDateTime from;
    QDateTime to;
};

using Journal = std::vector<JournalEntry>;

} // namespace apteka::engine
