#include "data/engine/sqlite/TableSwap.h"

#include "data/engine/sqlite/DirectoryLock.h"
#include "data/engine/sqlite/RecordLocks.h"
#include "data/errors/Errors.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace apteka::engine::tableswap {

namespace {

const QString kMarker = QStringLiteral("moving");
const QString kOld = QStringLiteral("old");

QString lastError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool present(const QString& path) {
    const QFileInfo file(path);
    return file.exists() || file.isSymLink();
}

// Files beside a table file that SQLite or the record locks would take for the new one's.
QStringList withCompanions(const QString& fileName) {
    return {fileName + QStringLiteral("-journal"), fileName + QStringLiteral("-wal"),
            fileName + QStringLiteral("-shm"), RecordLocks::pathFor(fileName), fileName};
}

void move(const QString& from, const QString& to) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        throw FileError(QStringLiteral("cannot move %1 to %2: %3").arg(from, to, lastError()));
    }
}

void syncDirectory(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const QString reason = synced ? QString() : lastError();
    if (fd >= 0) {
        ::close(fd);
    }
    if (!synced) {
        throw FileError(QStringLiteral("cannot sync the directory %1: %2").arg(path, reason));
    }
}

// Written whole under another name and renamed: a marker is never read half-written.
void writeMarker(const QDir& scratch, const QStringList& fileNames) {
    const QString written = scratch.filePath(kMarker + QStringLiteral(".new"));
    const QByteArray text = QFile::encodeName(fileNames.join(QLatin1Char('\n')));
    const int fd = ::open(QFile::encodeName(written).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool whole = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size() &&
                 ::fsync(fd) == 0;
    const QString reason = whole ? QString() : lastError();
    if (fd >= 0 && ::close(fd) != 0) {
        whole = false;
    }
    if (!whole) {
        throw FileError(QStringLiteral("cannot write %1: %2").arg(written, reason));
    }
    move(written, scratch.filePath(kMarker));
    syncDirectory(scratch.path());
}

// The names a marker lists; a name that is not a plain file name is refused, so that a marker
// never moves anything outside the directory.
QStringList markedNames(const QDir& scratch) {
    QFile marker(scratch.filePath(kMarker));
    if (!marker.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("cannot read %1").arg(marker.fileName()));
    }
    QStringList names = QFile::decodeName(marker.readAll()).split(QLatin1Char('\n'));
    for (const QString& name : names) {
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QStringLiteral(".") ||
            name == QStringLiteral("..")) {
            throw FileError(QStringLiteral("%1 names no table file").arg(marker.fileName()));
        }
    }
    return names;
}

// Each new file still in the scratch goes in, after what stands in its place went out.
void moveIn(const QDir& directory, const QDir& scratch, const QStringList& fileNames) {
    const QDir old(scratch.filePath(kOld));
    for (const QString& name : fileNames) {
        if (!present(scratch.filePath(name))) {
            continue;
        }
        for (const QString& file : withCompanions(name)) {
            if (present(directory.filePath(file))) {
                move(directory.filePath(file), old.filePath(file));
            }
        }
        move(scratch.filePath(name), directory.filePath(name));
    }
}

// Undoes moveIn as far as it went.
void moveBack(const QDir& directory, const QDir& scratch, const QStringList& fileNames) {
    const QDir old(scratch.filePath(kOld));
    for (const QString& name : fileNames) {
        if (!present(scratch.filePath(name)) && present(directory.filePath(name))) {
            move(directory.filePath(name), scratch.filePath(name));
        }
        for (const QString& file : withCompanions(name)) {
            if (present(old.filePath(file))) {
                move(old.filePath(file), directory.filePath(file));
            }
        }
    }
}

void finish(const QDir& directory, const QDir& scratch) {
    moveIn(directory, scratch, markedNames(scratch));
    syncDirectory(directory.path());
    if (!QFile::remove(scratch.filePath(kMarker))) {
        throw FileError(QStringLiteral("cannot remove %1").arg(scratch.filePath(kMarker)));
    }
}

} // namespace

QString scratchPattern() {
    return QStringLiteral(".apteka-new-XXXXXX");
}

void place(const QDir& directory, QTemporaryDir& scratchDir, const QStringList& fileNames) {
    const QDir scratch(scratchDir.path());
    if (!QDir().mkpath(scratch.filePath(kOld))) {
        throw FileError(QStringLiteral("cannot create %1").arg(scratch.filePath(kOld)));
    }
    writeMarker(scratch, fileNames);
    scratchDir.setAutoRemove(false);
    try {
        moveIn(directory, scratch, fileNames);
    } catch (const FileError&) {
        try {
            moveBack(directory, scratch, fileNames);
            QFile::remove(scratch.filePath(kMarker));
            syncDirectory(directory.path());
            scratchDir.setAutoRemove(true);
        } catch (const FileError&) {
            // The old files wait in the scratch: the next opening finishes the replacement.
        }
        throw;
    }
    syncDirectory(directory.path());
    if (!QFile::remove(scratch.filePath(kMarker))) {
        throw FileError(QStringLiteral("cannot remove %1").arg(scratch.filePath(kMarker)));
    }
    scratchDir.setAutoRemove(true);
}

void finishLeftOvers(const QDir& directory) {
    const QString pattern = scratchPattern().replace(QStringLiteral("XXXXXX"), QStringLiteral("*"));
    const QStringList scratches =
        directory.entryList({pattern}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : scratches) {
        const QDir scratch(directory.filePath(name));
        std::optional<DirectoryLock> lock = DirectoryLock::open(scratch.path());
        if (!lock) {
            continue; // gone meanwhile
        }
        if (present(scratch.filePath(kMarker))) {
            lock->waitExclusive();
            if (present(scratch.filePath(kMarker))) {
                finish(directory, scratch);
            }
        } else if (!lock->tryExclusive()) {
            continue; // new tables still being made
        }
        QDir(scratch).removeRecursively();
    }
}

} // namespace apteka::engine::tableswap
