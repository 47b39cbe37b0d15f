#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

// A window's child of that objectName; a test naming a control the window lacks stops there.
template <class T> T* formControl(const QObject* window, const char* name) {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}
