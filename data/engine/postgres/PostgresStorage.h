#pragma once

#include "data/engine/Storage.h"

#include <memory>

namespace apteka::engine {

namespace pg {
class Session;
}

// The tables of an alias that names a PostgreSQL database by a libpq connection URI. One
// connection serves every table opened through it; a connection that was lost is made
// again at the next unit of work.
class PostgresStorage : public Storage {
public:
    // Connects at once: a server that cannot be reached raises DatabaseError with its
    // reason ("Cannot connect to URI: ...").
    explicit PostgresStorage(const QString& uri);
    ~PostgresStorage() override;

    QString location() const override;
    QString tableLabel(const QString& fileName) const override;
    std::unique_ptr<StoredTable> openTable(const QString& fileName) const override;
    void createTable(const TableDefinition& table) const override;
    QStringList existingTables(const QStringList& fileNames) const override;
    void dropTable(const QString& fileName) const override;
    // One transaction: the old tables are dropped and the new ones made and filled in it, and
    // nobody sees either change before it commits.
    std::unique_ptr<TableReplacement> replaceTables(const std::vector<TableDefinition>& tables,
                                                    Existing existing) const override;
    // One repeatable-read transaction reads them all.
    std::vector<TableSnapshot> snapshot(const QStringList& fileNames) const override;

private:
    // Runs `work` in a transaction of its own, the server's refusal told as `doing` it.
    template <typename F> void write(const QString& doing, F&& work) const;

    std::shared_ptr<pg::Session> session_;
};

} // namespace apteka::engine
