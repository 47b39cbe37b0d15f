#include "BarSeries.h"

#include <QStringView>
#include <algorithm>
#include <bit>
#include <cmath>
#include <future>
#include <numeric>
#include <utility>

namespace apteka::ui {

namespace {

// The series colour as stored: blue * 65536 + green * 256 + red.
constexpr int kSeriesColourValue = 8404992;
constexpr int kBarWidthPercent = 30;

quint64 freshVersion() {
    static quint64 last = 0;
    return ++last;
}

} // namespace

BarSeries::BarSeries(QObject* parent) : QObject(parent), version_(freshVersion()) {}

QColor BarSeries::color() const {
    return QColor(kSeriesColourValue & 0xFF, (kSeriesColourValue >> 8) & 0xFF,
                  (kSeriesColourValue >> 16) & 0xFF);
}

int BarSeries::barWidthPercent() const {
    return kBarWidthPercent;
}

void BarSeries::reset() {
    x_ = {};
    y_ = {};
    coloured_ = {};
    labels_ = {};
    digits_ = {};
    labelsAreX_ = false;
    labelText_ = QString();
    extents_ = {};
    eachXOwn_.reset();
}

void BarSeries::announceChange() {
    version_ = freshVersion();
    emit changed();
}

BarSeries::LabelSlice BarSeries::storeLabel(const QString& label) {
    const LabelSlice slice{static_cast<quint32>(labelText_.size()),
                           static_cast<quint32>(label.size())};
    labelText_.append(label);
    return slice;
}

void BarSeries::setPoints(const std::vector<ChartPoint>& points) {
    ChartColumns columns;
    columns.x.reserve(points.size());
    columns.y.reserve(points.size());
    columns.coloured.reserve(points.size());
    columns.labelEnds.reserve(points.size());
    for (const ChartPoint& point : points) {
        columns.x.push_back(point.x);
        columns.y.push_back(point.y);
        columns.coloured.push_back(point.hasColour ? 1 : 0);
        columns.labelText.append(point.label);
        columns.labelEnds.push_back(static_cast<quint32>(columns.labelText.size()));
    }
    setColumns(std::move(columns));
}

namespace {

// The digits of a label that is a plain number, else 0 (also for one too long to count here).
uint8_t digitsOf(QStringView label) {
    if (label.size() > 255)
        return 0;
    for (QChar c : label)
        if (c < u'0' || c > u'9')
            return 0;
    return uint8_t(label.size());
}

// The length of a whole number written out.
uint8_t lengthOf(double whole) {
    const auto value = qint64(whole);
    uint8_t length = value < 0 ? 2 : 1;
    for (quint64 rest = value < 0 ? 0 - quint64(value) : quint64(value); rest >= 10; rest /= 10)
        ++length;
    return length;
}

// Runs `part(from, to)` over [0, count): a million points in four parts side by side. Each
// part writes places no other part writes.
template <class Part> void sideBySide(size_t count, const Part& part) {
    const size_t parts = count > 100'000 ? 4 : 1;
    std::vector<std::future<void>> running;
    for (size_t p = 1; p < parts; ++p)
        running.push_back(
            std::async(std::launch::async, part, p * count / parts, (p + 1) * count / parts));
    part(0, count / parts);
    for (std::future<void>& other : running)
        other.get();
}

// Moves each value of `arrived` to its place in `placed`, and lets `arrived` go.
template <class T>
void placeInto(std::vector<T>& placed, std::vector<T>& arrived,
               const std::vector<quint32>& places) {
    placed.resize(arrived.size());
    sideBySide(arrived.size(), [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            placed[places[i]] = arrived[i];
    });
    arrived = {};
}

// Where each point goes: ascending X, equal X in arrival order; empty when the points are in
// that order already. Whole numbers lying close together (medicine numbers) are counted into
// place; other values are sorted.
std::vector<quint32> placesByX(const std::vector<double>& x) {
    if (std::is_sorted(x.begin(), x.end()))
        return {};
    const auto [low, high] = std::minmax_element(x.begin(), x.end());
    const bool whole = std::all_of(x.begin(), x.end(), [](double v) { return v == std::floor(v); });
    std::vector<quint32> places(x.size());
    if (whole && *high - *low < 2.0 * double(x.size()) + 1024) {
        std::vector<quint32> next(size_t(*high - *low) + 2, 0);
        for (double v : x)
            ++next[size_t(v - *low) + 1];
        std::partial_sum(next.begin(), next.end(), next.begin());
        for (size_t i = 0; i < x.size(); ++i)
            places[i] = next[size_t(x[i] - *low)]++;
        return places;
    }
    std::vector<quint32> order(x.size());
    std::iota(order.begin(), order.end(), quint32(0));
    std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return x[a] < x[b]; });
    for (size_t place = 0; place < order.size(); ++place)
        places[order[place]] = quint32(place);
    return places;
}

} // namespace

