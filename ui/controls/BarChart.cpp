#include "BarChart.h"

#include "ui/controls/ErrorTrap.h"

#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>

namespace apteka::ui {

namespace {

constexpr int kMargin = 4;
constexpr int kSideMargin = 16;
constexpr int kTickLength = 4;
constexpr int kLabelGap = 2;

QFont chartTitleFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(16);
    font.setBold(true);
    return font;
}

QFont labelFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    return font;
}

std::pair<qsizetype, qsizetype> indexesWithin(const std::vector<double>& xs, AxisRange range) {
    const auto first = std::lower_bound(xs.begin(), xs.end(), range.min);
    const auto last = std::upper_bound(first, xs.end(), range.max);
    return {first - xs.begin(), last - xs.begin()};
}

// Measures point labels. Most are numbers: where the font gives every digit one advance and kerns
// no two of them, a number is as wide as any other of its length, and each length is measured once.
class LabelWidths {
public:
    explicit LabelWidths(const QFontMetricsF& metrics)
        : metrics_(metrics), plainDigits_(plainDigits(metrics)) {}

    double of(const BarSeries& series, qsizetype i) {
        const int digits = series.labelDigits(i);
        if (!plainDigits_ || digits == 0)
            return metrics_.horizontalAdvance(series.label(i));
        const auto length = static_cast<std::size_t>(digits);
        if (byLength_.size() <= length)
            byLength_.resize(length + 1);
        std::optional<double>& width = byLength_[length];
        if (!width)
            width = metrics_.horizontalAdvance(QString(digits, u'0'));
        return *width;
    }

private:
    static bool plainDigits(const QFontMetricsF& metrics) {
        const double advance = metrics.horizontalAdvance(QStringLiteral("0"));
        for (char16_t first = u'0'; first <= u'9'; ++first) {
            if (metrics.horizontalAdvance(QString(QChar(first))) != advance)
                return false;
            for (char16_t second = u'0'; second <= u'9'; ++second) {
                const QChar pair[] = {QChar(first), QChar(second)};
                if (metrics.horizontalAdvance(QString(pair, 2)) != 2 * advance)
                    return false;
            }
        }
        return true;
    }

    const QFontMetricsF& metrics_;
    bool plainDigits_;
    std::vector<std::optional<double>> byLength_;
};

std::vector<DrawnLabel> placedLabels(const BarSeries& series, const ChartLayout& layout,
                                     const QFontMetricsF& metrics) {
    LabelWidths widths(metrics);
    const auto& xs = series.xValues();
    const auto [first, last] = indexesWithin(xs, layout.valuesAcross(0));
    const std::vector<PlacedLabel> placed =
        placeLabels(layout, xs, first, last, [&](qsizetype i) -> std::optional<double> {
            if (!series.hasLabel(i))
                return std::nullopt;
            return widths.of(series, i);
        });
    std::vector<DrawnLabel> drawn;
    drawn.reserve(placed.size());
    for (const PlacedLabel& label : placed) {
        const double centre = layout.xToPixel(xs[label.index]);
        drawn.push_back(
            {static_cast<int>(std::floor(centre + 0.5)), centre - label.width / 2.0, label.index});
    }
    return drawn;
}

// Paints bars in ascending X. Bars two pixels wide or less are all outline, so those sharing
// their left column paint as one: their union in black, and the zero row in the series colour
// when a flat bar came last. Wider bars are few enough to paint one by one.
class BarPainter {
public:
    // Paints within area, a part of the plot.
    BarPainter(QPainter& painter, QColor fill, const ChartLayout& layout, const QRect& area)
        : painter_(painter), fill_(fill), layout_(layout), area_(area),
          merge_(layout.barWidth() <= 2) {
        // Narrow bars are many: their pixels are set in a picture of the plot drawn at once,
        // where a fill per bar would cost a call and a pass per row. The same pixels, while
        // nothing scales or blends them.
        const bool plain = painter.deviceTransform().type() <= QTransform::TxTranslate &&
                           painter.opacity() == 1.0 &&
                           painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
                           fill.alpha() == 255;
        if (merge_ && plain) {
            picture_ = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
            picture_.fill(Qt::transparent);
            pixels_ = reinterpret_cast<QRgb*>(picture_.bits());
        }
    }

