#include "ChartLayout.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace apteka::ui {

namespace {

constexpr int kDragThreshold = 16;
constexpr double kLabelRoom = 1.2;

// Pixels between the first and the last column (row) of a plot side.
double spanOf(int pixels) {
    // At least 1, because pixelToX() and pixelToY() divide by the factor built on it.
    return std::max(1, pixels - 1);
}

double perValue(double span, const AxisRange& range) {
    return range.length() > 0.0 ? span / range.length() : span;
}

// Rounds half up without a library call; callers pin the values near the plot first.
int pixelOf(double pinned) {
    // A cast cuts towards zero, so the shift first makes the number positive: -1.7 becomes
    // 1048574.8, then 1048574, then -2, where a bare cast of -1.2 would give -1.
    constexpr int kShift = 1 << 20;
    return static_cast<int>(pinned + 0.5 + kShift) - kShift;
}

AxisRange horizontalRange(const SeriesExtents& extents, int plotWidth, int barWidth) {
    if (extents.count == 0)
        return {0.0, 1.0};
    if (extents.maxX == extents.minX)
        return {extents.minX - 1.0, extents.maxX + 1.0};
    // With 101 columns, bars of 10 and X from 0 to 8, inner is 80 and the margin 1: the range -1
    // to 9 puts X = 0 at column 10, one bar width in. The floor of 1 covers bars too wide to leave
    // room between the margins.
    const double inner = std::max(1.0, spanOf(plotWidth) - 2.0 * barWidth);
    const double margin = barWidth * (extents.maxX - extents.minX) / inner;
    return {extents.minX - margin, extents.maxX + margin};
}

AxisRange verticalRange(const SeriesExtents& extents) {
    const double low = std::min(0.0, extents.count > 0 ? extents.minY : 0.0);
    const double high = std::max(0.0, extents.count > 0 ? extents.maxY : 0.0);
    return high > low ? AxisRange{low, high} : AxisRange{low, low + 1.0};
}

// The range, or one of the given length about the same middle when it is shorter.
AxisRange atLeast(AxisRange range, double length) {
    if (range.length() >= length)
        return range;
    const double middle = (range.min + range.max) / 2.0;
    return {middle - length / 2.0, middle + length / 2.0};
}

} // namespace

