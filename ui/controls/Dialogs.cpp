/*
 * Shows the program's modal boxes and lets another Dialogs object stand in for them. dialogs()
 * chooses between the two on each call, so a replacement takes effect at once for callers that do
 * not keep the reference.
 */
#include "Dialogs.h"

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

class MessageBoxDialogs : public Dialogs {
public:
    void showError(const QString& text) override {
        QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok);
        box.exec();
    }

    void showMessage(const QString& text) override {
        QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        // Long text wraps at half the usable screen width, 960 pixels on a screen 1920 wide;
        // without a screen no limit is set.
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
        return box.exec() == QMessageBox::Ok;
    }

    void showLastChance(const QString& text) override {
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
