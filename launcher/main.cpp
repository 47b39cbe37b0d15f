#include "FirstStartDialog.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>

// Exit code 0: the alias is defined now, start the program; 1: the user cancelled.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: apteka-first-start APTEKA-ADMIN\n", stderr);
        return 2;
    }
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("apteka")));
    apteka::launcher::FirstStartDialog dialog(arguments[1]);
    return dialog.exec() == QDialog::Accepted ? 0 : 1;
}
