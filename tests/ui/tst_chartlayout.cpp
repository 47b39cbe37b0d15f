/*
 * Tests the arithmetic that turns chart values into pixels and back, without drawing anything.
 * Points are gathered into extents, automaticScales makes scales of them, and a ChartLayout uses
 * those to place bars and labels. ChartView sits above this and swaps the automatic scales for
 * held ones after a zoom or a scroll, until it is restored. Zooming and scrolling take a layout as
 * their starting point, so the caller hands over the one in force at that moment.
 */
#include "ui/controls/ChartLayout.h"

#include <QTest>

using namespace apteka::ui;

Q_DECLARE_METATYPE(apteka::ui::AxisRange)
Q_DECLARE_METATYPE(apteka::ui::DragAction)

namespace {

SeriesExtents extentsOf(const QList<QPointF>& points) {
    SeriesExtents extents;
    for (const QPointF& point : points)
        extents.include(point.x(), point.y());
    return extents;
}

QList<QPointF> onXAxis(const QList<double>& xs) {
    QList<QPointF> points;
    for (double x : xs)
        points.append({x, 10.0});
    return points;
}

// QRect's right() and bottom() are the last pixel inside, so this plot runs from column 20 to 920
// and from row 30 to 230: 900 and 200 steps.
const QRect kPlot(20, 30, 901, 201);
// A width that stands for a point without a label.
constexpr double kNoLabel = -1.0;

} // namespace

class tst_ChartLayout : public QObject {
    Q_OBJECT

private slots:
    void barWidth_data();
    void barWidth();
    void horizontalRange_data();
    void horizontalRange();
    void singleX();
    void verticalRange_data();
    void verticalRange();
    void barPixels_data();
    void barPixels();
    void labels_data();
    void labels();
    void labelsOfFiveThousandNumbers();
    void dragAction_data();
    void dragAction();
    void zoomHeldUntilRestored();
    void deepZoomKeepsOneUnit();
    void scrollFollowsMouse();
};

// The rule behind the rows: the axis is divided by the number of points plus one in whole numbers,
// the given percentage of that is rounded, halves upward, an odd width is raised to the next even
// one, and the result is at least 1. A width of 1 stays as it is. For 150 pixels and 9 points: 150
// / 10 = 15, 30 % is 4.5, rounded to 5, raised to 6.
void tst_ChartLayout::barWidth_data() {
    QTest::addColumn<int>("axis");
    QTest::addColumn<qsizetype>("points");
    QTest::addColumn<int>("expected");
    QTest::newRow("900/5 = 180, 30 % = 54") << 900 << qsizetype(4) << 54;
    QTest::newRow("odd 45 raised to 46") << 900 << qsizetype(5) << 46;
    QTest::newRow("38.4 rounds down") << 900 << qsizetype(6) << 38;
    QTest::newRow("33.6 rounds up") << 900 << qsizetype(7) << 34;
    QTest::newRow("4.5 rounds up, odd 5 raised to 6") << 150 << qsizetype(9) << 6;
    QTest::newRow("whole-number division first: 100 div 12") << 100 << qsizetype(11) << 2;
    QTest::newRow("no points: whole axis") << 900 << qsizetype(0) << 270;
    QTest::newRow("more points than pixels: one pixel") << 900 << qsizetype(1000) << 1;
    QTest::newRow("a million points") << 900 << qsizetype(1'000'000) << 1;
    QTest::newRow("no room at all") << 0 << qsizetype(3) << 1;
}

void tst_ChartLayout::barWidth() {
    QFETCH(int, axis);
    QFETCH(qsizetype, points);
    QFETCH(int, expected);
    QCOMPARE(barWidthPixels(axis, points, 30), expected);
}

