#include "tests/support/ScreenPixels.h"
#include "ui/controls/BarChart.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace apteka::ui;
using apteka::test::onScreen;
using apteka::test::PaintedArea;
using apteka::test::paintedWhole;

namespace {

const QColor kSeries(0, 64, 128);

// A small stock list: a bar, a zero balance, one without stock, a tall one, one after a gap.
std::vector<ChartPoint> smallStock() {
    return {{1, 500, "1", true},
            {2, 0, "2", true},
            {3, 0, "3", false},
            {4, 1000, "4", true},
            {6, 250, "6", true}};
}

std::unique_ptr<BarChart> makeChart() {
    auto chart = std::make_unique<BarChart>();
    chart->resize(953, 265);
    return chart;
}

QColor pixel(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

BarPixels barAt(const ChartLayout& layout, double x, double y) {
    return layout.bars(layout.barLeft(x), y, y);
}

bool isBarPixel(QColor colour) {
    return colour == kSeries || colour == QColor(Qt::black);
}

// Drags with the left or right button the way a user would: press, move, release.
void drag(QWidget* widget, Qt::MouseButton button, QPoint from, QPoint to) {
    QTest::mousePress(widget, button, Qt::NoModifier, from);
    QTest::mouseMove(widget, (from + to) / 2);
    QTest::mouseMove(widget, to);
    QTest::mouseRelease(widget, button, Qt::NoModifier, to);
}

} // namespace

class tst_BarChart : public QObject {
    Q_OBJECT

private slots:
    void settings();
    void clearEmpties();
    void colourlessPointCountsForScales();
    void paintsBarsFlatLinesAndLabels();
    void sharedPixelColumnsPaintTheirUnion();
    void narrowBarsPaintAlikeAtAnyPixelRatio_data();
    void narrowBarsPaintAlikeAtAnyPixelRatio();
    void rubberBandWhileDragging();
    void zoomAndRestoreByDrags();
    void shortDragDoesNothing();
    void heldScalesSurviveRefill();
    void rightDragScrolls();
    void rightClickHoldsNothing_data();
    void rightClickHoldsNothing();
    void aChangedBarRepaintsAsTheWholeChart_data();
    void aChangedBarRepaintsAsTheWholeChart();
};

void tst_BarChart::settings() {
    BarChart chart;
    QCOMPARE(chart.title(), QStringLiteral("Наличие лекарств на складе"));
    QCOMPARE(chart.titleFont().family(), QStringLiteral("Arial"));
    QCOMPARE(chart.titleFont().pixelSize(), 16);
    QVERIFY(chart.titleFont().bold());
    QCOMPARE(chart.titleColor(), QColor(Qt::blue));
    QCOMPARE(chart.series()->objectName(), QStringLiteral("Series1"));
    QCOMPARE(chart.series()->parent(), &chart);
    QCOMPARE(chart.series()->color(), kSeries);
    QCOMPARE(chart.series()->barWidthPercent(), 30);
}

void tst_BarChart::clearEmpties() {
    auto chart = makeChart();
    BarSeries& series = *chart->series();
    series.setPoints(smallStock());
    QSignalSpy changed(&series, &BarSeries::changed);
    series.clear();
    QCOMPARE(series.count(), 0);
    QCOMPARE(series.extents().count, 0);
    QCOMPARE(changed.count(), 1);

    const QImage image = chart->grab().toImage();
    const QRect plot = chart->plotArea();
    // Empty axes: the back wall's outline just outside the plot, not filled.
    const QPoint middle = plot.center();
    QCOMPARE(pixel(image, plot.left() - 1, middle.y()), QColor(Qt::black));
    QCOMPARE(pixel(image, plot.right() + 1, middle.y()), QColor(Qt::black));
    QCOMPARE(pixel(image, middle.x(), plot.top() - 1), QColor(Qt::black));
    QCOMPARE(pixel(image, middle.x(), plot.bottom() + 1), QColor(Qt::black));
    QCOMPARE(pixel(image, plot.left() - 2, middle.y()), QColor(Qt::white));
    for (int y = plot.top(); y <= plot.bottom(); ++y) {
        for (int x = plot.left(); x <= plot.right(); ++x)
            QVERIFY2(!isBarPixel(pixel(image, x, y)),
                     qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }
}

void tst_BarChart::colourlessPointCountsForScales() {
    auto chart = makeChart();
    std::vector<ChartPoint> points = smallStock();
    points.push_back({20, 4000, "20", false});
    points.push_back({-5, -200, "-5", false});
    chart->series()->setPoints(points);
    const ChartScales scales = chart->layout().scales();
    QCOMPARE(scales.vertical, (AxisRange{-200, 4000}));
    QVERIFY(scales.horizontal.min < -5 && scales.horizontal.max > 20);

    // The tallest coloured bar (1000) stays in the lower half of the plot.
    const QImage image = chart->grab().toImage();
    const ChartLayout layout = chart->layout();
    const int centre = qRound(layout.xToPixel(4));
    const int half = layout.plot().top() + layout.plot().height() / 2;
    QVERIFY(!isBarPixel(pixel(image, centre, half)));
    QCOMPARE(pixel(image, centre, layout.zeroRow() - 20), kSeries);
}

void tst_BarChart::paintsBarsFlatLinesAndLabels() {
    auto chart = makeChart();
    chart->series()->setPoints(smallStock());
    const QImage image = chart->grab().toImage();
    const ChartLayout layout = chart->layout();
    const int zero = layout.zeroRow();
    QCOMPARE(zero, layout.plot().bottom());

    const BarPixels bar = barAt(layout, 1, 500);
    QVERIFY(bar.right - bar.left + 1 == layout.barWidth() && layout.barWidth() > 10);
    const int middle = (bar.top + bar.bottom) / 2;
    QCOMPARE(pixel(image, (bar.left + bar.right) / 2, middle), kSeries);
    QCOMPARE(pixel(image, bar.left, middle), QColor(Qt::black));
    QCOMPARE(pixel(image, bar.right, middle), QColor(Qt::black));
    QCOMPARE(pixel(image, (bar.left + bar.right) / 2, bar.top), QColor(Qt::black));
    QVERIFY(!isBarPixel(pixel(image, bar.left - 1, middle)));
    QVERIFY(!isBarPixel(pixel(image, (bar.left + bar.right) / 2, bar.top - 1)));

    const BarPixels flat = barAt(layout, 2, 0);
    for (int x = flat.left; x <= flat.right; ++x) {
        QCOMPARE(pixel(image, x, zero), kSeries);
        QVERIFY(!isBarPixel(pixel(image, x, zero - 1)));
    }

    // No stock: no bar pixels in its columns, but its label under the axis.
    const BarPixels none = barAt(layout, 3, 0);
    for (int y = layout.plot().top(); y <= layout.plot().bottom(); ++y) {
        for (int x = none.left; x <= none.right; ++x)
            QVERIFY(!isBarPixel(pixel(image, x, y)));
    }
    const int centre = qRound(layout.xToPixel(3));
    int dark = 0;
    for (int y = layout.plot().bottom() + 6; y < chart->height(); ++y) {
        for (int x = centre - 6; x <= centre + 6; ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    }
    QVERIFY(dark > 3);

    // A grey dotted grid line at a drawn label.
    int grey = 0;
    int white = 0;
    for (int y = layout.plot().top(); y <= layout.plot().bottom(); ++y) {
        grey += pixel(image, centre, y) == QColor(Qt::gray);
        white += pixel(image, centre, y) == QColor(Qt::white);
    }
    QVERIFY(grey > 20 && white > 20);

    // The title in blue, centred above the plot.
    qint64 blue = 0;
    qint64 sumX = 0;
    for (int y = 0; y < layout.plot().top() - 1; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (pixel(image, x, y) == QColor(Qt::blue)) {
                ++blue;
                sumX += x;
            }
        }
    }
    QVERIFY(blue > 50);
    QVERIFY(qAbs(sumX / blue - image.width() / 2) < 10);
}

void tst_BarChart::sharedPixelColumnsPaintTheirUnion() {
    // Many colourless points make the bars one pixel wide; pairs of bars then share columns.
    auto chart = makeChart();
    std::vector<ChartPoint> points;
    points.reserve(3000 + 4);
    for (int i = 0; i < 3000; ++i)
        points.push_back({i / 3.0, 0, QString(), false});
    points.push_back({250, 600, "a", true});
    points.push_back({250, 0, "b", true});
    points.push_back({750, 0, "c", true});
    points.push_back({750, 1000, "d", true});
    chart->series()->setPoints(points);
    const ChartLayout layout = chart->layout();
    QCOMPARE(layout.barWidth(), 1);
    const QImage image = chart->grab().toImage();

    const int first = barAt(layout, 250, 600).left;
    const int second = barAt(layout, 750, 1000).left;
    const int zero = layout.zeroRow();
    const int top = qRound(layout.yToPixel(600));
    // A flat bar painted last shows the series colour at zero over the bar's outline.
    QCOMPARE(pixel(image, first, top), QColor(Qt::black));
    QCOMPARE(pixel(image, first, zero - 1), QColor(Qt::black));
    QCOMPARE(pixel(image, first, zero), kSeries);
    QVERIFY(!isBarPixel(pixel(image, first, top - 1)));
    // A bar painted after a flat one covers the zero level.
    QCOMPARE(pixel(image, second, layout.plot().top()), QColor(Qt::black));
    QCOMPARE(pixel(image, second, zero), QColor(Qt::black));
}

void tst_BarChart::narrowBarsPaintAlikeAtAnyPixelRatio_data() {
    QTest::addColumn<int>("pointCount");
    QTest::addColumn<bool>("zoomed");
    QTest::newRow("one pixel wide") << 3000 << false;
    QTest::newRow("two pixels wide") << 400 << false;
    QTest::newRow("cut at the plot's edges") << 3000 << true;
}

// On a screen of one pixel per point narrow bars are set pixel by pixel in a picture, else
// filled: the bars are the same either way, flat ones, negative ones and ones cut by the plot.
void tst_BarChart::narrowBarsPaintAlikeAtAnyPixelRatio() {
    QFETCH(int, pointCount);
    QFETCH(bool, zoomed);
    auto chart = makeChart();
    std::vector<ChartPoint> points;
    for (int i = 0; i < pointCount; ++i) {
        const int y = (i * 7919) % 1100 - 100;
        points.push_back({double(i), i % 5 == 0 ? 0.0 : double(y), QString(), i % 11 != 0});
    }
    chart->series()->setPoints(points);
    QVERIFY(chart->layout().barWidth() <= 2);
    chart->show();
    QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
    if (zoomed) {
        const QRect plot = chart->plotArea();
        drag(chart.get(), Qt::LeftButton, plot.topLeft() + QPoint(200, 40),
             plot.bottomRight() - QPoint(300, 30));
    }
    const QRect plot = chart->plotArea();

    QImage single(chart->size(), QImage::Format_ARGB32_Premultiplied);
    single.fill(Qt::white);
    chart->render(&single);
    QImage doubled(chart->size() * 2, QImage::Format_ARGB32_Premultiplied);
    doubled.setDevicePixelRatio(2);
    doubled.fill(Qt::white);
    chart->render(&doubled);

    int bars = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y) {
        for (int x = plot.left(); x <= plot.right(); ++x) {
            const QColor once = pixel(single, x, y);
            const QColor twice = pixel(doubled, 2 * x, 2 * y);
            if (isBarPixel(once) || isBarPixel(twice)) {
                QVERIFY2(once == twice, qPrintable(QStringLiteral("at %1, %2").arg(x).arg(y)));
                ++bars;
            }
        }
    }
    QVERIFY(bars > plot.width() * plot.height() / 10);
}

void tst_BarChart::rubberBandWhileDragging() {
    auto chart = makeChart();
    chart->series()->setPoints(smallStock());
    chart->show();
    QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
    const QRect plot = chart->plotArea();
    const QPoint from = plot.topLeft() + QPoint(300, 20);
    const QPoint to = from + QPoint(200, 100);
    QTest::mousePress(chart.get(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(chart.get(), to);
    const QImage image = chart->grab().toImage();
    int black = 0;
    int white = 0;
    for (int x = from.x(); x <= to.x(); ++x) {
        const QColor colour = pixel(image, x, from.y());
        black += colour == QColor(Qt::black);
        white += colour == QColor(Qt::white);
    }
    QVERIFY(black > 50 && white > 50); // dashed
    QTest::mouseRelease(chart.get(), Qt::LeftButton, Qt::NoModifier, to);
    QCOMPARE(pixel(chart->grab().toImage(), (from.x() + to.x()) / 2, from.y()), QColor(Qt::white));
}

void tst_BarChart::zoomAndRestoreByDrags() {
    auto chart = makeChart();
    chart->series()->setPoints(smallStock());
    chart->show();
    QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
    const ChartLayout automatic = chart->layout();
    const QRect plot = chart->plotArea();
    // From the centre of the bar at 4, so that the zoom cuts that bar in half.
    const QPoint from(qRound(automatic.xToPixel(4)), plot.top() + 30);
    const QPoint to = from + QPoint(300, 120);

    drag(chart.get(), Qt::LeftButton, from, to);
    QVERIFY(chart->scalesHeld());
    const ChartScales zoomed = chart->layout().scales();
    QCOMPARE(zoomed.horizontal,
             (AxisRange{automatic.pixelToX(from.x()), automatic.pixelToX(to.x())}));
    QCOMPARE(zoomed.vertical,
             (AxisRange{automatic.pixelToY(to.y()), automatic.pixelToY(from.y())}));

    // The tallest bar now runs through the whole plot, cut at its edges, half of it at the left.
    const QImage image = chart->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!plot.contains(x, y))
                QVERIFY(pixel(image, x, y) != kSeries);
        }
    }
    QCOMPARE(pixel(image, plot.left() + 10, plot.top()), kSeries);
    QCOMPARE(pixel(image, plot.left() + 10, plot.bottom()), kSeries);

