#pragma once
// The frame every controller model shares: the drain of a MIDI input queue into the model's
// note and controller handlers, the wake-up that runs it, and the rules of the shared
// settings controls. User-interface thread only; the engine's threads only post the wake-up.
#include <QString>

#include <functional>

class QWidget;

namespace turnova {

struct MidiDrainHandlers {
  void (*noteDown)(int note);
  void (*noteUp)(int note);
  void (*controlChange)(int controller, float value, int deck, double timeMs);
};

// Reads the input's queue until it is empty or has answered busy five times: 0xF0 and above
// dropped, note-on 0 as note-off, control changes as data2 / 127. A drain asked for while one
// runs (a handler that pumped events) is not entered; the running one reads once more instead.
void drainMidiQueue(void* in, const MidiDrainHandlers& handlers);

// The object the engine wakes for a model's input: its handler runs on the GUI thread from a
// posted event, never inside itself. Made once per handler and kept for the run.
void* controllerWakeTarget(void (*handler)());
// The engine delivers wake-ups through the program's wake function from now on.
void enableControllerWakeUps();

// Logs the model's warning for an open result of ControllerPorts::connectMidi ("Warning: <model>
// output not initialized", "... was not found", "... was not initialized"); true when the input
// opened (0 or 1).
bool logConnectResult(int result, const QString& model);

// "Jog Wheel ... Sensitivity" texts: the number / 100 within 0.1..30; what does not parse
// counts as 0. And back: the setting x 100 as a whole number.
double sensitivityFromText(const QString& text);
QString sensitivityText(double sensitivity);
// The number that leads a "Seek Fwd/Bck mode" item.
int leadingNumber(const QString& text);

}  // namespace turnova