void tst_ChartLayout::horizontalRange_data() {
    QTest::addColumn<QList<double>>("xs");
    QTest::newRow("four in a row") << QList<double>{1, 2, 3, 4};
    QTest::newRow("with gaps") << QList<double>{1, 2, 5, 9};
    QTest::newRow("negative and repeated") << QList<double>{-7, -7, 0, 3, 3};
    QTest::newRow("two points") << QList<double>{100, 101};
    QTest::newRow("many points") << [] {
        QList<double> xs;
        for (int i = 1; i <= 5000; ++i)
            xs.append(i);
        return xs;
    }();
}

void tst_ChartLayout::horizontalRange() {
    QFETCH(QList<double>, xs);
    const SeriesExtents extents = extentsOf(onXAxis(xs));
    const int width = barWidthPixels(kPlot.width(), xs.size(), 30);
    const ChartLayout layout(kPlot, automaticScales(kPlot, extents, width), width);

    // The outermost bars are centred a bar width inside the plot. For X 1, 2, 5, 9 the width is
    // 901 / 5 = 180, 30 % of it 54, so 1 falls on 74 and 9 on 866, 99 pixels to the unit; 2 is
    // then at 173 and 5 at 470.
    QCOMPARE(layout.xToPixel(extents.minX), double(kPlot.left() + width));
    QCOMPARE(layout.xToPixel(extents.maxX), double(kPlot.right() - width));
    // Linear: equal steps in X are equal steps in pixels, so gaps show as gaps.
    const double perX = (layout.xToPixel(extents.maxX) - layout.xToPixel(extents.minX)) /
                        (extents.maxX - extents.minX);
    for (double x : xs)
        QCOMPARE(layout.xToPixel(x), layout.xToPixel(extents.minX) + perX * (x - extents.minX));
}

void tst_ChartLayout::singleX() {
    const SeriesExtents extents = extentsOf(onXAxis({42, 42}));
    const int width = barWidthPixels(kPlot.width(), 2, 30);
    const ChartLayout layout(kPlot, automaticScales(kPlot, extents, width), width);
    // Smallest and largest X are the same, so there is no span to divide by; the bar goes to the
    // middle, (20 + 920) / 2 = 470.
    QCOMPARE(layout.xToPixel(42), (kPlot.left() + kPlot.right()) / 2.0);
}

// Zero is part of the range in each row, because bars stand on it. Where that still leaves nothing
// to span, with zeros alone or no points, the range is 0 to 1, so that the scale has a length to
// divide by.
void tst_ChartLayout::verticalRange_data() {
    QTest::addColumn<QList<double>>("ys");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::newRow("all positive") << QList<double>{5, 10, 7} << 0.0 << 10.0;
    QTest::newRow("all negative") << QList<double>{-3, -7} << -7.0 << 0.0;
    QTest::newRow("mixed") << QList<double>{-4, 9, 2} << -4.0 << 9.0;
    QTest::newRow("one positive") << QList<double>{7} << 0.0 << 7.0;
    QTest::newRow("one negative") << QList<double>{-2} << -2.0 << 0.0;
    QTest::newRow("all zero") << QList<double>{0, 0} << 0.0 << 1.0;
    QTest::newRow("no points") << QList<double>{} << 0.0 << 1.0;
}

void tst_ChartLayout::verticalRange() {
    QFETCH(QList<double>, ys);
    QFETCH(double, low);
    QFETCH(double, high);
    QList<QPointF> points;
    for (qsizetype i = 0; i < ys.size(); ++i)
        points.append({double(i), ys[i]});
    const ChartLayout layout(kPlot, automaticScales(kPlot, extentsOf(points), 2), 2);

    // The inner parentheses keep the comma in the braces from splitting the macro's arguments.
    QCOMPARE(layout.scales().vertical, (AxisRange{low, high}));
    QCOMPARE(layout.yToPixel(high), double(kPlot.top()));
    QCOMPARE(layout.yToPixel(low), double(kPlot.bottom()));
}

