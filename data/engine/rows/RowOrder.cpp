#include "data/engine/rows/RowOrder.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <thread>

namespace apteka::engine {

namespace {

template <class T> int sign(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compareRows(const RowStore& store, const std::vector<int>& columns,
                const TextCollator& collator, int a, int b) {
    for (int index : columns) {
        const Column& column = store.column(index);
        const bool nullA = column.isNull(a), nullB = column.isNull(b);
        int c = 0;
        if (nullA || nullB) {
            c = sign(!nullA, !nullB);
        } else {
            switch (column.group()) {
            case TypeGroup::Integer:
                c = sign(column.integer(a), column.integer(b));
                break;
            case TypeGroup::Float:
                c = sign(column.real(a), column.real(b));
                break;
            case TypeGroup::Text:
                c = collator.compare(column.text(a), column.text(b));
                break;
            }
        }
        if (c)
            return c;
    }
    return 0;
}

// Numbers as bytes that sort as the numbers do, most significant first.
uint32_t integerKey(int32_t value) {
    return static_cast<uint32_t>(value) ^ 0x80000000U;
}

uint64_t floatKey(double value) {
    // -0 compares equal to 0, so it must sort as 0.
    const double d = value == 0.0 ? 0.0 : value;
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    return (v & 0x8000000000000000ULL) ? ~v : v ^ 0x8000000000000000ULL;
}

// Sortable bytes of one value; nulls before everything.
class KeyWriter {
public:
    explicit KeyWriter(TextCollator& collator) : collator_(collator) {}

    void reset() { bytes_.clear(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    void add(const Column& column, int slot) {
        if (column.isNull(slot)) {
            bytes_.push_back(0);
            return;
        }
        bytes_.push_back(1);
        switch (column.group()) {
        case TypeGroup::Integer: {
            const uint32_t v = integerKey(column.integer(slot));
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes_.push_back(uint8_t(v >> shift));
            break;
        }
        case TypeGroup::Float: {
            const uint64_t v = floatKey(column.real(slot));
            for (int shift = 56; shift >= 0; shift -= 8)
                bytes_.push_back(uint8_t(v >> shift));
            break;
        }
        case TypeGroup::Text:
            collator_.appendSortKey(column.text(slot), bytes_);
            break;
        }
    }

private:
    TextCollator& collator_;
    std::vector<uint8_t> bytes_;
};

// The first 16 bytes of a row's sort key, the rest zero; a text in it by its characters' ranks or
// by the start of its collation key, and nothing after it.
class PrefixWriter {
public:
    static constexpr size_t kSize = 16;

    explicit PrefixWriter(TextCollator& collator) : collator_(collator) {}

    void reset() {
        bytes_.fill(0);
        size_ = 0;
    }
    size_t size() const { return size_; }
    uint64_t high() const { return bigEndianAt(0); }
    uint64_t low() const { return bigEndianAt(8); }

    // A number, as far as there is room.
    void addNumber(const Column& column, int slot) {
        if (!addNullFlag(column, slot))
            return;
        if (column.group() == TypeGroup::Integer) {
            const uint32_t v = integerKey(column.integer(slot));
            for (int shift = 24; shift >= 0; shift -= 8)
                put(uint8_t(v >> shift));
        } else {
            const uint64_t v = floatKey(column.real(slot));
            for (int shift = 56; shift >= 0; shift -= 8)
                put(uint8_t(v >> shift));
        }
    }

    // The text's characters by their ranks, as many as there is room for: false, with nothing
    // written past its null flag, when one of them has none.
    bool addRanks(const Column& column, int slot) {
        if (!addNullFlag(column, slot))
            return true;
        const size_t at = size_;
        if (writeTextRanks(column.text(slot), kSize - at, bytes_.data() + at)) {
            size_ = kSize;
            return true;
        }
        std::fill(bytes_.begin() + long(at), bytes_.end(), 0);
        return false;
    }

    // The start of the text's collation key, made only as far as there is room. Not the bytes
    // of a whole key: a prefix only orders texts against prefixes made the same way.
    void addTextPrefix(const Column& column, int slot) {
        if (!addNullFlag(column, slot) || size_ >= kSize)
            return;
        size_ +=
            collator_.writeSortKeyStart(column.text(slot), bytes_.data() + size_, kSize - size_);
    }

private:
    // Nulls before everything: false for a null.
    bool addNullFlag(const Column& column, int slot) {
        const bool null = column.isNull(slot);
        put(null ? 0 : 1);
        return !null;
    }
    void put(uint8_t byte) {
        if (size_ < kSize)
            bytes_[size_] = byte;
        ++size_;
    }
    uint64_t bigEndianAt(size_t from) const {
        return qFromBigEndian<quint64>(bytes_.data() + from);
    }

    TextCollator& collator_;
    std::array<uint8_t, kSize> bytes_{};
    size_t size_ = 0;
};

constexpr size_t kRowsWorthRanking = 50'000;

struct Prefix {
    uint64_t high;
    uint64_t low;
    int slot;
    // Where the row stands in the given order, which decides between equal keys.
    int given;
};

} // namespace

RowOrder::RowOrder(const RowStore& store, std::vector<int> columns)
    : store_(store), columns_(std::move(columns)) {}

RowOrder::~RowOrder() = default;

int RowOrder::compare(int a, int b) const {
    return compareRows(store_, columns_, collator_, a, b);
}

int RowOrder::compareKey(int slot, const std::vector<QVariant>& key) const {
    for (size_t i = 0; i < key.size() && i < columns_.size(); ++i) {
        const Column& column = store_.column(columns_[i]);
        const QVariant& value = key[i];
        const bool nullA = column.isNull(slot), nullB = !value.isValid() || value.isNull();
        if (nullA || nullB) {
            if (int c = sign(!nullA, !nullB))
                return c;
            continue;
        }
        int c = 0;
        switch (column.group()) {
        case TypeGroup::Integer:
            c = sign<qint64>(column.integer(slot), value.toLongLong());
            break;
        case TypeGroup::Float:
            c = sign(column.real(slot), value.toDouble());
            break;
        case TypeGroup::Text: {
            const QByteArray text = value.toString().toUtf8();
            c = collator_.compare(column.text(slot),
                                  std::string_view(text.constData(), size_t(text.size())));
            break;
        }
        }
        if (c)
            return c;
    }
    return 0;
}

namespace {

// Asked once: the library reads it from the system each time.
size_t cores() {
    static const size_t count = std::thread::hardware_concurrency();
    return count;
}

// Runs `work(from, to)` over [0, count) in about equal parts, one per core, and raises the
// first failure once every part has ended.
template <class Work> void inParallel(size_t count, std::vector<size_t> bounds, Work work) {
    if (bounds.empty()) {
        const size_t workers = std::clamp<size_t>(cores(), 1, count / 20000 + 1);
        for (size_t worker = 0; worker <= workers; ++worker)
            bounds.push_back(std::min(count, worker * ((count + workers - 1) / workers)));
    }
    std::vector<std::exception_ptr> failures(bounds.size());
    auto part = [&](size_t index) {
        try {
            work(bounds[index], bounds[index + 1]);
        } catch (...) {
            failures[index] = std::current_exception();
        }
    };
    {
        // Joined as they go, also when one of them cannot be started.
        std::vector<std::jthread> threads;
        for (size_t index = 1; index + 1 < bounds.size(); ++index)
            threads.emplace_back(part, index);
        if (bounds.size() > 1)
            part(0);
    }
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

bool samePrefix(const Prefix& a, const Prefix& b) {
    return a.high == b.high && a.low == b.low;
}

// A few rows alike compare faster than their keys are made.
constexpr size_t kFewAlike = 8;

// Rows with equal prefixes put in order by comparing them, or when many by their whole keys, which
// compare as the collation does; the parts end between runs of equal prefixes, so that each run is
// one worker's.
void orderEqualPrefixes(std::vector<Prefix>& prefixes, const RowStore& store,
                        const std::vector<int>& columns, const TextCollator& collator) {
    const size_t count = prefixes.size();
    std::vector<size_t> bounds{0};
    const size_t parts = std::clamp<size_t>(cores(), 1, count / 20000 + 1);
    for (size_t part = 1; part < parts; ++part) {
        size_t at = std::max(bounds.back(), part * count / parts);
        while (at > 0 && at < count && samePrefix(prefixes[at - 1], prefixes[at]))
            ++at;
        bounds.push_back(at);
    }
    bounds.push_back(count);
    inParallel(count, bounds, [&](size_t from, size_t to) {
        TextCollator own(collator);
        KeyWriter writer(own);
        std::vector<uint8_t> keys;
        struct Keyed {
            size_t offset;
            size_t length;
            int slot;
        };
        std::vector<Keyed> run;
        for (size_t begin = from; begin < to;) {
            size_t end = begin + 1;
            while (end < to && samePrefix(prefixes[begin], prefixes[end]))
                ++end;
            if (end - begin > 1 && end - begin <= kFewAlike) {
                std::stable_sort(prefixes.begin() + long(begin), prefixes.begin() + long(end),
                                 [&](const Prefix& a, const Prefix& b) {
                                     return compareRows(store, columns, own, a.slot, b.slot) < 0;
                                 });
            } else if (end - begin > 1) {
                keys.clear();
                run.clear();
                for (size_t i = begin; i < end; ++i) {
                    writer.reset();
                    for (int column : columns)
                        writer.add(store.column(column), prefixes[i].slot);
                    run.push_back({keys.size(), writer.bytes().size(), prefixes[i].slot});
                    keys.insert(keys.end(), writer.bytes().begin(), writer.bytes().end());
                }
                // Already in their given order: a stable sort keeps it among equal keys.
                std::stable_sort(run.begin(), run.end(), [&](const Keyed& a, const Keyed& b) {
                    return std::lexicographical_compare(
                        keys.begin() + long(a.offset), keys.begin() + long(a.offset + a.length),
                        keys.begin() + long(b.offset), keys.begin() + long(b.offset + b.length));
                });
                for (size_t i = begin; i < end; ++i)
                    prefixes[i].slot = run[i - begin].slot;
            }
            begin = end;
        }
    });
}

} // namespace

std::vector<int> RowOrder::sorted(std::vector<int> rowSlots) const {
    if (columns_.empty())
        return rowSlots;
    // Rows are sorted by a 16-byte prefix of their sort keys, computed on every core; rows
    // whose prefixes are equal (a name many medicines share, say) are then put in order by
    // their whole sort keys.
    const size_t count = rowSlots.size();
    std::vector<Prefix> prefixes(count);
    // A text in the prefix is written by its characters' ranks, unless some text has a
    // character without one where the prefix reads it: then every text by its collation key.
    // The ranks take a while to work out, once: worth waiting for with many rows only.
    std::atomic<bool> ranked = count >= kRowsWorthRanking || textRanksReady();
    auto writePrefixes = [&](bool byRanks, size_t from, size_t to) {
        TextCollator collator(collator_);
        PrefixWriter writer(collator);
        for (size_t i = from; i < to && (ranked || !byRanks); ++i) {
            writer.reset();
            // Only the prefix is needed here: columns past its 16 bytes wait, and so does the
            // rest of a text that reaches them.
            for (size_t c = 0; c < columns_.size() && writer.size() < PrefixWriter::kSize; ++c) {
                const Column& column = store_.column(columns_[c]);
                if (column.group() == TypeGroup::Text) {
                    if (!byRanks)
                        writer.addTextPrefix(column, rowSlots[i]);
                    else if (!writer.addRanks(column, rowSlots[i]))
                        ranked = false;
                    break;
                }
                writer.addNumber(column, rowSlots[i]);
            }
            prefixes[i] = {writer.high(), writer.low(), rowSlots[i], int(i)};
        }
    };
    inParallel(count, {}, [&](size_t from, size_t to) { writePrefixes(true, from, to); });
    if (!ranked)
        inParallel(count, {}, [&](size_t from, size_t to) { writePrefixes(false, from, to); });
    std::sort(prefixes.begin(), prefixes.end(), [&](const Prefix& a, const Prefix& b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        return a.given < b.given;
    });

    // Numbers alone that fit in the prefix are ordered by it: rows with equal prefixes have equal
    // keys and are already in their given order.
    size_t keyBytes = 0;
    for (int column : columns_) {
        const TypeGroup group = store_.column(column).group();
        keyBytes += group == TypeGroup::Integer ? 5 : group == TypeGroup::Float ? 9 : 17;
    }
    if (keyBytes > 16)
        orderEqualPrefixes(prefixes, store_, columns_, collator_);
    for (size_t i = 0; i < count; ++i)
        rowSlots[i] = prefixes[i].slot;
    return rowSlots;
}

} // namespace apteka::engine
