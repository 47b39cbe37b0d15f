#include "data/engine/sqlite/RecordLocks.h"

#include "data/errors/Errors.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace apteka::engine {

RecordLocks::RecordLocks(const QString& tablePath) : path_(pathFor(tablePath)) {}

RecordLocks::~RecordLocks() {
    if (fd_ >= 0)
        ::close(fd_);
}

QString RecordLocks::pathFor(const QString& tablePath) {
    return tablePath + QStringLiteral("-locks");
}

bool RecordLocks::set(short type, qint64 rowid) {
    if (fd_ < 0) {
        // Opened at the first lock: browsing never touches it.
        fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0)
            throw FileError(QStringLiteral("Cannot open the record lock file '%1': %2")
                                .arg(path_, QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(rowid);
    range.l_len = 1;
    if (::fcntl(fd_, F_OFD_SETLK, &range) == 0)
        return true;
    if (errno == EAGAIN || errno == EACCES)
        return false;
    throw FileError(QStringLiteral("Cannot lock a record in '%1': %2")
                        .arg(path_, QString::fromLocal8Bit(std::strerror(errno))));
}

bool RecordLocks::lock(qint64 rowid) {
    return set(F_WRLCK, rowid);
}

void RecordLocks::unlock(qint64 rowid) {
    if (fd_ >= 0)
        set(F_UNLCK, rowid);
}

} // namespace apteka::engine
