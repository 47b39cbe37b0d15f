// Fills the stock chart and paints it once offscreen at growing numbers of medicines.

#include "ui/controls/DBChart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <numeric>
#include <random>

using apteka::ui::ChartPoint;
using apteka::ui::DBChart;

namespace {

// Medicines in list order, not by number, as a filling reads them: the series has to sort them.
// Every 50th has no stock.
std::vector<ChartPoint> medicines(int count) {
    std::vector<int> ids(count);
    std::iota(ids.begin(), ids.end(), 1);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(count));
    std::vector<ChartPoint> points;
    points.reserve(count);
    for (int id : ids)
        points.push_back({double(id), double(id * 37 % 1001), QString::number(id), id % 50 != 0});
    return points;
}

double paintMilliseconds(DBChart& chart) {
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    timer.start();
    chart.render(&image);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DBChart chart;
    chart.resize(953, 265);
    // The first paint loads fonts; keep it out of the figures.
    paintMilliseconds(chart);

    std::printf("%10s %16s %12s\n", "points", "setPoints, ms", "paint, ms");
    for (int count : {10'000, 100'000, 1'000'000}) {
        std::vector<ChartPoint> points = medicines(count);
        QElapsedTimer timer;
        timer.start();
        chart.series()->setPoints(std::move(points));
        const double fill = timer.nsecsElapsed() / 1e6;
        std::printf("%10d %16.1f %12.1f\n", count, fill, paintMilliseconds(chart));
    }
    return 0;
}
