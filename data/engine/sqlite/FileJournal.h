#pragma once

#include "data/engine/Journal.h"

#include <QString>

struct sqlite3;

namespace apteka::engine::sqlite {

// The stock journal of a table file: the table `apteka_journal` in the file of the stock
// records, made with its first entry so that files written before it stay as they were. Every
// call works inside the caller's transaction.
class FileJournal {
public:
    FileJournal(sqlite3* db, QString path) : db_(db), path_(std::move(path)) {}

    // Appends one entry and returns its number; a reversal is refused (DatabaseError) unless it
    // takes back the medicine's last entry, which is no reversal itself.
    qint64 append(const JournalEntry& entry) const;
    // Adds entries with the numbers they have.
    void appendAll(const Journal& entries) const;
    Journal read(const JournalQuery& query) const;

private:
    bool exists() const;
    void create() const;
    void insert(const JournalEntry& entry, bool withNumber) const;
    void checkReversal(const JournalEntry& entry) const;

    sqlite3* db_;
    QString path_;
};

} // namespace apteka::engine::sqlite