void SeriesExtents::include(double x, double y) {
    // The first point replaces the zero defaults, which would otherwise count as a value.
    if (count == 0) {
        minX = maxX = x;
        minY = maxY = y;
    } else {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    ++count;
}

int barWidthPixels(int axisLength, qsizetype pointCount, int percent) {
    // 300 pixels and 9 points give a share of 30; 70 percent is 21, raised to 22. With 999 points
    // the share is 0, which is even, and only the last line makes it 1.
    const qint64 share = std::max(0, axisLength) / (static_cast<qint64>(pointCount) + 1);
    qint64 width = (share * percent + 50) / 100;
    if (width % 2 != 0)
        ++width;
    return static_cast<int>(std::max<qint64>(width, 1));
}

ChartScales automaticScales(QRect plot, const SeriesExtents& extents, int barWidth) {
    return {horizontalRange(extents, plot.width(), barWidth), verticalRange(extents)};
}

ChartLayout::ChartLayout(QRect plot, ChartScales scales, int barWidth)
    : plot_(plot), scales_(scales), barWidth_(barWidth),
      pixelsPerX_(perValue(spanOf(plot.width()), scales.horizontal)),
      pixelsPerY_(perValue(spanOf(plot.height()), scales.vertical)) {}

double ChartLayout::xToPixel(double x) const {
    return plot_.left() + (x - scales_.horizontal.min) * pixelsPerX_;
}

double ChartLayout::yToPixel(double y) const {
    // Rows grow downwards, so larger values are subtracted from the bottom. QRect's bottom() is
    // top() + height() - 1, which is why spanOf() takes one off.
    return plot_.bottom() - (y - scales_.vertical.min) * pixelsPerY_;
}

double ChartLayout::pixelToX(double column) const {
    return scales_.horizontal.min + (column - plot_.left()) / pixelsPerX_;
}

double ChartLayout::pixelToY(double row) const {
    return scales_.vertical.min + (plot_.bottom() - row) / pixelsPerY_;
}

int ChartLayout::clampedRow(double y) const {
    // Clamped before rounding, as a far-off value would not fit an int.
    return pixelOf(std::clamp(yToPixel(y), plot_.top() - 1.0, plot_.bottom() + 1.0));
}

int ChartLayout::zeroRow() const {
    return clampedRow(0.0);
}

int ChartLayout::barLeft(double x) const {
    // A pinned bar must lie wholly outside: with bars of 10 and the left edge at 0 the centre
    // stops at -11, so the bar covers -16 to -7.
    const double reach = barWidth_ + 1.0;
    const double centre = std::clamp(xToPixel(x), plot_.left() - reach, plot_.right() + reach);
    return pixelOf(centre) - barWidth_ / 2;
}

BarPixels ChartLayout::bars(int left, double low, double high) const {
    return {left, left + barWidth_ - 1, clampedRow(std::max(0.0, high)),
            clampedRow(std::min(0.0, low))};
}

AxisRange ChartLayout::valuesAcross(int extraPixels) const {
    return valuesBetween(plot_.left() - extraPixels, plot_.right() + extraPixels);
}

AxisRange ChartLayout::valuesBetween(int firstColumn, int lastColumn) const {
    return {pixelToX(firstColumn), pixelToX(lastColumn)};
}

std::vector<PlacedLabel> placeLabels(const ChartLayout& layout, const std::vector<double>& xs,
                                     qsizetype first, qsizetype last, const LabelWidth& widthOf) {
    std::vector<PlacedLabel> placed;
    double end = -std::numeric_limits<double>::infinity();
    const auto stop = xs.begin() + last;
    auto at = xs.begin() + first;
    while (at < stop) {
        const qsizetype index = at - xs.begin();
        const double centre = layout.xToPixel(*at);
        // Labels centred before the end of the last one drawn cannot fit whatever their width.
        const std::optional<double> width = centre >= end ? widthOf(index) : std::nullopt;
        const double half = width ? kLabelRoom * *width / 2.0 : 0.0;
        if (width && centre - half >= end) {
            placed.push_back({index, *width});
            end = centre + half;
            // Jumps to the first point centred at or past this label's end, which needs xs
            // ascending. A width of 50 at centre 100 takes 70 to 130, so the search goes on from
            // 130.
            at = std::lower_bound(at + 1, stop, layout.pixelToX(end));
        } else {
            ++at;
        }
    }
    return placed;
}

DragAction dragAction(QPoint from, QPoint to) {
    const QPoint delta = to - from;
    if (std::abs(delta.x()) <= kDragThreshold || std::abs(delta.y()) <= kDragThreshold)
        return DragAction::None;
    return delta.x() > 0 && delta.y() > 0 ? DragAction::Zoom : DragAction::Restore;
}

ChartLayout ChartView::layout(QRect plot, const SeriesExtents& extents, int barWidthPercent) const {
    // The bar width comes from the point count, not the held scales, so zooming in spreads the
    // bars without widening them.
    const int barWidth = barWidthPixels(plot.width(), extents.count, barWidthPercent);
    return ChartLayout(plot, held_.value_or(automaticScales(plot, extents, barWidth)), barWidth);
}

void ChartView::zoomTo(const ChartLayout& current, QRect area) {
    // The deepest zoom shows one unit as the automatic scales show two neighbouring numbers, a
    // bar width inside the edges; deeper, the axis would run out of distinct values.
    const SeriesExtents neighbours{2, 0.0, 1.0, 0.0, 0.0};
    // For 101 columns and bars of 10 this is 1.25: one unit plus a margin of 0.125 on each side.
    const double oneUnit =
        horizontalRange(neighbours, current.plot().width(), current.barWidth()).length();
    held_ = ChartScales{
        atLeast({current.pixelToX(area.left()), current.pixelToX(area.right())}, oneUnit),
        atLeast({current.pixelToY(area.bottom()), current.pixelToY(area.top())}, 1.0)};
}

void ChartView::scrollBy(const ChartLayout& current, QPoint delta) {
    // A click that does not move is no scroll: the scales stay automatic.
    if (delta.isNull())
        return;
    // Subtracting two columns cancels the plot's position and leaves a length in values. Dragging
    // right by 10 at 10 pixels per unit gives dx = 1; both ends drop by 1, so the content moves
    // right.
    const double dx = current.pixelToX(delta.x()) - current.pixelToX(0);
    const double dy = current.pixelToY(delta.y()) - current.pixelToY(0);
    ChartScales scales = current.scales();
    scales.horizontal = {scales.horizontal.min - dx, scales.horizontal.max - dx};
    scales.vertical = {scales.vertical.min - dy, scales.vertical.max - dy};
    held_ = scales;
}

} // namespace apteka::ui