void BarSeries::setColumns(ChartColumns columns) {
    reset();
    const size_t count = columns.x.size();
    for (size_t i = 0; i < count; ++i)
        extents_.include(columns.x[i], columns.y[i]);
    labelsAreX_ = columns.labelsAreX;
    labelText_ = std::move(columns.labelText);
    // A filling may have made room for longer labels than it wrote.
    labelText_.squeeze();
    const std::vector<quint32> places = placesByX(columns.x);
    digits_.resize(count);
    if (labelsAreX_) {
        sideBySide(count, [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i)
                digits_[places.empty() ? i : places[i]] =
                    columns.labelled[i] != 0 ? lengthOf(columns.x[i]) : 0;
        });
    } else {
        labels_.resize(count);
        sideBySide(count, [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                const size_t at = places.empty() ? i : places[i];
                const quint32 begin = i == 0 ? 0 : columns.labelEnds[i - 1];
                labels_[at] = {begin, columns.labelEnds[i] - begin};
                digits_[at] = digitsOf(QStringView(labelText_).mid(begin, labels_[at].length));
            }
        });
    }
    if (places.empty()) {
        x_ = std::move(columns.x);
        y_ = std::move(columns.y);
        coloured_ = std::move(columns.coloured);
    } else {
        // One column after the other, each let go once placed: a million points are not held
        // twice over.
        columns.labelEnds = {};
        columns.labelled = {};
        placeInto(x_, columns.x, places);
        placeInto(y_, columns.y, places);
        placeInto(coloured_, columns.coloured, places);
    }
    announceChange();
}

void BarSeries::writeOutLabels() {
    labels_.resize(x_.size());
    for (size_t i = 0; i < x_.size(); ++i) {
        const QString text = label(qsizetype(i));
        labels_[i] = storeLabel(text);
        digits_[i] = digitsOf(text);
    }
    labelsAreX_ = false;
}

void BarSeries::addPoint(double x, double y, const QString& label, bool hasColour) {
    if (labelsAreX_)
        writeOutLabels();
    const auto at = std::upper_bound(x_.begin(), x_.end(), x) - x_.begin();
    x_.insert(x_.begin() + at, x);
    y_.insert(y_.begin() + at, y);
    coloured_.insert(coloured_.begin() + at, hasColour ? 1 : 0);
    labels_.insert(labels_.begin() + at, storeLabel(label));
    digits_.insert(digits_.begin() + at, digitsOf(label));
    extents_.include(x, y);
    eachXOwn_.reset();
    announceChange();
}

