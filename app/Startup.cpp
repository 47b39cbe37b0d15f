#include "app/Startup.h"

#include "app/Application.h"
#include "app/FirstPaint.h"
#include "data/Unit2.h"
#include "ui/main/Unit1.h"
#include "ui/report/Unit3.h"

#include "ui/controls/ErrorTrap.h"

#include <QScreen>
#include <QThreadPool>
#include <exception>
#include <fontconfig/fontconfig.h>
#include <malloc.h>
#include <thread>
#include <utility>

namespace apteka::app {

void returnLargeBlocksToTheSystem() {
    // A fixed threshold: glibc would otherwise raise it as such blocks are freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // One heap for every thread: the threads reading a table's parts would each keep a heap
    // of their own, with what they freed still counted to the program.
    mallopt(M_ARENA_MAX, 1);
}

void fillOnOneThread() {
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

bool createApplicationObjects() {
    try {
        DataModule2 = new TDataModule2;
        Form1 = new TForm1;
        Form3 = new TForm3;
    } catch (const std::exception& error) {
        reportStartupFailure(error);
        // If TForm3's constructor throws, this deletes Form1 and DataModule2; deleting the null
        // Form3 does nothing.
        destroyApplicationObjects();
        return false;
    }
    return true;
}

void showMainWindow() {
    // Adding pos() turns the distance between the two centres into a new position: centres 960 and
    // 400 with pos 100 give 660.
    if (const QScreen* screen = Form1->screen())
        Form1->move(screen->availableGeometry().center() - Form1->frameGeometry().center() +
                    Form1->pos());
    Form1->show();
}

void destroyApplicationObjects() {
    delete Form3;
    Form3 = nullptr;
    delete Form1;
    Form1 = nullptr;
    delete DataModule2;
    DataModule2 = nullptr;
}

int runProgram(int argc, char** argv, std::function<void(QWidget*)> afterFirstPaint) {
    returnLargeBlocksToTheSystem();
    fillOnOneThread();
    // Fontconfig reads its configuration, some fifty files, when the first text is measured; the
    // application object's start (on X, its connection to the display) takes longer and needs
    // no fonts, so the reading is done meanwhile. Qt then finds fontconfig ready.
    std::jthread fontconfig([] { FcInit(); });
    Application application(argc, argv);
    fontconfig.join();
    if (!createApplicationObjects())
        return 1;
    if (afterFirstPaint)
        Form1->installEventFilter(
            new FirstPaint(Form1, [hook = std::move(afterFirstPaint)](QWidget* window) {
                ui::guarded([&] { hook(window); });
            }));
    showMainWindow();
    Application::exec();
    destroyApplicationObjects();
    return 0;
}

} // namespace apteka::app
