#pragma once

#include "data/engine/rows/RowStore.h"
#include "data/engine/rows/TextCollation.h"

#include <QVariant>
#include <vector>

namespace apteka::engine {

// The order of an index over rows held in memory. Text compares as a Russian
// reader expects (case-insensitive, Ё beside Е); numbers numerically; nulls first.
class RowOrder {
public:
    RowOrder(const RowStore& store, std::vector<int> columns);
    ~RowOrder();
    RowOrder(const RowOrder&) = delete;
    RowOrder& operator=(const RowOrder&) = delete;

    const std::vector<int>& columns() const { return columns_; }

    // <0, 0, >0 as slot a sorts before, with, after slot b.
    int compare(int a, int b) const;
    // Compares a slot's leading key columns with the given key values.
    int compareKey(int slot, const std::vector<QVariant>& key) const;

    // The given rowSlots in index order; equal keys keep the order given.
    std::vector<int> sorted(std::vector<int> rowSlots) const;

private:
    const RowStore& store_;
    std::vector<int> columns_;
    TextCollator collator_;
};

} // namespace apteka::engine
