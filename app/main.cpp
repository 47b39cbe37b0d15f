#include "ui/controls/ErrorTrap.h"
#include "ui/main/Startup.h"

int main(int argc, char** argv) {
    apteka::ui::Application application(argc, argv);
    if (!apteka::ui::createApplicationObjects())
        return 1;
    apteka::ui::showMainWindow();
    application.exec();
    apteka::ui::destroyApplicationObjects();
    return 0;
}
