#pragma once

#include "data/engine/Journal.h"
#include "data/engine/Schema.h"
#include "data/engine/rows/RowStore.h"
#include "data/errors/Errors.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

namespace apteka::engine {

// One open table of a storage engine: its description, its rows, and writes by row
// id. Every write is its own transaction, committed before the call returns; a write
// that finds the row changed or gone since `expected` was read raises RecordConflict.
class StoredTable {
public:
    virtual ~StoredTable() = default;

    virtual const TableSchema& schema() const = 0;
    // How messages name the table: its file's path, or 'name' at URI.
    virtual QString label() const = 0;
    // Every row, in row id order; a value its field cannot hold reads as empty.
    virtual RowStore readAll() const = 0;
    // Every row as readAll gives it, for carrying the table to another place: a value that
    // would not arrive there as it is stored (one readAll shows empty, a number kept as text,
    // text that is not UTF-8 or holds a NUL) raises DatabaseError naming the table, the row
    // and the field.
    virtual RowStore readAllExactly() const = 0;
    // False only when the rows of the last readAll(), with the writes made through this
    // table since, are still what is stored: nobody else wrote, no write of ours failed
    // half-way, the table was not replaced. Then a reopening may keep them.
    virtual bool changedSinceRead() const = 0;
    // One row's values in field order, as stored now; nullopt when it is gone. A value its
    // field cannot hold raises DatabaseError naming the field and the row.
    virtual std::optional<std::vector<QVariant>> readRow(qint64 rowid) const = 0;

    virtual void updateRow(qint64 rowid, const std::vector<QVariant>& expected,
                           const std::vector<QVariant>& values) = 0;
    // Returns the new row's id; a unique index refuses a duplicate key.
    virtual qint64 insertRow(const std::vector<QVariant>& values) = 0;
    // Adds many rows, values in field order, in one transaction: all of them or none.
    virtual void insertRows(const std::vector<std::vector<QVariant>>& rows) = 0;
    virtual void deleteRow(qint64 rowid, const std::vector<QVariant>& expected) = 0;
    // Adds a row unless one with the same values in `keyColumns` is stored already
    // (another program added it since the rows were read): then RecordConflict.
    virtual qint64 insertFirstOfKey(const std::vector<QVariant>& values,
                                    const std::vector<int>& keyColumns) = 0;

    // Record locks that every program respects: true when taken, false at once when
    // another holder has it. Held until unlocked, the table is closed or its holder
    // is gone.
    virtual bool lockRecord(qint64 rowid) = 0;
    virtual void unlockRecord(qint64 rowid) = 0;

    // Numbers for new rows: the smallest above `floor` and above every number recorded
    // before or stored now, recorded so that no program takes it again; nullopt past
    // `largest`.
    virtual std::optional<qint64> takeNextNumber(const QString& fieldName, qint64 floor,
                                                 qint64 largest) = 0;
    // Records `number` as taken (a row holding it is about to go).
    virtual void recordNumber(const QString& fieldName, qint64 number) = 0;
    // The highest number recorded so far for each field that recorded one.
    virtual QMap<QString, qint64> recordedNumbers() const = 0;
    // The distinct integers the field holds now, over every row.
    virtual std::vector<qint64> integersIn(const QString& fieldName) const = 0;
    // The largest of them, or nullopt when no row holds one.
    virtual std::optional<qint64> largestIn(const QString& fieldName) const = 0;

    // The stock journal kept beside the table's rows. The next updateRow, insertRow or
    // insertFirstOfKey also appends `entry`, in its own transaction: both are stored or
    // neither, and the entry goes with that write whatever its outcome. A reversal is
    // refused (DatabaseError, nothing written) unless the entry it takes back is the
    // medicine's last and no reversal itself.
    virtual void attachJournalEntry(JournalEntry entry) = 0;
    // The entries asked for, in number order; none where the journal was never begun.
    virtual Journal journalEntries(const JournalQuery& query) const = 0;
    // Adds entries as they are, their numbers included, in one transaction: a store room's
    // journal carried to another place.
    virtual void addJournalEntries(const Journal& entries) = 0;
};

// A write with a journal entry whose connection went at its commit and could not be made
// again: whether it was stored is not known until the journal can be read.
class OutcomeUnknown : public DatabaseError {
public:
    [[gnu::always_inline]] explicit OutcomeUnknown(QString message)
        : DatabaseError(std::move(message)) {}
};

// A table to make: the file name it is opened by and its description.
struct TableDefinition {
    QString fileName;
    TableSchema schema;
};

// New tables made apart from the ones they replace and put in place together by commit():
// until then nobody sees them, and when the replacement goes without a commit (a failure, a
// stop half-way) the place is as it was.
class TableReplacement {
public:
    virtual ~TableReplacement() = default;
    // One of the new tables, empty until it is written to.
    virtual StoredTable& table(const QString& fileName) = 0;
    // Puts the new tables in place, in the order they were defined; returns how messages
    // name each of them there.
    virtual QStringList commit() = 0;
};

// What a replacement may do with the tables a place holds already.
enum class Existing {
    Refused,
    Replaced,
    // Even while programs have the place open; they see the new tables once they open it again.
    ReplacedInUse,
};

// A place whose tables are open in a program, which a replacement would pull from under it.
class PlaceInUse : public Error {
public:
    [[gnu::always_inline]] explicit PlaceInUse(const QString& location)
        : Error(QStringLiteral("%1 is open in a program").arg(location)) {}
};

// Tables a replacement was not allowed to replace.
class TablesExist : public Error {
public:
    [[gnu::always_inline]] TablesExist(const QString& location, const QStringList& tables)
        : Error(QStringLiteral("%1 already holds %2")
                    .arg(location, tables.join(QStringLiteral(", ")))) {}
};

// One table as it stood at one moment: its description, rows, recorded numbers and journal.
struct TableSnapshot {
    QString fileName;
    TableSchema schema;
    RowStore rows;
    QMap<QString, qint64> numbers;
    Journal journal;
};

// The place an alias names, holding the tables by their file names: a directory of table
// files or a database on a server.
class Storage {
public:
    virtual ~Storage() = default;
    // What the place is, for messages: the directory's path or the server's URI.
    virtual QString location() const = 0;
    // How messages name one of its tables.
    virtual QString tableLabel(const QString& fileName) const = 0;
    // Raises FileError naming the table when it cannot be opened as one of ours.
    virtual std::unique_ptr<StoredTable> openTable(const QString& fileName) const = 0;

    // Makes an empty table from its description; FileError when it exists already.
    virtual void createTable(const TableDefinition& table) const = 0;
    // The ones of these tables that the place holds, in the order given.
    virtual QStringList existingTables(const QStringList& fileNames) const = 0;
    // Takes a table away with everything stored of it; nothing happens when it is not there.
    virtual void dropTable(const QString& fileName) const = 0;
    // Starts making `tables` anew (a directory is made when missing). Tables of those names
    // there already raise TablesExist when `existing` refuses them, and PlaceInUse while a
    // program has them open unless it allows that too; nothing has changed then.
    virtual std::unique_ptr<TableReplacement>
    replaceTables(const std::vector<TableDefinition>& tables, Existing existing) const = 0;
    // These tables as they all stood at one moment, while other programs go on writing; a
    // value that would not arrive elsewhere as stored raises as StoredTable::readAllExactly.
    virtual std::vector<TableSnapshot> snapshot(const QStringList& fileNames) const = 0;
};

} // namespace apteka::engine
