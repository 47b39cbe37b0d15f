#pragma once

// The layout of a table file: making one, and telling one of ours from anything else.
// Included inside data/engine only.

#include "data/engine/Schema.h"

#include <QString>

struct sqlite3;

namespace apteka::engine::sqlite {

// Makes a new table file at the absolute `path`; fails, touching nothing there, when
// something already exists at the path. A failure leaves no file behind.
void createTableFile(const QString& path, const TableSchema& schema);

// What can be told before SQLite is involved: raises FileError unless `path` is a
// regular file this process may read and write that starts as an SQLite database.
void checkPlainFile(const QString& path);

// The file's description of its fields and indexes, read in one snapshot and checked
// against the table it describes; raises FileError for a foreign or damaged file.
TableSchema readSchema(sqlite3* db, const QString& path);

} // namespace apteka::engine::sqlite
