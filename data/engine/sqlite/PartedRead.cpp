#include "data/engine/sqlite/PartedRead.h"

#include "data/engine/sqlite/Sqlite.h"

#include <array>
#include <future>
#include <optional>
#include <system_error>

namespace apteka::engine::sqlite {

namespace {

// The database header; its change counter rises with every commit.
constexpr int kHeaderBytes = 100;
using Header = std::array<unsigned char, kHeaderBytes>;
// Where the header tells the journal: 1 for a rollback journal, 2 for a write-ahead log.
constexpr size_t kWriteVersion = 18;
constexpr size_t kReadVersion = 19;
constexpr int kHelperPages = 16;

// A write-ahead log lets a writer commit past a reader's lock, and leaves the header alone.
bool inRollbackMode(const Header& header) {
    return header[kWriteVersion] == 1 && header[kReadVersion] == 1;
}

// Read through the connection's own handle of the file, as its lock keeps it.
std::optional<Header> headerOf(sqlite3* db) {
    sqlite3_file* file = nullptr;
    Header header{};
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods ||
        file->pMethods->xRead(file, header.data(), kHeaderBytes, 0) != SQLITE_OK) {
        return std::nullopt;
    }
    return header;
}

// On the helper's own thread, into a store of its own; whatever it meets, `db` meets again:
// nothing then.
std::optional<RowStore> readOnHelper(const PartedRead& reading, const Header& expected,
                                     const RowidRange& part) noexcept {
    try {
        // Refusing from the start: setting the connection up reads the schema, under a lock too.
        const Connection helper = connect(reading.path, Failure::File, Busy::Refuse);
        // Each page is read once: a few kept are enough, taken again instead of allocated anew.
        exec(helper.get(), QStringLiteral("PRAGMA cache_size=%1").arg(kHelperPages), Failure::File,
             reading.path);
        const Transaction snapshot(helper.get(), Transaction::Kind::Read, Failure::File,
                                   reading.path);
        // Its step takes the lock, which the transaction holds to its end.
        exec(helper.get(), QStringLiteral("PRAGMA schema_version"), Failure::File, reading.path);
        if (headerOf(helper.get()) != expected || !reading.namesTheFile()) {
            return std::nullopt;
        }
        RowStore rows(reading.schema);
        rows.reserve(part.rows);
        reading.read(helper.get(), part, rows);
        return rows;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

size_t readInParts(const PartedRead& reading, const std::vector<RowidRange>& parts,
                   RowStore& rows) {
    std::optional<Header> header = parts.size() > 1 ? headerOf(reading.db) : std::nullopt;
    if (header && !inRollbackMode(*header)) {
        header.reset();
    }
    // Raised or not, every helper has ended before this returns (a future of std::async waits
    // for its thread).
    std::vector<std::future<std::optional<RowStore>>> helpers;
    for (size_t part = 1; header && part < parts.size(); ++part) {
        try {
            helpers.push_back(std::async(std::launch::async, [&, part] {
                return readOnHelper(reading, *header, parts[part]);
            }));
        } catch (const std::system_error&) {
            break; // no thread to be had: `db` reads the rest
        }
    }
    reading.read(reading.db, parts.front(), rows);
    size_t helped = 0;
    for (size_t part = 1; part < parts.size(); ++part) {
        const std::optional<RowStore> read =
            part <= helpers.size() ? helpers[part - 1].get() : std::nullopt;
        if (read) {
            rows.appendAll(*read);
            ++helped;
        } else {
            reading.read(reading.db, parts[part], rows);
        }
    }
    return helped;
}

} // namespace apteka::engine::sqlite
