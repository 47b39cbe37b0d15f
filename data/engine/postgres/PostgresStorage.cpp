#include "data/engine/postgres/PostgresStorage.h"

#include "data/engine/postgres/PgChanges.h"
#include "data/engine/postgres/PgLayout.h"
#include "data/engine/postgres/PgSession.h"
#include "data/engine/postgres/PostgresTable.h"

namespace apteka::engine {

namespace {

QStringList tableNames(const QStringList& fileNames) {
    QStringList names;
    for (const QString& fileName : fileNames) {
        names << tableNameForFile(fileName);
    }
    return names;
}

// The server's refusal as the file engine tells its own: "Cannot <doing>: reason".
template <typename F> auto toldAs(const QString& doing, F&& work) {
    try {
        return work();
    } catch (const pg::ConnectionError&) {
        throw;
    } catch (const pg::ServerError& error) {
        throw DatabaseError(QStringLiteral("Cannot %1: %2").arg(doing, error.message()));
    }
}

class ServerReplacement : public TableReplacement {
public:
    ServerReplacement(std::shared_ptr<pg::Session> session,
                      const std::vector<TableDefinition>& tables, bool replace)
        : session_(std::move(session)), transaction_(*session_) {
        toldAs(QStringLiteral("write the tables at %1").arg(session_->uri()), [&] {
            QStringList names;
            for (const TableDefinition& table : tables) {
                names << table.schema.tableName;
            }
            const QStringList existing = pg::existingTables(*session_, names);
            if (!existing.isEmpty() && !replace) {
                throw TablesExist(session_->uri(), existing);
            }
            for (const TableDefinition& table : tables) {
                pg::dropTable(*session_, table.schema.tableName);
                pg::createTable(*session_, table.fileName, table.schema);
                tables_.push_back(PostgresTable::open(session_, table.fileName));
                fileNames_ << table.fileName;
            }
        });
    }

    StoredTable& table(const QString& fileName) override {
        const qsizetype at = fileNames_.indexOf(fileName);
        if (at < 0) {
            throw DatabaseError(
                QStringLiteral("No table %1 is made anew")
                    .arg(pg::tableLabel(tableNameForFile(fileName), session_->uri())));
        }
        return *tables_[static_cast<size_t>(at)];
    }

    QStringList commit() override {
        QStringList labels;
        for (const auto& table : tables_) {
            labels << table->label();
        }
        toldAs(QStringLiteral("write the tables at %1").arg(session_->uri()), [&] {
            // Counted from now on: the rows they were filled with are not counted one by one.
            for (const auto& table : tables_) {
                pg::ChangeCounter::install(*session_, table->schema().tableName);
            }
            transaction_.commit();
        });
        return labels;
    }

private:
    std::shared_ptr<pg::Session> session_;
    pg::Transaction transaction_;
    QStringList fileNames_;
    std::vector<std::unique_ptr<PostgresTable>> tables_;
};

} // namespace

PostgresStorage::PostgresStorage(const QString& uri)
    : session_(std::make_shared<pg::Session>(uri)) {}

PostgresStorage::~PostgresStorage() = default;

QString PostgresStorage::location() const {
    return session_->uri();
}

QString PostgresStorage::tableLabel(const QString& fileName) const {
    return pg::tableLabel(tableNameForFile(fileName), location());
}

std::unique_ptr<StoredTable> PostgresStorage::openTable(const QString& fileName) const {
    return PostgresTable::open(session_, fileName);
}

template <typename F> void PostgresStorage::write(const QString& doing, F&& work) const {
    toldAs(doing, [&] {
        pg::Transaction transaction(*session_);
        work();
        transaction.commit();
    });
}

void PostgresStorage::createTable(const TableDefinition& table) const {
    write(QStringLiteral("create table %1").arg(tableLabel(table.fileName)), [&] {
        pg::createTable(*session_, table.fileName, table.schema);
        pg::ChangeCounter::install(*session_, tableNameForFile(table.fileName));
    });
}

QStringList PostgresStorage::existingTables(const QStringList& fileNames) const {
    session_->ensureConnected();
    const QStringList existing =
        toldAs(QStringLiteral("read the tables at %1").arg(location()),
               [&] { return pg::existingTables(*session_, tableNames(fileNames)); });
    QStringList found;
    for (const QString& fileName : fileNames) {
        if (existing.contains(tableNameForFile(fileName))) {
            found << fileName;
        }
    }
    return found;
}

void PostgresStorage::dropTable(const QString& fileName) const {
    write(QStringLiteral("drop table %1").arg(tableLabel(fileName)),
          [&] { pg::dropTable(*session_, tableNameForFile(fileName)); });
}

std::unique_ptr<TableReplacement>
PostgresStorage::replaceTables(const std::vector<TableDefinition>& tables,
                               Existing existing) const {
    return std::make_unique<ServerReplacement>(session_, tables, existing != Existing::Refused);
}

std::vector<TableSnapshot> PostgresStorage::snapshot(const QStringList& fileNames) const {
    session_->ensureConnected();
    return toldAs(QStringLiteral("read the tables at %1").arg(location()), [&] {
        const pg::Transaction moment(*session_, pg::Transaction::Kind::Snapshot);
        std::vector<TableSnapshot> tables;
        for (const QString& fileName : fileNames) {
            const std::unique_ptr<PostgresTable> table = PostgresTable::open(session_, fileName);
            tables.push_back({fileName, table->schema(), table->readAllExactly(),
                              table->recordedNumbers(), table->journalEntries({})});
        }
        return tables;
    });
}

} // namespace apteka::engine
