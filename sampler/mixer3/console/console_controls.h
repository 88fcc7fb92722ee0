#pragma once
// The console window's own frame and controls around the log list: its caption (program name
// and build), its place at the lower left of the work area as a tool window kept out of the
// task bar, "Exit" (asks first), "Debug..." (the debug menu; a right press shows the MIDI
// device setup window), "Hide Console", files dropped onto the list logged with their full
// paths, a right press on the window's own surface that restarts the web and status servers,
// a double click there that logs deck 1's levels, and a real middle press at x = n that runs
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
// A right press on "Debug...": the MIDI device setup window, not modal.
void consoleDebugRightPressed();
// A right press on the window's own surface (not on the list or a button): the web server
// listens again ("listening" in the log) and the status server starts.
void consoleRightPressed();
// A double click on the window's own surface: deck 1's levels in the log.
void consoleDoubleClicked();
// "Max: " and the running peak of deck 1's spectrum record, " Value: " and its band 1.
void logDeckOneLevels();
// A middle press the window system delivered at x (window pixels): action-map entry x with
// its last value; nothing for x outside 1..the last entry.
void consoleMiddlePressed(int x);
// Files dropped onto the log list (text/uri-list): their full paths logged, also to log.txt.
void consoleFilesDropped(const QMimeData& data);

}  // namespace turnova
