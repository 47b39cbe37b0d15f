#pragma once

#include "data/engine/Storage.h"
#include "data/engine/postgres/PgChanges.h"
#include "data/engine/postgres/PgLayout.h"
#include "data/engine/postgres/PgSession.h"
#include "data/engine/postgres/PgValues.h"

#include <QMap>
#include <functional>
#include <memory>
#include <set>

namespace apteka::engine {

// One table of a store room on a PostgreSQL server (the layout is in PgLayout.h). It shares
// its program's connection with the other tables of the same alias; record locks are that
// session's advisory locks, so they vanish with the connection, and the ones this table
// holds are let go when it closes.
class PostgresTable : public StoredTable {
public:
    // Reads the table's description; raises FileError naming the table when the database
    // does not hold it as one of ours.
    static std::unique_ptr<PostgresTable> open(std::shared_ptr<pg::Session> session,
                                               const QString& fileName);
    ~PostgresTable() override;
    PostgresTable(const PostgresTable&) = delete;
    PostgresTable& operator=(const PostgresTable&) = delete;

    const TableSchema& schema() const override { return schema_; }
    QString label() const override;
    RowStore readAll() const override;
    RowStore readAllExactly() const override;
    // The table's stamp against the one its last reading took (see PgChanges.h): a table
    // whose writes are not counted has always changed.
    bool changedSinceRead() const override;
    std::optional<std::vector<QVariant>> readRow(qint64 rowid) const override;
    void updateRow(qint64 rowid, const std::vector<QVariant>& expected,
                   const std::vector<QVariant>& values) override;
    qint64 insertRow(const std::vector<QVariant>& values) override;
    void insertRows(const std::vector<std::vector<QVariant>>& rows) override;
    void deleteRow(qint64 rowid, const std::vector<QVariant>& expected) override;
    qint64 insertFirstOfKey(const std::vector<QVariant>& values,
                            const std::vector<int>& keyColumns) override;
    bool lockRecord(qint64 rowid) override;
    void unlockRecord(qint64 rowid) override;
    std::optional<qint64> takeNextNumber(const QString& fieldName, qint64 floor,
                                         qint64 largest) override;
    void recordNumber(const QString& fieldName, qint64 number) override;
    std::vector<qint64> integersIn(const QString& fieldName) const override;
    std::optional<qint64> largestIn(const QString& fieldName) const override;
    QMap<QString, qint64> recordedNumbers() const override;
    // The journal is the database's apteka_journal (see PgJournal.h). When the connection goes
    // during a write with an entry, the booking's id is looked up once connected again: found,
    // the write was stored; not found, it was not; no connection, OutcomeUnknown.
    void attachJournalEntry(JournalEntry entry) override;
    Journal journalEntries(const JournalQuery& query) const override;
    void addJournalEntries(const Journal& entries) override;

private:
    // Lets a record lock go; not virtual, so the destructor may call it.
    void release(qint64 rowid);
    PostgresTable(std::shared_ptr<pg::Session> session, TableSchema schema,
                  std::vector<pg::Wire> wires, qint64 oid, bool countersKept, QString shape);
    // How each column is read: made when the table is opened and again when a reading finds
    // the table's columns changed since (another program's ALTER).
    void describeColumns(std::vector<pg::Wire> wires) const;
    void describeAgain(const QString& shape) const;
    // Inside a write's transaction, after its statements: the stamp the table has with it,
    // when `before` was the table's stamp.
    std::optional<pg::TableStamp>
    stampAfterWrite(const std::optional<pg::TableStamp>& before) const;
    // Runs one unit of work, its failures told with this table's name: reading raises
    // FileError, writing DatabaseError, as the file engine does. A read or a write begins
    // with beginAction; a read that loses its connection is tried once more on a new one.
    // Taking or letting go of a record lock (Lock) does neither and is told as a write.
    enum class Access { Read, Write, Lock };
    template <typename F> auto run(Access access, F&& work) const;
    // Connects again when the connection was lost; a write is refused while a record lock
    // of this table that went with the old connection is another session's now.
    void beginAction(Access access) const;
    // The values of a row as parameters $1, $2, ... in field order.
    pg::Params rowParams(const std::vector<QVariant>& values) const;
    void checkCount(const std::vector<QVariant>& values) const;
    void checkUnchanged(qint64 rowid, const std::vector<QVariant>& expected) const;
    // A value its field cannot hold reads as empty where browsing reads it, and is refused
    // (DatabaseError naming field and row) where an edit reads it.
    enum class Misfits { Refused, ReadAsEmpty };
    std::optional<std::vector<QVariant>> selectRow(qint64 rowid, bool forUpdate,
                                                   Misfits misfits) const;
    RowStore readRows(Misfits misfits) const;
    // The COPY statements that read every row, in row id order, in parts of about equal size.
    std::vector<QString> partCopies(qint64 estimatedRows, bool outermost) const;
    // Raises DatabaseError naming the field and the row when the value is a misfit.
    void refuseMisfit(qint64 rowid, size_t field, const char* data, int length) const;
    qint64 insert(const std::vector<QVariant>& values) const;
    const FieldDef& integerField(const QString& fieldName) const;
    std::pair<int32_t, int32_t> lockKey(qint64 rowid) const;
    // Runs a write that appends `entry` (when given) before its commit; see
    // attachJournalEntry for a connection lost meanwhile, after which `stored()` gives the
    // write's result as the server kept it.
    qint64 booked(const std::optional<JournalEntry>& entry, const std::function<qint64()>& write,
                  const std::function<qint64()>& stored);
    void appendEntry(const std::optional<JournalEntry>& entry) const;
    // The newest row that holds exactly these values.
    qint64 rowHolding(const std::vector<QVariant>& values) const;
    // A key for transaction-level advisory locks on one thing of this table.
    qint64 transactionLockKey(const QByteArray& thing) const;

