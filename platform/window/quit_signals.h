#pragma once
// SIGTERM, SIGINT and SIGHUP turned into a call on the GUI thread. The handler only notes the
// signal in an atomic and writes its number into a pipe (both async-signal-safe); a socket
// notifier on the GUI thread reads it back between events, also inside a modal dialog's loop,
// and long work that processes no events (a start-up step, a reading loop) asks for it at its
// own checkpoints. Each handler is reset to the default action when it runs, so the same signal
// again ends the process at once even when the GUI thread does not get to read the pipe.
#include <functional>

namespace tnv::platform {

// Catches the three signals and unblocks them (a launcher may hold them blocked until the
// handlers are in place, so a signal that came meanwhile is delivered now). Call once, early in
// main; false when the pipe or a handler could not be set up (the signals then keep their
// default action).
bool catchQuitSignals();

// Calls onSignal(number) on the GUI thread for every caught signal: from the event loop once an
// application object exists (a later call adds the notifier when an earlier one had none), and
// from deliverQuitSignals. A signal caught before this call is delivered at once.
void watchQuitSignals(std::function<void(int signal)> onSignal);

// Hands every signal caught and not yet handed over to the watcher, now; GUI thread only.
void deliverQuitSignals();

// The last quit signal caught, 0 before any; any thread may ask, cheaply, in a hot loop.
int quitSignalCaught();

// Gives the three signals their default action back: the next one ends the process at once.
void releaseQuitSignals();

// Ends the process as the signal's default action does.
[[noreturn]] void endBySignal(int signal);

}  // namespace tnv::platform
