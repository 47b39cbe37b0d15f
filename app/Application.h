#pragma once

#include <QApplication>
#include <QString>
#include <exception>

namespace apteka::app {

// The application object; it catches whatever escapes an event handler as a
// last line, so no exception ever unwinds through Qt's event dispatch.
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
