#include "tools/StoreRoom.h"

#include "data/engine/OpenStorage.h"
#include "data/engine/postgres/PgLayout.h"
#include "data/engine/postgres/PgSession.h"
#include "data/engine/postgres/PostgresStorage.h"
#include "data/engine/postgres/PostgresTable.h"
#include "data/engine/sqlite/TableFile.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tools/DemoTables.h"
#include "tools/GeneratedTables.h"
#include "tools/Progress.h"
#include "tools/StagedTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace apteka::tools {

namespace {

// Rows are written in chunks between two looks at the progress line (and at Ctrl+C).
constexpr size_t kChunk = 10000;

// The numbers a table file recorded; none when it never recorded one.
QMap<QString, qint64> recordedInFile(const QString& path) {
    QMap<QString, qint64> numbers;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT field, highest FROM apteka_numbers", -1, &st, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                numbers.insert(
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                    sqlite3_column_int64(st, 1));
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return numbers;
}

QMap<QString, qint64> recordedNumbers(const engine::StoredTable& table) {
    if (const auto* server = dynamic_cast<const engine::PostgresTable*>(&table)) {
        return server->recordedNumbers();
    }
    return recordedInFile(dynamic_cast<const engine::TableFile&>(table).path());
}

} // namespace

// One table's rows as the standard schema orders its fields.
class StoreRoom::StandardRows {
public:
    StandardRows(const Table& table, const QString& source)
        : table_(table), standard_(*schema::standardSchema(table.fileName)) {
        for (const engine::FieldDef& field : standard_.fields) {
            const int at = table.schema.fieldIndex(field.name);
            if (at < 0) {
                throw Error(QStringLiteral("%1: table '%2' has no field '%3'")
                                .arg(source, table.schema.tableName, field.name));
            }
            const engine::FieldType found = table.schema.fields[static_cast<size_t>(at)].type;
            if (engine::typeGroup(found) != engine::typeGroup(field.type)) {
                throw Error(QStringLiteral("%1: field '%2' of table '%3' has type %4, where %5 "
                                           "is wanted")
                                .arg(source, field.name, table.schema.tableName,
                                     engine::fieldTypeName(found),
                                     engine::fieldTypeName(field.type)));
            }
            columns_.push_back(at);
        }
        for (int slot = 0; slot < table.rows.slotCount(); ++slot) {
            if (table.rows.isLive(slot)) {
                slots_.push_back(slot);
            }
        }
    }

    const engine::TableSchema& schema() const { return standard_; }
    size_t size() const { return slots_.size(); }
    std::vector<QVariant> row(size_t i) const {
        std::vector<QVariant> values;
        values.reserve(columns_.size());
        for (const int column : columns_) {
            values.push_back(table_.rows.column(column).value(slots_[i]));
        }
        return values;
    }

private:
    const Table& table_;
    engine::TableSchema standard_;
    std::vector<int> columns_;
    std::vector<int> slots_;
};

StoreRoom StoreRoom::read(const QString& place) {
    if (!engine::namesServer(place) && !QFileInfo(place).isDir()) {
        throw FileError(QStringLiteral("no such directory: %1").arg(place));
    }
    const std::unique_ptr<engine::Storage> storage = engine::openStorage(place);
    StoreRoom room;
    room.source_ = place;
    for (const QString& fileName : schema::standardFileNames()) {
        const std::unique_ptr<engine::StoredTable> table = storage->openTable(fileName);
        room.tables_.push_back(
            {fileName, table->schema(), table->readAll(), recordedNumbers(*table)});
    }
    return room;
}

StoreRoom StoreRoom::empty() {
    StoreRoom room;
    room.source_ = QStringLiteral("the standard tables");
    for (const QString& fileName : schema::standardFileNames()) {
        const engine::TableSchema schema = *schema::standardSchema(fileName);
        room.tables_.push_back({fileName, schema, engine::RowStore(schema), {}});
    }
    return room;
}

StoreRoom StoreRoom::demo() {
    StoreRoom room = empty();
    room.source_ = QStringLiteral("the demo store room");
    const DemoData data = demoData();
    const schema::Rows* rows[] = {&data.categories, &data.medicines, &data.stock};
    for (size_t i = 0; i < std::size(rows) && i < room.tables_.size(); ++i) {
        qint64 rowid = 0;
        for (const std::vector<QVariant>& values : *rows[i]) {
            room.tables_[i].rows.appendRow(++rowid, values);
        }
    }
    return room;
}

