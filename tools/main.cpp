/*
 * Passes the command line, without the program name, to runAdmin() and exits with its result; a
 * lone --version is answered here.
 */
#include "tools/AdminCommands.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments == QStringList{QStringLiteral("--version")}) {
        std::printf("apteka-admin %s\n", APTEKA_VERSION);
        return apteka::tools::ExitOk;
    }
    return apteka::tools::runAdmin(arguments);
}