namespace {

// The value at `from` taken out and `value` put in at `to`, counted with it taken out.
template <class T> void moveWithin(std::vector<T>& values, size_t from, size_t to, T value) {
    if (from < to)
        std::move(values.begin() + qsizetype(from) + 1, values.begin() + qsizetype(to) + 1,
                  values.begin() + qsizetype(from));
    else
        std::move_backward(values.begin() + qsizetype(to), values.begin() + qsizetype(from),
                           values.begin() + qsizetype(from) + 1);
    values[to] = std::move(value);
}

// The label a point of an integer X labelled by itself has.
QString labelOfX(double x, bool labelled) {
    return labelled ? QString::number(qint64(x)) : QString();
}

} // namespace

bool BarSeries::eachXOwn() const {
    if (!eachXOwn_)
        eachXOwn_ = std::adjacent_find(x_.begin(), x_.end()) == x_.end();
    return *eachXOwn_;
}

bool BarSeries::movePoint(const ChartPoint& from, const ChartPoint& to) {
    if (!eachXOwn())
        return false;
    const auto found = std::lower_bound(x_.begin(), x_.end(), from.x);
    if (found == x_.end() || *found != from.x)
        return false;
    const auto at = size_t(found - x_.begin());
    if (std::bit_cast<quint64>(y_[at]) != std::bit_cast<quint64>(from.y) ||
        (coloured_[at] != 0) != from.hasColour || label(qsizetype(at)) != from.label)
        return false;
    const auto place = std::lower_bound(x_.begin(), x_.end(), to.x);
    if (place != x_.end() && place != found && *place == to.x)
        return false;
    const size_t target = size_t(place - x_.begin()) - (place > found ? 1 : 0);
    // A point that bounded none of the extents leaves them to the one it becomes.
    const bool inside = x_[at] > extents_.minX && x_[at] < extents_.maxX &&
                        y_[at] > extents_.minY && y_[at] < extents_.maxY;
    const bool labelledByX = !to.label.isEmpty();
    if (labelsAreX_ && (std::fabs(to.x) >= 9007199254740992.0 || to.x != std::floor(to.x) ||
                        to.label != labelOfX(to.x, labelledByX)))
        writeOutLabels();
    moveWithin(x_, at, target, to.x);
    moveWithin(y_, at, target, to.y);
    moveWithin(coloured_, at, target, uint8_t(to.hasColour ? 1 : 0));
    if (labelsAreX_) {
        moveWithin(digits_, at, target, labelledByX ? lengthOf(to.x) : uint8_t(0));
    } else {
        moveWithin(labels_, at, target, storeLabel(to.label));
        moveWithin(digits_, at, target, digitsOf(to.label));
    }
    if (inside) {
        --extents_.count;
        extents_.include(to.x, to.y);
    } else {
        measureExtents();
    }
    const quint64 before = version_;
    version_ = freshVersion();
    if (to.x == from.x && to.label == from.label)
        emit barChanged(before, to.x);
    emit changed();
    return true;
}

void BarSeries::measureExtents() {
    extents_ = {};
    for (size_t i = 0; i < x_.size(); ++i)
        extents_.include(x_[i], y_[i]);
}

void BarSeries::clear() {
    reset();
    announceChange();
}

void BarSeries::swapPoints(BarSeries& other) {
    x_.swap(other.x_);
    y_.swap(other.y_);
    coloured_.swap(other.coloured_);
    labels_.swap(other.labels_);
    digits_.swap(other.digits_);
    std::swap(labelsAreX_, other.labelsAreX_);
    labelText_.swap(other.labelText_);
    std::swap(extents_, other.extents_);
    std::swap(eachXOwn_, other.eachXOwn_);
    std::swap(version_, other.version_);
    emit changed();
    emit other.changed();
}

ChartPoint BarSeries::point(qsizetype i) const {
    return {x_[i], y_[i], label(i), coloured_[i] != 0};
}

QString BarSeries::label(qsizetype i) const {
    if (labelsAreX_)
        return digits_[i] > 0 ? QString::number(qint64(x_[i])) : QString();
    const LabelSlice slice = labels_[i];
    return labelText_.mid(slice.offset, slice.length);
}

} // namespace apteka::ui
