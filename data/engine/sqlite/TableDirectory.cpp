#include "data/engine/OpenStorage.h"
#include "data/engine/sqlite/DirectoryLock.h"
#include "data/engine/sqlite/DirectorySnapshot.h"
#include "data/engine/sqlite/StagedTableFiles.h"
#include "data/engine/sqlite/TableFile.h"
#include "data/engine/sqlite/TableSwap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace apteka::engine {

namespace {

class TableDirectory : public Storage {
public:
    explicit TableDirectory(QString directory) : directory_(std::move(directory)) {}
    QString location() const override { return directory_; }
    QString tableLabel(const QString& fileName) const override { return pathOf(fileName); }
    std::unique_ptr<StoredTable> openTable(const QString& fileName) const override {
        holdOpen();
        return TableFile::open(pathOf(fileName));
    }
    void createTable(const TableDefinition& table) const override {
        TableFile::create(pathOf(table.fileName), table.schema);
    }
    QStringList existingTables(const QStringList& fileNames) const override {
        QStringList existing;
        for (const QString& fileName : fileNames) {
            const QFileInfo file(pathOf(fileName));
            if (file.exists() || file.isSymLink()) {
                existing << fileName;
            }
        }
        return existing;
    }
    // A journal of the file goes with it: it would be played back into a new one of the name.
    void dropTable(const QString& fileName) const override {
        const QString path = pathOf(fileName);
        for (const QString& file : {path, path + QStringLiteral("-journal"),
                                    path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
            if ((QFileInfo::exists(file) || QFileInfo(file).isSymLink()) && !QFile::remove(file)) {
                throw FileError(QStringLiteral("Cannot remove table file '%1'").arg(file));
            }
        }
    }
    std::unique_ptr<TableReplacement> replaceTables(const std::vector<TableDefinition>& tables,
                                                    Existing existing) const override {
        return std::make_unique<StagedTableFiles>(directory_, tables, existing);
    }
    std::vector<TableSnapshot> snapshot(const QStringList& fileNames) const override {
        holdOpen();
        return sqlite::snapshotFiles(directory_, fileNames);
    }

private:
    // From the first table opened on, the directory is shared with the other programs reading
    // it, and a replacement left half-done is finished before anything is read. A missing
    // directory is left for TableFile::open to tell.
    void holdOpen() const {
        if (held_) {
            return;
        }
        std::optional<DirectoryLock> lock = DirectoryLock::open(directory_);
        if (!lock) {
            return;
        }
        if (!lock->tryShared()) {
            throw FileError(QStringLiteral("The tables in '%1' are being replaced; open them again "
                                           "once apteka-admin has finished")
                                .arg(directory_));
        }
        tableswap::finishLeftOvers(QDir(directory_));
        held_ = std::move(lock);
    }

    QString pathOf(const QString& fileName) const { return QDir(directory_).filePath(fileName); }

    QString directory_;
    mutable std::optional<DirectoryLock> held_;
};

} // namespace

std::unique_ptr<Storage> tableDirectory(const QString& directory) {
    return std::make_unique<TableDirectory>(directory);
}

} // namespace apteka::engine
