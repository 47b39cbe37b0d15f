#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace apteka::tools {

// The three standard table files of one directory, built in a scratch directory inside it and
// moved in together only once they are complete: a failure or Ctrl+C half-way leaves the
// directory as it was, and a directory made for them is removed again.
class StagedTables {
public:
    // Makes the directory (with its parents) when it is missing. Table files already there are
    // refused unless `replace`; nothing is created then.
    StagedTables(const QString& directory, bool replace);
    StagedTables(const StagedTables&) = delete;
    StagedTables& operator=(const StagedTables&) = delete;

    QDir target() const { return target_; }
    // Where the work writes the tables (they exist there, empty).
    QString scratchPath() const { return scratch_->path(); }

    // Moves the three files into the directory, replacing old ones; returns their paths.
    QStringList commit();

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
};

} // namespace apteka::tools
