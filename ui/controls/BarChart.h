#pragma once

#include "ui/controls/BarSeries.h"
#include "ui/controls/ChartLayout.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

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

    // The plot with the bottom axis and its labels below it: where a zoom drag may start.
    QRect zoomStartArea() const;

    BarSeries* series_;
    ChartView view_;
    Drag drag_ = Drag::None;
    QPoint pressPos_;
    QPoint dragPos_;
};

} // namespace apteka::ui
