#include "data/engine/sqlite/DirectorySnapshot.h"

#include "data/engine/sqlite/Sqlite.h"
#include "data/engine/sqlite/TableFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

namespace apteka::engine::sqlite {

namespace {

// A table file's connection inside a read transaction that has taken its lock.
struct HeldFile {
    explicit HeldFile(const QString& path)
        : path(path), db(connect(path, Failure::File)),
          reading(std::make_unique<Transaction>(db.get(), Transaction::Kind::Read, Failure::File,
                                                path)) {
        Statement(db.get(), QStringLiteral("SELECT count(*) FROM sqlite_schema"), Failure::File,
                  path)
            .run();
    }
    QString path;
    Connection db;
    std::unique_ptr<Transaction> reading;
};

void copyFile(const HeldFile& source, const QString& target) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(target.toUtf8().constData(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const Connection copy(raw);
    if (opened != SQLITE_OK) {
        fail(copy.get(), opened, Failure::Create, target);
    }
    sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", source.db.get(), "main");
    if (backup == nullptr) {
        fail(copy.get(), sqlite3_errcode(copy.get()), Failure::Create, target);
    }
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE) {
        fail(source.db.get(), stepped, Failure::File, source.path);
    }
    if (finished != SQLITE_OK) {
        fail(copy.get(), finished, Failure::Create, target);
    }
}

} // namespace

std::vector<TableSnapshot> snapshotFiles(const QString& directory, const QStringList& fileNames) {
    const QTemporaryDir copies;
    if (!copies.isValid()) {
        throw FileError(
            QStringLiteral("Cannot make a temporary directory: %1").arg(copies.errorString()));
    }
    {
        std::vector<HeldFile> held;
        held.reserve(static_cast<size_t>(fileNames.size()));
        for (const QString& fileName : fileNames) {
            held.emplace_back(QDir(directory).filePath(fileName));
        }
        for (qsizetype i = 0; i < fileNames.size(); ++i) {
            copyFile(held[static_cast<size_t>(i)], copies.filePath(fileNames[i]));
        }
    }
    std::vector<TableSnapshot> tables;
    for (const QString& fileName : fileNames) {
        const std::unique_ptr<TableFile> table = TableFile::open(copies.filePath(fileName));
        tables.push_back({fileName, table->schema(), table->readAllExactly(),
                          table->recordedNumbers(), table->journalEntries({})});
    }
    return tables;
}

} // namespace apteka::engine::sqlite
