/*
 * Puts a SQLite VFS over the default one to inject errors and simulate power cuts. SQLite enters
 * through static callbacks, which forward to FaultyVfs methods or straight to the real VFS. Writes
 * and truncations of named files are held in unsynced_, keyed by file identity, and reach the file
 * underneath only at a sync or when the VFS is destroyed; reads and sizes are answered from the
 * held content meanwhile. newEntries_ and deleted_ record directory changes that a loss of power
 * undoes until the directory is synced. Connections must be closed before powerLoss or the
 * destructor runs.
 */
#include "tests/support/FaultyVfs.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace apteka::test {

namespace {

// The constructor compares the default VFS's name with this one to notice that another FaultyVfs
// is already registered.
constexpr char kName[] = "apteka-faulty";

// Device and inode name the file itself, so several handles or spellings of a path lead to the
// same held changes. A path that cannot be examined gives nullopt.
std::optional<std::pair<unsigned long long, unsigned long long>> identityOf(const char* path) {
    struct stat info {};
    if (::stat(path, &info) != 0) {
        return std::nullopt;
    }
    return std::pair<unsigned long long, unsigned long long>(info.st_dev, info.st_ino);
}

// For example "data/a.db" gives "data", and a bare "a.db" gives ".". The result is compared as
// text, so paths to one directory must be spelled alike.
std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The bytes on the disk, without what the VFS holds back.
std::string bytesOnDisk(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return bytes;
    }
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return bytes;
}

// pwrite may take fewer bytes than asked, so the loop resumes after the part written: 100 bytes at
// offset 50 with 60 written continue with 40 bytes at offset 110.
void writeAll(int fd, const std::string& bytes, off_t offset) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                       offset + static_cast<off_t>(done));
        if (wrote <= 0) {
            qFatal("FaultyVfs: cannot write a file underneath");
        }
        done += static_cast<size_t>(wrote);
    }
}

} // namespace

// Lives in memory that SQLite allocates, with the default VFS's own file object directly behind
// it. base has to stay the first member, because SQLite's sqlite3_file pointer is cast to File and
// back.
struct FaultyVfs::File {
    sqlite3_file base;
    FaultyVfs* vfs;
    std::string path; // empty for a temporary file, which passes straight through
    Identity identity;
    // A journal it created: its first sync syncs the directory too, as the default VFS does.
    bool syncsDirectory;

    static sqlite3_file* realOf(sqlite3_file* raw) {
        return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(raw) + sizeof(File));
    }
    sqlite3_file* real() { return realOf(&base); }
};

// SQLite's entry points, handed on to the FaultyVfs or to the default VFS underneath.
struct FaultyVfsCalls {
    using File = FaultyVfs::File;

    // pAppData holds the FaultyVfs that registered itself, which is how a static callback gets
    // back to its object.
    static FaultyVfs* of(sqlite3_vfs* vfs) { return static_cast<FaultyVfs*>(vfs->pAppData); }
    static sqlite3_vfs* base(sqlite3_vfs* vfs) { return of(vfs)->base_; }
    static File* of(sqlite3_file* file) { return reinterpret_cast<File*>(file); }
    static sqlite3_file* real(sqlite3_file* file) { return of(file)->real(); }

