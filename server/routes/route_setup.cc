// Where the route families plug into the main window: each adds its installer call here.
// Until a family is installed, its port answers with the frame's defaults.
#include "server/desktop_routes.h"
#include "server/housekeeping.h"
#include "server/main_window.h"
#include "server/office_routes.h"
#include "server/self_update.h"
#include "server/speech.h"
#include "server/upload_routes.h"

namespace qirn {

void InstallServerRoutes(MainWindow& window) {
  InstallBookRoutes(window);
  InstallOfficeRoutes(window);
  InstallUploadRoutes(window);
  InstallHousekeeping(window);
  InstallSpeech(window);
  InstallSelfUpdate(window);
}

}  // namespace qirn
