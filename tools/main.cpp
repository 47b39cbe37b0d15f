#include "tools/AdminCommands.h"

#include <QGuiApplication>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    // Printing lays out text with fonts, which need a GUI application; it runs without a display.
    const bool printing = argc > 1 && std::strcmp(argv[1], "print") == 0;
    if (printing)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app =
        printing ? std::make_unique<QGuiApplication>(argc, argv)
                 : std::make_unique<QCoreApplication>(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments == QStringList{QStringLiteral("--version")}) {
        return apteka::tools::showVersion(APTEKA_VERSION);
    }
    return apteka::tools::runAdmin(arguments);
}
