#pragma once

#include "data/engine/Journal.h"

#include <QString>

namespace apteka::engine::pg {

class Session;

// The stock journal on a server: the table `apteka_journal` beside the description tables,
// each entry naming the table whose rows it books (as apteka_numbers does), so that a table
// dropped takes its journal with it. Every call works inside the caller's transaction.
class ServerJournal {
public:
    ServerJournal(Session& session, QString table, QString label)
        : session_(session), table_(std::move(table)), label_(std::move(label)) {}

    // Makes the journal's table when the database has none yet.
    static void create(Session& session);

    // Appends one entry, the session's role with it; a reversal is refused (DatabaseError)
    // unless it takes back the medicine's last entry, which is no reversal itself.
    void append(const JournalEntry& entry) const;
    // Adds entries with the numbers they have.
    void appendAll(const Journal& entries) const;
    Journal read(const JournalQuery& query) const;
    // Whether the booking is in the journal.
    bool holds(const QUuid& bookingId) const;

private:
    void insert(const JournalEntry& entry, bool withNumber) const;
    void checkReversal(const JournalEntry& entry) const;

    Session& session_;
    QString table_;
    QString label_;
};

} // namespace apteka::engine::pg
