#pragma once

#include "data/engine/rows/RowStore.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <vector>

namespace apteka::dataset {

// A lookup field's results by key, as the lookup table held them when the cache was filled;
// the first record of a key wins. Numbers that lie close together are found by their place in
// an array, others through a hash; the results stay in a column, not a QVariant each.
class LookupCache {
public:
    // Scans the `scanned` slots of a lookup table's store in order; `keys` and `results` are its
    // columns.
    void fill(const engine::Column& keys, const engine::Column& results,
              const std::vector<int>& scanned);
    void clear();

    // The result for a key value: null when no record has it.
    QVariant value(const QVariant& key) const;
    // The same for a number, with no QVariant to make.
    QVariant valueOfNumber(qint64 key) const;
    // The entry of a number's result in results(), or -1.
    int entryOfNumber(qint64 key) const;
    const engine::Column& results() const { return results_; }

private:
    void addNumber(qint64 key, const engine::Column& results, int slot);

    engine::Column results_{engine::FieldType::Integer};
    // Dense numbers: entry of key `first_ + i` at `dense_[i]`, -1 for none.
    qint64 first_ = 0;
    std::vector<int> dense_;
    QHash<qint64, int> sparse_;
    QHash<QString, int> texts_;
};

} // namespace apteka::dataset
