#pragma once

#include "data/engine/Storage.h"

#include <QMap>
#include <memory>
#include <set>

namespace apteka::engine {

namespace pg {
class Session;
}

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
    // The server's rows are read again at every opening.
    bool changedSinceRead() const override { return true; }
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

private:
    // Lets a record lock go; not virtual, so the destructor may call it.
    void release(qint64 rowid);
    PostgresTable(std::shared_ptr<pg::Session> session, TableSchema schema, int32_t key);
    // Runs one unit of work, its failures told with this table's name: reading raises
    // FileError, writing DatabaseError, as the file engine does.
    enum class Access { Read, Write };
    template <typename F> auto run(Access access, F&& work) const;
    void checkCount(const std::vector<QVariant>& values) const;
    void checkUnchanged(qint64 rowid, const std::vector<QVariant>& expected) const;
    std::optional<std::vector<QVariant>> selectRow(qint64 rowid, bool forUpdate) const;
    qint64 insert(const std::vector<QVariant>& values) const;
    const FieldDef& integerField(const QString& fieldName) const;
    std::pair<int32_t, int32_t> lockKey(qint64 rowid) const;
    // A key for transaction-level advisory locks on one thing of this table.
    qint64 transactionLockKey(const QByteArray& thing) const;

    std::shared_ptr<pg::Session> session_;
    TableSchema schema_;
    int32_t key_; // the table's object id: one of our tables, one key
    QString table_;
    QString columns_;
    QString selectList_;
    std::set<qint64> locked_;
};

} // namespace apteka::engine
