#pragma once

#include "data/engine/rows/RowStore.h"

#include <QVariant>
#include <memory>
#include <thread>
#include <vector>

namespace apteka::engine {

// Works out, once per program, what sorting many texts needs; after it sorts of any size use
// it.
void prepareTextOrder();

// While it lives, `prepareTextOrder` runs on a thread of its own; the thread is joined when it
// goes. The data module keeps one from the program's start, so that the work is done while the
// windows are made and shown.
class TextOrderPreparation {
public:
    TextOrderPreparation();
    ~TextOrderPreparation();
    TextOrderPreparation(const TextOrderPreparation&) = delete;
    TextOrderPreparation& operator=(const TextOrderPreparation&) = delete;

private:
    std::jthread thread_;
};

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
    struct Collator;
    std::unique_ptr<Collator> collator_;
};

} // namespace apteka::engine
