#include "data/engine/rows/RowStore.h"

#include "data/engine/rows/Utf8Text.h"
#include "data/errors/Errors.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace apteka::engine {

Column::Column(FieldType type) : type_(type), group_(typeGroup(type)) {
    if (group_ == TypeGroup::Text)
        chars_.push_back(0);
}

QVariant Column::value(int slot) const {
    if (isNull(slot)) {
        return {};
    }
    switch (group_) {
    case TypeGroup::Integer:
        return QVariant(ints_[slot]);
    case TypeGroup::Float:
        return QVariant(reals_[slot]);
    case TypeGroup::Text:
        return QVariant(decodedText(text(slot)));
    }
    return {};
}

int Column::findInteger(int from, int32_t value) const {
    return static_cast<int>(std::find(ints_.begin() + from, ints_.end(), value) - ints_.begin());
}

void Column::reserve(size_t rows) {
    nulls_.reserve(rows);
    switch (group_) {
    case TypeGroup::Integer:
        ints_.reserve(rows);
        break;
    case TypeGroup::Float:
        reals_.reserve(rows);
        break;
    case TypeGroup::Text:
        textStarts_.reserve(rows);
        break;
    }
}

void Column::appendNull() {
    nulls_.push_back(true);
    switch (group_) {
    case TypeGroup::Integer:
        ints_.push_back(0);
        break;
    case TypeGroup::Float:
        reals_.push_back(0.0);
        break;
    case TypeGroup::Text:
        textStarts_.push_back(0);
        break;
    }
}

void Column::appendInteger(int32_t value) {
    nulls_.push_back(false);
    ints_.push_back(value);
}

void Column::appendReal(double value) {
    nulls_.push_back(false);
    reals_.push_back(value);
}

namespace {
// Longer texts rarely repeat; a map of them would cost more than it saves.
constexpr size_t kLongestSharedText = 64;
constexpr size_t kMostSharedTexts = 65536;
// Enough texts to tell a column of names from a column of forms.
constexpr size_t kTextsBeforeJudging = 1024;
// A length takes up to five bytes, seven bits each.
constexpr size_t kLongestLength = 5;
} // namespace

namespace {
uint64_t loaded(const char* at, size_t bytes) {
    uint64_t value = 0;
    std::memcpy(&value, at, bytes);
    return value;
}

// The last word overlaps the one before it, and a short text is read in at most two loads of
// fixed size, so that no copy of a length known only at run time is needed.
size_t hashOf(std::string_view bytes) {
    constexpr uint64_t kSpread = 0x9e3779b97f4a7c15ULL;
    const char* data = bytes.data();
    const size_t size = bytes.size();
    uint64_t hash = size;
    uint64_t last = 0;
    if (size >= 8) {
        for (size_t at = 0; at + 8 < size; at += 8)
            hash = (hash ^ loaded(data + at, 8)) * kSpread;
        last = loaded(data + size - 8, 8);
    } else if (size >= 4) {
        last = loaded(data, 4) << 32U | loaded(data + size - 4, 4);
    } else if (size > 0) {
        last = uint64_t(uint8_t(data[0])) << 16U | uint64_t(uint8_t(data[size / 2])) << 8U |
               uint8_t(data[size - 1]);
    }
    // Every bit of the words reaches the low bits, which pick the place.
    hash = (hash ^ last) * kSpread;
    hash ^= hash >> 32U;
    hash *= kSpread;
    return size_t(hash ^ (hash >> 29U));
}
} // namespace

// The place of this text among the shared ones, or the free place it would take.
uint32_t* Column::sharedPlace(std::string_view bytes) {
    const size_t mask = sharedPlaces_.size() - 1;
    for (size_t at = hashOf(bytes) & mask;; at = (at + 1) & mask) {
        uint32_t& place = sharedPlaces_[at];
        if (place == kNoText || textAt(place) == bytes)
            return &place;
    }
}

