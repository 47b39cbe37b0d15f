#pragma once

#include "data/engine/rows/RowOrder.h"
#include "data/engine/rows/RowStore.h"

#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace apteka::dataset {

// The rows of an open table in memory and the records a table shows of them: every live
// slot in the order of one index, the part of it in a master's key range, and of that the
// records that pass a filter. A position is a place in the view (a record); a slot is a
// row's place in the store and stays the same while the table is open.
class RecordView {
public:
    using Key = std::vector<QVariant>;
    using Filter = std::function<bool(int slot)>;

    RecordView() { rowsChanged(); }

    const engine::RowStore& store() const { return store_; }
    // Rows change through the view, which counts every change.
    void setRow(int slot, const std::vector<QVariant>& values);
    // A row read anew where it stands, its place in the order and the selection not worked out
    // again (an edit goes on with it): until the next sort a reselect may drop or keep it.
    void setRowWhereItStands(int slot, const std::vector<QVariant>& values);
    // Whether a row may stand where the order or the selection would not put it.
    bool hasRowsOutOfPlace() const { return outOfPlace_; }
    int appendRow(qint64 rowid, const std::vector<QVariant>& values);
    void kill(int slot);

    // Moves on with every change of rows, order or selection, to a number no view had before; a
    // selection worked out again to the same records is no change.
    quint64 serial() const { return serial_; }
    // The same for the rows and their order alone, whatever is selected of them.
    quint64 rowsSerial() const { return rowsSerial_; }

    // New rows; sort() must follow.
    void load(engine::RowStore store);
    void clear();

    // Sorts every live slot by the columns of an index; equal keys keep slot order.
    void sort(const std::vector<int>& columns);
    bool sorted() const { return order_ != nullptr; }
    const std::vector<int>& orderColumns() const { return order_->columns(); }
    // <0, 0, >0 as the slots sort.
    int compare(int a, int b) const { return order_->compare(a, b); }

    // What is shown: the slots whose leading key columns equal `range` (all without
    // one) and that pass `filter` (all without one). Kept until the next select().
    void select(std::optional<Key> range, Filter filter);
    // The same selection again, after slots were placed or removed.
    void reselect();
    const std::optional<Key>& range() const { return range_; }
    // No range and no filter: every live row is shown.
    bool showsEveryRow() const { return !range_ && !filter_; }

    int count() const;
    int slot(int position) const;
    // The position of a slot in the view, or -1 when it is not shown.
    int positionOf(int slot) const;

    // A new or changed slot takes its place in the order: after equal keys of
    // lower slots, as a fresh read would put it. Returns that place.
    int place(int slot);
    // Takes a slot out of the order (before it changes, or when its row is gone). Returns the
    // place it had, or -1.
    int remove(int slot);
    // New values for a slot in the order, which goes where a removal and a placing would put it,
    // moving only the slots between: returns the place it had (-1 when none) and the one it has.
    std::pair<int, int> replace(int slot, const std::vector<QVariant>& values);

private:
    void changed();
    void rowsChanged();
    // The slots of the records shown, in their order.
    std::span<const int> shown() const;
    // Whether the records shown are those of the selection before, over the same order.
    bool showsAsBefore(int begin, int end, bool filtering, const std::vector<int>& passing) const;

    quint64 serial_ = 0;
    quint64 rowsSerial_ = 0;
    // The rows as the selection was last worked out over them.
    quint64 selectedFrom_ = 0;
    bool filtering_ = false;
    bool outOfPlace_ = false;
    engine::RowStore store_;
    std::unique_ptr<engine::RowOrder> order_;
    std::vector<int> ordered_;
    int rangeBegin_ = 0;
    int rangeEnd_ = 0;
    std::optional<Key> range_;
    Filter filter_;
    std::vector<int> passing_; // in use while there is a filter
};

} // namespace apteka::dataset