    static int xOpen(sqlite3_vfs* vfs, const char* path, sqlite3_file* file, int flags,
                     int* outFlags) {
        return of(vfs)->open(path, file, flags, outFlags);
    }
    static int xDelete(sqlite3_vfs* vfs, const char* path, int syncDirectory) {
        return of(vfs)->remove(path, syncDirectory);
    }
    static int xAccess(sqlite3_vfs* vfs, const char* path, int flags, int* result) {
        return of(vfs)->access(path, flags, result);
    }
    static int xFullPathname(sqlite3_vfs* vfs, const char* path, int size, char* out) {
        return base(vfs)->xFullPathname(base(vfs), path, size, out);
    }
    static void* xDlOpen(sqlite3_vfs* vfs, const char* path) {
        return base(vfs)->xDlOpen(base(vfs), path);
    }
    static void xDlError(sqlite3_vfs* vfs, int size, char* message) {
        base(vfs)->xDlError(base(vfs), size, message);
    }
    static void (*xDlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
        return base(vfs)->xDlSym(base(vfs), library, symbol);
    }
    static void xDlClose(sqlite3_vfs* vfs, void* library) {
        base(vfs)->xDlClose(base(vfs), library);
    }
    static int xRandomness(sqlite3_vfs* vfs, int size, char* out) {
        return base(vfs)->xRandomness(base(vfs), size, out);
    }
    static int xSleep(sqlite3_vfs* vfs, int microseconds) {
        return base(vfs)->xSleep(base(vfs), microseconds);
    }
    static int xCurrentTime(sqlite3_vfs* vfs, double* now) {
        return base(vfs)->xCurrentTime(base(vfs), now);
    }
    static int xGetLastError(sqlite3_vfs* vfs, int size, char* out) {
        return base(vfs)->xGetLastError(base(vfs), size, out);
    }
    static int xCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
        return base(vfs)->xCurrentTimeInt64(base(vfs), now);
    }

    static int xClose(sqlite3_file* file) { return of(file)->vfs->close(of(file)); }
    static int xRead(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
        return of(file)->vfs->read(of(file), data, amount, offset);
    }
    static int xWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
        return of(file)->vfs->write(of(file), data, amount, offset);
    }
    static int xTruncate(sqlite3_file* file, sqlite3_int64 size) {
        return of(file)->vfs->truncate(of(file), size);
    }
    static int xSync(sqlite3_file* file, int) { return of(file)->vfs->sync(of(file)); }
    static int xFileSize(sqlite3_file* file, sqlite3_int64* size) {
        return of(file)->vfs->fileSize(of(file), size);
    }
    static int xLock(sqlite3_file* file, int level) { return of(file)->vfs->lock(of(file), level); }
    // Unlocking bypasses the fault counter; only taking a lock can be made to fail.
    static int xUnlock(sqlite3_file* file, int level) {
        return real(file)->pMethods->xUnlock(real(file), level);
    }
    static int xCheckReservedLock(sqlite3_file* file, int* result) {
        return real(file)->pMethods->xCheckReservedLock(real(file), result);
    }
    static int xFileControl(sqlite3_file* file, int op, void* argument) {
        return real(file)->pMethods->xFileControl(real(file), op, argument);
    }
    static int xSectorSize(sqlite3_file* file) {
        return real(file)->pMethods->xSectorSize(real(file));
    }
    static int xDeviceCharacteristics(sqlite3_file* file) {
        return real(file)->pMethods->xDeviceCharacteristics(real(file));
    }

    // Version 1: no shared memory (so no WAL) and no memory mapping, whose writes would
    // pass the VFS by.
    static constexpr sqlite3_io_methods kMethods = {
        .iVersion = 1,
        .xClose = &xClose,
        .xRead = &xRead,
        .xWrite = &xWrite,
        .xTruncate = &xTruncate,
        .xSync = &xSync,
        .xFileSize = &xFileSize,
        .xLock = &xLock,
        .xUnlock = &xUnlock,
        .xCheckReservedLock = &xCheckReservedLock,
        .xFileControl = &xFileControl,
        .xSectorSize = &xSectorSize,
        .xDeviceCharacteristics = &xDeviceCharacteristics,
        .xShmMap = nullptr,
        .xShmLock = nullptr,
        .xShmBarrier = nullptr,
        .xShmUnmap = nullptr,
        .xFetch = nullptr,
        .xUnfetch = nullptr,
    };
};

// Must run while the default VFS is still the plain one: base_ is looked up before this object
// registers itself, and all forwarding depends on it.
FaultyVfs::FaultyVfs() : vfs_{}, base_(sqlite3_vfs_find(nullptr)) {
    if (!base_ || std::strcmp(base_->zName, kName) == 0) {
        qFatal("FaultyVfs: needs the default VFS underneath, and only one FaultyVfs at a time");
    }
    vfs_.iVersion = 2;
    // SQLite allocates this many bytes for each open file, so it has to cover File plus the real
    // file object that realOf finds behind it.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
    vfs_.mxPathname = base_->mxPathname;
    vfs_.zName = kName;
    vfs_.pAppData = this;
    vfs_.xOpen = &FaultyVfsCalls::xOpen;
    vfs_.xDelete = &FaultyVfsCalls::xDelete;
    vfs_.xAccess = &FaultyVfsCalls::xAccess;
    vfs_.xFullPathname = &FaultyVfsCalls::xFullPathname;
    vfs_.xDlOpen = &FaultyVfsCalls::xDlOpen;
    vfs_.xDlError = &FaultyVfsCalls::xDlError;
    vfs_.xDlSym = &FaultyVfsCalls::xDlSym;
    vfs_.xDlClose = &FaultyVfsCalls::xDlClose;
    vfs_.xRandomness = &FaultyVfsCalls::xRandomness;
    vfs_.xSleep = &FaultyVfsCalls::xSleep;
    vfs_.xCurrentTime = &FaultyVfsCalls::xCurrentTime;
    vfs_.xGetLastError = &FaultyVfsCalls::xGetLastError;
    vfs_.xCurrentTimeInt64 = &FaultyVfsCalls::xCurrentTimeInt64;
    // The 1 makes this the default VFS, so connections that name no VFS also go through it.
    sqlite3_vfs_register(&vfs_, 1);
}

