#pragma once

#include <QString>

#include <optional>

namespace apteka::engine {

// A flock on a directory, held while the object lives. Every program reading a table directory
// shares one; a replacement of its tables takes it alone, so neither surprises the other. A
// scratch directory's replacer holds it on the scratch too, which tells it is alive.
class DirectoryLock {
public:
    // Nullopt when the directory cannot be opened (missing, not one, not readable).
    static std::optional<DirectoryLock> open(const QString& directory);
    ~DirectoryLock();
    DirectoryLock(DirectoryLock&& other) noexcept;
    DirectoryLock& operator=(DirectoryLock&& other) noexcept;
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    // False at once when another holder's lock stands in the way.
    bool tryShared() { return take(Kind::Shared, false); }
    bool tryExclusive() { return take(Kind::Exclusive, false); }
    // Waits for the other holders; for the short steps of a replacement only.
    void waitExclusive() { take(Kind::Exclusive, true); }

private:
    enum class Kind { Shared, Exclusive };
    DirectoryLock(int fd, QString path) : fd_(fd), path_(std::move(path)) {}
    bool take(Kind kind, bool wait);

    int fd_;
    QString path_;
};

} // namespace apteka::engine
