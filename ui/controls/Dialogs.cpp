#include "Dialogs.h"

#include "data/EventLog.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>

namespace apteka::ui {

QString titleForExecutable(const QString& fileName) {
    // "APTEKA.v2.exe" gives "APTEKA" and then "Apteka"; a title of one character or none keeps its
    // case.
    QString title = fileName.section(u'.', 0, 0);
    if (title.size() > 1)
        title = title.left(1) + title.mid(1).toLower();
    return title;
}

QString applicationTitle() {
    return titleForExecutable(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

QString withFullStop(const QString& message) {
    // Only character codes are compared: "Failed" and "Really?" gain a stop, while text ending in
    // "!", ")" or a space does not.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

namespace {

// Each box goes to the event log as it is shown, the confirmation with its answer: what support
// asks for when a clerk says "the program told me something".
class MessageBoxDialogs : public Dialogs {
public:
    void showError(const QString& text) override {
        EventLog::write(QStringLiteral("box error: ") + text);
        QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok);
        box.exec();
    }

    void showMessage(const QString& text) override {
        EventLog::write(QStringLiteral("box message: ") + text);
        QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            box.setStyleSheet(QStringLiteral("QLabel { max-width: %1px; }")
                                  .arg(screen->availableGeometry().width() / 2));
        box.exec();
    }

    bool confirmDelete() override {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"),
                        QStringLiteral("Delete record?"), QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        const bool confirmed = box.exec() == QMessageBox::Ok;
        EventLog::write(QStringLiteral("box confirm: Delete record? ") +
                        (confirmed ? QStringLiteral("OK") : QStringLiteral("Cancel")));
        return confirmed;
    }

    void showLastChance(const QString& text) override {
        EventLog::write(QStringLiteral("box last chance: ") + text);
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), text,
                        QMessageBox::Ok);
        box.exec();
    }

    void beep() override { QApplication::beep(); }
};

Dialogs* replacement = nullptr;

} // namespace

Dialogs& dialogs() {
    static MessageBoxDialogs real;
    return replacement ? *replacement : real;
}

void setDialogs(Dialogs* dialogs) {
    // Only the pointer is kept, so the object must live until another call replaces it.
    replacement = dialogs;
}

} // namespace apteka::ui
