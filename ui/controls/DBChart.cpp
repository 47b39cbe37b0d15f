/*
 * Stores bar points column by column and paints them as a chart that is zoomed and scrolled with
 * the mouse. Points come in through setColumns, addPoint or movePoint, which keep X ascending; the
 * binary searches for visible points and the merging of narrow bars rest on that order. A change
 * to the points ends by emitting changed, which schedules a repaint. Painting takes one
 * ChartLayout, made from the view, the plot area and the series' extents, and draws grid, bars and
 * axis from it. Mouse drags change the view and leave the points alone.
 */
#include "DBChart.h"

#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <bit>
#include <cmath>
#include <future>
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

// Serves for measuring the labels, for drawing them and for the room kept below the plot, so the
// three agree.
QFont labelFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    return font;
}

// Half-open index range of the values within the range, both bounds included; xs has to be
// ascending. For xs 1, 3, 3, 7 and a range of 3 to 5 it gives 1 and 3. The second search starts at
// the first result, so a range that holds nothing gives two equal indexes.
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

    // A label of 4711 has 4 digits and takes the width of "0000", measured at the first label of
    // that length. A count of 0 means the text is not a plain number or is too long to count, so
    // the text itself is measured.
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
    // Tries each digit alone and then each pair of digits. A pair that is not exactly two advances
    // wide means kerning, and then a width by length alone would be wrong for some numbers.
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

    // Held by reference: the metrics have to outlive this object, as they do within axisLabels.
    const QFontMetricsF& metrics_;
    bool plainDigits_;
    std::vector<std::optional<double>> byLength_;
};

