#pragma once

#include "ui/controls/BarSeries.h"
#include "ui/controls/ChartLayout.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

namespace apteka::ui {

// The stock chart's drawing: a titled bar chart of one series with one bottom axis, zoomed with
// a left drag towards the lower right, restored with a left drag any other way, scrolled with a
// right drag. It shows the points it is given; DBChart reads them from a table.
class BarChart : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    explicit BarChart(QWidget* parent = nullptr);

    BarSeries* series() const { return series_; }
    QString title() const;
    QFont titleFont() const;
    QColor titleColor() const;

    // Inside the back wall, in widget pixels.
    QRect plotArea() const;
    // The scales and pixel mapping as painted now.
    ChartLayout layout() const;
    // True after a zoom or scroll, until the user restores the automatic scales.
    bool scalesHeld() const { return view_.isHeld(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Drag { None, Zoom, Scroll };

    // Each label depends on every point before it: worked out once for the points and scales.
    struct PlacedLabels {
        quint64 version;
        ChartLayout layout;
        std::vector<DrawnLabel> labels;
    };

    // The plot with the bottom axis and its labels below it: where a zoom drag may start.
    QRect zoomStartArea() const;
    const std::vector<DrawnLabel>& axisLabels(const ChartLayout& layout);
    void noteBarChanged(quint64 before, double x);
    // After the series changed: repaints the bars that changed when nothing else did, else all.
    void settle();

    BarSeries* series_;
    ChartView view_;
    QTimer settling_;
    // What the screen shows once the repaints asked for are done.
    quint64 shownVersion_ = 0;
    std::optional<ChartLayout> shownLayout_;
    // The X of the bars changed since then.
    std::vector<double> changedBars_;
    std::optional<PlacedLabels> placed_;
    Drag drag_ = Drag::None;
    QPoint pressPos_;
    QPoint dragPos_;
};

} // namespace apteka::ui
