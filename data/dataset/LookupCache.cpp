#include "data/dataset/LookupCache.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>

namespace apteka::dataset {

using engine::TypeGroup;

namespace {

// A reader that kept a mark older than these fills anew.
constexpr size_t kChangesKept = 64;

LookupCache::Mark nextMark() {
    static std::atomic<LookupCache::Mark> last{0};
    return ++last;
}

// Equal as a reading shows them: of one type, a number to the bit.
bool sameValue(const QVariant& a, const QVariant& b) {
    if (a.typeId() != b.typeId())
        return false;
    if (a.typeId() == QMetaType::Double)
        return std::bit_cast<quint64>(a.toDouble()) == std::bit_cast<quint64>(b.toDouble());
    return a == b;
}

} // namespace

LookupCache::LookupCache() : mark_(nextMark()) {}

void LookupCache::clear() {
    mark_ = nextMark();
    followed_ = {};
    source_.reset();
    results_ = engine::Column(engine::FieldType::Integer);
    scannedAt_ = {};
    first_ = 0;
    dense_ = {};
    sparse_ = {};
    texts_ = {};
}

void LookupCache::fill(const engine::Column& keys, const engine::Column& results,
                       const std::vector<int>& scanned) {
    clear();
    results_ = engine::Column(results.type());
    if (keys.group() == TypeGroup::Text) {
        texts_.reserve(qsizetype(scanned.size()));
        for (int slot : scanned) {
            if (keys.isNull(slot))
                continue;
            const QString key = keys.value(slot).toString();
            if (texts_.contains(key))
                continue;
            texts_.insert(key, int(results_.size()));
            results_.appendFrom(results, slot);
            scannedAt_.push_back(slot);
        }
        return;
    }
    if (keys.group() == TypeGroup::Integer) {
        qint64 low = std::numeric_limits<qint64>::max();
        qint64 high = std::numeric_limits<qint64>::min();
        for (int slot : scanned)
            if (!keys.isNull(slot)) {
                low = std::min<qint64>(low, keys.integer(slot));
                high = std::max<qint64>(high, keys.integer(slot));
            }
        // An array of up to four entries a key, no more than a hash would take.
        if (low <= high && high - low < 4 * qint64(scanned.size()) + 1024) {
            first_ = low;
            dense_.assign(size_t(high - low + 1), -1);
        }
    }
    results_.reserve(scanned.size());
    scannedAt_.reserve(scanned.size());
    for (int slot : scanned)
        if (!keys.isNull(slot))
            addNumber(keys.group() == TypeGroup::Integer ? qint64(keys.integer(slot))
                                                         : keys.value(slot).toLongLong(),
                      results, slot);
}

void LookupCache::addNumber(qint64 key, const engine::Column& results, int slot) {
    if (!dense_.empty()) {
        int& entry = dense_[size_t(key - first_)];
        if (entry >= 0)
            return;
        entry = int(results_.size());
    } else {
        if (sparse_.contains(key))
            return;
        sparse_.insert(key, int(results_.size()));
    }
    results_.appendFrom(results, slot);
    scannedAt_.push_back(slot);
}

int LookupCache::entryOf(const QVariant& key) const {
    if (!key.isValid())
        return -1;
    if (key.typeId() == QMetaType::QString)
        return texts_.value(key.toString(), -1);
    return entryOfNumber(key.toLongLong());
}

void LookupCache::follow(const QVariant& key, int slot, const QVariant& result) {
    const int entry = entryOf(key);
    if (entry < 0 || scannedAt_[size_t(entry)] != slot)
        return;
    QVariant before = results_.value(entry);
    if (sameValue(before, result))
        return;
    results_.set(entry, result);
    if (followed_.size() == kChangesKept)
        followed_.erase(followed_.begin());
    followed_.push_back({mark_, {key, std::move(before), results_.value(entry)}});
    mark_ = nextMark();
}

std::optional<std::vector<LookupCache::Change>> LookupCache::changesSince(Mark mark) const {
    std::vector<Change> changes;
    if (mark == mark_)
        return changes;
    const auto first =
        std::find_if(followed_.begin(), followed_.end(),
                     [&](const Followed& followed) { return followed.Before == mark; });
    if (first == followed_.end())
        return std::nullopt;
    for (auto followed = first; followed != followed_.end(); ++followed)
        changes.push_back(followed->What);
    return changes;
}

int LookupCache::entryOfNumber(qint64 key) const {
    // With first_ 10 and five entries, key 12 reads entry 2, while 9 and 15 fall outside and give
    // -1.
    if (!dense_.empty())
        return key >= first_ && key - first_ < qint64(dense_.size()) ? dense_[size_t(key - first_)]
                                                                     : -1;
    return sparse_.value(key, -1);
}

QVariant LookupCache::valueOfNumber(qint64 key) const {
    const int entry = entryOfNumber(key);
    return entry < 0 ? QVariant() : results_.value(entry);
}

QVariant LookupCache::value(const QVariant& key) const {
    const int entry = entryOf(key);
    return entry < 0 ? QVariant() : results_.value(entry);
}

} // namespace apteka::dataset
