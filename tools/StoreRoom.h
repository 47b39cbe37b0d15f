#pragma once

#include "data/engine/Schema.h"
#include "data/engine/Storage.h"
#include "data/engine/rows/RowStore.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace apteka::tools {

class Progress;
struct CommandWords;

// What --force (tables there already) and --while-open (even while a program has them open,
// with --force only) allow a command to replace.
engine::Existing replacingAllowed(const CommandWords& words, const char* usage);

// The three standard tables of `storage` made anew. Tables there already, and tables open in
// a program, are refused as `existing` says, naming them and how to go on.
std::unique_ptr<engine::TableReplacement> replaceStandardTables(const engine::Storage& storage,
                                                                engine::Existing existing);

// One line per table put in place: where it went and its rows.
QStringList placedLines(const QStringList& placed, const std::vector<qint64>& rows);

// The three standard tables of a store room in memory: their rows, the numbers each table
// recorded as given (so that a deleted medicine's number is not given again after a move) and
// the stock journal. A place is a table directory or a PostgreSQL URI.
class StoreRoom {
public:
    // Reads the three tables of a place; raises what opening and reading them raises.
    static StoreRoom read(const QString& place);
    // The three tables from a snapshot of them (Storage::snapshot), which `source` names in
    // messages; one missing from it raises Error.
    static StoreRoom of(const QString& source, std::vector<engine::TableSnapshot> tables);
    // The three tables, empty; filled with the demo store room.
    static StoreRoom empty();
    static StoreRoom demo();

    qint64 rowCount() const;

    // Writes the tables to a place, into the standard fields (found by name in the tables
    // read), all of them or none (see Storage::replaceTables), replacing what `existing`
    // allows. Returns one line per table: where it went and its rows.
    QStringList writeTo(const QString& place, engine::Existing existing, Progress& progress) const;

private:
    struct Table {
        QString fileName;
        engine::TableSchema schema; // as the place stores it
        engine::RowStore rows;
        QMap<QString, qint64> numbers;
        engine::Journal journal; // the stock journal kept beside its rows
    };
    // The rows of each table in the standard fields' order, for writing.
    class StandardRows;

    QString source_;
    std::vector<Table> tables_;
};

} // namespace apteka::tools
