#pragma once

#include <QApplication>
#include <QIcon>
#include <QString>
#include <exception>

namespace apteka::app {

// The name the desktop knows the program by: the class of its windows' WM_CLASS, which the
// desktop entry's StartupWMClass must repeat, and the desktop entry's own name.
inline constexpr char kDesktopName[] = "apteka";

// The program's icon in every size found under ../share/icons/hicolor beside programDir, as
// both the install and the build tree lay it out; null when there is none.
QIcon programIcon(const QString& programDir);

// The application object; it catches whatever escapes an event handler as a
// last line, so no exception ever unwinds through Qt's event dispatch. Its windows carry
// the program's icon and name.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The text of the last-chance box for an error that escaped start-up.
QString lastChanceText(const std::exception& error);
// Shows lastChanceText() in the last-chance box and writes it to stderr; the
// caller then ends the program with exit code 1.
void reportStartupFailure(const std::exception& error);

} // namespace apteka::app