void Column::growShared() {
    std::vector<uint32_t> kept(std::max<size_t>(64, sharedPlaces_.size() * 2), kNoText);
    kept.swap(sharedPlaces_);
    for (uint32_t start : kept)
        if (start != kNoText)
            *sharedPlace(textAt(start)) = start;
}

uint32_t Column::keep(std::string_view bytes) {
    const bool shareable = sharing_ && bytes.size() <= kLongestSharedText;
    uint32_t* place = nullptr;
    if (shareable) {
        ++textsSeen_;
        const bool mostlyDifferent =
            textsSeen_ >= kTextsBeforeJudging && sharedCount_ * 4 > textsSeen_ * 3;
        if (sharedCount_ >= kMostSharedTexts || mostlyDifferent) {
            sharing_ = false;
            sharedCount_ = 0;
            std::vector<uint32_t>().swap(sharedPlaces_);
        } else {
            if ((sharedCount_ + 1) * 2 > sharedPlaces_.size())
                growShared();
            place = sharedPlace(bytes);
            if (*place != kNoText)
                return *place;
        }
    }
    if (chars_.size() + kLongestLength + bytes.size() > std::numeric_limits<uint32_t>::max())
        throw DatabaseError(QStringLiteral("The table holds more text than fits in memory"));
    const auto start = static_cast<uint32_t>(chars_.size());
    for (size_t length = bytes.size();; length >>= 7U) {
        const auto low = static_cast<char>(length & 0x7fU);
        if (length < 0x80U) {
            chars_.push_back(low);
            break;
        }
        chars_.push_back(static_cast<char>(low | 0x80));
    }
    chars_.insert(chars_.end(), bytes.begin(), bytes.end());
    if (place) {
        *place = start;
        ++sharedCount_;
    }
    return start;
}

void Column::appendText(const char* utf8, size_t length) {
    const uint32_t start = keep({utf8, length});
    nulls_.push_back(false);
    textStarts_.push_back(start);
}

void Column::append(const QVariant& value) {
    appendNull();
    store(size() - 1, value);
}

void Column::appendFrom(const Column& other, int slot) {
    if (other.isNull(slot)) {
        appendNull();
        return;
    }
    switch (group_) {
    case TypeGroup::Integer:
        appendInteger(other.ints_[slot]);
        return;
    case TypeGroup::Float:
        appendReal(other.reals_[slot]);
        return;
    case TypeGroup::Text: {
        if (&other == this) {
            // Copied out first: growing the buffer would move the bytes.
            const std::string bytes(other.text(slot));
            appendText(bytes.data(), bytes.size());
            return;
        }
        const std::string_view bytes = other.text(slot);
        appendText(bytes.data(), bytes.size());
        return;
    }
    }
}

void Column::appendAll(const Column& other) {
    nulls_.insert(nulls_.end(), other.nulls_.begin(), other.nulls_.end());
    switch (group_) {
    case TypeGroup::Integer:
        ints_.insert(ints_.end(), other.ints_.begin(), other.ints_.end());
        return;
    case TypeGroup::Float:
        reals_.insert(reals_.end(), other.reals_.begin(), other.reals_.end());
        return;
    case TypeGroup::Text:
        break;
    }
    if (chars_.size() + other.chars_.size() > std::numeric_limits<uint32_t>::max())
        throw DatabaseError(QStringLiteral("The table holds more text than fits in memory"));
    // Its empty text, where its nulls point, is this column's own at 0.
    const auto offset = static_cast<uint32_t>(chars_.size() - 1);
    chars_.insert(chars_.end(), other.chars_.begin() + 1, other.chars_.end());
    textStarts_.reserve(textStarts_.size() + other.textStarts_.size());
    for (const uint32_t start : other.textStarts_)
        textStarts_.push_back(start == 0 ? 0 : start + offset);
}

void Column::set(int slot, const QVariant& value) {
    store(slot, value);
}

