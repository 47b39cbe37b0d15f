#pragma once

#include "data/engine/RowStore.h"
#include "data/engine/Schema.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace apteka::engine {

// One table file: an SQLite 3 database holding the table named after the
// file's stem plus the description of its fields and indexes. Every write is its
// own transaction, committed before the call returns.
class TableFile {
public:
    // Opens an existing table file for reading and writing. Anything else at
    // that path (missing, a directory, not SQLite, not one of our tables,
    // read-only, locked) raises FileError naming the file; nothing on disk changes.
    static std::unique_ptr<TableFile> open(const QString& path);
    // Creates a new table file; fails when something already exists at the path.
    static void create(const QString& path, const TableSchema& schema);

    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    const QString& path() const { return path_; }
    const TableSchema& schema() const { return schema_; }

    // Every row, in rowid order, read in one pass.
    RowStore readAll() const;
    // One row's values in field order, as stored now; nullopt when it is gone.
    std::optional<std::vector<QVariant>> readRow(qint64 rowid) const;

    // Writes the row, provided it still holds `expected` (what was read before
    // the edit); otherwise raises DatabaseError and writes nothing.
    void updateRow(qint64 rowid, const std::vector<QVariant>& expected,
                   const std::vector<QVariant>& values);
    // Adds a row and returns its rowid; a unique index refuses a duplicate key.
    qint64 insertRow(const std::vector<QVariant>& values);
    // Inserts many rows in one transaction (for building tables).
    void insertRows(const std::vector<std::vector<QVariant>>& rows);
    // Removes the row, provided it still holds `expected`.
    void deleteRow(qint64 rowid, const std::vector<QVariant>& expected);

private:
    TableFile(QString path, sqlite3* db);
    void loadSchema();
    void checkUnchanged(qint64 rowid, const std::vector<QVariant>& expected) const;

    QString path_;
    sqlite3* db_;
    TableSchema schema_;
};

} // namespace apteka::engine
