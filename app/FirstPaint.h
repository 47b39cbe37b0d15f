#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <utility>

namespace apteka::app {

// Watches a window for its first painting; once the events that painting left have run (what it
// covers is then done), calls `painted` with the window. Needs Qt's widgets alone, so that the
// start-up benchmark's bare window uses it too.
class FirstPaint : public QObject {
public:
    FirstPaint(QObject* parent, std::function<void(QWidget*)> painted)
        : QObject(parent), painted_(std::move(painted)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || seen_)
            return false;
        seen_ = true;
        auto* window = static_cast<QWidget*>(watched);
        QMetaObject::invokeMethod(
            this, [this, window] { painted_(window); }, Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void(QWidget*)> painted_;
    bool seen_ = false;
};

// Writes "painted WIDTH HEIGHT" of the window to standard output and ends the event loop.
inline void reportPaintedAndQuit(const QWidget* window) {
    std::printf("painted %d %d\n", window->width(), window->height());
    std::fflush(stdout);
    QCoreApplication::quit();
}

} // namespace apteka::app