void Column::store(int slot, const QVariant& value) {
    if (value.isNull() || !value.isValid()) {
        nulls_[size_t(slot)] = true;
        return;
    }
    switch (group_) {
    case TypeGroup::Integer:
        ints_[slot] = value.toInt();
        break;
    case TypeGroup::Float:
        reals_[slot] = value.toDouble();
        break;
    case TypeGroup::Text: {
        // A changed text goes to the end of the buffer (or to a text kept there
        // already); the old bytes stay, as other rows may share them.
        const QByteArray bytes = value.toString().toUtf8();
        textStarts_[slot] = keep({bytes.constData(), size_t(bytes.size())});
        break;
    }
    }
    nulls_[size_t(slot)] = false;
}

int RowIds::find(qint64 rowid, size_t before) const {
    before = std::min(before, count_);
    if (!listed_) {
        const quint64 slot = quint64(rowid) - quint64(first_);
        return slot < before ? int(slot) : -1;
    }
    for (size_t slot = before; slot-- > 0;)
        if (ids_[slot] == rowid)
            return int(slot);
    return -1;
}

void RowIds::reserve(size_t count) {
    reserved_ = std::max(reserved_, count);
    if (listed_)
        ids_.reserve(count);
}

void RowIds::list() {
    ids_.reserve(std::max(reserved_, count_ + 1));
    for (size_t slot = 0; slot < count_; ++slot)
        ids_.push_back((*this)[slot]);
    listed_ = true;
}

void RowIds::add(qint64 rowid) {
    if (!listed_ && count_ > 0 && quint64(rowid) - quint64(first_) != count_)
        list();
    if (listed_)
        ids_.push_back(rowid);
    else if (count_ == 0)
        first_ = rowid;
    ++count_;
}

void RowIds::append(const RowIds& other) {
    if (!listed_ && !other.listed_ && other.count_ > 0 &&
        (count_ == 0 || quint64(other.first_) - quint64(first_) == count_)) {
        if (count_ == 0)
            first_ = other.first_;
        count_ += other.count_;
        return;
    }
    reserve(count_ + other.count_);
    for (size_t slot = 0; slot < other.count_; ++slot)
        add(other[slot]);
}

RowStore::RowStore(const TableSchema& schema) {
    columns_.reserve(schema.fields.size());
    for (const FieldDef& f : schema.fields) {
        columns_.emplace_back(f.type);
    }
}

void RowStore::reserve(size_t rows) {
    rowids_.reserve(rows);
    live_.reserve(rows);
    for (Column& c : columns_) {
        c.reserve(rows);
    }
}

int RowStore::beginRow(qint64 rowid) {
    rowids_.add(rowid);
    live_.push_back(true);
    return static_cast<int>(rowids_.size()) - 1;
}

int RowStore::appendRow(qint64 rowid, const std::vector<QVariant>& values) {
    const int slot = beginRow(rowid);
    for (size_t i = 0; i < columns_.size(); ++i) {
        columns_[i].append(i < values.size() ? values[i] : QVariant());
    }
    return slot;
}

void RowStore::appendAll(const RowStore& other) {
    rowids_.append(other.rowids_);
    live_.insert(live_.end(), other.live_.begin(), other.live_.end());
    for (size_t i = 0; i < columns_.size(); ++i) {
        columns_[i].appendAll(other.columns_[i]);
    }
}

void RowStore::setRow(int slot, const std::vector<QVariant>& values) {
    for (size_t i = 0; i < columns_.size() && i < values.size(); ++i) {
        columns_[i].set(slot, values[i]);
    }
}

std::vector<QVariant> RowStore::row(int slot) const {
    std::vector<QVariant> values;
    values.reserve(columns_.size());
    for (const Column& c : columns_) {
        values.push_back(c.value(slot));
    }
    return values;
}

int RowStore::findRowid(qint64 rowid) const {
    for (int slot = rowids_.find(rowid, rowids_.size()); slot >= 0;
         slot = rowids_.find(rowid, size_t(slot)))
        if (live_[size_t(slot)])
            return slot;
    return -1;
}

} // namespace apteka::engine
