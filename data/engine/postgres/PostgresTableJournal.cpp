#include "data/engine/postgres/PgJournal.h"
#include "data/engine/postgres/PgSession.h"
#include "data/engine/postgres/PgValues.h"
#include "data/engine/postgres/PostgresTable.h"

namespace apteka::engine {

using pg::quoted;
using pg::Transaction;

qint64 PostgresTable::booked(const std::optional<JournalEntry>& entry,
                             const std::function<qint64()>& write,
                             const std::function<qint64()>& stored) {
    try {
        return run(Access::Write, write);
    } catch (const Error& failure) {
        if (!entry || session_->isConnected()) {
            throw;
        }
        // No connection to be had before the commit was sent: nothing can have been stored.
        if (dynamic_cast<const pg::ConnectionError*>(&failure)) {
            throw DatabaseError(failure.message() + QStringLiteral(". The change was not saved"));
        }
        // The connection went during the write, perhaps at its commit: the journal says
        // whether the server kept it.
        const QString booking = entry->bookingId.toString(QUuid::WithoutBraces);
        bool kept = false;
        try {
            session_->ensureConnected();
            kept = run(Access::Read, [&] {
                return pg::ServerJournal(*session_, schema_.tableName, label())
                    .holds(entry->bookingId);
            });
        } catch (const Error& unreachable) {
            throw OutcomeUnknown(
                QStringLiteral("The connection to %1 was lost while booking %2 was written, and "
                               "whether it was stored is not known: %3")
                    .arg(session_->uri(), booking, unreachable.message()));
        }
        if (!kept) {
            throw DatabaseError(failure.message() + QStringLiteral(". The change was not saved"));
        }
        return run(Access::Read, stored);
    }
}

void PostgresTable::appendEntry(const std::optional<JournalEntry>& entry) const {
    if (entry) {
        pg::ServerJournal(*session_, schema_.tableName, label()).append(*entry);
    }
}

qint64 PostgresTable::rowHolding(const std::vector<QVariant>& values) const {
    QStringList conditions;
    for (size_t i = 0; i < schema_.fields.size(); ++i) {
        conditions << QStringLiteral("%1 IS NOT DISTINCT FROM $%2")
                          .arg(quoted(schema_.fields[i].name))
                          .arg(i + 1);
    }
    return session_
        ->exec(QStringLiteral("SELECT max(%1) FROM %2 WHERE %3")
                   .arg(pg::rowidColumn(), table_, conditions.join(QStringLiteral(" AND "))),
               rowParams(values))
        .number(0, 0);
}

void PostgresTable::attachJournalEntry(JournalEntry entry) {
    attached_ = std::move(entry);
}

Journal PostgresTable::journalEntries(const JournalQuery& query) const {
    return run(Access::Read, [&] {
        session_->ensureConnected();
        return pg::ServerJournal(*session_, schema_.tableName, label()).read(query);
    });
}

void PostgresTable::addJournalEntries(const Journal& entries) {
    run(Access::Write, [&] {
        Transaction transaction(*session_);
        pg::ServerJournal(*session_, schema_.tableName, label()).appendAll(entries);
        transaction.commit();
    });
}

} // namespace apteka::engine