// An ordinary end is not a power loss: changes still held are written out in full before the VFS
// is unregistered. An open file would keep pointers into this object, hence the abort.
FaultyVfs::~FaultyVfs() {
    if (openFiles_ != 0) {
        qFatal("FaultyVfs: %d files are still open through it", openFiles_);
    }
    for (const auto& [identity, unsynced] : unsynced_) {
        applyChanges(unsynced, unsynced.changes.size());
    }
    sqlite3_vfs_unregister(&vfs_);
}

void FaultyVfs::failAt(Call call, int nth, int resultCode, bool once) {
    // nth counts from now, so with five such calls already made, nth = 2 sets the fault at call 7.
    // A new fault replaces the earlier one and resets its hit mark.
    fault_ = {call, calls(call) + nth, resultCode, once, false};
}

void FaultyVfs::clearFault() {
    // Call numbers start at 1, so 0 stands for no fault. The hit mark is left as it was.
    fault_.at = 0;
}

void FaultyVfs::cutPowerAtSync(int nth, int keptChanges) {
    cutAtSync_ = calls(Call::Sync) + nth;
    keptAtCut_ = keptChanges;
}

void FaultyVfs::cutPower(int keptChanges) {
    // The loss is settled on disk first; _exit then skips destructors, so ~FaultyVfs cannot write
    // out the changes that were meant to be lost.
    loseUnsynced(keptChanges);
    ::_exit(kPowerCutExit);
}

void FaultyVfs::powerLoss(int keptChanges) {
    // The process lives on here, and an open connection would keep cached pages and file handles
    // from before the loss.
    if (openFiles_ != 0) {
        qFatal("FaultyVfs: a power loss with %d files open; close the connections first",
               openFiles_);
    }
    loseUnsynced(keptChanges);
}

void FaultyVfs::loseUnsynced(int keptChanges) {
    for (const auto& [identity, unsynced] : unsynced_) {
        // The limit applies to each file separately and keeps the oldest changes: with five held
        // and keptChanges = 2, the first two are written and three are lost.
        applyChanges(unsynced, std::min(unsynced.changes.size(), static_cast<size_t>(keptChanges)));
    }
    unsynced_.clear();
    // New entries go before deleted ones come back. A path deleted and then created again is in
    // both sets, and the other order would unlink the file just restored.
    for (const std::string& path : newEntries_) {
        ::unlink(path.c_str());
    }
    newEntries_.clear();
    for (const auto& [path, bytes] : deleted_) {
        // Not where its directory was removed behind the VFS's back.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 && errno == ENOENT) {
            continue;
        }
        if (fd < 0) {
            qFatal("FaultyVfs: cannot bring back %s", path.c_str());
        }
        writeAll(fd, bytes, 0);
        ::close(fd);
    }
    deleted_.clear();
}

// Takes the descriptor and leaves -1 behind, so that the moved-from object's destructor does not
// close a descriptor now owned here.
FaultyVfs::Unsynced::Unsynced(Unsynced&& other) noexcept
    : fd(std::exchange(other.fd, -1)), content(std::move(other.content)),
      changes(std::move(other.changes)) {}

FaultyVfs::Unsynced::~Unsynced() {
    if (fd >= 0) {
        ::close(fd);
    }
}

// Replays the first count changes in the order they were made, since later ones may overlap
// earlier ones. For a truncation, offset holds the new file size.
void FaultyVfs::applyChanges(const Unsynced& unsynced, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Change& change = unsynced.changes[i];
        if (!change.truncates) {
            writeAll(unsynced.fd, change.bytes, change.offset);
        } else if (::ftruncate(unsynced.fd, change.offset) != 0) {
            qFatal("FaultyVfs: cannot truncate a file underneath");
        }
    }
}

// Counts every call, including those made to fail. A fault set at 3 hits only the third call when
// once is true, otherwise the third and all later ones until cleared. A power cut due at this sync
// comes before the sync has written anything.
int FaultyVfs::injected(Call call) {
    const int count = ++calls_[static_cast<int>(call)];
    if (call == Call::Sync && count == cutAtSync_) {
        cutPower(keptAtCut_);
    }
    if (fault_.at == 0 || call != fault_.call || count < fault_.at ||
        (fault_.once && count > fault_.at)) {
        return SQLITE_OK;
    }
    fault_.hit = true;
    return fault_.resultCode;
}

