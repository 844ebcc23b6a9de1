// Where the route families plug into the main window: each adds its installer call here.
// Until a family is installed, its port answers with the frame's defaults.
#include "server/routes/route_setup.h"

#include "server/operator/housekeeping.h"
#include "server/operator/self_update.h"
#include "server/operator/speech.h"
#include "server/routes/desktop_routes.h"
#include "server/routes/office_routes.h"
#include "server/routes/upload_routes.h"
#include "server/window/main_window.h"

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