    void add(double x, double y) {
        const int left = layout_.barLeft(x);
        if (!active_ || !merge_ || left != left_) {
            flush();
            active_ = true;
            left_ = left;
            hasBar_ = false;
        }
        if (y != 0.0) {
            low_ = hasBar_ ? std::min(low_, y) : y;
            high_ = hasBar_ ? std::max(high_, y) : y;
            hasBar_ = true;
        }
        lastFlat_ = y == 0.0;
    }

    // Paints the last bar and, for narrow bars, the picture of them all.
    void finish() {
        flush();
        if (!picture_.isNull())
            painter_.drawImage(area_.topLeft(), picture_);
    }

private:
    void flush() {
        if (!active_)
            return;
        const BarPixels bars = layout_.bars(left_, low_, high_);
        if (hasBar_) {
            const QRect outline(QPoint(bars.left, bars.top), QPoint(bars.right, bars.bottom));
            fill(outline, Qt::black);
            const QRect inside = outline.adjusted(1, 1, -1, -1);
            if (inside.isValid())
                fill(inside, fill_);
        }
        if (lastFlat_) {
            const int zero = layout_.zeroRow();
            fill(QRect(QPoint(bars.left, zero), QPoint(bars.right, zero)), fill_);
        }
        active_ = false;
    }

    void fill(const QRect& rect, QColor colour) {
        if (picture_.isNull()) {
            painter_.fillRect(rect, colour);
            return;
        }
        const QRect shown = rect.intersected(area_).translated(-area_.topLeft());
        if (shown.isEmpty())
            return;
        const QRgb pixel = colour.rgba();
        const qsizetype stride = picture_.bytesPerLine() / qsizetype(sizeof(QRgb));
        QRgb* row = pixels_ + shown.top() * stride + shown.left();
        for (int y = 0; y < shown.height(); ++y, row += stride)
            for (int x = 0; x < shown.width(); ++x)
                row[x] = pixel;
    }

    QPainter& painter_;
    QColor fill_;
    const ChartLayout& layout_;
    QRect area_;
    bool merge_;
    QImage picture_;
    QRgb* pixels_ = nullptr;
    bool active_ = false;
    int left_ = 0;
    bool hasBar_ = false;
    double low_ = 0.0;
    double high_ = 0.0;
    bool lastFlat_ = false;
};

// The bars that reach into the exposed rectangle.
void paintBars(QPainter& painter, const BarSeries& series, const ChartLayout& layout,
               const QRect& exposed) {
    const QRect area = layout.plot().intersected(exposed);
    if (area.isEmpty())
        return;
    painter.save();
    painter.setClipRect(area);
    BarPainter bars(painter, series.color(), layout, area);
    const auto& xs = series.xValues();
    // A bar reaches a bar width from its centre at most, the centre half a pixel from its column.
    const int reach = layout.barWidth() + 1;
    const auto [first, last] =
        indexesWithin(xs, layout.valuesBetween(area.left() - reach, area.right() + reach));
    for (qsizetype i = first; i < last; ++i) {
        if (series.hasColour(i))
            bars.add(xs[i], series.y(i));
    }
    bars.finish();
    painter.restore();
}

void paintGrid(QPainter& painter, const QRect& plot, const std::vector<DrawnLabel>& labels) {
    painter.setPen(QPen(Qt::gray, 0, Qt::DotLine));
    for (const DrawnLabel& label : labels)
        painter.drawLine(label.column, plot.top(), label.column, plot.bottom());
}

void paintAxis(QPainter& painter, const BarSeries& series, const QRect& plot,
               const std::vector<DrawnLabel>& labels, const QFontMetricsF& metrics) {
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::NoBrush);
    // The back wall; its lower side is the bottom axis.
    painter.drawRect(plot.adjusted(-1, -1, 0, 0));
    const int axisRow = plot.bottom() + 1;
    const double baseline = axisRow + kTickLength + kLabelGap + metrics.ascent();
    painter.setFont(labelFont());
    for (const DrawnLabel& label : labels) {
        painter.drawLine(label.column, axisRow + 1, label.column, axisRow + kTickLength);
        painter.drawText(QPointF(std::round(label.left), baseline), series.label(label.index));
    }
}

} // namespace

