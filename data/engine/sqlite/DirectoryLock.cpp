#include "data/engine/sqlite/DirectoryLock.h"

#include "data/errors/Errors.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace apteka::engine {

std::optional<DirectoryLock> DirectoryLock::open(const QString& directory) {
    const int fd =
        ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    return DirectoryLock(fd, directory);
}

DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(path_, other.path_);
    return *this;
}

bool DirectoryLock::take(Kind kind, bool wait) {
    const int operation = (kind == Kind::Shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
    for (;;) {
        if (::flock(fd_, operation) == 0) {
            return true;
        }
        if (errno == EWOULDBLOCK) {
            return false;
        }
        // A file system without flock on directories (some network ones) cannot tell: the
        // tables there must not become unusable for it.
        if (errno == ENOLCK || errno == EBADF || errno == EINVAL || errno == ENOTSUP) {
            return true;
        }
        if (errno != EINTR) {
            throw FileError(QStringLiteral("Cannot lock the directory '%1': %2")
                                .arg(path_, QString::fromLocal8Bit(std::strerror(errno))));
        }
    }
}

} // namespace apteka::engine
