#pragma once
// SIGTERM, SIGINT and SIGHUP turned into a call on the GUI thread. The handler only writes the
// signal's number into a pipe (a write is async-signal-safe); a socket notifier on the GUI
// thread reads it back between events, also inside a modal dialog's loop. Each handler is
// reset to the default action when it runs, so the same signal again ends the process at
// once even when the GUI thread does not get to read the pipe.
#include <functional>

namespace tnv::platform {

// Catches the three signals. Call once, early in main; false when the pipe or a handler could
// not be set up (the signals then keep their default action).
bool catchQuitSignals();

// Calls onSignal(number) on the GUI thread for every caught signal; needs the application
// object. A signal caught before this call is delivered once the thread processes events.
void watchQuitSignals(std::function<void(int signal)> onSignal);

// Gives the three signals their default action back: the next one ends the process at once.
void releaseQuitSignals();

// Ends the process as the signal's default action does.
[[noreturn]] void endBySignal(int signal);

}  // namespace tnv::platform