BarChart::BarChart(QWidget* parent) : QWidget(parent), series_(new BarSeries(this)) {
    series_->setObjectName(QStringLiteral("Series1"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A change is looked at once the handler that made it is done: a table closed and opened
    // again takes its points away and gives them back, which repaints nothing.
    settling_.setSingleShot(true);
    settling_.setInterval(0);
    connectGuarded(&settling_, &QTimer::timeout, this, &BarChart::settle);
    connect(series_, &BarSeries::changed, &settling_, qOverload<>(&QTimer::start));
    connectGuarded(series_, &BarSeries::barChanged, this, &BarChart::noteBarChanged);
}

void BarChart::noteBarChanged(quint64 before, double x) {
    if (before == shownVersion_) {
        changedBars_.push_back(x);
        shownVersion_ = series_->version();
    }
    // The labels stand where they stood.
    if (placed_ && placed_->version == before)
        placed_->version = series_->version();
}

void BarChart::settle() {
    const ChartLayout current = layout();
    if (shownLayout_ == current && shownVersion_ == series_->version()) {
        const QRect plot = current.plot();
        for (double x : changedBars_)
            update(QRect(current.barLeft(x), plot.top(), current.barWidth(), plot.height())
                       .intersected(plot));
    } else {
        update();
    }
    changedBars_.clear();
    shownVersion_ = series_->version();
    shownLayout_ = current;
}

const std::vector<DrawnLabel>& BarChart::axisLabels(const ChartLayout& layout) {
    if (!placed_ || placed_->version != series_->version() || placed_->layout != layout)
        placed_ = PlacedLabels{series_->version(), layout,
                               placedLabels(*series_, layout, QFontMetricsF(labelFont(), this))};
    return placed_->labels;
}

QString BarChart::title() const {
    return QStringLiteral("Наличие лекарств на складе");
}

QFont BarChart::titleFont() const {
    return chartTitleFont();
}

QColor BarChart::titleColor() const {
    return Qt::blue;
}

QRect BarChart::plotArea() const {
    // The back wall's line is one pixel outside the plot on every side.
    const int top = kMargin + QFontMetrics(titleFont()).height() + kMargin + 1;
    const int bottom =
        height() - kMargin - QFontMetrics(labelFont()).height() - kLabelGap - kTickLength - 2;
    return QRect(QPoint(kSideMargin + 1, top), QPoint(width() - kSideMargin - 2, bottom));
}

QRect BarChart::zoomStartArea() const {
    const QRect plot = plotArea();
    return QRect(plot.topLeft() - QPoint(1, 1), QPoint(plot.right() + 1, height() - kMargin));
}

ChartLayout BarChart::layout() const {
    return view_.layout(plotArea(), series_->extents(), series_->barWidthPercent());
}

void BarChart::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect exposed = event->rect();
    painter.fillRect(exposed, Qt::white);

    painter.setFont(titleFont());
    painter.setPen(titleColor());
    const int titleHeight = QFontMetrics(titleFont()).height();
    painter.drawText(QRect(0, kMargin, width(), titleHeight), Qt::AlignHCenter | Qt::AlignTop,
                     title());

    const ChartLayout current = layout();
    const QFontMetricsF metrics(labelFont(), this);
    const std::vector<DrawnLabel>& labels = axisLabels(current);
    paintGrid(painter, current.plot(), labels);
    paintBars(painter, *series_, current, exposed);
    paintAxis(painter, *series_, current.plot(), labels, metrics);

    if (drag_ == Drag::Zoom) {
        painter.setPen(QPen(Qt::black, 0, Qt::DashLine));
        painter.drawRect(QRect(pressPos_, dragPos_).normalized());
    }
}

void BarChart::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (drag_ != Drag::None)
        return;
    if (event->button() == Qt::LeftButton && zoomStartArea().contains(pos)) {
        drag_ = Drag::Zoom;
        pressPos_ = dragPos_ = pos;
    } else if (event->button() == Qt::RightButton && plotArea().contains(pos)) {
        drag_ = Drag::Scroll;
        dragPos_ = pos;
    }
}

void BarChart::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (drag_ == Drag::Scroll)
        view_.scrollBy(layout(), pos - dragPos_);
    if (drag_ != Drag::None) {
        dragPos_ = pos;
        update();
    }
}

void BarChart::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (drag_ == Drag::Zoom && event->button() == Qt::LeftButton) {
        switch (dragAction(pressPos_, pos)) {
        case DragAction::Zoom:
            view_.zoomTo(layout(), QRect(pressPos_, pos));
            break;
        case DragAction::Restore:
            view_.restore();
            break;
        case DragAction::None:
            break;
        }
        drag_ = Drag::None;
        update();
    } else if (drag_ == Drag::Scroll && event->button() == Qt::RightButton) {
        view_.scrollBy(layout(), pos - dragPos_);
        drag_ = Drag::None;
        update();
    }
}

} // namespace apteka::ui