    drag(chart.get(), Qt::LeftButton, to, from);
    QVERIFY(!chart->scalesHeld());
    QCOMPARE(chart->layout().scales(), automatic.scales());
}

void tst_BarChart::shortDragDoesNothing() {
    auto chart = makeChart();
    chart->series()->setPoints(smallStock());
    chart->show();
    QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
    const QPoint from = chart->plotArea().topLeft() + QPoint(150, 30);
    drag(chart.get(), Qt::LeftButton, from, from + QPoint(300, 16));
    QVERIFY(!chart->scalesHeld());
    // Outside the plot and axis (the title) no zoom starts.
    drag(chart.get(), Qt::LeftButton, QPoint(100, 5), QPoint(400, 150));
    QVERIFY(!chart->scalesHeld());
}

void tst_BarChart::heldScalesSurviveRefill() {
    auto chart = makeChart();
    chart->series()->setPoints(smallStock());
    chart->show();
    QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
    const QPoint from = chart->plotArea().topLeft() + QPoint(100, 20);
    drag(chart.get(), Qt::LeftButton, from, from + QPoint(200, 100));
    const ChartScales zoomed = chart->layout().scales();

    chart->series()->clear();
    QCOMPARE(chart->layout().scales(), zoomed);
    std::vector<ChartPoint> other = smallStock();
    other.push_back({40, 3000, "40", true});
    chart->series()->setPoints(other);
    QCOMPARE(chart->layout().scales(), zoomed);
    QVERIFY(chart->scalesHeld());

    drag(chart.get(), Qt::LeftButton, from + QPoint(200, 100), from);
    QCOMPARE(chart->layout().scales().vertical, (AxisRange{0, 3000}));
}

