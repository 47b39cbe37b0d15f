#include "data/engine/rows/RowOrder.h"

#include "data/engine/rows/Utf8Text.h"
#include "data/errors/Errors.h"

#include <QtEndian>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uiter.h>
#include <unicode/uset.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <thread>

namespace apteka::engine {

namespace {

struct CloseCollator {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorHandle = std::unique_ptr<UCollator, CloseCollator>;

// Warnings (a fallback locale, say) pass; a failure ends the sort.
void checkIcu(UErrorCode status, const char* doing) {
    if (U_FAILURE(status))
        throw DatabaseError(QStringLiteral("Cannot %1 in the Russian collation: %2")
                                .arg(QLatin1String(doing), QLatin1String(u_errorName(status))));
}

CollatorHandle openRussianCollator() {
    UErrorCode status = U_ZERO_ERROR;
    CollatorHandle collator(ucol_open("ru", &status));
    if (U_FAILURE(status))
        throw DatabaseError(QStringLiteral("cannot open the Russian collation"));
    // Secondary strength: letter case does not count, accents (Ё against Е) do.
    ucol_setStrength(collator.get(), UCOL_SECONDARY);
    return collator;
}

// A collator serves one thread at a time.
CollatorHandle cloneCollator(const UCollator* collator) {
    UErrorCode status = U_ZERO_ERROR;
    CollatorHandle clone(ucol_clone(collator, &status));
    checkIcu(status, "copy the collator");
    return clone;
}

// Texts compare as they decode, like their sort keys; UTF-8 as it should be goes to the
// collator as it is.
int collate(const UCollator* collator, std::string_view a, std::string_view b) {
    if (!isWellFormedUtf8(a) || !isWellFormedUtf8(b)) {
        std::vector<UChar> wideA;
        std::vector<UChar> wideB;
        decodeUtf8(a, wideA);
        decodeUtf8(b, wideB);
        return ucol_strcoll(collator, wideA.data(), int32_t(wideA.size()), wideB.data(),
                            int32_t(wideB.size()));
    }
    UErrorCode status = U_ZERO_ERROR;
    const int c = ucol_strcollUTF8(collator, a.data(), int32_t(a.size()), b.data(),
                                   int32_t(b.size()), &status);
    checkIcu(status, "compare texts");
    return c;
}

template <class T> int sign(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compareRows(const RowStore& store, const std::vector<int>& columns, const UCollator* collator,
                int a, int b) {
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
                c = collate(collator, column.text(a), column.text(b));
                break;
            }
        }
        if (c)
            return c;
    }
    return 0;
}

// Where the characters most names are written in stand at the first level of the collation:
// each that the collation weighs alone, by one weight of that level, gets a rank, equal for
// equal weights (a letter in either case, Е and Ё). Comparing texts rank by rank then orders them
// as that level does, which decides the order wherever it tells texts apart.
class PrimaryRanks {
public:
    PrimaryRanks() {
        const CollatorHandle collator = openRussianCollator();
        UErrorCode status = U_ZERO_ERROR;
        // Names sort as written: punctuation and spaces weigh at the first level too.
        if (ucol_getAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, &status) !=
                UCOL_NON_IGNORABLE ||
            ucol_getAttribute(collator.get(), UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF ||
            U_FAILURE(status))
            return;
        std::vector<UChar> weighedAlone;
        for (UChar c = 0x20; c < 0x7f; ++c)
            weighedAlone.push_back(c);
        for (UChar c = 0x401; c < 0x460; ++c)
            weighedAlone.push_back(c);
        const UChar none = 0;
        UCollationElements* elements = ucol_openElements(collator.get(), &none, 0, &status);
        if (U_FAILURE(status))
            return;
        std::erase_if(weighedAlone, [&](UChar c) { return !weighsOnce(elements, c); });
        ucol_closeElements(elements);
        dropContractionStarts(collator.get(), weighedAlone);
        ucol_setStrength(collator.get(), UCOL_PRIMARY);
        auto compare = [&](UChar a, UChar b) { return ucol_strcoll(collator.get(), &a, 1, &b, 1); };
        std::stable_sort(weighedAlone.begin(), weighedAlone.end(),
                         [&](UChar a, UChar b) { return compare(a, b) == UCOL_LESS; });
        unsigned rank = 1;
        for (size_t i = 0; i < weighedAlone.size(); ++i) {
            if (i > 0 && compare(weighedAlone[i - 1], weighedAlone[i]) != UCOL_EQUAL)
                ++rank;
            if (rank > 0xff) {
                ranks_.fill(0);
                return;
            }
            ranks_[weighedAlone[i]] = uint8_t(rank);
        }
    }

