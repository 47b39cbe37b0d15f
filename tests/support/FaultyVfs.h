#pragma once

#include <sqlite3.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace apteka::test {

// An SQLite VFS over the default one that fails chosen calls and loses power.
//
// While it lives it is the process's default VFS, so every connection opened meanwhile goes
// through it; those connections must be closed before it goes. It counts the calls SQLite
// makes, so that a test can count an operation's calls first and then fail each in turn.
//
// The disk it models (for named files; temporary files pass straight through):
// - Writes and truncations stay in memory, per file, until that file is synced; every
//   connection reads them, as from the page cache. The file underneath only ever holds
//   synced bytes, and that is all that reads past SQLite (a stat, a plain read) see.
// - A file created through it keeps its directory entry only once its directory is synced;
//   a file deleted through it comes back after a loss until then. The directory is synced
//   where the default VFS syncs it: at the first sync of a journal it created, and at a
//   delete that asks for it. A file it finds on opening counts as durable.
// - A power loss keeps the synced bytes, and of each file's unsynced changes the first
//   `keptChanges` in order (a disk that wrote in order and stopped), never a torn write.
// - Unsynced changes belong to the file, not to its path: they follow it when it is renamed
//   behind the VFS's back.
// - It offers no shared memory and no memory mapping: rollback journals only.
// When it goes, the changes still in memory are written out, as a system that stays up
// writes its page cache back. It never syncs the real disk: the model says what a loss keeps.
class FaultyVfs {
public:
    enum class Call { Open, Write, Truncate, Sync, Lock, Delete };
    static constexpr int kCallKinds = 6;
    // The exit code of a process whose power was cut.
    static constexpr int kPowerCutExit = 86;

    FaultyVfs();
    ~FaultyVfs();
    FaultyVfs(const FaultyVfs&) = delete;
    FaultyVfs& operator=(const FaultyVfs&) = delete;

    // Calls of a kind made since construction.
    int calls(Call call) const { return calls_[static_cast<int>(call)]; }

    // The nth call of `call` from now fails with `resultCode` without doing anything, and so
    // does every later one until clearFault(); with `once`, only the nth.
    void failAt(Call call, int nth, int resultCode, bool once = false);
    void clearFault();
    // Whether the fault set last has failed a call.
    bool faultHit() const { return fault_.hit; }

    // One way a disk fails, as the walks use it.
    struct Failure {
        const char* name;
        Call call;
        int resultCode;
        bool once;
    };
    static inline const std::vector<Failure> kFailures{
        {"write fails", Call::Write, SQLITE_IOERR_WRITE, false},
        {"disk full", Call::Write, SQLITE_FULL, false},
        {"sync fails", Call::Sync, SQLITE_IOERR_FSYNC, false},
        {"lock fails", Call::Lock, SQLITE_IOERR_LOCK, false},
        // Another program's short write: the busy timeout waits it out.
        {"lock busy once", Call::Lock, SQLITE_BUSY, true},
        {"open fails", Call::Open, SQLITE_CANTOPEN, false},
        // The delete of the journal is the commit.
        {"journal cannot go", Call::Delete, SQLITE_IOERR_DELETE, false},
    };
    void failAt(const Failure& failure, int nth) {
        failAt(failure.call, nth, failure.resultCode, failure.once);
    }

    // The power goes at the nth sync from now, before it is done: the files are left as
    // powerLoss() leaves them and the process ends at once with kPowerCutExit. For a child
    // process; nothing of the program runs after the loss.
    void cutPowerAtSync(int nth, int keptChanges = 0);
    [[noreturn]] void cutPower(int keptChanges = 0);

    // The files as a power loss leaves them. Every connection must be closed.
    void powerLoss(int keptChanges = 0);

private:
    friend struct FaultyVfsCalls;
    struct File;

    int open(const char* path, sqlite3_file* raw, int flags, int* outFlags);
    int remove(const char* path, int syncDirectory);
    int access(const char* path, int flags, int* result);
    int read(File* file, void* data, int amount, sqlite3_int64 offset);
    int write(File* file, const void* data, int amount, sqlite3_int64 offset);
    int truncate(File* file, sqlite3_int64 size);
    int sync(File* file);
    int fileSize(File* file, sqlite3_int64* size);
    int lock(File* file, int level);
    int close(File* file);

    // A write (bytes at offset) or a truncation (no bytes, to offset).
    struct Change {
        sqlite3_int64 offset;
        std::string bytes;
        bool truncates;
    };
    // A file as the disk knows it, whatever its path: device and inode.
    using Identity = std::pair<unsigned long long, unsigned long long>;
    // A file's content while it has unsynced changes, and those changes in order. The
    // descriptor they are written through keeps the file, so its identity is not reused.
    struct Unsynced {
        int fd = -1;
        std::string content;
        std::vector<Change> changes;

        Unsynced() = default;
        Unsynced(Unsynced&& other) noexcept;
        Unsynced& operator=(Unsynced&&) = delete;
        ~Unsynced();
    };

    // The result code the fault gives this call, or SQLITE_OK.
    int injected(Call call);
    Unsynced* unsyncedAt(const char* path);
    Unsynced& unsyncedOf(File* file);
    void directorySynced(const std::string& directory);
    void loseUnsynced(int keptChanges);
    // Puts the first `count` changes on the disk.
    static void applyChanges(const Unsynced& unsynced, size_t count);

    sqlite3_vfs vfs_;
    sqlite3_vfs* base_;
    std::array<int, kCallKinds> calls_{};
    struct Fault {
        Call call = Call::Open;
        int at = 0; // the call count that fails first; 0: none
        int resultCode = SQLITE_OK;
        bool once = false;
        bool hit = false;
    } fault_;
    int cutAtSync_ = 0;
    int keptAtCut_ = 0;
    int openFiles_ = 0;

    std::map<Identity, Unsynced> unsynced_;
    // Created through the VFS, directory not synced since: gone after a loss.
    std::set<std::string> newEntries_;
    // Deleted through the VFS, directory not synced since: back after a loss, with these bytes.
    std::map<std::string, std::string> deleted_;
};

} // namespace apteka::test
