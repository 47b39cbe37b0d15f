#include "data/dataset/RecordView.h"

#include <algorithm>
#include <atomic>
#include <span>
#include <utility>

namespace apteka::dataset {

namespace {

quint64 nextSerial() {
    static std::atomic<quint64> last{0};
    return ++last;
}

} // namespace

void RecordView::changed() {
    serial_ = nextSerial();
}

void RecordView::rowsChanged() {
    changed();
    rowsSerial_ = nextSerial();
}

void RecordView::load(engine::RowStore store) {
    rowsChanged();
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
    rowsChanged();
    store_.setRow(slot, values);
}

void RecordView::setRowWhereItStands(int slot, const std::vector<QVariant>& values) {
    setRow(slot, values);
    outOfPlace_ = true;
}

int RecordView::appendRow(qint64 rowid, const std::vector<QVariant>& values) {
    rowsChanged();
    return store_.appendRow(rowid, values);
}

void RecordView::kill(int slot) {
    rowsChanged();
    store_.kill(slot);
}

void RecordView::sort(const std::vector<int>& columns) {
    rowsChanged();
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
    const int oldBegin = rangeBegin_;
    const int oldEnd = rangeEnd_;
    const bool wasFiltering = filtering_;
    const std::vector<int> oldPassing = std::exchange(passing_, {});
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
    filtering_ = bool(filter_);
    if (filtering_)
        for (int i = rangeBegin_; i < rangeEnd_; ++i)
            if (filter_(ordered_[i]))
                passing_.push_back(ordered_[i]);
    if (selectedFrom_ != rowsSerial_ || !showsAsBefore(oldBegin, oldEnd, wasFiltering, oldPassing))
        changed();
    selectedFrom_ = rowsSerial_;
}

bool RecordView::showsAsBefore(int begin, int end, bool filtering,
                               const std::vector<int>& passing) const {
    if (!filtering && !filtering_)
        return begin == rangeBegin_ && end == rangeEnd_;
    const auto before =
        filtering ? std::span<const int>(passing)
                  : std::span<const int>(ordered_).subspan(size_t(begin), size_t(end - begin));
    return std::ranges::equal(before, shown());
}

std::span<const int> RecordView::shown() const {
    return filtering_ ? std::span<const int>(passing_)
                      : std::span<const int>(ordered_).subspan(size_t(rangeBegin_),
                                                               size_t(rangeEnd_ - rangeBegin_));
}

int RecordView::count() const {
    return filtering_ ? int(passing_.size()) : rangeEnd_ - rangeBegin_;
}

int RecordView::slot(int position) const {
    return filtering_ ? passing_[position] : ordered_[rangeBegin_ + position];
}

int RecordView::positionOf(int slot) const {
    const std::span<const int> records = shown();
    const auto at = std::find(records.begin(), records.end(), slot);
    return at == records.end() ? -1 : int(at - records.begin());
}

int RecordView::place(int slot) {
    rowsChanged();
    auto at = std::partition_point(ordered_.begin(), ordered_.end(), [&](int other) {
        const int c = order_->compare(other, slot);
        return c < 0 || (c == 0 && other < slot);
    });
    return int(ordered_.insert(at, slot) - ordered_.begin());
}

std::pair<int, int> RecordView::replace(int slot, const std::vector<QVariant>& values) {
    // After equal keys of lower slots: the order of a fresh read.
    auto before = [&](int other) {
        const int c = order_->compare(other, slot);
        return c < 0 || (c == 0 && other < slot);
    };
    // Rows out of place break the order a search relies on.
    const auto end = int(ordered_.size());
    int from = outOfPlace_ ? end
                           : int(std::partition_point(ordered_.begin(), ordered_.end(), before) -
                                 ordered_.begin());
    if (from == end || ordered_[size_t(from)] != slot) {
        from = remove(slot);
        setRow(slot, values);
        return {from, place(slot)};
    }
    setRow(slot, values);
    const auto at = ordered_.begin() + from;
    int to = from;
    if (from > 0 && !before(*(at - 1)))
        to = int(std::partition_point(ordered_.begin(), at, before) - ordered_.begin());
    else if (from + 1 < end && before(*(at + 1)))
        to = int(std::partition_point(at + 1, ordered_.end(), before) - ordered_.begin()) - 1;
    if (to < from)
        std::rotate(ordered_.begin() + to, at, at + 1);
    else if (to > from)
        std::rotate(at, at + 1, ordered_.begin() + to + 1);
    return {from, to};
}

int RecordView::remove(int slot) {
    rowsChanged();
    const auto at = std::find(ordered_.begin(), ordered_.end(), slot);
    if (at == ordered_.end())
        return -1;
    const auto place = int(at - ordered_.begin());
    ordered_.erase(at);
    return place;
}

} // namespace apteka::dataset
