#pragma once

#include <QPoint>
#include <QRect>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

// The arithmetic of the stock chart, kept apart from painting so it can be checked by numbers.
namespace apteka::ui {

struct AxisRange {
    double min = 0.0;
    double max = 1.0;

    double length() const { return max - min; }
    bool operator==(const AxisRange&) const = default;
};

struct ChartScales {
    AxisRange horizontal;
    AxisRange vertical;

    bool operator==(const ChartScales&) const = default;
};

// The smallest and largest values of all points, with or without a colour.
struct SeriesExtents {
    qsizetype count = 0;
    double minX = 0.0;
    double maxX = 0.0;
    double minY = 0.0;
    double maxY = 0.0;

    void include(double x, double y);
};

// percent of (axisLength div (pointCount + 1)), rounded, raised by one when odd; never below one
// pixel, so that every point keeps a visible bar however many share the axis.
int barWidthPixels(int axisLength, qsizetype pointCount, int percent);

// Horizontal: from the smallest to the largest X, widened so that the outermost bars' centres
// stand one bar width inside the plot; a single X value sits in the middle of [X - 1, X + 1].
// Vertical: from min(0, smallest Y) to max(0, largest Y); all zero gives [0, 1].
ChartScales automaticScales(QRect plot, const SeriesExtents& extents, int barWidth);

// Bars in widget pixels, all bounds inclusive. A bar of height 0 is the zero row alone.
struct BarPixels {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// Maps values to the pixels of the plot area: the range's minimum to the first column (the
// bottom row), its maximum to the last column (the top row).
class ChartLayout {
public:
    ChartLayout(QRect plot, ChartScales scales, int barWidth);

    QRect plot() const { return plot_; }
    const ChartScales& scales() const { return scales_; }
    int barWidth() const { return barWidth_; }

    double xToPixel(double x) const;
    double yToPixel(double y) const;
    double pixelToX(double column) const;
    double pixelToY(double row) const;
    // The zero level, kept within one row of the plot so that far-off values stay integers.
    int zeroRow() const;
    // The first column of the bar centred on x; far-off bars are pinned just outside the plot.
    int barLeft(double x) const;
    // The union of the bars that start at column left and stand from 0 to values within
    // [low, high]; one bar is bars(barLeft(x), y, y).
    BarPixels bars(int left, double low, double high) const;
    // The X values shown between the plot's edges widened by extraPixels on each side.
    AxisRange valuesAcross(int extraPixels) const;
    // The X values shown from the first column to the last.
    AxisRange valuesBetween(int firstColumn, int lastColumn) const;

    bool operator==(const ChartLayout&) const = default;

private:
    int clampedRow(double y) const;

    QRect plot_;
    ChartScales scales_;
    int barWidth_;
    double pixelsPerX_;
    double pixelsPerY_;
};

// A label the bottom axis shows: its point's index and its text's width.
struct PlacedLabel {
    qsizetype index = 0;
    double width = 0.0;
};

// A label as the bottom axis paints it: the column of its tick, the left end of its text.
struct DrawnLabel {
    int column = 0;
    double left = 0.0;
    qsizetype index = 0;
};

// The width of a point's label, given its index; none when it has no label.
using LabelWidth = std::function<std::optional<double>(qsizetype)>;

// The labels of the points [first, last) of xs (ascending), visited in ascending X: a label
// needs its own width plus 20 % around its centre and is left out when it would overlap the last
// one drawn. A point without a label draws nothing, not even its tick.
std::vector<PlacedLabel> placeLabels(const ChartLayout& layout, const std::vector<double>& xs,
                                     qsizetype first, qsizetype last, const LabelWidth& widthOf);

enum class DragAction { None, Zoom, Restore };

// A left drag counts once it exceeds 16 pixels both across and down: towards the lower right
// it zooms, any other way it restores the automatic scales.
DragAction dragAction(QPoint from, QPoint to);

// The scales in force: automatic, or held by the user's zoom or scroll until restored.
class ChartView {
public:
    ChartLayout layout(QRect plot, const SeriesExtents& extents, int barWidthPercent) const;
    bool isHeld() const { return held_.has_value(); }

    // The scales of the rectangle, each axis at least one unit long (the bottom axis with a bar
    // width more at each end).
    void zoomTo(const ChartLayout& current, QRect area);
    // The content follows the mouse by delta pixels; without a move nothing is held.
    void scrollBy(const ChartLayout& current, QPoint delta);
    void restore() { held_.reset(); }

private:
    std::optional<ChartScales> held_;
};

} // namespace apteka::ui
