#pragma once

namespace apteka::app {

// Creates the data module, the main window and the report window in that
// order. An error leaves the failing object's global empty, creates nothing
// further, is shown in the last-chance box and gives false.
bool createApplicationObjects();
// Shows the main window centred on the screen.
void showMainWindow();
// Destroys the report window, the main window and the data module, in that order.
void destroyApplicationObjects();

} // namespace apteka::app
