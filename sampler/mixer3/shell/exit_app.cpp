#include "shell/exit_app.h"

#include "shell/app_globals.h"

namespace turnova {

void ExitApp() {
  currentLocation = QStringLiteral("ExitApp");
  exitRequested = true;
}

}  // namespace turnova
