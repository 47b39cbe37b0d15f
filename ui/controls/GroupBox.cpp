#include "GroupBox.h"

#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <algorithm>
#include <qdrawutil.h>

namespace apteka::ui {

namespace {

// From the frame's left edge to the title.
constexpr int kTitleIndent = 8;

} // namespace

int GroupBox::frameTop() const {
    return fontMetrics().height() / 2;
}

QRect GroupBox::titleRect() const {
    const int room = std::max(0, width() - 2 * kTitleIndent);
    return QRect(kTitleIndent, 0, std::min(fontMetrics().horizontalAdvance(title()), room),
                 fontMetrics().height());
}

void GroupBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect titleArea = titleRect();
    painter.save();
    if (!titleArea.isEmpty())
        painter.setClipRegion(QRegion(rect()).subtracted(titleArea));
    // Etched: a shadow line with a light one beside it.
    qDrawShadeRect(&painter, rect().adjusted(0, frameTop(), 0, 0), palette(), true, 1, 0);
    painter.restore();
    style()->drawItemText(&painter, titleArea, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          palette(), isEnabled(), title(), QPalette::WindowText);
}

} // namespace apteka::ui
