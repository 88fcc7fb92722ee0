/*
 * Turns queued MIDI channel messages into skin button presses, value changes and jog moves.
 * openMidiDevices fills the input handles of settings.midiDevices, and a wake-up of the console
 * window then runs handleCuedMidiMessages, which takes messages from each connected plain device
 * in turn. handleMessage compares a message with the entries of actionMap and gives each match to
 * handleAction as a value from 0 to 1, unless the setup window is learning. Entries of the action
 * map carry state between messages, such as the last note, command and value. Both tables start at
 * index 1, and the optional hooks replace the skin, jog and queue calls when set.
 */
#include "bindings/midi_dispatch.h"

#include <QRegularExpression>

#include <cmath>
#include <stdexcept>
#include <thread>

#include "bindings/mapped_devices.h"
#include "bindings/midi_setup_state.h"
#include "bindings/object_names.h"
#include "bindings/midi_bindings.h"
#include "deckcore/controller_io.h"
#include "decks/deck_engine.h"
#include "platform/forms/prompter.h"
#include "platform/window/console_window.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/engine_texts.h"
#include "shell/log.h"
#include "controllers/controllers.h"
#include "shell/program_state.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/value_engine.h"

TNV_DECKCORE_IMPORT(cdevice_setWakeFunction)
TNV_DECKCORE_IMPORT(cmidi_Connect)
TNV_DECKCORE_IMPORT(cmidi_Start)
TNV_DECKCORE_IMPORT(cmidi_Stop)
TNV_DECKCORE_IMPORT(cmidi_Close)
TNV_DECKCORE_IMPORT(cmidi_getCuedMessage)
TNV_DECKCORE_IMPORT(cmidiOut_Connect)
TNV_DECKCORE_IMPORT(cmidiOut_Close)

