// The stock chart at growing numbers of medicines: filled from the medicines table (the
// balances looked up in the stock table, as the window fills it) and painted once offscreen;
// beside it setPoints on as many points made up in memory.
// Usage: bench_chart [DIR...], DIRs made by `apteka-admin init DIR --generate N`.

#include "app/Startup.h"
#include "data/Unit2.h"
#include "data/engine/AliasRegistry.h"
#include "ui/controls/DBChart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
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
    return double(timer.nsecsElapsed()) / 1e6;
}

template <class Step> double medianMilliseconds(Step step) {
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[1];
}

void fillFromTables(DBChart& chart, const QString& directory) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    apteka::engine::AliasRegistry::define(QStringLiteral("lekbaz"), directory);
    TDataModule2 module;
    module.tabLekar.Open();
    chart.setValueFields(QStringLiteral("Lek_id"), QStringLiteral("Ostat"),
                         QStringLiteral("Lek_id"));
    chart.setTable(&module.tabLekar);
    const double fill = medianMilliseconds([&] { chart.fill(); });
    std::printf("%10d %16.1f %12.1f   from the tables in %s\n", module.tabLekar.RecordCount(), fill,
                paintMilliseconds(chart), qPrintable(directory));
    chart.setTable(nullptr);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    apteka::app::returnLargeBlocksToTheSystem();
    QApplication app(argc, argv);
    DBChart chart;
    chart.resize(953, 265);
    // The first paint loads fonts; keep it out of the figures.
    paintMilliseconds(chart);

    std::printf("%10s %16s %12s\n", "points", "fill, ms", "paint, ms");
    for (const QString& directory : app.arguments().mid(1))
        fillFromTables(chart, directory);
    for (int count : {10'000, 100'000, 1'000'000}) {
        const std::vector<ChartPoint> points = medicines(count);
        const double fill = medianMilliseconds([&] { chart.series()->setPoints(points); });
        std::printf("%10d %16.1f %12.1f   setPoints, made up in memory\n", count, fill,
                    paintMilliseconds(chart));
    }
    return 0;
}