FaultyVfs::Unsynced* FaultyVfs::unsyncedAt(const char* path) {
    const std::optional<Identity> identity = identityOf(path);
    const auto it = identity ? unsynced_.find(*identity) : unsynced_.end();
    return it == unsynced_.end() ? nullptr : &it->second;
}

// The first change to a file since its last sync loads the whole file into content, which later
// changes edit in memory. The entry opens its own descriptor, so the changes can still be applied
// after SQLite has closed the file.
FaultyVfs::Unsynced& FaultyVfs::unsyncedOf(File* file) {
    const auto it = unsynced_.find(file->identity);
    if (it != unsynced_.end()) {
        return it->second;
    }
    Unsynced unsynced;
    unsynced.fd = ::open(file->path.c_str(), O_WRONLY | O_CLOEXEC);
    if (unsynced.fd < 0) {
        qFatal("FaultyVfs: cannot open %s", file->path.c_str());
    }
    sqlite3_file* real = file->real();
    sqlite3_int64 size = 0;
    if (real->pMethods->xFileSize(real, &size) != SQLITE_OK) {
        qFatal("FaultyVfs: cannot read %s", file->path.c_str());
    }
    unsynced.content.resize(static_cast<size_t>(size));
    if (size > 0 && real->pMethods->xRead(real, unsynced.content.data(), static_cast<int>(size),
                                          0) != SQLITE_OK) {
        qFatal("FaultyVfs: cannot read %s", file->path.c_str());
    }
    return unsynced_.emplace(file->identity, std::move(unsynced)).first->second;
}

// Once the directory is synced, its new files survive a loss and its deletions are final, so both
// records are dropped.
void FaultyVfs::directorySynced(const std::string& directory) {
    std::erase_if(newEntries_,
                  [&](const std::string& path) { return directoryOf(path) == directory; });
    std::erase_if(deleted_,
                  [&](const auto& entry) { return directoryOf(entry.first) == directory; });
}

int FaultyVfs::open(const char* path, sqlite3_file* raw, int flags, int* outFlags) {
    // SQLite calls xClose after a failed open only if pMethods is set, so it stays null until the
    // File has been constructed.
    raw->pMethods = nullptr;
    if (const int rc = injected(Call::Open)) {
        return rc;
    }
    // Has to be asked before xOpen, which may create the file; otherwise a new file would never be
    // recorded in newEntries_.
    const bool existed = path && identityOf(path).has_value();
    sqlite3_file* real = File::realOf(raw);
    const int rc = base_->xOpen(base_, path, real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // The default VFS may want a close even after a failed open. SQLite sees only the outer
        // null pMethods and would not do it.
        if (real->pMethods) {
            real->pMethods->xClose(real);
        }
        return rc;
    }
    const bool creates = (flags & SQLITE_OPEN_CREATE) != 0;
    const bool journal =
        (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL)) != 0;
    // Constructed in place in SQLite's memory. The identity is read only now, because a file that
    // was just created has no inode before xOpen. Temporary files get an empty path and a default
    // identity, which the other methods never look up.
    File* file = new (raw) File{{&FaultyVfsCalls::kMethods},
                                this,
                                path ? path : "",
                                path ? identityOf(path).value_or(Identity()) : Identity(),
                                creates && journal};
    ++openFiles_;
    if (path && creates && !existed) {
        newEntries_.insert(file->path);
    }
    return SQLITE_OK;
}

// Held changes stay in unsynced_, as closing a file does not sync it. The destructor is called by
// hand because SQLite owns the memory and knows nothing of the string inside.
int FaultyVfs::close(File* file) {
    sqlite3_file* real = file->real();
    const int rc = real->pMethods->xClose(real);
    file->~File();
    --openFiles_;
    return rc;
}

int FaultyVfs::remove(const char* path, int syncDirectory) {
    if (const int rc = injected(Call::Delete)) {
        return rc;
    }
    const std::string name(path);
    const std::optional<Identity> identity = identityOf(path);
    // Read before the deletion and without the held changes, because a power loss would bring back
    // only what had reached the disk.
    std::string synced = bytesOnDisk(name);
    const int rc = base_->xDelete(base_, path, syncDirectory);
    if (rc != SQLITE_OK) {
        return rc;
    }
    if (identity) {
        // A later file may be given the same inode, and it must not inherit these changes.
        unsynced_.erase(*identity);
    }
    // A file whose creation was never synced has nothing to bring back. If a path is deleted,
    // created and deleted again, the second deletion only drops the new entry, and deleted_ keeps
    // the bytes of the first.
    if (newEntries_.erase(name) == 0) {
        deleted_.emplace(name, std::move(synced));
    }
    if (syncDirectory) {
        directorySynced(directoryOf(name));
    }
    return SQLITE_OK;
}

