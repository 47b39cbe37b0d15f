#include "data/engine/Ordering.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace apteka::engine {

namespace {

UCollator* openRussianCollator() {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("ru", &status);
    if (U_FAILURE(status))
        throw std::runtime_error("cannot open the Russian collation");
    // Secondary strength: letter case does not count, accents (Ё against Е) do.
    ucol_setStrength(collator, UCOL_SECONDARY);
    return collator;
}

template <class T> int sign(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Sortable bytes of one value; nulls before everything.
class KeyWriter {
public:
    explicit KeyWriter(UCollator* collator) : collator_(collator) {}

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
            const uint32_t v = static_cast<uint32_t>(column.integer(slot)) ^ 0x80000000u;
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes_.push_back(uint8_t(v >> shift));
            break;
        }
        case TypeGroup::Float: {
            double d = column.real(slot);
            uint64_t v;
            std::memcpy(&v, &d, sizeof v);
            v = (v & 0x8000000000000000ull) ? ~v : v ^ 0x8000000000000000ull;
            for (int shift = 56; shift >= 0; shift -= 8)
                bytes_.push_back(uint8_t(v >> shift));
            break;
        }
        case TypeGroup::Text: {
            const std::string_view text = column.text(slot);
            UErrorCode status = U_ZERO_ERROR;
            int32_t length = 0;
            wide_.resize(text.size() + 1);
            u_strFromUTF8(wide_.data(), int32_t(wide_.size()), &length, text.data(),
                          int32_t(text.size()), &status);
            const size_t at = bytes_.size();
            bytes_.resize(at + 64);
            int32_t needed =
                ucol_getSortKey(collator_, wide_.data(), length, bytes_.data() + at, 64);
            if (needed > 64) {
                bytes_.resize(at + needed);
                ucol_getSortKey(collator_, wide_.data(), length, bytes_.data() + at, needed);
            }
            // The key ends with its 0 terminator, which keeps keys of several fields in order.
            bytes_.resize(at + needed);
            break;
        }
        }
    }

private:
    UCollator* collator_;
    std::vector<uint8_t> bytes_;
    std::vector<UChar> wide_;
};

struct Prefix {
    uint64_t high;
    uint64_t low;
    int slot;
};

uint64_t bigEndian(const std::vector<uint8_t>& bytes, size_t from) {
    uint64_t v = 0;
    for (size_t i = from; i < from + 8; ++i)
        v = (v << 8) | (i < bytes.size() ? bytes[i] : 0);
    return v;
}

} // namespace

struct RowOrder::Collator {
    UCollator* collator = openRussianCollator();
    ~Collator() { ucol_close(collator); }
};

RowOrder::RowOrder(const RowStore& store, std::vector<int> columns)
    : store_(store), columns_(std::move(columns)), collator_(new Collator) {}

RowOrder::~RowOrder() {
    delete collator_;
}

int RowOrder::compareColumn(int index, int a, int b) const {
    const Column& column = store_.column(index);
    const bool nullA = column.isNull(a), nullB = column.isNull(b);
    if (nullA || nullB)
        return sign(!nullA, !nullB);
    switch (column.group()) {
    case TypeGroup::Integer:
        return sign(column.integer(a), column.integer(b));
    case TypeGroup::Float:
        return sign(column.real(a), column.real(b));
    case TypeGroup::Text: {
        const std::string_view x = column.text(a), y = column.text(b);
        UErrorCode status = U_ZERO_ERROR;
        return ucol_strcollUTF8(collator_->collator, x.data(), int32_t(x.size()), y.data(),
                                int32_t(y.size()), &status);
    }
    }
    return 0;
}

int RowOrder::compare(int a, int b) const {
    for (int column : columns_)
        if (int c = compareColumn(column, a, b))
            return c;
    return 0;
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
            const std::string_view x = column.text(slot);
            const QByteArray y = value.toString().toUtf8();
            UErrorCode status = U_ZERO_ERROR;
            c = ucol_strcollUTF8(collator_->collator, x.data(), int32_t(x.size()), y.constData(),
                                 int32_t(y.size()), &status);
            break;
        }
        }
        if (c)
            return c;
    }
    return 0;
}

std::vector<int> RowOrder::sorted(std::vector<int> rowSlots) const {
    if (columns_.empty())
        return rowSlots;
    // Sort keys are computed once per row (on every core) and compared by a
    // 16-byte prefix; only rows with equal prefixes are compared in full.
    std::vector<Prefix> prefixes(rowSlots.size());
    const size_t workers =
        std::clamp<size_t>(std::thread::hardware_concurrency(), 1, rowSlots.size() / 2000 + 1);
    const size_t chunk = (rowSlots.size() + workers - 1) / workers;
    auto work = [&](size_t from, size_t to) {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* collator = ucol_clone(collator_->collator, &status);
        KeyWriter writer(collator);
        for (size_t i = from; i < to; ++i) {
            writer.reset();
            for (int column : columns_)
                writer.add(store_.column(column), rowSlots[i]);
            prefixes[i] = {bigEndian(writer.bytes(), 0), bigEndian(writer.bytes(), 8), rowSlots[i]};
        }
        ucol_close(collator);
    };
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w)
        threads.emplace_back(work, std::min(w * chunk, rowSlots.size()),
                             std::min((w + 1) * chunk, rowSlots.size()));
    work(0, std::min(chunk, rowSlots.size()));
    for (std::thread& thread : threads)
        thread.join();

    std::vector<int> position(store_.slotCount());
    for (size_t i = 0; i < rowSlots.size(); ++i)
        position[rowSlots[i]] = int(i);
    std::sort(prefixes.begin(), prefixes.end(), [&](const Prefix& a, const Prefix& b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        if (int c = compare(a.slot, b.slot))
            return c < 0;
        return position[a.slot] < position[b.slot];
    });
    for (size_t i = 0; i < rowSlots.size(); ++i)
        rowSlots[i] = prefixes[i].slot;
    return rowSlots;
}

} // namespace apteka::engine