// A bar starts half its width left of its X and reaches from zero to its value: X 50 with width 10
// covers columns 45 to 54, and a value of 40 covers rows 60 to 100. Low and high are the smallest
// and largest value drawn in the same place; equal ones mean a single height.
void tst_ChartLayout::barPixels_data() {
    QTest::addColumn<AxisRange>("vertical");
    QTest::addColumn<int>("barWidth");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<QRect>("expected");
    // The plot maps one unit to one pixel: columns 0..100 for X 0..100, rows 100..0 for Y.
    QTest::newRow("up from zero") << AxisRange{0, 100} << 10 << 50.0 << 40.0 << 40.0
                                  << QRect(QPoint(45, 60), QPoint(54, 100));
    QTest::newRow("down from zero") << AxisRange{-50, 50} << 10 << 50.0 << -20.0 << -20.0
                                    << QRect(QPoint(45, 50), QPoint(54, 70));
    QTest::newRow("height 0 is flat at zero")
        << AxisRange{-50, 50} << 4 << 20.0 << 0.0 << 0.0 << QRect(QPoint(18, 50), QPoint(21, 50));
    QTest::newRow("one pixel wide") << AxisRange{0, 100} << 1 << 30.0 << 100.0 << 100.0
                                    << QRect(QPoint(30, 0), QPoint(30, 100));
    QTest::newRow("union of bars up and down") << AxisRange{-50, 50} << 2 << 60.0 << -20.0 << 40.0
                                               << QRect(QPoint(59, 10), QPoint(60, 70));
    // 1e12 does not fit an int, so it has to be cut off before it becomes a pixel number. The bar
    // ends one pixel above the plot, where its cut end does not show.
    QTest::newRow("taller than the plot: pinned past the top")
        << AxisRange{0, 100} << 2 << 10.0 << 1e12 << 1e12 << QRect(QPoint(9, -1), QPoint(10, 100));
    QTest::newRow("far right: pinned outside the plot")
        << AxisRange{0, 100} << 4 << 1e15 << 5.0 << 5.0 << QRect(QPoint(103, 95), QPoint(106, 100));
}

void tst_ChartLayout::barPixels() {
    QFETCH(AxisRange, vertical);
    QFETCH(int, barWidth);
    QFETCH(double, x);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(QRect, expected);
    const ChartLayout layout(QRect(0, 0, 101, 101), {{0, 100}, vertical}, barWidth);
    const BarPixels bar = layout.bars(layout.barLeft(x), low, high);
    QCOMPARE(QRect(QPoint(bar.left, bar.top), QPoint(bar.right, bar.bottom)), expected);
}

// A label is drawn when its centre is at least 1.2 times the two half widths away from the last
// label drawn. With both 50 wide that is 1.2 * (25 + 25) = 60: centre 60 fits and 59 does not. A
// label left out takes up no room, so 65 is measured from 0 and not from 40.
void tst_ChartLayout::labels_data() {
    QTest::addColumn<QList<double>>("centres");
    QTest::addColumn<QList<double>>("widths");
    QTest::addColumn<QList<int>>("drawn");
    QTest::newRow("apart") << QList<double>{0, 100, 200} << QList<double>{50, 50, 50}
                           << QList<int>{0, 1, 2};
    QTest::newRow("every other") << QList<double>{0, 40, 80, 120} << QList<double>{50, 50, 50, 50}
                                 << QList<int>{0, 2};
    QTest::newRow("20 % more: just fits")
        << QList<double>{0, 60} << QList<double>{50, 50} << QList<int>{0, 1};
    QTest::newRow("20 % more: one pixel short")
        << QList<double>{0, 59} << QList<double>{50, 50} << QList<int>{0};
    QTest::newRow("against the last drawn, not the last left out")
        << QList<double>{0, 40, 65} << QList<double>{50, 50, 50} << QList<int>{0, 2};
    QTest::newRow("a narrow label fits where a wide one does not")
        << QList<double>{0, 50, 80} << QList<double>{50, 100, 10} << QList<int>{0, 2};
    // At 100 the wide label needs 120 and is left out; the one at 100.2 needs 1.2 * (25 + 5) = 36
    // and is drawn, though it falls in the same pixel column. The one at 101 is then too close to
    // it.
    QTest::newRow("each label tried, also in a pixel column tried before")
        << QList<double>{0, 100, 100.2, 101} << QList<double>{50, 150, 10, 10} << QList<int>{0, 2};
    QTest::newRow("no label: nothing drawn and nothing in the way")
        << QList<double>{0, 40, 70} << QList<double>{50, kNoLabel, 50} << QList<int>{0, 2};
}