// The whole pixel column is shared by grid line and tick; the left edge of the text stays
// unrounded until it is drawn.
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
            // No width tells placeLabels that this point has no label to place.
            if (!series.hasLabel(i))
                return std::nullopt;
            return widths.of(series, i);
        });
    std::vector<DrawnLabel> drawn;
    drawn.reserve(placed.size());
    for (const PlacedLabel& label : placed) {
        const double centre = layout.xToPixel(xs[label.index]);
        // Adding a half and rounding down sends halves to the right on both sides of zero: 10.5
        // becomes 11 and -10.5 becomes -10.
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
        : painter_(painter), fill_(fill), layout_(layout), merge_(layout.barWidth() <= 2) {
        // Narrow bars are many: their pixels are set in a picture of the plot drawn at once,
        // where a fill per bar would cost a call and a pass per row. The same pixels, while
        // nothing scales or blends them.
        const bool plain = painter.deviceTransform().type() <= QTransform::TxTranslate &&
                           painter.opacity() == 1.0 &&
                           painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
                           fill.alpha() == 255;
        // A plot without width or height leaves the image null, and fill() then paints through the
        // painter, as it does for wide bars.
        if (merge_ && plain) {
            picture_ = QImage(layout.plot().size(), QImage::Format_ARGB32_Premultiplied);
            picture_.fill(Qt::transparent);
            // Points into the image's own buffer, so the image must not be replaced or resized
            // after this.
            pixels_ = reinterpret_cast<QRgb*>(picture_.bits());
        }
    }

    void add(double x, double y) {
        const int left = layout_.barLeft(x);
        // Ascending X brings the bars of one column one after another, so a new left column means
        // the previous one is complete. Without merging, each bar is flushed when the next
        // arrives.
        if (!active_ || !merge_ || left != left_) {
            flush();
            active_ = true;
            left_ = left;
            hasBar_ = false;
        }
        // Flat bars stay out of the union. Values 3, 0 and 7 in one column leave low_ at 3, high_
        // at 7 and lastFlat_ false; with the 0 last, lastFlat_ would be true.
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
            painter_.drawImage(layout_.plot().topLeft(), picture_);
    }

private:
    void flush() {
        if (!active_)
            return;
        // In a column of flat bars only, low_ and high_ are left from an earlier column; the zero
        // row below then uses just the left and right sides.
        const BarPixels bars = layout_.bars(left_, low_, high_);
        if (hasBar_) {
            const QRect outline(QPoint(bars.left, bars.top), QPoint(bars.right, bars.bottom));
            fill(outline, Qt::black);
            // What remains inside a one pixel outline. An outline over columns 10 and 11 shrinks
            // to 11 and 10, which is not valid, so the bar stays all black; from three pixels each
            // way there is room for the series colour.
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
        // The painter's clip has no hold on pixels written directly, so the rectangle is cut to
        // the plot here, then shifted so that the plot's corner is pixel 0, 0 of the picture.
        const QRect plot = layout_.plot();
        const QRect shown = rect.intersected(plot).translated(-plot.topLeft());
        if (shown.isEmpty())
            return;
        // Both colours used are opaque, and an opaque colour reads the same in the premultiplied
        // format, so it is stored without conversion.
        const QRgb pixel = colour.rgba();
        // Rows are stepped in pixels, not bytes, by the image's real line length.
        const qsizetype stride = picture_.bytesPerLine() / qsizetype(sizeof(QRgb));
        QRgb* row = pixels_ + shown.top() * stride + shown.left();
        for (int y = 0; y < shown.height(); ++y, row += stride)
            for (int x = 0; x < shown.width(); ++x)
                row[x] = pixel;
    }

    QPainter& painter_;
    QColor fill_;
    const ChartLayout& layout_;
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

void paintBars(QPainter& painter, const BarSeries& series, const ChartLayout& layout) {
    painter.save();
    painter.setClipRect(layout.plot());
    BarPainter bars(painter, series.color(), layout);
    const auto& xs = series.xValues();
    // Asks with barWidth() + 1 where the axis labels ask with 0, since a bar centred just outside
    // the plot can still reach into it. The clip cuts off the rest.
    const auto [first, last] = indexesWithin(xs, layout.valuesAcross(layout.barWidth() + 1));
    for (qsizetype i = first; i < last; ++i) {
        if (series.hasColour(i))
            bars.add(xs[i], series.y(i));
    }
    // Needed before the restore: it paints the pending last column and, for narrow bars, the
    // picture that holds them, while the clip is still set.
    bars.finish();
    painter.restore();
}

// Takes the same columns as the ticks in paintAxis, so line and tick meet.
void paintGrid(QPainter& painter, const QRect& plot, const std::vector<DrawnLabel>& labels) {
    painter.setPen(QPen(Qt::gray, 0, Qt::DotLine));
    for (const DrawnLabel& label : labels)
        painter.drawLine(label.column, plot.top(), label.column, plot.bottom());
}

void paintAxis(QPainter& painter, const BarSeries& series, const QRect& plot,
               const std::vector<DrawnLabel>& labels, const QFontMetricsF& metrics) {
    painter.setPen(QPen(Qt::black, 0));
    // Without a brush the rectangle leaves the bars painted before it visible. A one pixel outline
    // falls one past the rectangle's right and bottom: a plot over columns 10 to 19 becomes 9 to
    // 19, and its lines stand in columns 9 and 20.
    painter.setBrush(Qt::NoBrush);
    // The back wall; its lower side is the bottom axis.
    painter.drawRect(plot.adjusted(-1, -1, 0, 0));
    // The row of the wall's lower line; ticks start one below it.
    const int axisRow = plot.bottom() + 1;
    const double baseline = axisRow + kTickLength + kLabelGap + metrics.ascent();
    painter.setFont(labelFont());
    for (const DrawnLabel& label : labels) {
        painter.drawLine(label.column, axisRow + 1, label.column, axisRow + kTickLength);
        painter.drawText(QPointF(std::round(label.left), baseline), series.label(label.index));
    }
}

} // namespace

BarSeries::BarSeries(QObject* parent) : QObject(parent) {}

QColor BarSeries::color() const {
    // The lowest byte is red, so 8404992 splits into red 0, green 64 and blue 128.
    return QColor(kSeriesColourValue & 0xFF, (kSeriesColourValue >> 8) & 0xFF,
                  (kSeriesColourValue >> 16) & 0xFF);
}

int BarSeries::barWidthPercent() const {
    return kBarWidthPercent;
}

// Does not emit changed; that is left to the callers, once the new state is complete.
void BarSeries::reset() {
    x_ = {};
    y_ = {};
    coloured_ = {};
    labels_ = {};
    digits_ = {};
    labelsAreX_ = false;
    labelText_ = QString();
    extents_ = {};
}

BarSeries::LabelSlice BarSeries::storeLabel(const QString& label) {
    // The offset is the buffer's length before the append. Text is only ever added here, so slices
    // given out earlier keep pointing at their own labels.
    const LabelSlice slice{static_cast<quint32>(labelText_.size()),
                           static_cast<quint32>(label.size())};
    labelText_.append(label);
    return slice;
}

// Joins the labels into one text with an end mark each: "12" and "305" become "12305" with ends 2
// and 5. Sorting is left to setColumns.
void BarSeries::setPoints(const std::vector<ChartPoint>& points) {
    ChartColumns columns;
    columns.x.reserve(points.size());
    columns.y.reserve(points.size());
    columns.coloured.reserve(points.size());
    columns.labelEnds.reserve(points.size());
    for (const ChartPoint& point : points) {
        columns.x.push_back(point.x);
        columns.y.push_back(point.y);
        columns.coloured.push_back(point.hasColour ? 1 : 0);
        columns.labelText.append(point.label);
        columns.labelEnds.push_back(static_cast<quint32>(columns.labelText.size()));
    }
    setColumns(std::move(columns));
}

namespace {

// The digits of a label that is a plain number, else 0 (also for one too long to count here).
uint8_t digitsOf(QStringView label) {
    // The count is kept in one byte, so 255 is the longest it can tell.
    if (label.size() > 255)
        return 0;
    for (QChar c : label)
        if (c < u'0' || c > u'9')
            return 0;
    return uint8_t(label.size());
}

// The length of a whole number written out.
uint8_t lengthOf(double whole) {
    // A minus counts as a character: 305 gives 3 and -12 gives 3. The magnitude is taken in
    // unsigned arithmetic, where negating even the lowest qint64 does not overflow.
    const auto value = qint64(whole);
    uint8_t length = value < 0 ? 2 : 1;
    for (quint64 rest = value < 0 ? 0 - quint64(value) : quint64(value); rest >= 10; rest /= 10)
        ++length;
    return length;
}

// Runs `part(from, to)` over [0, count): a million points in four parts side by side. Each
// part writes places no other part writes.
template <class Part> void sideBySide(size_t count, const Part& part) {
    // Up to 100,000 items the calling thread does the work alone, and the loop below starts
    // nothing.
    const size_t parts = count > 100'000 ? 4 : 1;
    std::vector<std::future<void>> running;
    // Multiplying before dividing makes neighbouring parts meet without gap or overlap: 100,003
    // items split at 25,000, 50,001 and 75,002, and the last part ends at the full count.
    for (size_t p = 1; p < parts; ++p)
        running.push_back(
            std::async(std::launch::async, part, p * count / parts, (p + 1) * count / parts));
    // The calling thread takes the first part. The others may refer to the caller's local
    // variables, so they are waited for before returning; get() also passes on what a part threw.
    part(0, count / parts);
    for (std::future<void>& other : running)
        other.get();
}

// Moves each value of `arrived` to its place in `placed`, and lets `arrived` go.
template <class T>
void placeInto(std::vector<T>& placed, std::vector<T>& arrived,
               const std::vector<quint32>& places) {
    placed.resize(arrived.size());
    // Safe to split because places is a permutation: no two values go to the same element.
    sideBySide(arrived.size(), [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            placed[places[i]] = arrived[i];
    });
    arrived = {};
}

// Where each point goes: ascending X, equal X in arrival order; empty when the points are in
// that order already. Whole numbers lying close together (medicine numbers) are counted into
// place; other values are sorted.
std::vector<quint32> placesByX(const std::vector<double>& x) {
    // An empty result means "leave the order alone", which setColumns tests for; it also keeps the
    // empty input away from the dereferences below.
    if (std::is_sorted(x.begin(), x.end()))
        return {};
    const auto [low, high] = std::minmax_element(x.begin(), x.end());
    const bool whole = std::all_of(x.begin(), x.end(), [](double v) { return v == std::floor(v); });
    std::vector<quint32> places(x.size());
    // Bounds the counters by the number of points: 1000 points are counted while their X values
    // spread over less than 3024, beyond that they are sorted.
    if (whole && *high - *low < 2.0 * double(x.size()) + 1024) {
        // Counts are stored one slot to the right, so the running sum turns each slot into the
        // first place of its value. X of 5, 3, 5 gives counts 0, 1, 0, 2, then sums 0, 1, 1, 3,
        // and the places 1, 0, 2; the increment after each use keeps equal X in arrival order.
        std::vector<quint32> next(size_t(*high - *low) + 2, 0);
        for (double v : x)
            ++next[size_t(v - *low) + 1];
        std::partial_sum(next.begin(), next.end(), next.begin());
        for (size_t i = 0; i < x.size(); ++i)
            places[i] = next[size_t(x[i] - *low)]++;
        return places;
    }
    std::vector<quint32> order(x.size());
    std::iota(order.begin(), order.end(), quint32(0));
    // Stable, because equal X has to stay in arrival order.
    std::stable_sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return x[a] < x[b]; });
    // Turns "which point stands here" into "where does this point go", the form the counted branch
    // gives too.
    for (size_t place = 0; place < order.size(); ++place)
        places[order[place]] = quint32(place);
    return places;
}

} // namespace

