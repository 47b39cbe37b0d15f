#include "DBChart.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace apteka::ui {

namespace {

// The series colour as stored: blue * 65536 + green * 256 + red.
constexpr int kSeriesColourValue = 8404992;
constexpr int kBarWidthPercent = 30;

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

QString rawText(QStringView text) {
    return QString::fromRawData(text.constData(), text.size());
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
        : m_metrics(metrics), m_plainDigits(plainDigits(metrics)) {}

    double of(QStringView label) {
        if (!m_plainDigits || !isNumber(label))
            return m_metrics.horizontalAdvance(rawText(label));
        const auto length = static_cast<std::size_t>(label.size());
        if (m_byLength.size() <= length)
            m_byLength.resize(length + 1);
        std::optional<double>& width = m_byLength[length];
        if (!width)
            width = m_metrics.horizontalAdvance(QString(label.size(), u'0'));
        return *width;
    }

private:
    static bool isNumber(QStringView label) {
        return std::all_of(label.begin(), label.end(),
                           [](QChar c) { return c >= u'0' && c <= u'9'; });
    }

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

    const QFontMetricsF& m_metrics;
    bool m_plainDigits;
    std::vector<std::optional<double>> m_byLength;
};

struct DrawnLabel {
    int column;
    double left;
    qsizetype index;
};

std::vector<DrawnLabel> axisLabels(const BarSeries& series, const ChartLayout& layout,
                                   const QFontMetricsF& metrics) {
    LabelWidths widths(metrics);
    const auto& xs = series.xValues();
    const auto [first, last] = indexesWithin(xs, layout.valuesAcross(0));
    const std::vector<PlacedLabel> placed =
        placeLabels(layout, xs, first, last, [&](qsizetype i) -> std::optional<double> {
            const QStringView label = series.label(i);
            if (label.isEmpty())
                return std::nullopt;
            return widths.of(label);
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
    BarPainter(QPainter& painter, QColor fill, const ChartLayout& layout)
        : m_painter(painter), m_fill(fill), m_layout(layout), m_merge(layout.barWidth() <= 2) {}
    ~BarPainter() { flush(); }

    void add(double x, double y) {
        const int left = m_layout.barLeft(x);
        if (!m_active || !m_merge || left != m_left) {
            flush();
            m_active = true;
            m_left = left;
            m_hasBar = false;
        }
        if (y != 0.0) {
            m_low = m_hasBar ? std::min(m_low, y) : y;
            m_high = m_hasBar ? std::max(m_high, y) : y;
            m_hasBar = true;
        }
        m_lastFlat = y == 0.0;
    }

private:
    void flush() {
        if (!m_active)
            return;
        const BarPixels bars = m_layout.bars(m_left, m_low, m_high);
        if (m_hasBar) {
            const QRect outline(QPoint(bars.left, bars.top), QPoint(bars.right, bars.bottom));
            m_painter.fillRect(outline, Qt::black);
            const QRect inside = outline.adjusted(1, 1, -1, -1);
            if (inside.isValid())
                m_painter.fillRect(inside, m_fill);
        }
        if (m_lastFlat) {
            const int zero = m_layout.zeroRow();
            m_painter.fillRect(QRect(QPoint(bars.left, zero), QPoint(bars.right, zero)), m_fill);
        }
        m_active = false;
    }

    QPainter& m_painter;
    QColor m_fill;
    const ChartLayout& m_layout;
    bool m_merge;
    bool m_active = false;
    int m_left = 0;
    bool m_hasBar = false;
    double m_low = 0.0;
    double m_high = 0.0;
    bool m_lastFlat = false;
};

void paintBars(QPainter& painter, const BarSeries& series, const ChartLayout& layout) {
    painter.save();
    painter.setClipRect(layout.plot());
    {
        BarPainter bars(painter, series.color(), layout);
        const auto& xs = series.xValues();
        const auto [first, last] = indexesWithin(xs, layout.valuesAcross(layout.barWidth() + 1));
        for (qsizetype i = first; i < last; ++i) {
            if (series.hasColour(i))
                bars.add(xs[i], series.y(i));
        }
    }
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
        painter.drawText(QPointF(std::round(label.left), baseline),
                         rawText(series.label(label.index)));
    }
}

} // namespace

BarSeries::BarSeries(QObject* parent) : QObject(parent) {}

QColor BarSeries::color() const {
    return QColor(kSeriesColourValue & 0xFF, (kSeriesColourValue >> 8) & 0xFF,
                  (kSeriesColourValue >> 16) & 0xFF);
}

int BarSeries::barWidthPercent() const {
    return kBarWidthPercent;
}

void BarSeries::reset() {
    m_x = {};
    m_y = {};
    m_coloured = {};
    m_labels = {};
    m_labelText = QString();
    m_extents = {};
}

BarSeries::LabelSlice BarSeries::storeLabel(const QString& label) {
    const LabelSlice slice{static_cast<quint32>(m_labelText.size()),
                           static_cast<quint32>(label.size())};
    m_labelText.append(label);
    return slice;
}

void BarSeries::setPoints(std::vector<ChartPoint> points) {
    // One pass in arrival order reads each point once into a flat entry; sorting the entries
    // by (X, arrival) keeps equal X in arrival order, and the columns are then filled in order.
    struct Entry {
        double x;
        double y;
        quint32 arrival;
        bool coloured;
        LabelSlice label;

        bool operator<(const Entry& other) const {
            return x < other.x || (x == other.x && arrival < other.arrival);
        }
    };

    reset();
    std::vector<Entry> entries;
    entries.reserve(points.size());
    m_labelText.reserve(std::accumulate(
        points.begin(), points.end(), qsizetype(0),
        [](qsizetype sum, const ChartPoint& point) { return sum + point.label.size(); }));
    for (const ChartPoint& point : points) {
        entries.push_back({point.x, point.y, static_cast<quint32>(entries.size()), point.hasColour,
                           storeLabel(point.label)});
        m_extents.include(point.x, point.y);
    }
    points = {};

    if (!std::is_sorted(entries.begin(), entries.end()))
        std::sort(entries.begin(), entries.end());
    m_x.reserve(entries.size());
    m_y.reserve(entries.size());
    m_coloured.reserve(entries.size());
    m_labels.reserve(entries.size());
    for (const Entry& entry : entries) {
        m_x.push_back(entry.x);
        m_y.push_back(entry.y);
        m_coloured.push_back(entry.coloured);
        m_labels.push_back(entry.label);
    }
    emit changed();
}

void BarSeries::addPoint(double x, double y, const QString& label, bool hasColour) {
    const auto at = std::upper_bound(m_x.begin(), m_x.end(), x) - m_x.begin();
    m_x.insert(m_x.begin() + at, x);
    m_y.insert(m_y.begin() + at, y);
    m_coloured.insert(m_coloured.begin() + at, hasColour);
    m_labels.insert(m_labels.begin() + at, storeLabel(label));
    m_extents.include(x, y);
    emit changed();
}

void BarSeries::clear() {
    reset();
    emit changed();
}

ChartPoint BarSeries::point(qsizetype i) const {
    return {m_x[i], m_y[i], label(i).toString(), m_coloured[i]};
}

QStringView BarSeries::label(qsizetype i) const {
    const LabelSlice slice = m_labels[i];
    return QStringView(m_labelText).mid(slice.offset, slice.length);
}

DBChart::DBChart(QWidget* parent) : QWidget(parent), m_series(new BarSeries(this)) {
    m_series->setObjectName(QStringLiteral("Series1"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(m_series, &BarSeries::changed, this, qOverload<>(&QWidget::update));
}

QString DBChart::title() const {
    return QStringLiteral("Наличие лекарств на складе");
}

QFont DBChart::titleFont() const {
    return chartTitleFont();
}

QColor DBChart::titleColor() const {
    return Qt::blue;
}

QRect DBChart::plotArea() const {
    // The back wall's line is one pixel outside the plot on every side.
    const int top = kMargin + QFontMetrics(titleFont()).height() + kMargin + 1;
    const int bottom =
        height() - kMargin - QFontMetrics(labelFont()).height() - kLabelGap - kTickLength - 2;
    return QRect(QPoint(kSideMargin + 1, top), QPoint(width() - kSideMargin - 2, bottom));
}

QRect DBChart::zoomStartArea() const {
    const QRect plot = plotArea();
    return QRect(plot.topLeft() - QPoint(1, 1), QPoint(plot.right() + 1, height() - kMargin));
}

ChartLayout DBChart::layout() const {
    return m_view.layout(plotArea(), m_series->extents(), m_series->barWidthPercent());
}

void DBChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);

    painter.setFont(titleFont());
    painter.setPen(titleColor());
    const int titleHeight = QFontMetrics(titleFont()).height();
    painter.drawText(QRect(0, kMargin, width(), titleHeight), Qt::AlignHCenter | Qt::AlignTop,
                     title());

    const ChartLayout current = layout();
    const QFontMetricsF metrics(labelFont(), this);
    const std::vector<DrawnLabel> labels = axisLabels(*m_series, current, metrics);
    paintGrid(painter, current.plot(), labels);
    paintBars(painter, *m_series, current);
    paintAxis(painter, *m_series, current.plot(), labels, metrics);

    if (m_drag == Drag::Zoom) {
        painter.setPen(QPen(Qt::black, 0, Qt::DashLine));
        painter.drawRect(QRect(m_pressPos, m_dragPos).normalized());
    }
}

void DBChart::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (m_drag != Drag::None)
        return;
    if (event->button() == Qt::LeftButton && zoomStartArea().contains(pos)) {
        m_drag = Drag::Zoom;
        m_pressPos = m_dragPos = pos;
    } else if (event->button() == Qt::RightButton && plotArea().contains(pos)) {
        m_drag = Drag::Scroll;
        m_dragPos = pos;
    }
}

void DBChart::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (m_drag == Drag::Scroll)
        m_view.scrollBy(layout(), pos - m_dragPos);
    if (m_drag != Drag::None) {
        m_dragPos = pos;
        update();
    }
}

void DBChart::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (m_drag == Drag::Zoom && event->button() == Qt::LeftButton) {
        switch (dragAction(m_pressPos, pos)) {
        case DragAction::Zoom:
            m_view.zoomTo(layout(), QRect(m_pressPos, pos));
            break;
        case DragAction::Restore:
            m_view.restore();
            break;
        case DragAction::None:
            break;
        }
        m_drag = Drag::None;
        update();
    } else if (m_drag == Drag::Scroll && event->button() == Qt::RightButton) {
        m_view.scrollBy(layout(), pos - m_dragPos);
        m_drag = Drag::None;
        update();
    }
}

} // namespace apteka::ui
