#pragma once

#include "ui/print/PrintDocument.h"

#include <QFont>
#include <QRectF>
#include <vector>

class QPaintDevice;
class QPainter;

namespace apteka::print {

// A document cut into pages of one paint device: rows are measured with their wrapped texts
// and a page ends between two rows, never inside one.
class PageLayout {
public:
    struct Page {
        int firstRow = 0;
        int endRow = 0;
        bool hasLastLine = false;
        // Where its rows (and the last line) end.
        double bottom = 0;
    };

    // `page` is the painter's rectangle of one page in the device's pixels.
    PageLayout(const PrintDocument& document, const QPaintDevice& device, const QRectF& page);

    int pageCount() const { return static_cast<int>(pages_.size()); }
    const Page& page(int index) const { return pages_[static_cast<size_t>(index)]; }
    // Where the page number's line begins; nothing else reaches below.
    double footTop() const { return footTop_; }
    // Page numbers as each page says it.
    static QString pageNumber(int index, int count);

    void paint(QPainter& painter, int index) const;

private:
    double rowHeight(const QStringList& cells, const QFont& font) const;
    double drawRow(QPainter& painter, double top, const QStringList& cells) const;

    const PrintDocument& document_;
    const QPaintDevice& device_;
    QRectF area_;
    QFont titleFont_;
    QFont textFont_;
    QFont headingFont_;
    std::vector<double> columnWidths_;
    std::vector<double> rowHeights_;
    double padding_ = 0;
    double headingHeight_ = 0;
    double headerHeight_ = 0;
    double lineHeight_ = 0;
    double footTop_ = 0;
    std::vector<Page> pages_;
};

} // namespace apteka::print
