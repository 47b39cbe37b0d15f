/*
 * Maps lookup keys to result values so that a lookup needs no search in the other table. The
 * results found are packed into one column, and the key structures hold positions in it. Text keys
 * use one hash; numbers use an array indexed from the lowest key when the keys lie close together,
 * else another hash. An empty array is the sign that the hash is in use, so filling and reading
 * must test it alike.
 */
#include "data/dataset/LookupCache.h"

#include <algorithm>
#include <limits>

namespace apteka::dataset {

using engine::TypeGroup;

void LookupCache::clear() {
    results_ = engine::Column(engine::FieldType::Integer);
    first_ = 0;
    dense_ = {};
    sparse_ = {};
    texts_ = {};
}

// Null keys are skipped, and of duplicate keys the first in scan order wins.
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
            // The size before the append is the position the new result will get, so the insert
            // has to come first.
            texts_.insert(key, int(results_.size()));
            results_.appendFrom(results, slot);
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
            // -1 marks a number in the span that no key has.
            dense_.assign(size_t(high - low + 1), -1);
        }
    }
    results_.reserve(scanned.size());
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
    if (!key.isValid())
        return {};
    // The key's own type picks the structure, so a text key finds nothing in a cache filled from
    // numeric keys.
    if (key.typeId() == QMetaType::QString) {
        const int entry = texts_.value(key.toString(), -1);
        return entry < 0 ? QVariant() : results_.value(entry);
    }
    return valueOfNumber(key.toLongLong());
}

} // namespace apteka::dataset