    // 0 for a character without a rank.
    uint8_t rankOf(UChar32 c) const {
        return c >= 0 && size_t(c) < ranks_.size() ? ranks_[size_t(c)] : 0;
    }

private:
    static constexpr size_t kTableSize = 0x460;

    // One weight of the first level: of its collation elements exactly one has such a weight.
    static bool weighsOnce(UCollationElements* elements, UChar c) {
        UErrorCode status = U_ZERO_ERROR;
        ucol_setText(elements, &c, 1, &status);
        int weights = 0;
        for (int32_t element = ucol_next(elements, &status);
             U_SUCCESS(status) && element != UCOL_NULLORDER; element = ucol_next(elements, &status))
            weights += ucol_primaryOrder(element) != 0 ? 1 : 0;
        return U_SUCCESS(status) && weights == 1;
    }

    // Whatever stands around it: a contraction may start with it only when it goes on with a
    // character without a rank, which a text is never ranked with (see `writeRanks`).
    static void dropContractionStarts(const UCollator* collator, std::vector<UChar>& ranked) {
        UErrorCode status = U_ZERO_ERROR;
        USet* contractions = uset_openEmpty();
        ucol_getContractionsAndExpansions(collator, contractions, nullptr, true, &status);
        std::array<bool, kTableSize> candidate{};
        for (UChar c : ranked)
            candidate[c] = true;
        auto isCandidate = [&](UChar32 c) {
            return c >= 0 && size_t(c) < kTableSize && candidate[size_t(c)];
        };
        std::array<bool, kTableSize> dropped{};
        for (int32_t i = 0; U_SUCCESS(status) && i < uset_getItemCount(contractions); ++i) {
            UChar32 start = 0;
            UChar32 end = 0;
            UChar text[32];
            UErrorCode itemStatus = U_ZERO_ERROR;
            const int32_t length =
                uset_getItem(contractions, i, &start, &end, text, 32, &itemStatus);
            if (length == 0) {
                for (UChar32 c = std::max<UChar32>(start, 0);
                     c <= std::min<UChar32>(end, UChar32(kTableSize) - 1); ++c)
                    dropped[size_t(c)] = true;
            } else if (U_FAILURE(itemStatus)) {
                status = itemStatus;
            } else if (isCandidate(text[0]) && (length < 2 || isCandidate(text[1]))) {
                dropped[text[0]] = true;
            }
        }
        uset_close(contractions);
        if (U_FAILURE(status))
            ranked.clear();
        std::erase_if(ranked, [&](UChar c) { return dropped[c]; });
    }

