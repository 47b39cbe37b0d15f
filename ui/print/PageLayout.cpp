#include "ui/print/PageLayout.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <numeric>

namespace apteka::print {

namespace {

constexpr int kWrap = Qt::TextWordWrap;

// Liberation Sans has the Cyrillic glyphs and is embedded in a PDF as TrueType.
QFont documentFont(const QPaintDevice& device, double points, bool bold) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return QFont(font, &device);
}

} // namespace

PageLayout::PageLayout(const PrintDocument& document, const QPaintDevice& device,
                       const QRectF& page)
    : document_(document), device_(device), area_(page), titleFont_(documentFont(device, 14, true)),
      textFont_(documentFont(device, 9, false)), headingFont_(documentFont(device, 9, true)) {
    const QFontMetricsF text(textFont_, &device);
    padding_ = text.height() / 4;
    lineHeight_ = text.lineSpacing();
    const double weights =
        std::accumulate(document.columns.begin(), document.columns.end(), 0.0,
                        [](double sum, const PrintColumn& column) { return sum + column.weight; });
    for (const PrintColumn& column : document.columns)
        columnWidths_.push_back(area_.width() * column.weight / weights);
    QStringList titles;
    for (const PrintColumn& column : document.columns)
        titles << column.title;
    headingHeight_ = rowHeight(titles, headingFont_);
    headerHeight_ = QFontMetricsF(titleFont_, &device).lineSpacing() * 1.5 +
                    lineHeight_ * (double(document.headerLines.size()) + 0.5);
    for (const QStringList& row : document.rows)
        rowHeights_.push_back(rowHeight(row, textFont_));

    // The page number's line stays free at the foot of every page.
    footTop_ = area_.height() - lineHeight_ * 1.5;
    Page current;
    double top = headerHeight_ + headingHeight_;
    const int rows = static_cast<int>(rowHeights_.size());
    for (int row = 0; row < rows; ++row) {
        const double height = rowHeights_[static_cast<size_t>(row)];
        if (top + height > footTop_ && row > current.firstRow) {
            current.endRow = row;
            current.bottom = top;
            pages_.push_back(current);
            current = Page{row, row, false, 0};
            top = headingHeight_;
        }
        top += height;
    }
    current.endRow = rows;
    if (top + lineHeight_ * 1.5 > footTop_ && rows > current.firstRow) {
        current.bottom = top;
        pages_.push_back(current);
        current = Page{rows, rows, false, 0};
        top = headingHeight_;
    }
    current.hasLastLine = true;
    current.bottom = top + lineHeight_ * 1.5;
    pages_.push_back(current);
}

QString PageLayout::pageNumber(int index, int count) {
    return QStringLiteral("стр. %1 из %2").arg(index + 1).arg(count);
}

double PageLayout::rowHeight(const QStringList& cells, const QFont& font) const {
    const QFontMetricsF metrics(font, &device_);
    double height = metrics.height();
    for (size_t i = 0; i < columnWidths_.size(); ++i) {
        const QRectF cell(0, 0, std::max(1.0, columnWidths_[i] - 2 * padding_), 1e6);
        height =
            std::max(height, metrics.boundingRect(cell, kWrap, cells.value(qsizetype(i))).height());
    }
    return height + 2 * padding_;
}

double PageLayout::drawRow(QPainter& painter, double top, const QStringList& cells) const {
    const double height = rowHeight(cells, painter.font());
    double left = area_.left();
    for (size_t i = 0; i < columnWidths_.size(); ++i) {
        const QRectF cell(left, top, columnWidths_[i], height);
        painter.drawRect(cell);
        painter.drawText(cell.adjusted(padding_, padding_, -padding_, -padding_),
                         kWrap | int(document_.columns[i].alignment) | Qt::AlignTop,
                         cells.value(qsizetype(i)));
        left += columnWidths_[i];
    }
    return top + height;
}

void PageLayout::paint(QPainter& painter, int index) const {
    const Page& page = pages_[static_cast<size_t>(index)];
    QPen pen(Qt::black);
    pen.setWidthF(std::max(1.0, device_.logicalDpiX() / 200.0));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    double top = area_.top();
    if (index == 0) {
        painter.setFont(titleFont_);
        const QFontMetricsF title(titleFont_, &device_);
        painter.drawText(QRectF(area_.left(), top, area_.width(), title.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignTop, document_.title);
        top += title.lineSpacing() * 1.5;
        painter.setFont(textFont_);
        for (const QString& line : document_.headerLines) {
            painter.drawText(QRectF(area_.left(), top, area_.width(), lineHeight_),
                             Qt::AlignLeft | Qt::AlignTop, line);
            top += lineHeight_;
        }
        top += lineHeight_ / 2;
    }
    if (page.endRow > page.firstRow || index == 0) {
        painter.setFont(headingFont_);
        QStringList titles;
        for (const PrintColumn& column : document_.columns)
            titles << column.title;
        top = drawRow(painter, top, titles);
    }
    painter.setFont(textFont_);
    for (int row = page.firstRow; row < page.endRow; ++row)
        top = drawRow(painter, top, document_.rows[static_cast<size_t>(row)]);
    if (page.hasLastLine)
        painter.drawText(QRectF(area_.left(), top + lineHeight_ / 2, area_.width(), lineHeight_),
                         Qt::AlignLeft | Qt::AlignTop, document_.lastLine);
    painter.drawText(QRectF(area_.left(), area_.bottom() - lineHeight_, area_.width(), lineHeight_),
                     Qt::AlignRight | Qt::AlignBottom, pageNumber(index, pageCount()));
}

} // namespace apteka::print
