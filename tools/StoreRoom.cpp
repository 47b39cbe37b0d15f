#include "tools/StoreRoom.h"

#include "data/engine/OpenStorage.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tools/CommandLine.h"
#include "tools/DemoTables.h"
#include "tools/Progress.h"

#include <QFileInfo>
#include <algorithm>

namespace apteka::tools {

namespace {

// Rows are written in chunks between two looks at the progress line (and at Ctrl+C).
constexpr size_t kChunk = 10000;

} // namespace

engine::Existing replacingAllowed(const CommandWords& words, const char* usage) {
    if (!words.has("--force")) {
        if (words.has("--while-open")) {
            throw UsageError{QStringLiteral("'--while-open' goes with '--force'"), usage};
        }
        return engine::Existing::Refused;
    }
    return words.has("--while-open") ? engine::Existing::ReplacedInUse : engine::Existing::Replaced;
}

std::unique_ptr<engine::TableReplacement> replaceStandardTables(const engine::Storage& storage,
                                                                engine::Existing existing) {
    try {
        return storage.replaceTables(schema::standardTables(), existing);
    } catch (const engine::TablesExist& tables) {
        throw Error(tables.message() + QStringLiteral("; use --force to replace"));
    } catch (const engine::PlaceInUse& place) {
        throw Error(place.message() +
                    QStringLiteral("; close apteka wherever it has these tables open and try "
                                   "again, or add --while-open to replace them anyway"));
    }
}

QStringList placedLines(const QStringList& placed, const std::vector<qint64>& rows) {
    QStringList lines;
    for (qsizetype i = 0; i < placed.size(); ++i) {
        lines << QStringLiteral("%1: %2 rows").arg(placed[i]).arg(rows[static_cast<size_t>(i)]);
    }
    return lines;
}

// One table's rows as the standard schema orders its fields.
class StoreRoom::StandardRows {
public:
    StandardRows(const Table& table, const QString& source) : table_(table) {
        const engine::TableSchema standard = *schema::standardSchema(table.fileName);
        for (const engine::FieldDef& field : standard.fields) {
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
        // What would not arrive as stored stops the copy before anything is written.
        room.tables_.push_back({fileName, table->schema(), table->readAllExactly(),
                                table->recordedNumbers(), table->journalEntries({})});
    }
    return room;
}

StoreRoom StoreRoom::of(const QString& source, std::vector<engine::TableSnapshot> tables) {
    StoreRoom room;
    room.source_ = source;
    for (const QString& fileName : schema::standardFileNames()) {
        const auto found =
            std::find_if(tables.begin(), tables.end(), [&](const engine::TableSnapshot& table) {
                return table.fileName == fileName;
            });
        if (found == tables.end()) {
            throw Error(QStringLiteral("%1 holds no table %2").arg(source, fileName));
        }
        room.tables_.push_back({fileName, std::move(found->schema), std::move(found->rows),
                                std::move(found->numbers), std::move(found->journal)});
    }
    return room;
}

StoreRoom StoreRoom::empty() {
    StoreRoom room;
    room.source_ = QStringLiteral("the standard tables");
    for (const QString& fileName : schema::standardFileNames()) {
        const engine::TableSchema schema = *schema::standardSchema(fileName);
        room.tables_.push_back({fileName, schema, engine::RowStore(schema), {}, {}});
    }
    return room;
}

StoreRoom StoreRoom::demo() {
    StoreRoom room = empty();
    room.source_ = QStringLiteral("the demo store room");
    const DemoData data = demoData();
    // Must be in the order of standardFileNames(), as each list goes to the table of the same
    // index. The pointers reach into data, which therefore has to live until the loop ends.
    const schema::Rows* rows[] = {&data.categories, &data.medicines, &data.stock};
    for (size_t i = 0; i < std::size(rows) && i < room.tables_.size(); ++i) {
        qint64 rowid = 0;
        for (const std::vector<QVariant>& values : *rows[i]) {
            room.tables_[i].rows.appendRow(++rowid, values);
        }
    }
    return room;
}

qint64 StoreRoom::rowCount() const {
    qint64 count = 0;
    for (const Table& table : tables_) {
        count += table.rows.slotCount();
    }
    return count;
}

QStringList StoreRoom::writeTo(const QString& place, engine::Existing existing,
                               Progress& progress) const {
    const std::unique_ptr<engine::Storage> storage = engine::openStorage(place);
    const std::unique_ptr<engine::TableReplacement> replacement =
        replaceStandardTables(*storage, existing);
    progress.start(rowCount());
    std::vector<qint64> counts;
    for (const Table& table : tables_) {
        const StandardRows rows(table, source_);
        // An empty table made anew is left as it was made.
        if (rows.size() > 0 || !table.numbers.isEmpty() || !table.journal.empty()) {
            engine::StoredTable& target = replacement->table(table.fileName);
            for (size_t first = 0; first < rows.size(); first += kChunk) {
                std::vector<std::vector<QVariant>> chunk;
                for (size_t i = first; i < std::min(rows.size(), first + kChunk); ++i) {
                    chunk.push_back(rows.row(i));
                }
                target.insertRows(chunk);
                progress.advance(static_cast<qint64>(chunk.size()));
            }
            for (auto it = table.numbers.cbegin(); it != table.numbers.cend(); ++it) {
                target.recordNumber(it.key(), it.value());
            }
            if (!table.journal.empty()) {
                target.addJournalEntries(table.journal);
            }
        }
        counts.push_back(static_cast<qint64>(rows.size()));
    }
    return placedLines(replacement->commit(), counts);
}

} // namespace apteka::tools
