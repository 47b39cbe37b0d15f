#include "app/Application.h"

#include "data/errors/Errors.h"
#include "ui/controls/Dialogs.h"
#include "ui/controls/ErrorTrap.h"

#include <QDir>
#include <QFileInfo>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>

namespace apteka::app {

QIcon programIcon(const QString& programDir) {
    const QDir hicolor(programDir + QStringLiteral("/../share/icons/hicolor"));
    QIcon icon;
    for (const QString& size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString png = hicolor.filePath(size + QStringLiteral("/apps/apteka.png"));
        if (QFileInfo::exists(png))
            icon.addFile(png);
    }
    return icon;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // The class of WM_CLASS is the application name, and the executable's name may differ
    // from it (a renamed copy, a test).
    setApplicationName(QString::fromLatin1(kDesktopName));
    setDesktopFileName(QString::fromLatin1(kDesktopName));
    setWindowIcon(programIcon(applicationDirPath()));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    // An event whose handler ended in an error was handled: it must not go on
    // to another receiver.
    bool handled = true;
    ui::guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

namespace {

// Where the error was raised, relative to the load base of the module holding
// that code, so the number means the same on every run.
std::uintptr_t moduleOffset(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fbase)
        return 0;
    return reinterpret_cast<std::uintptr_t>(address) -
           reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

} // namespace

QString lastChanceText(const std::exception& error) {
    const auto* own = dynamic_cast<const Error*>(&error);
    const QString className =
        own ? QString::fromLatin1(own->className()) : QStringLiteral("Exception");
    QString message = own ? own->message() : QString::fromUtf8(error.what());
    if (!message.isEmpty() && !message.endsWith(u'.'))
        message += u'.';
    const QString offset = QString::number(moduleOffset(own ? own->address() : nullptr), 16)
                               .toUpper()
                               .rightJustified(8, u'0');
    return QStringLiteral("Exception %1 in module %2 at %3.\n%4\n")
        .arg(className, QFileInfo(QCoreApplication::applicationFilePath()).fileName(), offset,
             message);
}

void reportStartupFailure(const std::exception& error) {
    const QString text = lastChanceText(error);
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
    ui::dialogs().showLastChance(text);
}

} // namespace apteka::app
