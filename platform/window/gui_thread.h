#pragma once
// The process's Qt application and its thread. Dialogs, text measuring and the clipboard need
// an application object; the main program makes its own first, engine-only users (tests, the
// second front end's launcher) get one on demand.
#include <functional>

namespace tnv::platform {

// Makes a widgets application when the process has none yet; it lives as long as the process.
void ensureGuiApplication();

// Runs fn on the application's thread and waits for it to finish.
void runOnGuiThread(const std::function<void()>& fn);

}  // namespace tnv::platform