namespace turnova {
namespace {

// The count is shared by all devices in one drain, so the fifth busy answer also ends the reading
// of the devices after the busy one until the next wake-up.
constexpr int kBusyAnswersPerDrain = 5;

MidiButtonPress buttonPress;
MidiJogMove jogMoveSpy;
MidiQueueReader queueReader;

// A press is passed on as 0 and a release as -1.
void pressButton(int released, int valueId, const QString& specifier, int player) {
  if (buttonPress)
    buttonPress(released, valueId, specifier, player);
  else
    skinPressButton(released, valueId, specifier, player);
}

int takeQueued(void* in, std::uint32_t* message, double* timeMs) {
  return queueReader ? queueReader(in, message, timeMs) : dc::cmidi_getCuedMessage(in, message, timeMs);
}

// The system's device names in id order (the engine lists them as it opens them).
QStringList deviceNames(QString (*name)(int)) {
  QStringList names;
  for (int i = 0; i < 256; ++i) {
    const QString n = name(i);
    // The list index must equal the device id, so the first empty name ends the list; skipping it
    // would shift each later name to a wrong id.
    if (n.isEmpty()) break;
    names << n;
  }
  return names;
}

// A press and its release (false, then true), or the one the value calls for.
void pressOrRelease(const ActionMapEntry& e, double v, const QString& specifier, int player) {
  // Note and controller bindings get a press or a release by the value. A pitch bend has no
  // natural release, so each message is pressed and let go at once.
  if (e.midiCommand != 9 && e.midiCommand != 11) {
    pressButton(0, e.objValue, specifier, player);
    pressButton(-1, e.objValue, specifier, player);
  } else if (v > 0 && e.lastCommand != 8) {
    pressButton(0, e.objValue, specifier, player);
  } else {
    pressButton(-1, e.objValue, specifier, player);
  }
}

// The specifier a rotary2 turn presses: whole words "up" and "down" swapped for the
// direction, so "setup_up" turns into "setup_down" and never touches "setup".
QString turnedSpecifier(const QString& specifier, double direction) {
  if (direction == 0) return specifier;
  const QString from = direction < 0 ? QStringLiteral("up") : QStringLiteral("down");
  const QString to = direction < 0 ? QStringLiteral("down") : QStringLiteral("up");
  // The underscore is outside the word class, so "setup_up" splits into "setup" and "up". With a
  // negative direction the first word is copied, then "_" and "down". The comparison is
  // case-sensitive.
  static const QRegularExpression words(QStringLiteral("[A-Za-z0-9]+"));
  QString out;
  qsizetype at = 0;
  for (auto it = words.globalMatch(specifier); it.hasNext();) {
    const auto m = it.next();
    // Copies the separators between the last word and this one; the text after the last word is
    // added at the return.
    out += specifier.mid(at, m.capturedStart() - at);
    out += m.captured() == from ? to : m.captured();
    at = m.capturedEnd();
  }
  return out + specifier.mid(at);
}

void showLearnt(const MidiDeviceEntry& device, int command, int channel, int d1, int d2) {
  using namespace frmMidiSetup;
  const QString dev = QStringLiteral(" (Device: %1)").arg(device.port);
  // A bend is one 14-bit number with the low seven bits in d1: bytes 0 and 0x40 show 64 * 128 + 0
  // = 8192.
  if (command == 14)
    lblIncomingMessage = getMidiCommandName(14) + QStringLiteral(" -Chan: %1 - Val: %2").arg(channel).arg(d2 * 128 + d1) + dev;
  else
    lblIncomingMessage = getMidiCommandName(command) +
                         QStringLiteral(" -Chan: %1 - Control: %2 -Val: %3").arg(channel).arg(d1).arg(d2) + dev;
  lastMidiChan = channel;
  // A release is stored as note on, because handleMessage looks up both under command 9.
  lastMidiCmd = command == 8 ? 9 : command;
  lastMidiController = d1;
  lastPort = device.port;
}

// Carries out the bindings a message matches; false when the whole drain must end (a held
// note of an all-notes binding waits for its own release).
bool handleMessage(const MidiDeviceEntry& device, std::uint32_t message) {
  // The status is in the lowest byte: 0x7F2490 unpacks to status 0x90, d1 36 and d2 127.
  const int status = message & 0xFF, d1 = (message >> 8) & 0xFF, d2 = (message >> 16) & 0xFF;
  // System messages such as the 0xF8 clock carry no channel, so they are dropped while the drain
  // goes on.
  if (status >= 0xF0) return true;
  // Channels count from 1 as the bindings store them: 0x90 is command 9 on channel 1.
  const int command = status >> 4, channel = (status & 0x0F) + 1;
  if (frmMidiSetup::midiLearning) {
    showLearnt(device, command, channel, d1, d2);
    return true;
  }
  const int match = command == 8 ? 9 : command;
  // The search doesn't stop at a match, so several bindings can answer one message. The count is
  // read again on each round.
  for (int i = 1; i <= actionMapCount(); ++i) {
    ActionMapEntry& e = actionMap[static_cast<std::size_t>(i)];
    if (e.inputKind != 1 || e.midiCommand != match || e.port != device.port || e.midiChannel != channel) continue;
    // Negative controllers accept any note. A pitch bend has no controller number, since its d1 is
    // part of the value.
    if (!(e.controller == d1 || e.controller < 0 || e.midiCommand == 14)) continue;
    // Doubles every 12 notes from 64 at note 36, so note 48 gives 128. handleAction later divides
    // the sample rate by it.
    if (e.controller == -1) e.noteFactor = 64.0 * std::pow(2.0, (d1 - 36) / 12.0);
    if (e.controller == -2) {
      if (d2 > 0) e.lastNote = d1;
      // Leaves before lastCommand and normValue change, so the entry still stands for the held
      // note when the next drain starts.
      if (d2 == 0 && d1 != e.lastNote) return false;
    }
    // The same curve scaled to a multiplier: note 36 gives 0.125 and note 72 gives 1.
    if (e.controller == -3) e.noteFactor = 64.0 * std::pow(2.0, (d1 - 36) / 12.0) / 512.0;
    e.lastCommand = command;
    // A bend of bytes 0 and 64 gives (0 + 64) / 128 = 0.5; a 7-bit value of 127 gives exactly 1.
    const double v = match == 14 ? (d1 / 128.0 + d2) / 128.0 : d2 / 127.0;
    // For rotary2 normValue must still hold the previous position, which handleAction compares
    // with the new one and then replaces.
    if (e.objType != kTypeRotary2) e.normValue = v;
    handleAction(e, v);
  }
  return true;
}

}  // namespace

void setMidiButtonPress(MidiButtonPress press) { buttonPress = std::move(press); }
void setMidiQueueReader(MidiQueueReader reader) { queueReader = std::move(reader); }
void setMidiJogMove(MidiJogMove move) { jogMoveSpy = std::move(move); }

void openMidiDevices() {
  // Closing first keeps live handles from being overwritten by the connects below.
  if (midiDevicesOpen) closeMidiDevices();
  auto* console = frmConsole();
  // The handler is in place before any input starts, so the first wake-up already has a drain to
  // run.
  if (console) console->setInputWakeHandler(&handleCuedMidiMessages);
  dc::cdevice_setWakeFunction(&tnv::platform::ConsoleWindow::postInputWake);
  const QStringList inputs = deviceNames(&getMidiInDeviceName);
  const QStringList outputs = deviceNames(&getMidiOutDeviceName);
  auto& table = settings.midiDevices;
  // A few missing devices are named; the rest are counted in one line, so a long table of
  // absent devices neither floods the log nor redraws the status strip for each.
  constexpr int kNamedMissing = 8;
  int missing = 0;
  for (std::size_t i = 1; i < table.size(); ++i) {
    MidiDeviceEntry& e = table[i];
    if (!e.inUse) continue;
    // A named device gets its numbers afresh from the current lists, -1 when absent; an unnamed
    // entry keeps its stored numbers.
    if (!e.deviceName.isEmpty()) {
      e.inDeviceNumber = static_cast<int>(inputs.indexOf(e.deviceName));
      e.outDeviceNumber = static_cast<int>(outputs.indexOf(e.deviceName));
    }
    if (e.inDeviceNumber < 0 || e.inDeviceNumber >= inputs.size()) {
      // With 11 missing devices, 8 are named and the closing line reports 3 more.
      if (++missing <= kNamedMissing) writeLog(QStringLiteral("Warning: MIDI device not found (") + e.deviceName + u')');
      continue;
    }
    if (dc::cmidi_Connect(&e.inHandle, e.inDeviceNumber, console, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) {
      // A null handle makes the drain and closeMidiDevice pass over this entry.
      e.inHandle = nullptr;
      tnv::platform::prompter().message(("Error Opening MIDI device " + e.deviceName).toStdString(),
                                        appName.toStdString(), tnv::platform::PromptButtons::Ok,
                                        tnv::platform::PromptIcon::None);
      continue;
    }
    dc::cmidi_Start(e.inHandle);
    e.connected = true;
    midiDevicesOpen = true;
    // The output is opened just for devices that want LED status. If it fails, the input stays
    // connected and working.
    if (e.outDeviceNumber >= 0 && e.outDeviceNumber < outputs.size() && e.sendLedStatus != 0 &&
        dc::cmidiOut_Connect(&e.outHandle, e.outDeviceNumber, 0) != 0)
      e.outHandle = nullptr;
  }
  if (missing > kNamedMissing)
    writeLog(QStringLiteral("Warning: %1 more MIDI devices not found").arg(missing - kNamedMissing));
}

// Each handle is cleared once closed, so a second call does nothing. The midiDevicesOpen flag is
// left alone, as other devices may still be open.
void closeMidiDevice(MidiDeviceEntry& e) {
  if (e.deviceScript) {
    csDestroyHIDDevice(e.deviceScript);
    e.deviceScript = nullptr;
  }
  if (e.inHandle) {
    dc::cmidi_Stop(e.inHandle);
    dc::cmidi_Close(e.inHandle);
    e.inHandle = nullptr;
  }
  if (e.outHandle) {
    dc::cmidiOut_Close(e.outHandle);
    e.outHandle = nullptr;
  }
  e.connected = false;
}

void closeMidiDevices() {
  // Entries no longer in use are closed too, since a device may have been switched off while it
  // was connected.
  for (std::size_t i = 1; i < settings.midiDevices.size(); ++i) closeMidiDevice(settings.midiDevices[i]);
  midiDevicesOpen = false;
}

void handleCuedMidiMessages() {
  try {
    // One wake-up serves both kinds: mapped devices hand their queue to the engine's device.
    handleMappedMessages();
    int busy = 0;
    // By index: a binding may change the table (a setup window reconnecting).
    for (std::size_t i = 1; i < settings.midiDevices.size(); ++i) {
      for (;;) {
        // Fetched again for each message, because a reference kept across handleMessage would
        // dangle if a binding made the table grow.
        const MidiDeviceEntry& device = settings.midiDevices[i];
        // Devices with an engine device are skipped here, as handleMappedMessages has already
        // served them.
        if (!device.inHandle || device.deviceScript || busy >= kBusyAnswersPerDrain) break;
        std::uint32_t message = 0;
        double time = 0;
        const int got = takeQueued(device.inHandle, &message, &time);
        if (got == 0) break;
        // A busy queue is tried again after a yield, on the same device, until the shared count
        // runs out.
        if (got < 0) {
          ++busy;
          std::this_thread::yield();
          continue;
        }
        if (!handleMessage(device, message)) return;
        // The binding may have shortened the table, and the next round would index it before the
        // outer loop checks its bound.
        if (i >= settings.midiDevices.size()) return;
      }
    }
  } catch (const std::exception& error) {
    writeLog(QStringLiteral("Error in handleCuedMidiMessages: ") + QString::fromStdString(error.what()));
  }
}

void handleAction(ActionMapEntry& e, double v) {
  try {
    // A zero would turn each value into zero, so it counts as 1 and is stored that way.
    if (e.multiplier == 0) e.multiplier = 1;
    // A rotary sends relative steps, with values above 64 meaning negative ones: 1 becomes 1/64,
    // and 127 becomes -1/64.
    if (e.objType == kTypeRotary) {
      double x = v * 127;
      if (x > 64) x -= 128;
      v = x / 64;
    }
    v *= e.multiplier;
    // A negative player means whichever deck is active when the message arrives.
    const int player = e.player < 0 ? activeDeck : e.player;
    switch (e.objType) {
      case kTypeButton: pressOrRelease(e, v, e.objValSpecifier, player); break;
      case kTypeSlider:
      case kTypeKnob:
        if (e.controller == -1 || e.controller == -3) {
          // Letting the key go must not change the value, so the note's setting stays after the
          // release.
          if (v <= 0.001) break;
          // Turns the frequency into a length in samples: at 48000 Hz, note 36 gives 48000 / 64 =
          // 750. Overwriting noteFactor is harmless for messages, as handleMessage computes it
          // anew for the next note.
          if (e.controller == -1 && e.noteFactor > 0) e.noteFactor = deckEngine().dsp_asio_getSampleRate() / e.noteFactor;
          skinSetValue(e.objValue, e.objValSpecifier, e.noteFactor, player);
        } else {
          // Inverting mirrors the value within 0 to the multiplier: with multiplier 1, a
          // controller value of 100 gives 1 - 100/127, about 0.21.
          skinSetValueRel(e.objValue, e.objValSpecifier, e.invert ? e.multiplier - v : v, player);
        }
        break;
      case kTypeRotary: {
        // One click of 1/64 becomes 1/8 and is added to the current value, so the knob moves on
        // from wherever the value stands.
        const double step = (e.invert ? -v : v) * 8;
        skinSetValueRel(e.objValue, e.objValSpecifier, skinGetValueRel(e.objValue, e.objValSpecifier, player) + step,
                        player);
        break;
      }
      case kTypeRotary2: {
        // normValue is the position of the previous message. Going from 20 to 15 gives d = -5 and
        // presses the "down" word; an equal position gives 0 and leaves the specifier as it is.
        const double p = e.normValue;
        const double d = (v > 0.5 && p < 0.5) ? -1 : (v < 0.5 && p > 0.5) ? 1 : (v - p) * 127;
        e.normValue = v;
        const QString specifier = turnedSpecifier(e.objValSpecifier, d);
        pressButton(0, e.objValue, specifier, player);
        pressButton(-1, e.objValue, specifier, player);
        break;
      }
      case kTypeSpecial: {
        if (e.objValue != kValueDisc) break;
        // The multiplier stands in for both sensitivities during this one move if it lies between
        // 0.1 and 100; the saved values are put back afterwards.
        const double sensitivity = settings.jogSensitivity, scratch = settings.jogScratchSensitivity;
        if (e.multiplier > 0.1 && e.multiplier < 100) settings.jogSensitivity = settings.jogScratchSensitivity = e.multiplier;
        // With a multiplier of 1, a value of 64 is no movement, 65 is one tick forward and 63 one
        // tick back.
        double ticks = v * 127 - 64;
        if (e.invert) ticks = -ticks;
        if (jogMoveSpy)
          jogMoveSpy(player, static_cast<float>(ticks), false, -1.0f, 1.0f);
        else
          jogMove(player, static_cast<float>(ticks), false, -1.0f, 1.0f);
        settings.jogSensitivity = sensitivity;
        settings.jogScratchSensitivity = scratch;
        break;
      }
      default: break;
    }
  } catch (const std::exception& error) {
    // An action that throws is logged and ends here, so the other bindings of the message and the
    // rest of the drain still run.
    writeLog(QStringLiteral("Error in handleAction: ") + QString::fromStdString(error.what()) +
             QStringLiteral(" (action:,") + getValueName(e.objValue) + u',' + e.objValSpecifier + u',' +
             QString::number(v) + u')');
  }
}

}  // namespace turnova
