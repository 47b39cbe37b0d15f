#include "data/engine/sqlite/StagedTableFiles.h"

#include "data/engine/sqlite/TableFile.h"
#include "data/engine/sqlite/TableSwap.h"
#include "data/errors/Errors.h"

#include <QFile>
#include <QFileInfo>

namespace apteka::engine {

namespace {

// The missing directories on the way to `path`, innermost first.
QStringList missingDirectories(const QString& path) {
    QStringList missing;
    for (QFileInfo info(path); !info.exists() && !info.isSymLink();
         info.setFile(info.absolutePath())) {
        missing << info.absoluteFilePath();
        if (info.isRoot()) {
            break;
        }
    }
    return missing;
}

} // namespace

StagedTableFiles::StagedTableFiles(const QString& directory,
                                   const std::vector<TableDefinition>& tables, Existing existing) {
    const QString path = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
    const QStringList missing = missingDirectories(path);
    if (!missing.isEmpty()) {
        // mkpath stops at the first failure; whatever it made is in `missing` and goes again.
        const bool made = QDir().mkpath(path);
        for (const QString& dir : missing) {
            if (QFileInfo(dir).isDir()) {
                made_.paths << dir;
            }
        }
        if (!made) {
            throw FileError(QStringLiteral("cannot create the directory %1").arg(path));
        }
    } else if (!QFileInfo(path).isDir()) {
        throw FileError(QStringLiteral("%1 is not a directory").arg(path));
    }
    target_ = QDir(path);
    targetLock_ = DirectoryLock::open(path);
    if (!targetLock_) {
        throw FileError(QStringLiteral("cannot open the directory %1").arg(path));
    }
    const bool alone = targetLock_->tryExclusive();
    if (!alone) {
        targetLock_.reset();
    }

    QStringList existingFiles;
    for (const TableDefinition& table : tables) {
        const QFileInfo file(target_.filePath(table.fileName));
        if (file.isDir() && !file.isSymLink()) {
            throw FileError(
                QStringLiteral("%1 is a directory, not a table file").arg(file.absoluteFilePath()));
        }
        if (file.exists() || file.isSymLink()) {
            existingFiles << table.fileName;
        }
    }
    if (!existingFiles.isEmpty() && existing == Existing::Refused) {
        throw TablesExist(target_.path(), existingFiles);
    }
    if (!alone && existing != Existing::ReplacedInUse) {
        throw PlaceInUse(target_.path());
    }
    tableswap::finishLeftOvers(target_);

    scratch_ = std::make_unique<QTemporaryDir>(target_.filePath(tableswap::scratchPattern()));
    if (!scratch_->isValid()) {
        throw FileError(QStringLiteral("cannot create a scratch directory in %1: %2")
                            .arg(target_.path(), scratch_->errorString()));
    }
    scratchLock_ = DirectoryLock::open(scratch_->path());
    if (!scratchLock_ || !scratchLock_->tryExclusive()) {
        throw FileError(
            QStringLiteral("cannot lock the scratch directory %1").arg(scratch_->path()));
    }
    for (const TableDefinition& table : tables) {
        TableFile::create(QDir(scratch_->path()).filePath(table.fileName), table.schema);
        fileNames_ << table.fileName;
        open_.emplace_back();
    }
}

StagedTableFiles::~StagedTableFiles() = default;

StagedTableFiles::MadeDirectories::~MadeDirectories() {
    if (!kept) {
        for (const QString& dir : std::as_const(paths)) {
            QDir().rmdir(dir);
        }
    }
}

StoredTable& StagedTableFiles::table(const QString& fileName) {
    const qsizetype at = fileNames_.indexOf(fileName);
    if (at < 0) {
        throw DatabaseError(
            QStringLiteral("No table file '%1' is made anew").arg(target_.filePath(fileName)));
    }
    std::unique_ptr<TableFile>& file = open_[static_cast<size_t>(at)];
    if (!file) {
        file = TableFile::open(QDir(scratch_->path()).filePath(fileName));
    }
    return *file;
}

QStringList StagedTableFiles::commit() {
    open_.clear();
    tableswap::place(target_, *scratch_, fileNames_);
    made_.kept = true;
    // Done with: the programs may open the new tables at once.
    targetLock_.reset();
    QStringList placed;
    for (const QString& name : std::as_const(fileNames_)) {
        placed << target_.filePath(name);
    }
    return placed;
}

} // namespace apteka::engine
