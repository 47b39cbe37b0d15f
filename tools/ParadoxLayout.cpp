#include "tools/ParadoxLayout.h"

#include "data/errors/Errors.h"

#include <QString>

#include <vector>

namespace apteka::tools {

namespace {

// The header's fields, at their offsets in the file; numbers are little-endian.
constexpr int kRecordSize = 0x00;
constexpr int kHeaderSize = 0x02;
constexpr int kFileType = 0x04;
constexpr int kBlockKilobytes = 0x05;
constexpr int kRecords = 0x06;
constexpr int kFileBlocks = 0x0C;
constexpr int kFirstBlock = 0x0E;
constexpr int kOldKey = 0x25;
constexpr int kVersion = 0x39;
constexpr int kNewKey = 0x5C;
constexpr int kHeaderRead = 0x60;
// The old key field holds this when the key is in the newer header's field.
constexpr quint32 kKeyElsewhere = 0xFF00FF00;
// The versions of the format pxlib reads, 4.0 to 7. For another it leaves parts of its header
// unset, the key among them, and reads blocks by them: versions 3.0 and 3.5 (numbered 3 and 4)
// too, whose header lacks the fields it takes them from.
constexpr unsigned kOldestVersion = 3;
constexpr unsigned kFirstVersion = 5;
constexpr unsigned kLastVersion = 12;
// Each data block starts with the next block's number, the previous one's and the offset of
// its last record (one record less than none when it is empty).
constexpr int kBlockHead = 6;

enum FileType { IndexedTable = 0, Table = 2, LastIndexType = 8 };

class Bytes {
public:
    Bytes(std::FILE* file, qint64 at, size_t count) : bytes_(count) {
        ok_ = fseeko(file, at, SEEK_SET) == 0 && std::fread(bytes_.data(), 1, count, file) == count;
    }
    bool ok() const { return ok_; }
    unsigned byte(int at) const { return bytes_[static_cast<size_t>(at)]; }
    unsigned word(int at) const { return byte(at) | byte(at + 1) << 8; }
    int signedWord(int at) const { return static_cast<qint16>(word(at)); }
    quint32 doubleWord(int at) const { return word(at) | quint32(word(at + 2)) << 16; }

private:
    std::vector<unsigned char> bytes_;
    bool ok_;
};

[[noreturn]] void damaged(const QString& what) {
    throw FileError(QStringLiteral("is damaged: ") + what);
}

} // namespace

void checkParadoxLayout(std::FILE* file, qint64 size) {
    const Bytes head(file, 0, kHeaderRead);
    if (size < kHeaderRead || !head.ok()) {
        throw FileError(QStringLiteral("is not a Paradox table (too short for a header)"));
    }
    const unsigned type = head.byte(kFileType);
    if (type != IndexedTable && type != Table) {
        throw FileError(type <= LastIndexType
                            ? QStringLiteral("is a Paradox index, not a table")
                            : QStringLiteral("is not a Paradox table (file type %1)").arg(type));
    }
    const unsigned version = head.byte(kVersion);
    if (version >= kOldestVersion && version < kFirstVersion) {
        throw FileError(QStringLiteral("is a table of Paradox 3, which is not read here; save it "
                                       "in a later version of the format first"));
    }
    if (version < kOldestVersion || version > kLastVersion) {
        throw FileError(QStringLiteral("is not a Paradox table (version %1)").arg(version));
    }
    const int recordSize = static_cast<int>(head.word(kRecordSize));
    const qint64 headerSize = head.word(kHeaderSize);
    const int blockSize = static_cast<int>(head.byte(kBlockKilobytes)) * 1024;
    if (recordSize == 0 || headerSize < kHeaderRead || blockSize == 0 ||
        recordSize > blockSize - kBlockHead) {
        throw FileError(QStringLiteral("is not a Paradox table (record, header or block size "
                                       "%1, %2, %3)")
                            .arg(recordSize)
                            .arg(headerSize)
                            .arg(blockSize));
    }
    const unsigned fileBlocks = head.word(kFileBlocks);
    // pxlib reads a short file as if the rest were there.
    const qint64 expected = headerSize + qint64(fileBlocks) * blockSize;
    if (size < expected) {
        throw FileError(QStringLiteral("is truncated: its header counts %1 bytes, the file has %2")
                            .arg(expected)
                            .arg(size));
    }
    const quint32 oldKey = head.doubleWord(kOldKey);
    if ((oldKey == kKeyElsewhere ? head.doubleWord(kNewKey) : oldKey) != 0) {
        throw FileError(QStringLiteral("is encrypted with a password, which is not read here"));
    }

    std::vector<bool> visited(fileBlocks + 1);
    qint64 records = 0;
    for (unsigned block = head.word(kFirstBlock); block != 0;) {
        if (block > fileBlocks) {
            damaged(QStringLiteral("its chain of blocks leads to block %1 of %2")
                        .arg(block)
                        .arg(fileBlocks));
        }
        if (visited[block]) {
            damaged(QStringLiteral("its chain of blocks comes back to block %1").arg(block));
        }
        visited[block] = true;
        const Bytes blockHead(file, headerSize + qint64(block - 1) * blockSize, kBlockHead);
        if (!blockHead.ok()) {
            throw FileError(QStringLiteral("cannot be read at block %1").arg(block));
        }
        const int used = blockHead.signedWord(4) + recordSize;
        if (used < 0 || used % recordSize != 0 || used > blockSize - kBlockHead) {
            damaged(QStringLiteral("block %1 gives a size that does not fit it").arg(block));
        }
        records += used / recordSize;
        block = blockHead.word(0);
    }
    if (records != head.doubleWord(kRecords)) {
        damaged(QStringLiteral("its blocks hold %1 records, its header counts %2")
                    .arg(records)
                    .arg(head.doubleWord(kRecords)));
    }
}

} // namespace apteka::tools
