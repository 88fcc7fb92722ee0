#pragma once
// The console window's own controls around the log list: "Exit" (asks first), "Debug..."
// (the debug menu), "Hide Console", files dropped onto it logged with their full paths, and
// a right press that restarts the web and status servers; a real middle press at x = n runs
// action-map entry n. User-interface thread only.
class QMimeData;

namespace tnv::platform {
class ConsoleWindow;
}

namespace turnova {

void setUpConsoleWindow(tnv::platform::ConsoleWindow& window);

// The buttons' actions (tests call them as a click does).
void consoleExitClicked();
void consoleDebugClicked();
void consoleRightPressed();
// A middle press the window system delivered at x (window pixels): action-map entry x with
// its last value; nothing for x outside 1..the last entry.
void consoleMiddlePressed(int x);
// Files dropped onto the log list (text/uri-list): their full paths logged, also to log.txt.
void consoleFilesDropped(const QMimeData& data);

}  // namespace turnova
