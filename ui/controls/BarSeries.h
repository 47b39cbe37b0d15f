#pragma once

#include "ui/controls/ChartLayout.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace apteka::ui {

struct ChartPoint {
    double x = 0.0;
    double y = 0.0;
    QString label;
    // False for colour "none": no bar, but the label is drawn and the point counts for the scales.
    bool hasColour = true;
};

// Points column by column, in arrival order, as a filling reads them from a table.
struct ChartColumns {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<uint8_t> coloured;
    // Every label one after the other; label i ends where labelEnds[i] says.
    QString labelText;
    std::vector<quint32> labelEnds;
    // Or no texts when each label is its point's X written as a whole number (X read from an
    // integer field labelled by itself): `labelled` then says which points have a label.
    bool labelsAreX = false;
    std::vector<uint8_t> labelled;
};

// The chart's one bar series. Points are kept in ascending X, equal X in arrival order.
// Stored column by column with all labels in one buffer: a million points stay compact.
class BarSeries : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color CONSTANT)
    Q_PROPERTY(int barWidthPercent READ barWidthPercent CONSTANT)

public:
    explicit BarSeries(QObject* parent = nullptr);

    QColor color() const;
    int barWidthPercent() const;

    void setPoints(const std::vector<ChartPoint>& points);
    void setColumns(ChartColumns columns);
    // Goes after the points of equal X.
    void addPoint(double x, double y, const QString& label, bool hasColour);
    // The point that reads `from` reads `to` instead, standing where its new X puts it. Only
    // while every X is a point's own: false, with the points as they were, when no point reads
    // `from` or some point has its X, before or after.
    bool movePoint(const ChartPoint& from, const ChartPoint& to);
    void clear();
    // This series' points and `other`'s change places.
    void swapPoints(BarSeries& other);

    qsizetype count() const { return static_cast<qsizetype>(x_.size()); }
    ChartPoint point(qsizetype i) const;
    const std::vector<double>& xValues() const { return x_; }
    double y(qsizetype i) const { return y_[i]; }
    bool hasColour(qsizetype i) const { return coloured_[i] != 0; }
    bool hasLabel(qsizetype i) const {
        return labelsAreX_ ? digits_[i] > 0 : labels_[i].length > 0;
    }
    QString label(qsizetype i) const;
    // The number of digits of a label that is a plain number (digits only), else 0.
    int labelDigits(qsizetype i) const { return labelsAreX_ && x_[i] < 0 ? 0 : digits_[i]; }
    const SeriesExtents& extents() const { return extents_; }
    // True when no two points share an X.
    bool eachXOwn() const;
    // Names the points as they are: each change gives them a number no points had before, and
    // swapPoints exchanges the numbers with the points.
    quint64 version() const { return version_; }

signals:
    void changed();
    // Comes before changed() when the points now differ from those of version `before` only in
    // the height or colour of the one point at x.
    void barChanged(quint64 before, double x);

private:
    struct LabelSlice {
        quint32 offset;
        quint32 length;
    };

    void reset();
    void announceChange();
    void measureExtents();
    LabelSlice storeLabel(const QString& label);
    // Labels that were the X values become texts of their own.
    void writeOutLabels();

    std::vector<double> x_;
    std::vector<double> y_;
    std::vector<uint8_t> coloured_;
    std::vector<LabelSlice> labels_;
    // Plain numbers are most labels: their widths need no look at the text. With labels that
    // are the X values, a label's length (0: none) and no text.
    std::vector<uint8_t> digits_;
    bool labelsAreX_ = false;
    QString labelText_;
    SeriesExtents extents_;
    // Known once looked at, until a change that may alter it.
    mutable std::optional<bool> eachXOwn_;
    quint64 version_;
};

} // namespace apteka::ui