// Made as table files first, by the same code as for a directory, then read back.
StoreRoom StoreRoom::generated(int medicines, Progress& progress) {
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        throw FileError(
            QStringLiteral("cannot create a scratch directory: %1").arg(scratch.errorString()));
    }
    schema::createStandardTables(scratch.path());
    fillGeneratedTables(scratch.path(), medicines, progress);
    StoreRoom room = read(scratch.path());
    room.source_ = QStringLiteral("the generated store room");
    return room;
}

qint64 StoreRoom::rowCount() const {
    qint64 count = 0;
    for (const Table& table : tables_) {
        count += table.rows.slotCount();
    }
    return count;
}

QStringList StoreRoom::writeTo(const QString& place, bool replace, Progress& progress) const {
    progress.start(rowCount());
    return engine::namesServer(place) ? writeToServer(place, replace, progress)
                                      : writeToDirectory(place, replace, progress);
}

QStringList StoreRoom::writeToDirectory(const QString& directory, bool replace,
                                        Progress& progress) const {
    StagedTables staged(directory, replace);
    std::vector<size_t> counts;
    for (const Table& table : tables_) {
        const StandardRows rows(table, source_);
        const auto file =
            engine::TableFile::open(QDir(staged.scratchPath()).filePath(table.fileName));
        for (size_t first = 0; first < rows.size(); first += kChunk) {
            std::vector<std::vector<QVariant>> chunk;
            for (size_t i = first; i < std::min(rows.size(), first + kChunk); ++i) {
                chunk.push_back(rows.row(i));
            }
            file->insertRows(chunk);
            progress.advance(static_cast<qint64>(chunk.size()));
        }
        for (auto it = table.numbers.cbegin(); it != table.numbers.cend(); ++it) {
            file->recordNumber(it.key(), it.value());
        }
        counts.push_back(rows.size());
    }
    const QStringList placed = staged.commit();
    QStringList lines;
    for (int i = 0; i < placed.size(); ++i) {
        lines << QStringLiteral("%1: %2 rows").arg(placed[i]).arg(counts[static_cast<size_t>(i)]);
    }
    return lines;
}

QStringList StoreRoom::writeToServer(const QString& uri, bool replace, Progress& progress) const {
    const engine::PostgresStorage storage(uri);
    engine::pg::Session& session = storage.session();
    QStringList names;
    for (const Table& table : tables_) {
        names << engine::tableNameForFile(table.fileName);
    }
    QStringList lines;
    try {
        engine::pg::Transaction transaction(session);
        const QStringList existing = engine::pg::existingTables(session, names);
        if (!existing.isEmpty() && !replace) {
            throw Error(QStringLiteral("%1 already holds %2; use --force to replace")
                            .arg(uri, existing.join(QStringLiteral(", "))));
        }
        for (const Table& table : tables_) {
            const StandardRows rows(table, source_);
            const QString name = engine::tableNameForFile(table.fileName);
            engine::pg::dropTable(session, name);
            engine::pg::createTable(session, table.fileName, rows.schema());
            engine::pg::copyRows(session, rows.schema(), rows.size(), [&](size_t i) {
                if (i % kChunk == 0) {
                    progress.advance(static_cast<qint64>(std::min(kChunk, rows.size() - i)));
                }
                return rows.row(i);
            });
            const std::unique_ptr<engine::StoredTable> written = storage.openTable(table.fileName);
            for (auto it = table.numbers.cbegin(); it != table.numbers.cend(); ++it) {
                written->recordNumber(it.key(), it.value());
            }
            lines << QStringLiteral("%1: %2 rows")
                         .arg(engine::pg::tableLabel(name, uri))
                         .arg(rows.size());
        }
        transaction.commit();
    } catch (const engine::pg::ConnectionError&) {
        throw;
    } catch (const engine::pg::ServerError& error) {
        throw DatabaseError(
            QStringLiteral("Cannot write the tables at %1: %2").arg(uri, error.message()));
    }
    return lines;
}

} // namespace apteka::tools
