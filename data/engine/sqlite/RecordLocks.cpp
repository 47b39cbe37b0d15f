#include "data/engine/sqlite/RecordLocks.h"

#include "data/errors/Errors.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace apteka::engine {

namespace {

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

RecordLocks::RecordLocks(const QString& tablePath)
    : tablePath_(tablePath), path_(pathFor(tablePath)) {}

RecordLocks::~RecordLocks() {
    if (fd_ >= 0)
        ::close(fd_);
}

QString RecordLocks::pathFor(const QString& tablePath) {
    return tablePath + QStringLiteral("-locks");
}

int RecordLocks::open() const {
    const QByteArray path = QFile::encodeName(path_);
    const auto refused = [&](const QString& why) {
        return FileError(
            QStringLiteral("Cannot open the record lock file '%1': %2").arg(path_, why));
    };
    // A link planted there would have the locks written through to whatever it names.
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.constData(), flags);
    if (fd < 0 && errno == ENOENT) {
        // Everyone who may write the table must be able to lock its records: the companion
        // gets the table's mode, whatever the creator's umask.
        struct stat table {};
        if (::stat(QFile::encodeName(tablePath_).constData(), &table) != 0) {
            throw refused(systemError());
        }
        const mode_t mode = table.st_mode & 0666;
        fd = ::open(path.constData(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0 && ::fchmod(fd, mode) != 0) {
            const QString why = systemError();
            ::close(fd);
            throw refused(why);
        }
        if (fd < 0 && errno == EEXIST) {
            // Another program made it in the meantime.
            fd = ::open(path.constData(), flags);
        }
    }
    if (fd < 0) {
        throw refused(errno == ELOOP ? QStringLiteral("it is a symbolic link, which is refused")
                                     : systemError());
    }
    struct stat companion {};
    if (::fstat(fd, &companion) != 0 || !S_ISREG(companion.st_mode)) {
        ::close(fd);
        throw refused(QStringLiteral("it is not a plain file"));
    }
    return fd;
}

bool RecordLocks::set(short type, qint64 rowid) {
    if (fd_ < 0) {
        // Opened at the first lock: browsing never touches it.
        fd_ = open();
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
