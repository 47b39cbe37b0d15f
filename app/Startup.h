#pragma once

#include <QWidget>
#include <functional>

namespace apteka::app {

// Large blocks (the columns of a big table, a chart's points) are mapped one by one and go back
// to the system when freed, instead of staying in the allocator's heaps after a reopening; all
// threads allocate from one heap.
void returnLargeBlocksToTheSystem();

// Qt's raster engine hands the rows of a large fill to Qt's global thread pool; for fills of a
// widget's size the hand-over costs more than the filling (a scroll bar of the list: 1.2 ms of
// processor time against 0.4 ms on one thread). Nothing else of the program uses that pool.
void fillOnOneThread();

// Creates the data module, the main window and the report window in that
// order. An error leaves the failing object's global empty, creates nothing
// further, is shown in the last-chance box and gives false.
bool createApplicationObjects();
// Shows the main window centred on the screen.
void showMainWindow();
// Destroys the report window, the main window and the data module, in that order.
void destroyApplicationObjects();

// The program from the application object to its end: the windows are created, the main window
// is shown and the event loop runs; gives the exit code. `afterFirstPaint`, when given, is called
// with the main window once its first painting is done (the start-up benchmark's probe ends the
// program there).
int runProgram(int argc, char** argv, std::function<void(QWidget*)> afterFirstPaint = {});

} // namespace apteka::app
