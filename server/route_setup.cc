// Where the route Parts plug into the main window: each adds its installer call here.
// Until a Part is installed, its port answers with the frame's defaults.
#include "server/main_window.h"

namespace qirn {

void InstallServerRoutes(MainWindow& window) {}

}  // namespace qirn
