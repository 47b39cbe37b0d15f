#pragma once

#include "data/engine/Storage.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace apteka::engine {

class TableFile;

// Table files of one directory made anew in a scratch directory inside it and moved in
// together only once they are complete: a failure or a stop half-way leaves the directory as
// it was, and a directory made for them is removed again.
class StagedTableFiles : public TableReplacement {
public:
    // Makes the directory (with its parents) when it is missing. Table files already there are
    // refused unless `replace`; nothing is created then.
    StagedTableFiles(const QString& directory, const std::vector<TableDefinition>& tables,
                     bool replace);
    ~StagedTableFiles() override;
    StagedTableFiles(const StagedTableFiles&) = delete;
    StagedTableFiles& operator=(const StagedTableFiles&) = delete;

    StoredTable& table(const QString& fileName) override;
    // Moves the files into the directory, replacing old ones; returns their paths.
    QStringList commit() override;

private:
    // Directories made for the tables, innermost first; removed again unless kept.
    struct MadeDirectories {
        QStringList paths;
        bool kept = false;
        ~MadeDirectories();
    };

    QDir target_;
    bool replace_;
    MadeDirectories made_;
    std::unique_ptr<QTemporaryDir> scratch_;
    QStringList fileNames_;
    // Opened when first written to, closed before they move.
    std::vector<std::unique_ptr<TableFile>> open_;
};

} // namespace apteka::engine
