// The program as the start-up benchmark starts it: the same start-up as apteka's, linked from the
// same library, which writes "painted WIDTH HEIGHT" of the main window once its first painting is
// done and ends there.
#include "app/FirstPaint.h"
#include "app/Startup.h"

int main(int argc, char** argv) {
    return apteka::app::runProgram(argc, argv, apteka::app::reportPaintedAndQuit);
}