void tst_BarChart::rightDragScrolls() {
    auto chart = makeChart();
    chart->series()->setPoints(smallStock());
    chart->show();
    QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
    const ChartLayout before = chart->layout();
    const QPoint from = chart->plotArea().center();
    drag(chart.get(), Qt::RightButton, from, from + QPoint(60, 30));
    QVERIFY(chart->scalesHeld());
    const ChartLayout after = chart->layout();
    QCOMPARE(after.xToPixel(4), before.xToPixel(4) + 60);
    QCOMPARE(after.yToPixel(1000), before.yToPixel(1000) + 30);

    // A right drag from outside the plot moves nothing.
    const ChartScales held = after.scales();
    drag(chart.get(), Qt::RightButton, QPoint(5, 5), QPoint(100, 100));
    QCOMPARE(chart->layout().scales(), held);
}

void tst_BarChart::rightClickHoldsNothing_data() {
    QTest::addColumn<bool>("filledFirst");
    QTest::newRow("before the first filling") << false;
    QTest::newRow("on the bars") << true;
}

void tst_BarChart::rightClickHoldsNothing() {
    QFETCH(bool, filledFirst);
    auto chart = makeChart();
    if (filledFirst)
        chart->series()->setPoints(smallStock());
    chart->show();
    QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
    QTest::mouseClick(chart.get(), Qt::RightButton, Qt::NoModifier, chart->plotArea().center());
    QVERIFY(!chart->scalesHeld());

    // The next filling shows every bar, as on a chart never clicked.
    chart->series()->setPoints(smallStock());
    auto fresh = makeChart();
    fresh->series()->setPoints(smallStock());
    QCOMPARE(chart->layout().scales(), fresh->layout().scales());
}