void BarSeries::setColumns(ChartColumns columns) {
    reset();
    const size_t count = columns.x.size();
    // Read here because the columns are moved away further down.
    for (size_t i = 0; i < count; ++i)
        extents_.include(columns.x[i], columns.y[i]);
    labelsAreX_ = columns.labelsAreX;
    labelText_ = std::move(columns.labelText);
    // A filling may have made room for longer labels than it wrote.
    labelText_.squeeze();
    // Worked out from X in arrival order and used for each column alike, so that a point's values
    // end up at one index.
    const std::vector<quint32> places = placesByX(columns.x);
    digits_.resize(count);
    if (labelsAreX_) {
        sideBySide(count, [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i)
                digits_[places.empty() ? i : places[i]] =
                    columns.labelled[i] != 0 ? lengthOf(columns.x[i]) : 0;
        });
    } else {
        labels_.resize(count);
        sideBySide(count, [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                const size_t at = places.empty() ? i : places[i];
                // A label starts where the one before it in arrival order ends. The text itself is
                // never reordered; only the slices go to their sorted places.
                const quint32 begin = i == 0 ? 0 : columns.labelEnds[i - 1];
                labels_[at] = {begin, columns.labelEnds[i] - begin};
                digits_[at] = digitsOf(QStringView(labelText_).mid(begin, labels_[at].length));
            }
        });
    }
    if (places.empty()) {
        x_ = std::move(columns.x);
        y_ = std::move(columns.y);
        coloured_ = std::move(columns.coloured);
    } else {
        // One column after the other, each let go once placed: a million points are not held
        // twice over.
        columns.labelEnds = {};
        columns.labelled = {};
        placeInto(x_, columns.x, places);
        placeInto(y_, columns.y, places);
        placeInto(coloured_, columns.coloured, places);
    }
    emit changed();
}

