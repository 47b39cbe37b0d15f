#pragma once

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QWidget>

namespace apteka::test {

// The parts of a widget painted since it began to watch.
class PaintedArea : public QObject {
public:
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// What the window system was last given of the widget's window, to compare with a painting of
// the whole widget.
inline QImage onScreen(QWidget* widget) {
    return widget->screen()
        ->grabWindow(widget->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

inline QImage paintedWhole(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace apteka::test