void tst_BarChart::aChangedBarRepaintsAsTheWholeChart_data() {
    QTest::addColumn<int>("pointCount");
    QTest::addColumn<double>("height");
    QTest::addColumn<bool>("coloured");
    QTest::addColumn<bool>("onlyItsBar");
    // Heights run from 0 to 999 but for the middle point's.
    QTest::newRow("a wide bar as tall as the tallest") << 40 << 999.0 << true << true;
    QTest::newRow("a wide bar flat") << 40 << 0.0 << true << true;
    QTest::newRow("a wide bar below zero") << 40 << -0.0001 << true << false;
    QTest::newRow("a wide bar losing its colour") << 40 << 500.0 << false << true;
    QTest::newRow("a bar in columns shared with others") << 3000 << 50.0 << true << true;
    QTest::newRow("a bar of one pixel losing its colour") << 3000 << 400.0 << false << true;
    QTest::newRow("a bar past the scale") << 40 << 2000.0 << true << false;
}

// A point changing its height alone repaints only its bar; what is on the screen then is what
// a painting of the whole chart shows.
void tst_BarChart::aChangedBarRepaintsAsTheWholeChart() {
    QFETCH(int, pointCount);
    QFETCH(double, height);
    QFETCH(bool, coloured);
    QFETCH(bool, onlyItsBar);
    auto chart = makeChart();
    std::vector<ChartPoint> points;
    points.reserve(size_t(pointCount));
    for (int i = 0; i < pointCount; ++i)
        points.push_back({double(i), double(i * 7919 % 1000), QString::number(i), true});
    points.front().y = 999;
    chart->series()->setPoints(points);
    chart->show();
    QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
    QCoreApplication::processEvents();
    QCOMPARE(onScreen(chart.get()), paintedWhole(chart.get()));

    PaintedArea area;
    chart->installEventFilter(&area);
    const ChartPoint before = points[size_t(pointCount / 2)];
    ChartPoint after = before;
    after.y = height;
    after.hasColour = coloured;
    QVERIFY(chart->series()->movePoint(before, after));
    QTRY_VERIFY(!area.painted.isEmpty());
    const QRegion painted = area.painted;
    QCOMPARE(onScreen(chart.get()), paintedWhole(chart.get()));
    QCOMPARE(painted != QRegion(chart->rect()), onlyItsBar);
}

QTEST_MAIN(tst_BarChart)
#include "tst_barchart.moc"