void BarSeries::writeOutLabels() {
    labels_.resize(x_.size());
    // label() still builds the text from X here, so labelsAreX_ may be cleared only after the
    // loop. digits_ changes meaning on the way: -12 had length 3 and now gets 0, as its text is
    // not digits only.
    for (size_t i = 0; i < x_.size(); ++i) {
        const QString text = label(qsizetype(i));
        labels_[i] = storeLabel(text);
        digits_[i] = digitsOf(text);
    }
    labelsAreX_ = false;
}

void BarSeries::addPoint(double x, double y, const QString& label, bool hasColour) {
    // While labels are the X values, labels_ is empty and could not take the insertion below, and
    // the new label may be any text.
    if (labelsAreX_)
        writeOutLabels();
    // upper_bound puts the point behind those of equal X, which keeps arrival order. The columns
    // take their insertion at the same index.
    const auto at = std::upper_bound(x_.begin(), x_.end(), x) - x_.begin();
    x_.insert(x_.begin() + at, x);
    y_.insert(y_.begin() + at, y);
    coloured_.insert(coloured_.begin() + at, hasColour ? 1 : 0);
    labels_.insert(labels_.begin() + at, storeLabel(label));
    digits_.insert(digits_.begin() + at, digitsOf(label));
    extents_.include(x, y);
    emit changed();
}

