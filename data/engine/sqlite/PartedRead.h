#pragma once

// Reading a table file's rows in parts at the same time. Included inside data/engine only.

#include "data/engine/Schema.h"
#include "data/engine/rows/RowStore.h"

#include <QString>
#include <functional>
#include <vector>

struct sqlite3;

namespace apteka::engine::sqlite {

// The rows whose rowids lie from `first` to `last`, both included; about `rows` of them, for
// the room made ahead.
struct RowidRange {
    qint64 first = 0;
    qint64 last = 0;
    size_t rows = 0;
};

// Reads one part's rows on the connection given, appending them to `rows`; raises what the
// reading meets. Called on several threads at once, each with a connection of its own.
using PartReader = std::function<void(sqlite3* db, const RowidRange& part, RowStore& rows)>;

struct PartedRead {
    // Inside a read transaction that has taken its lock, held until readInParts returns.
    sqlite3* db;
    QString path;
    const TableSchema& schema;
    // Whether `path` still names the file `db` reads.
    std::function<bool()> namesTheFile;
    PartReader read;
};

// Appends the parts' rows to `rows` in part order, reading them at the same time: the first
// on `reading.db`, each other one on a connection of its own to the path, on a thread of its
// own. In a rollback journal's mode, the lock `db` holds keeps every writer from committing, so
// each helper that takes its own lock sees the file as `db` does, which the file's header (with
// the change counter every commit raises) confirms; a file in another mode is read on `db`
// alone. A helper never waits for its lock: a writer in its way waits for `db` to end, and the
// busy timeout would hold both up. A part whose helper cannot open the file, take its lock, see
// the same file or read the part to its end is read again on `db` after the parts before it:
// the rows, and the first failure in rowid order, are the same as one connection's. No helper
// is running when this returns or raises. Gives how many parts the helpers read.
size_t readInParts(const PartedRead& reading, const std::vector<RowidRange>& parts, RowStore& rows);

} // namespace apteka::engine::sqlite
