// Where the route families plug into the main window.
#pragma once

namespace qirn {

class MainWindow;

// Plugs every route family of the server into the window. The process entry calls it before
// Start(); tests may install only what they test.
void InstallServerRoutes(MainWindow& window);

}  // namespace qirn
