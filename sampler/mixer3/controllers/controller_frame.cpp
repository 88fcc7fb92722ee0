// Thread rules: everything here runs on the GUI thread except ConsoleWindow::postInputWake,
// which the engine's MIDI or HID thread calls; it only posts an event.
#include "controllers/controller_frame.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>

#include "controllers/controller_ports.h"
#include "deckcore/controller_io.h"
#include "platform/window/console_window.h"
#include "shell/deckcore_binding.h"
#include "shell/log.h"
#include "skin/skin_numbers.h"

TNV_DECKCORE_IMPORT(cdevice_setWakeFunction)

namespace turnova {
namespace {

// Counted afresh for each pass of the drain, so a nested request that causes another pass brings
// five new busy answers with it.
constexpr int kBusyAnswersPerDrain = 5;
// Plain flags are enough because drains run on the GUI thread alone; they guard against re-entry
// from a handler, not against other threads.
bool draining = false;
bool drainMissed = false;

// The status byte lies lowest, then the two data bytes: 0x7F3C90 gives status 0x90, d1 60 and d2
// 127, so noteDown(60). Shifting the status by four drops the channel, so handlers can't tell
// channels apart.
void dispatch(std::uint32_t message, double time, const MidiDrainHandlers& h) {
  const int status = message & 0xFF, d1 = (message >> 8) & 0xFF, d2 = (message >> 16) & 0xFF;
  if (status >= 0xF0) return;
  const int kind = status >> 4;
  if (kind == 9 && d2 > 0)
    h.noteDown(d1);
  else if (kind == 9 || kind == 8)
    h.noteUp(d1);
  else if (kind == 11)
    h.controlChange(d1, static_cast<float>(d2) / 127.0f, -1, time);
}

}  // namespace

void drainMidiQueue(void* in, const MidiDrainHandlers& handlers) {
  if (!in) return;
  if (draining) {
    drainMissed = true;
    return;
  }
  draining = true;
  do {
    // Cleared before the queue is read, so that a request made by a handler during this pass is
    // still seen by the loop condition.
    drainMissed = false;
    int busy = 0;
    for (;;) {
      std::uint32_t message = 0;
      double time = 0;
      const int got = controllerPorts().takeMidi(in, &message, &time);
      if (got == 0) break;
      if (got < 0) {
        if (++busy >= kBusyAnswersPerDrain) break;
        std::this_thread::yield();
        continue;
      }
      dispatch(message, time, handlers);
    }
  } while (drainMissed);
  draining = false;
}

void* controllerWakeTarget(void (*handler)()) {
  // The handler's address is the key, so asking again with the same handler returns the same
  // window.
  static std::map<void (*)(), tnv::platform::ConsoleWindow*> targets;
  auto& target = targets[handler];
  if (!target) {
    // Never shown: it only receives the posted wake-ups and runs the handler once at a time.
    target = new tnv::platform::ConsoleWindow();
    target->setInputWakeHandler(handler);
  }
  return target;
}

void enableControllerWakeUps() { dc::cdevice_setWakeFunction(&tnv::platform::ConsoleWindow::postInputWake); }

bool logConnectResult(int result, const QString& model) {
  if (result == 1) writeLog(QStringLiteral("Warning: %1 output not initialized").arg(model));
  if (result == -1) writeLog(QStringLiteral("Warning: %1 was not found").arg(model));
  if (result < -1) writeLog(QStringLiteral("Warning: %1 was not initialized").arg(model));
  return result >= 0;
}

double sensitivityFromText(const QString& text) {
  bool ok = false;
  double v = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v)) v = 0;
  return std::clamp(v / 100, 0.1, 30.0);
}

QString sensitivityText(double sensitivity) { return QString::number(roundHalfEven(sensitivity * 100), 'f', 0); }

int leadingNumber(const QString& text) {
  // Leading blanks and a minus sign are accepted: "-4 beats" gives -4, and "beats 4" gives 0.
  static const QRegularExpression number(QStringLiteral("^\\s*(-?\\d+)"));
  const auto m = number.match(text);
  return m.hasMatch() ? m.captured(1).toInt() : 0;
}

}  // namespace turnova