    std::shared_ptr<pg::Session> session_;
    TableSchema schema_;
    qint64 oid_;
    int32_t key_; // the table's object id: one of our tables, one key
    QString table_;
    QString columns_;
    bool countersKept_;                   // the database keeps change counters
    mutable std::vector<pg::Wire> wires_; // how each field's column is read
    mutable QString selectList_;
    mutable QString describedShape_; // the shape wires_ were made for
    // What the last reading saw, with this table's own writes since; none when a write
    // failed or another writer came between.
    mutable std::optional<pg::TableStamp> readStamp_;
    std::set<qint64> locked_;
    std::optional<JournalEntry> attached_;
};

template <typename F> auto PostgresTable::run(Access access, F&& work) const {
    try {
        if (access != Access::Lock) {
            beginAction(access);
        }
        if (access == Access::Read) {
            try {
                return work();
            } catch (const pg::ConnectionError&) {
                throw;
            } catch (const pg::ServerError&) {
                if (!session_->reconnectAfterLoss()) {
                    throw;
                }
            }
        }
        return work();
    } catch (const pg::ConnectionError&) {
        throw;
    } catch (const pg::ServerError& error) {
        if (error.isUniqueViolation()) {
            throw DatabaseError(
                QStringLiteral("Key violation: %1 already holds this key in table %2")
                    .arg(pg::violatedIndexLabel(schema_, error.constraint()), label()));
        }
        if (error.isLockTimeout()) {
            throw DatabaseError(
                QStringLiteral("Table %1 is locked by another process").arg(label()));
        }
        if (access == Access::Read) {
            throw FileError(
                QStringLiteral("Cannot read table %1: %2").arg(label(), error.message()));
        }
        throw DatabaseError(
            QStringLiteral("Cannot write table %1: %2").arg(label(), error.message()));
    }
}

} // namespace apteka::engine
