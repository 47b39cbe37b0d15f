#pragma once

#include "data/engine/Storage.h"
#include "data/engine/sqlite/DirectoryLock.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <vector>

namespace apteka::engine {

class TableFile;

// Table files of one directory made anew in a scratch directory inside it and moved in
// together only once they are complete (see tableswap::place): a failure or a stop half-way
// leaves the directory as it was, and a directory made for them is removed again. The
// directory is locked alone from the start, so that no program opens the tables meanwhile.
class StagedTableFiles : public TableReplacement {
public:
    // Makes the directory (with its parents) when it is missing. Table files already there are
    // refused as `existing` says, and so is a directory in a table file's place; nothing is
    // created then. A replacement left half-done there is finished first.
    StagedTableFiles(const QString& directory, const std::vector<TableDefinition>& tables,
                     Existing existing);
    ~StagedTableFiles() override;
    StagedTableFiles(const StagedTableFiles&) = delete;
    StagedTableFiles& operator=(const StagedTableFiles&) = delete;

    StoredTable& table(const QString& fileName) override;
    // Moves the files into the directory, replacing old ones, and frees the directory; returns
    // their paths.
    QStringList commit() override;

private:
    // Directories made for the tables, innermost first; removed again unless kept.
    struct MadeDirectories {
        QStringList paths;
        bool kept = false;
        ~MadeDirectories();
    };

    QDir target_;
    MadeDirectories made_;
    std::optional<DirectoryLock> targetLock_;
    std::unique_ptr<QTemporaryDir> scratch_;
    // Tells openers of the target that these files are being made.
    std::optional<DirectoryLock> scratchLock_;
    QStringList fileNames_;
    // Opened when first written to, closed before they move.
    std::vector<std::unique_ptr<TableFile>> open_;
};

} // namespace apteka::engine