void tst_ChartLayout::labels() {
    QFETCH(QList<double>, centres);
    QFETCH(QList<double>, widths);
    QFETCH(QList<int>, drawn);
    // One unit to the pixel, X 0 in the first column.
    const ChartLayout layout(QRect(0, 0, 1001, 101), {{0, 1000}, {0, 100}}, 2);
    const std::vector<double> xs(centres.begin(), centres.end());
    QList<int> actual;
    for (const PlacedLabel& label : placeLabels(layout, xs, 0, qsizetype(xs.size()),
                                                [&](qsizetype i) -> std::optional<double> {
                                                    if (widths[i] == kNoLabel)
                                                        return std::nullopt;
                                                    return widths[i];
                                                })) {
        QCOMPARE(label.width, widths[label.index]);
        actual.append(int(label.index));
    }
    QCOMPARE(actual, drawn);
}

void tst_ChartLayout::labelsOfFiveThousandNumbers() {
    // The chart's plot in the window, digits as wide as the axis font draws them.
    const QRect plot(17, 29, 919, 207);
    const double digit = 11.0 * 1139 / 2048;
    std::vector<double> xs;
    for (int x = 1; x <= 5000; ++x)
        xs.push_back(x);
    const int barWidth = barWidthPixels(plot.width(), 5000, 30);
    // The horizontal scale depends on the smallest and largest X, so two points stand for all
    // 5000. Bars are 1 pixel wide, which puts 1 on pixel 18 and 5000 on 934, about 0.183 pixels to
    // the unit.
    const ChartLayout layout(plot, automaticScales(plot, extentsOf(onXAxis({1, 5000})), barWidth),
                             barWidth);
    QList<double> drawn;
    for (const PlacedLabel& label :
         placeLabels(layout, xs, 0, qsizetype(xs.size()), [&](qsizetype i) {
             return std::optional<double>(digit * QString::number(xs[i]).size());
         }))
        drawn.append(xs[label.index]);
    // A digit is about 6.12 pixels wide. From 1 to a two-digit number the centres need 1.2 * (3.06
    // + 6.12) = 11.0 pixels, a little over 60 units, so the next is 62. Between three-digit
    // numbers they need 22.0 pixels, a little over 120 units, hence the steps of 121 from 163 on.
    QCOMPARE(drawn.mid(0, 8), (QList<double>{1, 62, 163, 284, 405, 526, 647, 768}));
}

// Both distances have to exceed 16 pixels, or nothing happens; 17 is the first that counts. Past
// that, right and down together zoom, and the other three directions restore.
void tst_ChartLayout::dragAction_data() {
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<DragAction>("expected");
    QTest::newRow("lower right") << QPoint(17, 17) << DragAction::Zoom;
    QTest::newRow("lower right, long") << QPoint(400, 120) << DragAction::Zoom;
    QTest::newRow("upper left") << QPoint(-17, -17) << DragAction::Restore;
    QTest::newRow("upper right") << QPoint(50, -30) << DragAction::Restore;
    QTest::newRow("lower left") << QPoint(-50, 30) << DragAction::Restore;
    QTest::newRow("16 across") << QPoint(16, 100) << DragAction::None;
    QTest::newRow("16 down") << QPoint(100, 16) << DragAction::None;
    QTest::newRow("16 up-left") << QPoint(-16, -100) << DragAction::None;
    QTest::newRow("no move") << QPoint(0, 0) << DragAction::None;
}

