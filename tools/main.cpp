#include "tools/AdminCommands.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return apteka::tools::runAdmin(QCoreApplication::arguments().mid(1));
}
