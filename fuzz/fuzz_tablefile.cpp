// Opening a table file that anyone may have written: whatever its bytes, the engine opens
// it or raises FileError or DatabaseError, and so do reading every row and writing one.
// The first byte of an input chooses how the rest makes the file: even, the rest is the
// file (garbage and damaged databases); odd, the rest is SQL run over a good medicines table
// first (sound SQLite with a foreign or broken description).
#include "FuzzCheck.h"

#include "data/engine/OpenStorage.h"
#include "data/engine/sqlite/TableFile.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tools/DemoTables.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <cstring>
#include <exception>
#include <typeinfo>

using namespace apteka;
using apteka::fuzz::require;

namespace {

QTemporaryDir& workDirectory() {
    static QTemporaryDir directory;
    return directory;
}

// The demo medicines table as a good file gives it.
const QByteArray& goodMedicinesFile() {
    static const QByteArray bytes = [] {
        const QString directory = workDirectory().filePath(QStringLiteral("template"));
        QDir().mkpath(directory);
        const std::unique_ptr<engine::Storage> storage = engine::tableDirectory(directory);
        schema::createStandardTables(*storage);
        apteka::tools::fillDemoTables(*storage);
        QFile file(QDir(directory).filePath(schema::medicinesFileName()));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    return bytes;
}

// Stops runaway statements (recursive queries, huge blobs) of the SQL inputs.
int progressLimit(void* steps) {
    return ++*static_cast<int*>(steps) > 2000;
}

// Runs the SQL over a copy of the good file in memory and returns the database's bytes.
// Nothing of it reaches the disk: attaching a file is refused.
QByteArray rewrittenBy(const std::string& sql) {
    const QByteArray& good = goodMedicinesFile();
    sqlite3* db = nullptr;
    sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(good.size()));
    std::memcpy(copy, good.constData(), static_cast<size_t>(good.size()));
    sqlite3_deserialize(db, "main", copy, good.size(), good.size(),
                        SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    int steps = 0;
    sqlite3_progress_handler(db, 1000, progressLimit, &steps);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(db, "main", &size, 0);
    QByteArray result(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    sqlite3_free(bytes);
    sqlite3_close(db);
    return result;
}

// What the program does with a table file: open it, read every row, re-read one, and
// write one row each way.
void useTable(const QString& path) {
    const std::unique_ptr<engine::TableFile> table = engine::TableFile::open(path);
    const engine::RowStore rows = table->readAll();
    if (rows.slotCount() > 0) {
        const qint64 rowid = rows.rowid(0);
        const std::vector<QVariant> stored = rows.row(0);
        table->readRow(rowid);
        table->updateRow(rowid, stored, stored);
        table->deleteRow(rowid, stored);
    }
    table->insertRow(std::vector<QVariant>(table->schema().fields.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool fromSql = data[0] & 1;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const QByteArray bytes =
        fromSql ? rewrittenBy(rest) : QByteArray(rest.data(), static_cast<qsizetype>(rest.size()));

    const QString path = workDirectory().filePath(schema::medicinesFileName());
    for (const char* leftover : {"-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(leftover));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    try {
        useTable(path);
    } catch (const FileError&) {
    } catch (const DatabaseError&) {
    } catch (const std::exception& error) {
        require(false, "table file: only the engine's errors", path,
                QString::fromLatin1(typeid(error).name()) + QStringLiteral(": ") +
                    QString::fromUtf8(error.what()));
    }
    return 0;
}
