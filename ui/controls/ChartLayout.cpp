#include "ChartLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace apteka::ui {

namespace {

constexpr int kDragThreshold = 16;
constexpr double kLabelRoom = 1.2;

// Pixels between the first and the last column (row) of a plot side.
double spanOf(int pixels) {
    return std::max(1, pixels - 1);
}

double perValue(double span, const AxisRange& range) {
    return range.length() > 0.0 ? span / range.length() : span;
}

// Rounds half up without a library call; callers pin the values near the plot first.
int pixelOf(double pinned) {
    constexpr int kShift = 1 << 20;
    return static_cast<int>(pinned + 0.5 + kShift) - kShift;
}

AxisRange horizontalRange(const SeriesExtents& extents, int plotWidth, int barWidth) {
    if (extents.count == 0)
        return {0.0, 1.0};
    if (extents.maxX == extents.minX)
        return {extents.minX - 1.0, extents.maxX + 1.0};
    const double inner = std::max(1.0, spanOf(plotWidth) - 2.0 * barWidth);
    const double margin = barWidth * (extents.maxX - extents.minX) / inner;
    return {extents.minX - margin, extents.maxX + margin};
}

AxisRange verticalRange(const SeriesExtents& extents) {
    const double low = std::min(0.0, extents.count > 0 ? extents.minY : 0.0);
    const double high = std::max(0.0, extents.count > 0 ? extents.maxY : 0.0);
    return high > low ? AxisRange{low, high} : AxisRange{low, low + 1.0};
}

} // namespace

void SeriesExtents::include(double x, double y) {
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
    : m_plot(plot), m_scales(scales), m_barWidth(barWidth),
      m_pixelsPerX(perValue(spanOf(plot.width()), scales.horizontal)),
      m_pixelsPerY(perValue(spanOf(plot.height()), scales.vertical)) {}

double ChartLayout::xToPixel(double x) const {
    return m_plot.left() + (x - m_scales.horizontal.min) * m_pixelsPerX;
}

double ChartLayout::yToPixel(double y) const {
    return m_plot.bottom() - (y - m_scales.vertical.min) * m_pixelsPerY;
}

double ChartLayout::pixelToX(double column) const {
    return m_scales.horizontal.min + (column - m_plot.left()) / m_pixelsPerX;
}

double ChartLayout::pixelToY(double row) const {
    return m_scales.vertical.min + (m_plot.bottom() - row) / m_pixelsPerY;
}

int ChartLayout::clampedRow(double y) const {
    return pixelOf(std::clamp(yToPixel(y), m_plot.top() - 1.0, m_plot.bottom() + 1.0));
}

int ChartLayout::zeroRow() const {
    return clampedRow(0.0);
}

int ChartLayout::barLeft(double x) const {
    const double reach = m_barWidth + 1.0;
    const double centre = std::clamp(xToPixel(x), m_plot.left() - reach, m_plot.right() + reach);
    return pixelOf(centre) - m_barWidth / 2;
}

BarPixels ChartLayout::bars(int left, double low, double high) const {
    return {left, left + m_barWidth - 1, clampedRow(std::max(0.0, high)),
            clampedRow(std::min(0.0, low))};
}

AxisRange ChartLayout::valuesAcross(int extraPixels) const {
    return {pixelToX(m_plot.left() - extraPixels), pixelToX(m_plot.right() + extraPixels)};
}

bool LabelPlacer::place(double centre, double textWidth) {
    const double half = kLabelRoom * textWidth / 2.0;
    const bool fits = centre - half >= m_end;
    if (fits)
        m_end = centre + half;
    // The centres that round to this pixel column end half a pixel further on.
    m_next = std::max(m_end, std::floor(centre + 0.5) + 0.5);
    return fits;
}

DragAction dragAction(QPoint from, QPoint to) {
    const QPoint delta = to - from;
    if (std::abs(delta.x()) <= kDragThreshold || std::abs(delta.y()) <= kDragThreshold)
        return DragAction::None;
    return delta.x() > 0 && delta.y() > 0 ? DragAction::Zoom : DragAction::Restore;
}

ChartLayout ChartView::layout(QRect plot, const SeriesExtents& extents, int barWidthPercent) const {
    const int barWidth = barWidthPixels(plot.width(), extents.count, barWidthPercent);
    return ChartLayout(plot, m_held.value_or(automaticScales(plot, extents, barWidth)), barWidth);
}

void ChartView::zoomTo(const ChartLayout& current, QRect area) {
    m_held = ChartScales{{current.pixelToX(area.left()), current.pixelToX(area.right())},
                         {current.pixelToY(area.bottom()), current.pixelToY(area.top())}};
}

void ChartView::scrollBy(const ChartLayout& current, QPoint delta) {
    const double dx = current.pixelToX(delta.x()) - current.pixelToX(0);
    const double dy = current.pixelToY(delta.y()) - current.pixelToY(0);
    ChartScales scales = current.scales();
    scales.horizontal = {scales.horizontal.min - dx, scales.horizontal.max - dx};
    scales.vertical = {scales.vertical.min - dy, scales.vertical.max - dy};
    m_held = scales;
}

} // namespace apteka::ui
