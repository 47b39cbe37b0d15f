#include "data/engine/postgres/PostgresStorage.h"

#include "data/engine/postgres/PgLayout.h"
#include "data/engine/postgres/PgSession.h"
#include "data/engine/postgres/PostgresTable.h"

namespace apteka::engine {

PostgresStorage::PostgresStorage(const QString& uri)
    : session_(std::make_shared<pg::Session>(uri)) {}

PostgresStorage::~PostgresStorage() = default;

QString PostgresStorage::location() const {
    return session_->uri();
}

std::unique_ptr<StoredTable> PostgresStorage::openTable(const QString& fileName) const {
    return PostgresTable::open(session_, fileName);
}

void PostgresStorage::createTable(const QString& fileName, const TableSchema& schema) const {
    pg::Transaction transaction(*session_);
    try {
        pg::createTable(*session_, fileName, schema);
    } catch (const pg::ConnectionError&) {
        throw;
    } catch (const pg::ServerError& error) {
        throw DatabaseError(
            QStringLiteral("Cannot create table %1: %2")
                .arg(pg::tableLabel(tableNameForFile(fileName), location()), error.message()));
    }
    transaction.commit();
}

} // namespace apteka::engine
