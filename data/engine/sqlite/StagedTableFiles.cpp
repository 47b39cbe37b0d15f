#include "data/engine/sqlite/StagedTableFiles.h"

#include "data/engine/sqlite/TableFile.h"
#include "data/errors/Errors.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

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
                                   const std::vector<TableDefinition>& tables, bool replace)
    : replace_(replace) {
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

    QStringList existing;
    for (const TableDefinition& table : tables) {
        const QFileInfo file(target_.filePath(table.fileName));
        if (file.exists() || file.isSymLink()) {
            existing << table.fileName;
        }
    }
    if (!existing.isEmpty() && !replace) {
        throw TablesExist(target_.path(), existing);
    }

    scratch_ =
        std::make_unique<QTemporaryDir>(target_.filePath(QStringLiteral(".apteka-new-XXXXXX")));
    if (!scratch_->isValid()) {
        throw FileError(QStringLiteral("cannot create a scratch directory in %1: %2")
                            .arg(target_.path(), scratch_->errorString()));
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
    QStringList placed;
    for (const QString& name : std::as_const(fileNames_)) {
        const QString from = QDir(scratch_->path()).filePath(name);
        const QString to = target_.filePath(name);
        bool moved;
        if (replace_) {
            // A journal left beside the old file would be played back into the new one.
            QFile::remove(to + QStringLiteral("-journal"));
            moved = std::rename(QFile::encodeName(from).constData(),
                                QFile::encodeName(to).constData()) == 0;
        } else {
            moved = QFile::rename(from, to);
        }
        if (!moved) {
            throw FileError(QStringLiteral("cannot put %1 in place").arg(to));
        }
        made_.kept = true;
        placed << to;
    }
    return placed;
}

} // namespace apteka::engine
