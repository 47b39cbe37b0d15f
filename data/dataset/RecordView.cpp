#include "data/dataset/RecordView.h"

#include <algorithm>
#include <atomic>

namespace apteka::dataset {

void RecordView::changed() {
    static std::atomic<quint64> last{0};
    serial_ = ++last;
}

void RecordView::load(engine::RowStore store) {
    changed();
    outOfPlace_ = false;
    order_.reset();
    ordered_.clear();
    store_ = std::move(store);
    select(std::nullopt, nullptr);
}

void RecordView::clear() {
    load(engine::RowStore());
}

void RecordView::setRow(int slot, const std::vector<QVariant>& values) {
    changed();
    store_.setRow(slot, values);
}

void RecordView::setRowWhereItStands(int slot, const std::vector<QVariant>& values) {
    setRow(slot, values);
    outOfPlace_ = true;
}

int RecordView::appendRow(qint64 rowid, const std::vector<QVariant>& values) {
    changed();
    return store_.appendRow(rowid, values);
}

void RecordView::kill(int slot) {
    changed();
    store_.kill(slot);
}

void RecordView::sort(const std::vector<int>& columns) {
    changed();
    outOfPlace_ = false;
    std::vector<int> rowSlots;
    rowSlots.reserve(store_.slotCount());
    for (int slot = 0; slot < store_.slotCount(); ++slot)
        if (store_.isLive(slot))
            rowSlots.push_back(slot);
    order_ = std::make_unique<engine::RowOrder>(store_, columns);
    ordered_ = order_->sorted(std::move(rowSlots));
}

void RecordView::select(std::optional<Key> range, Filter filter) {
    range_ = std::move(range);
    filter_ = std::move(filter);
    reselect();
}

void RecordView::reselect() {
    changed();
    rangeBegin_ = 0;
    rangeEnd_ = int(ordered_.size());
    if (range_ && order_) {
        const Key& key = *range_;
        auto lower = std::partition_point(ordered_.begin(), ordered_.end(), [&](int slot) {
            return order_->compareKey(slot, key) < 0;
        });
        auto upper = std::partition_point(
            lower, ordered_.end(), [&](int slot) { return order_->compareKey(slot, key) <= 0; });
        rangeBegin_ = int(lower - ordered_.begin());
        rangeEnd_ = int(upper - ordered_.begin());
    }
    passing_.clear();
    if (!filter_)
        return;
    for (int i = rangeBegin_; i < rangeEnd_; ++i)
        if (filter_(ordered_[i]))
            passing_.push_back(ordered_[i]);
}

int RecordView::count() const {
    return filter_ ? int(passing_.size()) : rangeEnd_ - rangeBegin_;
}

int RecordView::slot(int position) const {
    return filter_ ? passing_[position] : ordered_[rangeBegin_ + position];
}

int RecordView::positionOf(int slot) const {
    for (int i = 0, n = count(); i < n; ++i)
        if (this->slot(i) == slot)
            return i;
    return -1;
}

void RecordView::place(int slot) {
    changed();
    auto at = std::partition_point(ordered_.begin(), ordered_.end(), [&](int other) {
        const int c = order_->compare(other, slot);
        return c < 0 || (c == 0 && other < slot);
    });
    ordered_.insert(at, slot);
}

void RecordView::remove(int slot) {
    changed();
    std::erase(ordered_, slot);
}

} // namespace apteka::dataset