namespace {

// The value at `from` taken out and `value` put in at `to`, counted with it taken out.
template <class T> void moveWithin(std::vector<T>& values, size_t from, size_t to, T value) {
    // Only the values between the two places shift by one. Taking index 1 to 2 in 1, 3, 5, 7 with
    // the new value 6 gives 1, 5, 6, 7. With equal places nothing shifts and the value is
    // overwritten.
    if (from < to)
        std::move(values.begin() + qsizetype(from) + 1, values.begin() + qsizetype(to) + 1,
                  values.begin() + qsizetype(from));
    else
        std::move_backward(values.begin() + qsizetype(to), values.begin() + qsizetype(from),
                           values.begin() + qsizetype(from) + 1);
    values[to] = std::move(value);
}

// The label a point of an integer X labelled by itself has.
QString labelOfX(double x, bool labelled) {
    return labelled ? QString::number(qint64(x)) : QString();
}

} // namespace

bool BarSeries::movePoint(const ChartPoint& from, const ChartPoint& to) {
    // With a repeated X, neither the point meant nor its place among its equals could be told from
    // X alone.
    if (std::adjacent_find(x_.begin(), x_.end()) != x_.end())
        return false;
    const auto found = std::lower_bound(x_.begin(), x_.end(), from.x);
    if (found == x_.end() || *found != from.x)
        return false;
    const auto at = size_t(found - x_.begin());
    // Y is compared bit for bit, so 0.0 and -0.0 differ and a NaN matches its own pattern. Colour
    // and label have to agree too, or the series does not hold the point the caller describes.
    if (std::bit_cast<quint64>(y_[at]) != std::bit_cast<quint64>(from.y) ||
        (coloured_[at] != 0) != from.hasColour || label(qsizetype(at)) != from.label)
        return false;
    const auto place = std::lower_bound(x_.begin(), x_.end(), to.x);
    // Another point already has the new X. Finding the point itself there is fine: its X did not
    // change.
    if (place != x_.end() && place != found && *place == to.x)
        return false;
    // The place was searched with the old point still in the row, so moving right counts one too
    // many. For X 1, 3, 5, 7, taking 3 to 6 finds place 3 and ends at 2.
    const size_t target = size_t(place - x_.begin()) - (place > found ? 1 : 0);
    const bool labelledByX = !to.label.isEmpty();
    // The short form holds only while the label can be rebuilt from X: 12 labelled "12" or without
    // label keeps it, 12 labelled "A12" does not. From 2^53 on, a double no longer holds every
    // whole number.
    if (labelsAreX_ && (std::fabs(to.x) >= 9007199254740992.0 || to.x != std::floor(to.x) ||
                        to.label != labelOfX(to.x, labelledByX)))
        writeOutLabels();
    moveWithin(x_, at, target, to.x);
    moveWithin(y_, at, target, to.y);
    moveWithin(coloured_, at, target, uint8_t(to.hasColour ? 1 : 0));
    if (labelsAreX_) {
        moveWithin(digits_, at, target, labelledByX ? lengthOf(to.x) : uint8_t(0));
    } else {
        moveWithin(labels_, at, target, storeLabel(to.label));
        moveWithin(digits_, at, target, digitsOf(to.label));
    }
    // The old point may have set a minimum or maximum, so the extents are taken afresh from the
    // points.
    measureExtents();
    emit changed();
    return true;
}

