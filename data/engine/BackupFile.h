#pragma once

#include "data/engine/Storage.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace apteka::engine {

// A whole store room in one file: an SQLite database holding each table as a table file of
// its own (the blobs of `content`, kind 'table'), the report text beside them when there was
// one (kind 'text'), and a `manifest` of its format, time, source and SHA-256 checksum.
struct Backup {
    QDateTime taken; // UTC
    QString source;  // the directory or the server's URI (without its secrets)
    std::vector<TableSnapshot> tables;
    std::optional<QByteArray> reportText;
    QString checksum; // hex SHA-256, as the file holds it
};

// Writes `backup` to `path`, replacing a file there only once the new one is complete: an
// error or a stop on the way leaves the place as it was. `rowsWritten` is told the rows of
// each chunk as it goes in; what it raises stops the writing. Returns the checksum.
QString writeBackup(const QString& path, const Backup& backup,
                    const std::function<void(qint64)>& rowsWritten);

// Reads a backup back; FileError naming the file when it is none, or when its checksum fails.
Backup readBackup(const QString& path);

} // namespace apteka::engine