void tst_ChartLayout::dragAction() {
    QFETCH(QPoint, delta);
    QFETCH(DragAction, expected);
    const QPoint from(300, 120);
    QCOMPARE(apteka::ui::dragAction(from, from + delta), expected);
}

void tst_ChartLayout::zoomHeldUntilRestored() {
    const SeriesExtents before = extentsOf({{1, 100}, {2, 300}, {5, 50}, {9, 800}});
    ChartView view;
    const ChartLayout automatic = view.layout(kPlot, before, 30);
    const QRect area(QPoint(200, 80), QPoint(500, 180));
    view.zoomTo(automatic, area);
    QVERIFY(view.isHeld());

    // The rectangle fills the plot, and stays so whatever the points are now.
    const SeriesExtents after = extentsOf({{-50, -10}, {70, 5000}});
    for (const SeriesExtents& extents : {before, after}) {
        const ChartLayout zoomed = view.layout(kPlot, extents, 30);
        // The value that lay under an edge of the area must now lie on the same edge of the plot.
        QCOMPARE(zoomed.xToPixel(automatic.pixelToX(area.left())), double(kPlot.left()));
        QCOMPARE(zoomed.xToPixel(automatic.pixelToX(area.right())), double(kPlot.right()));
        QCOMPARE(zoomed.yToPixel(automatic.pixelToY(area.top())), double(kPlot.top()));
        QCOMPARE(zoomed.yToPixel(automatic.pixelToY(area.bottom())), double(kPlot.bottom()));
    }

    view.restore();
    QVERIFY(!view.isHeld());
    QCOMPARE(view.layout(kPlot, before, 30).scales(), automatic.scales());
}

void tst_ChartLayout::deepZoomKeepsOneUnit() {
    const SeriesExtents extents = extentsOf({{1, 100}, {2, 300}, {5, 50}, {9, 800}});
    ChartView view;
    // The smallest drag that zooms, again and again.
    for (int i = 0; i < 9; ++i) {
        const QPoint from = kPlot.center();
        // Seventeen of 900 pixels would narrow the X range about 53 times, 17 of 200 the Y range
        // about 12 times. From 0..800 the height goes to 68, then 5.78, and the third zoom would
        // pass below one unit, so the later ones meet the limit.
        view.zoomTo(view.layout(kPlot, extents, 30), QRect(from, from + QPoint(17, 17)));
    }
    // As deep as the automatic scales of two neighbouring numbers: each a bar width inside.
    const ChartLayout zoomed = view.layout(kPlot, extents, 30);
    const AxisRange across = zoomed.scales().horizontal;
    const double middle = (across.min + across.max) / 2.0;
    QCOMPARE(zoomed.xToPixel(middle - 0.5), double(kPlot.left() + zoomed.barWidth()));
    QCOMPARE(zoomed.xToPixel(middle + 0.5), double(kPlot.right() - zoomed.barWidth()));
    QCOMPARE(zoomed.scales().vertical.length(), 1.0);
}

void tst_ChartLayout::scrollFollowsMouse() {
    const SeriesExtents extents = extentsOf({{1, 100}, {2, 300}, {9, 800}});
    ChartView view;
    const ChartLayout before = view.layout(kPlot, extents, 30);
    view.scrollBy(before, QPoint(40, -25));
    // The second step takes a fresh layout, because the first one moved the scales; the steps then
    // add up to 30 right and 20 up. Starting from the old layout would lose the first step.
    view.scrollBy(view.layout(kPlot, extents, 30), QPoint(-10, 5));
    const ChartLayout after = view.layout(kPlot, extents, 30);
    QVERIFY(view.isHeld());
    QCOMPARE(after.xToPixel(2), before.xToPixel(2) + 30);
    QCOMPARE(after.yToPixel(300), before.yToPixel(300) - 20);
}

QTEST_APPLESS_MAIN(tst_ChartLayout)
#include "tst_chartlayout.moc"