    std::array<uint8_t, kTableSize> ranks_{};
};

std::atomic<bool> ranksWorkedOut = false;

const PrimaryRanks& primaryRanks() {
    static const PrimaryRanks ranks;
    ranksWorkedOut.store(true, std::memory_order_release);
    return ranks;
}

// The ranks of a text's first `count` characters, written from `out` on; false when one of them
// has none, or the one after them (it could join the last in a contraction), or the text is not
// UTF-8 as it should be.
bool writeRanks(std::string_view text, size_t count, uint8_t* out) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = int64_t(text.size());
    const PrimaryRanks& ranks = primaryRanks();
    for (int64_t i = 0; i < length; --count) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        const uint8_t rank = ranks.rankOf(c);
        if (rank == 0)
            return false;
        if (count == 0)
            break;
        *out++ = rank;
    }
    return true;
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
    explicit KeyWriter(const UCollator* collator) : collator_(collator) {}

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
        case TypeGroup::Text: {
            decodeUtf8(column.text(slot), wide_);
            const auto length = int32_t(wide_.size());
            const size_t at = bytes_.size();
            bytes_.resize(at + 64);
            int32_t needed =
                ucol_getSortKey(collator_, wide_.data(), length, bytes_.data() + at, 64);
            if (needed > 64) {
                bytes_.resize(at + needed);
                ucol_getSortKey(collator_, wide_.data(), length, bytes_.data() + at, needed);
            }
            if (needed == 0)
                throw DatabaseError(
                    QStringLiteral("Cannot make a sort key in the Russian collation"));
            // The key ends with its 0 terminator, which keeps keys of several fields in order.
            bytes_.resize(at + needed);
            break;
        }
        }
    }

private:
    const UCollator* collator_;
    std::vector<uint8_t> bytes_;
    std::vector<UChar> wide_;
};

// The first 16 bytes of a row's sort key, the rest zero; a text in it by its characters' ranks or
// by the start of its collation key, and nothing after it.
class PrefixWriter {
public:
    static constexpr size_t kSize = 16;

    explicit PrefixWriter(const UCollator* collator) : collator_(collator) {}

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
        if (writeRanks(column.text(slot), kSize - at, bytes_.data() + at)) {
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
        const std::string_view text = column.text(slot);
        UCharIterator characters;
        if (isWellFormedUtf8(text)) {
            uiter_setUTF8(&characters, text.data(), int32_t(text.size()));
        } else {
            decodeUtf8(text, wide_);
            uiter_setString(&characters, wide_.data(), int32_t(wide_.size()));
        }
        uint32_t state[2] = {0, 0};
        UErrorCode status = U_ZERO_ERROR;
        const int32_t written = ucol_nextSortKeyPart(
            collator_, &characters, state, bytes_.data() + size_, int32_t(kSize - size_), &status);
        checkIcu(status, "make a sort key");
        size_ += size_t(written);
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

    const UCollator* collator_;
    std::array<uint8_t, kSize> bytes_{};
    size_t size_ = 0;
    std::vector<UChar> wide_;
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

void prepareTextOrder() {
    try {
        primaryRanks();
    } catch (...) {
        // Nothing may leave the thread it runs on; the sort that needs the collation says why
        // it cannot have it.
    }
}

TextOrderPreparation::TextOrderPreparation() : thread_(prepareTextOrder) {}

TextOrderPreparation::~TextOrderPreparation() = default;

struct RowOrder::Collator {
    CollatorHandle handle = openRussianCollator();
};

RowOrder::RowOrder(const RowStore& store, std::vector<int> columns)
    : store_(store), columns_(std::move(columns)), collator_(std::make_unique<Collator>()) {}

RowOrder::~RowOrder() = default;

int RowOrder::compare(int a, int b) const {
    return compareRows(store_, columns_, collator_->handle.get(), a, b);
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
            c = collate(collator_->handle.get(), column.text(slot),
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
                        const std::vector<int>& columns, const UCollator* collator) {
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
        const CollatorHandle clone = cloneCollator(collator);
        KeyWriter writer(clone.get());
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
                                     return compareRows(store, columns, clone.get(), a.slot,
                                                        b.slot) < 0;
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
    std::atomic<bool> ranked =
        count >= kRowsWorthRanking || ranksWorkedOut.load(std::memory_order_acquire);
    auto writePrefixes = [&](bool byRanks, size_t from, size_t to) {
        const CollatorHandle collator = cloneCollator(collator_->handle.get());
        PrefixWriter writer(collator.get());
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
        orderEqualPrefixes(prefixes, store_, columns_, collator_->handle.get());
    for (size_t i = 0; i < count; ++i)
        rowSlots[i] = prefixes[i].slot;
    return rowSlots;
}

} // namespace apteka::engine
