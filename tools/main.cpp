#include "tools/AdminCommands.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments == QStringList{QStringLiteral("--version")}) {
        return apteka::tools::showVersion(APTEKA_VERSION);
    }
    return apteka::tools::runAdmin(arguments);
}
