#pragma once

#include "data/engine/Schema.h"
#include "data/engine/Storage.h"
#include "data/engine/rows/RowStore.h"
#include "data/engine/sqlite/RecordLocks.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_value;

namespace apteka::engine {

namespace sqlite {
struct RowidRange;
}

// One table file: an SQLite 3 database holding the table named after the
// file's stem plus the description of its fields and indexes. Every write is its
// own transaction, committed before the call returns.
class TableFile : public StoredTable {
public:
    // Opens an existing table file for reading and writing. Anything else at
    // that path (missing, a directory, not SQLite, not one of our tables,
    // read-only, locked) raises FileError naming the file; nothing on disk changes.
    static std::unique_ptr<TableFile> open(const QString& path);
    // Creates a new table file; fails when something already exists at the path.
    static void create(const QString& path, const TableSchema& schema);

    ~TableFile() override;
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    const QString& path() const { return path_; }

    // How the connection commits, as SQLite reports it; every write relies on a full
    // sync and a rollback journal that is deleted at commit.
    struct CommitSettings {
        enum { Off = 0, Normal = 1, Full = 2, Extra = 3 };
        int synchronous = Off;
        QString journalMode;
    };
    CommitSettings commitSettings() const;
    const TableSchema& schema() const override { return schema_; }
    QString label() const override { return path_; }

    // Every row, in rowid order, read in one snapshot; a large table in parts at the same time
    // (see PartedRead.h).
    RowStore readAll() const override;
    RowStore readAllExactly() const override;
    // Told by the connection's data version (which only others' commits change) and the
    // file's identity on disk.
    bool changedSinceRead() const override;
    // How many parts of the last reading of every row helper connections read, beside the
    // part read on this one.
    size_t partsReadAside() const { return partsReadAside_; }
    // One row's values in field order, as stored now; nullopt when it is gone. A value its
    // field cannot hold (text that is no number in a number field, say) raises DatabaseError
    // naming the field and the row: the program is not to compute with it.
    std::optional<std::vector<QVariant>> readRow(qint64 rowid) const override;

    // Writes the row, provided it still holds `expected` (what was read before
    // the edit); otherwise raises DatabaseError and writes nothing.
    void updateRow(qint64 rowid, const std::vector<QVariant>& expected,
                   const std::vector<QVariant>& values) override;
    // Adds a row and returns its rowid; a unique index refuses a duplicate key.
    qint64 insertRow(const std::vector<QVariant>& values) override;
    void insertRows(const std::vector<std::vector<QVariant>>& rows) override;
    // Removes the row, provided it still holds `expected`.
    void deleteRow(qint64 rowid, const std::vector<QVariant>& expected) override;
    qint64 insertFirstOfKey(const std::vector<QVariant>& values,
                            const std::vector<int>& keyColumns) override;
    bool lockRecord(qint64 rowid) override;
    void unlockRecord(qint64 rowid) override;

    // The next number for a new row's integer field: the smallest above `floor`, above
    // every number recorded before and every number stored now; recorded in the file so
    // that no program takes it again. nullopt when that would pass `largest`.
    std::optional<qint64> takeNextNumber(const QString& fieldName, qint64 floor,
                                         qint64 largest) override;
    // Records `number` as taken (a row holding it is about to go).
    void recordNumber(const QString& fieldName, qint64 number) override;
    // None when the file never recorded one (its table of numbers is made when first needed).
    QMap<QString, qint64> recordedNumbers() const override;
    // The distinct integers the field holds now, over every row.
    std::vector<qint64> integersIn(const QString& fieldName) const override;
    std::optional<qint64> largestIn(const QString& fieldName) const override;

    // The journal is a table of this file (see FileJournal.h).
    void attachJournalEntry(JournalEntry entry) override;
    Journal journalEntries(const JournalQuery& query) const override;
    void addJournalEntries(const Journal& entries) override;

private:
    // Adds a row with the entry, if any, inside the caller's write transaction.
    qint64 addRow(const std::vector<QVariant>& values, std::optional<JournalEntry>& entry) const;
    // Appends the attached entry, if any, inside the write's transaction.
    void journalAttached(std::optional<JournalEntry>& entry) const;
    TableFile(QString path, sqlite3* db);
    void loadSchema();
    enum class Misfits { Refused, ReadAsEmpty };
    // Every row; with Misfits::Refused, also a value that would not be kept as stored.
    RowStore readRows(Misfits misfits) const;
    // A reading of kPartedRows rows or more is made in kParts parts (fewer on fewer cores): on
    // fewer rows, the helpers' threads and connections cost more processor time than the wait
    // they save (10 000 medicines: 17 ms of it against 12 ms on one connection, as fast).
    static constexpr size_t kPartedRows = 16384;
    static constexpr size_t kParts = 4;
    // The parts of a reading of about `rows` rows, whose rowids lie from `first` to `first` +
    // `span`.
    static std::vector<sqlite::RowidRange> partsOf(qint64 first, quint64 span, size_t rows);
    // Appends the part's rows, read on `db` inside its read transaction.
    void readPart(sqlite3* db, const sqlite::RowidRange& part, Misfits misfits,
                  RowStore& store) const;
    // Raises DatabaseError naming the field, the row, the value and why it is refused.
    [[noreturn]] void refuse(const FieldDef& field, qint64 rowid, const QString& shown,
                             const QString& reason) const;
    void refuseUnkept(const FieldDef& field, qint64 rowid, sqlite3_value* value) const;
    std::optional<std::vector<QVariant>> readValues(qint64 rowid, Misfits misfits) const;
    void checkUnchanged(qint64 rowid, const std::vector<QVariant>& expected) const;
    const FieldDef& integerField(const QString& fieldName) const;
    qint64 recordedNumber(const FieldDef& field) const;
    qint64 storedNumber(const FieldDef& field) const;
    void storeHighestNumber(const FieldDef& field, qint64 number);

    QString path_;
    sqlite3* db_;
    TableSchema schema_;
    RecordLocks locks_;
    // What readAll() saw; a write that did not commit makes it unknown.
    struct FileIdentity {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    static FileIdentity identityOf(const QString& path);
    FileIdentity identity_;
    mutable qint64 readVersion_ = -1;
    mutable size_t partsReadAside_ = 0;
    mutable bool writeFailed_ = false;
    std::optional<JournalEntry> attached_;
    qint64 dataVersion() const;
};

} // namespace apteka::engine