void BarSeries::measureExtents() {
    extents_ = {};
    for (size_t i = 0; i < x_.size(); ++i)
        extents_.include(x_[i], y_[i]);
}

void BarSeries::clear() {
    reset();
    emit changed();
}

ChartPoint BarSeries::point(qsizetype i) const {
    return {x_[i], y_[i], label(i), coloured_[i] != 0};
}

QString BarSeries::label(qsizetype i) const {
    // In this form a length of 0 marks a point without label, not the number zero, which has
    // length 1.
    if (labelsAreX_)
        return digits_[i] > 0 ? QString::number(qint64(x_[i])) : QString();
    const LabelSlice slice = labels_[i];
    return labelText_.mid(slice.offset, slice.length);
}

DBChart::DBChart(QWidget* parent) : QWidget(parent), series_(new BarSeries(this)) {
    series_->setObjectName(QStringLiteral("Series1"));
    // Qt then does not clear the background first, so paintEvent has to cover the whole widget, as
    // its white fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(series_, &BarSeries::changed, this, qOverload<>(&QWidget::update));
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
    // Reserves from the bottom up: margin, label text, gap, tick, and the wall's line. With a
    // height of 200 and a label font 14 high, the plot ends at row 174, the wall's line is row 175
    // and the ticks take rows 176 to 179.
    const int bottom =
        height() - kMargin - QFontMetrics(labelFont()).height() - kLabelGap - kTickLength - 2;
    return QRect(QPoint(kSideMargin + 1, top), QPoint(width() - kSideMargin - 2, bottom));
}

QRect DBChart::zoomStartArea() const {
    const QRect plot = plotArea();
    return QRect(plot.topLeft() - QPoint(1, 1), QPoint(plot.right() + 1, height() - kMargin));
}

// Built anew at each call, so it follows the widget's size, the points and the view as they are
// now.
ChartLayout DBChart::layout() const {
    return view_.layout(plotArea(), series_->extents(), series_->barWidthPercent());
}

void DBChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);

    painter.setFont(titleFont());
    painter.setPen(titleColor());
    const int titleHeight = QFontMetrics(titleFont()).height();
    painter.drawText(QRect(0, kMargin, width(), titleHeight), Qt::AlignHCenter | Qt::AlignTop,
                     title());

    // One layout and one list of labels serve the three steps, so grid lines, bars and ticks fall
    // on the same columns. The grid goes first and the bars cover it.
    const ChartLayout current = layout();
    const QFontMetricsF metrics(labelFont(), this);
    const std::vector<DrawnLabel> labels = axisLabels(*series_, current, metrics);
    paintGrid(painter, current.plot(), labels);
    paintBars(painter, *series_, current);
    paintAxis(painter, *series_, current.plot(), labels, metrics);

    if (drag_ == Drag::Zoom) {
        painter.setPen(QPen(Qt::black, 0, Qt::DashLine));
        // The drag may run up or to the left, so the corners are put in order for drawing.
        painter.drawRect(QRect(pressPos_, dragPos_).normalized());
    }
}

void DBChart::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // A second button pressed during a drag neither ends it nor starts another.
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

void DBChart::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (drag_ == Drag::Scroll)
        view_.scrollBy(layout(), pos - dragPos_);
    if (drag_ != Drag::None) {
        // Moved on after each scroll, so that every step counts once: going from 100 to 103 to 108
        // scrolls by 3 and then by 5.
        dragPos_ = pos;
        update();
    }
}

void DBChart::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (drag_ == Drag::Zoom && event->button() == Qt::LeftButton) {
        // Decided from press and release points; the None case leaves the scales as they are, and
        // the repaint below still removes the dashed frame.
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
        // Adds the stretch since the last move event. Only the button that began the drag ends it.
        view_.scrollBy(layout(), pos - dragPos_);
        drag_ = Drag::None;
        update();
    }
}

} // namespace apteka::ui
