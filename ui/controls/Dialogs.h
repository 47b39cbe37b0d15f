#pragma once

#include <QString>

class QWidget;

namespace apteka::ui {

// The one seam through which the program shows boxes and beeps, so tests can
// record them instead of waiting on a modal box.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The standard error box: caption = application title, stop icon, "OK".
    // The text is shown as given (the full-stop rule is applied by the caller).
    virtual void showError(const QString& text) = 0;
    // The plain message box: no icon, word-wrapped, "OK" on Enter and Esc.
    virtual void showMessage(const QString& text) = 0;
    // "Confirm" / "Delete record?": true only for "OK".
    virtual bool confirmDelete() = 0;
    // The box for an error that escapes start-up.
    virtual void showLastChance(const QString& text) = 0;
    virtual void beep() = 0;
};

// The caption of every box: the executable's file name up to its first ".",
// every character after the first in lower case.
QString applicationTitle();
QString titleForExecutable(const QString& fileName);
// An error's text as the boxes show it: "." appended when the text is not empty
// and its last character's code is greater than that of ".".
QString withFullStop(const QString& message);

// The dialogs in force; the real ones unless a test installed others.
Dialogs& dialogs();
// Installs replacement dialogs (not owned); nullptr goes back to the real ones.
void setDialogs(Dialogs* replacement);

} // namespace apteka::ui
