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
    std::unique_ptr<StoredTable> openTable(const QString& fileName) const override;

    // Creates an empty table in one transaction; fails when it exists.
    void createTable(const QString& fileName, const TableSchema& schema) const;
    pg::Session& session() const { return *session_; }

private:
    std::shared_ptr<pg::Session> session_;
};

} // namespace apteka::engine
