#pragma once

#include <QString>

namespace apteka::engine {

// Record locks on a table file that every program respects, also between the short
// write transactions while a clerk types: open-file-description locks on a companion
// file beside the table (the table file's name and "-locks"), one byte per row id.
// The kernel drops them when their holder closes the file or dies. The companion is made with
// the table file's mode, and a symbolic link in its place is refused.
class RecordLocks {
public:
    explicit RecordLocks(const QString& tablePath);
    ~RecordLocks();
    RecordLocks(const RecordLocks&) = delete;
    RecordLocks& operator=(const RecordLocks&) = delete;

    // The companion file of a table file.
    static QString pathFor(const QString& tablePath);

    // True when taken; false at once when another holder has it. Raises FileError
    // when the companion file cannot be used.
    bool lock(qint64 rowid);
    void unlock(qint64 rowid);

private:
    bool set(short type, qint64 rowid);
    int open() const;

    QString tablePath_;
    QString path_;
    int fd_ = -1;
};

} // namespace apteka::engine