int FaultyVfs::access(const char* path, int flags, int* result) {
    if (flags == SQLITE_ACCESS_EXISTS) {
        // As the default VFS: an empty file does not count.
        if (const Unsynced* unsynced = unsyncedAt(path)) {
            *result = unsynced->content.empty() ? 0 : 1;
            return SQLITE_OK;
        }
    }
    return base_->xAccess(base_, path, flags, result);
}

int FaultyVfs::read(File* file, void* data, int amount, sqlite3_int64 offset) {
    const auto it = file->path.empty() ? unsynced_.end() : unsynced_.find(file->identity);
    if (it == unsynced_.end()) {
        return file->real()->pMethods->xRead(file->real(), data, amount, offset);
    }
    const std::string& content = it->second.content;
    // With 100 bytes held, a read of 50 at offset 80 copies 20, zeroes the other 30 and reports a
    // short read. SQLite relies on that zero fill. An offset past the end copies nothing.
    const size_t start = std::min(content.size(), static_cast<size_t>(offset));
    const size_t got = std::min(content.size() - start, static_cast<size_t>(amount));
    std::memcpy(data, content.data() + start, got);
    if (got < static_cast<size_t>(amount)) {
        std::memset(static_cast<char*>(data) + got, 0, static_cast<size_t>(amount) - got);
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

int FaultyVfs::write(File* file, const void* data, int amount, sqlite3_int64 offset) {
    if (const int rc = injected(Call::Write)) {
        return rc;
    }
    if (file->path.empty()) {
        return file->real()->pMethods->xWrite(file->real(), data, amount, offset);
    }
    // Fetched before content is touched, since the first call loads the file as it stands. A write
    // beyond the end then grows content, and resize fills the gap with zeros.
    Unsynced& unsynced = unsyncedOf(file);
    const size_t end = static_cast<size_t>(offset) + static_cast<size_t>(amount);
    if (unsynced.content.size() < end) {
        unsynced.content.resize(end);
    }
    std::memcpy(unsynced.content.data() + offset, data, static_cast<size_t>(amount));
    // The change needs its own copy of the bytes: SQLite's buffer is valid only during the call,
    // and content is overwritten by later writes.
    unsynced.changes.push_back(
        {offset, std::string(static_cast<const char*>(data), static_cast<size_t>(amount)), false});
    return SQLITE_OK;
}

int FaultyVfs::truncate(File* file, sqlite3_int64 size) {
    if (const int rc = injected(Call::Truncate)) {
        return rc;
    }
    if (file->path.empty()) {
        return file->real()->pMethods->xTruncate(file->real(), size);
    }
    Unsynced& unsynced = unsyncedOf(file);
    unsynced.content.resize(static_cast<size_t>(size));
    unsynced.changes.push_back({size, {}, true});
    return SQLITE_OK;
}

// An injected failure returns before anything is applied, so the changes stay held and can still
// be lost. Otherwise they are all written, and erasing the entry closes its descriptor.
int FaultyVfs::sync(File* file) {
    if (const int rc = injected(Call::Sync)) {
        return rc;
    }
    const auto it = file->path.empty() ? unsynced_.end() : unsynced_.find(file->identity);
    if (it != unsynced_.end()) {
        applyChanges(it->second, it->second.changes.size());
        unsynced_.erase(it);
    }
    // The disk underneath is not synced: what a loss keeps is the model's to say, and the
    // tests need not wait for the disk.
    if (file->syncsDirectory) {
        // Only the first sync of a created journal settles its directory; later syncs through this
        // handle concern the content alone.
        file->syncsDirectory = false;
        directorySynced(directoryOf(file->path));
    }
    return SQLITE_OK;
}

// The file underneath lags behind while changes are held, so the size has to come from content for
// SQLite to see its own writes.
int FaultyVfs::fileSize(File* file, sqlite3_int64* size) {
    const auto it = file->path.empty() ? unsynced_.end() : unsynced_.find(file->identity);
    if (it == unsynced_.end()) {
        return file->real()->pMethods->xFileSize(file->real(), size);
    }
    *size = static_cast<sqlite3_int64>(it->second.content.size());
    return SQLITE_OK;
}

// A fault is reported before the real lock is tried, so the lock level underneath stays unchanged.
int FaultyVfs::lock(File* file, int level) {
    if (const int rc = injected(Call::Lock)) {
        return rc;
    }
    return file->real()->pMethods->xLock(file->real(), level);
}

} // namespace apteka::test
