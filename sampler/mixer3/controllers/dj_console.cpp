// The DJ Console family: connect and disconnect, the read of both units, the key, wheel,
// encoder and mini-stick handlers, the absolute controls and the LED lists.
#include "controllers/dj_console.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "controllers/controller_helpers.h"
#include "controls/custom_list_box.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/mixer_state.h"
#include "effects/deck_effects.h"
#include "library/playlist_window.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"
#include "skin/value_engine_support.h"
#include "vinyl/vinyl_control.h"

namespace turnova::frmDJConsole {
namespace {

using tnv::platform::JoystickResult;

// Created by the first state() call and dropped by unload(). loaded() tests the pointer itself, so
// asking does not create the state.
std::unique_ptr<State> windowState;

// The position is the model number kept in Unit::model and passed to readSize. DJC_Connect
// compares the product name with the whole string.
const char* const kModelNames[] = {"Hercules DJ Console", "Hercules DJ Console Mk2", "Hercules DJ Control MP3"};

std::size_t at(int v) { return static_cast<std::size_t>(v); }
double now() { return roundHalfEven(exactTimeMs()); }
// Keeps the result at or above zero for a negative a too: mod(-1, 5) gives fmod -1, plus 5 is 4,
// and the second fmod leaves 4.
double mod(double a, double m) { return std::fmod(std::fmod(a, m) + m, m); }
// True during the first part of each period. With on 200 and period 400, t = 500 is 100 into the
// period and lit, while t = 700 is 300 in and dark. It depends on the clock alone, so lamps that
// share a period flash together and need no stored phase.
bool blink(double t, double on, double period) { return mod(t, period) < on; }

int readSize(int model) { return model == 0 ? 116 : 112; }
// Chooses what a unit controls. 0 gives its two sides decks 0 and 1, 1 gives side 0 deck 2, 2
// gives the two sides effect panels 0 and 1, and 3 makes both sides drive panel 2. A stored value
// outside 0 to 3 is pulled to the nearest end.
int binding(int unit) { return std::clamp(settings.djConsoleBinding[at(unit)], 0, 3); }

// n counts four-byte words, so word 6 starts at byte 24. memcpy reads the value without any demand
// on the buffer's alignment.
std::int32_t wordOf(const std::array<std::uint8_t, tnv::platform::kJoystickStateBytes>& s, int n) {
  std::int32_t v;
  std::memcpy(&v, s.data() + 4 * n, 4);
  return v;
}
void setWord(std::array<std::uint8_t, tnv::platform::kJoystickStateBytes>& s, int n, std::int32_t v) {
  std::memcpy(s.data() + 4 * n, &v, 4);
}

QString seekSpecifier() { return QString::number(settings.controllerSeekMode) + QStringLiteral(" | 1"); }

// True only while the key is still down; the release clears held, which ends the long-press
// blinking in updateLeds.
bool keyHeldLong(int slot, int key, double t, double ms) {
  const State& s = state();
  return s.held[at(slot)][at(key)] && t - s.pressTime[at(slot)][at(key)] > ms;
}

int effectIndex(int deck, int effectId) { return deckEffectIndex[at(deck)][at(effectId)]; }

// A second press of the same length leaves the loop. A press of another length while a loop runs
// sets that length and starts the loop with it.
void loopOf(int deck, float beats) {
  if (IsLoopActive(deck) && GetLoopBeats(deck) == beats) {
    ExitLoop(deck);
  } else {
    SetLoopBeats(deck, beats, -1);
    StartLoop(deck, false);
  }
}

void hotCue(int deck, int k) {
  DeckState& d = players[at(deck)];
  if (d.cueRecordMode)
    d.hotCues[at(k)] = GetSongPosition(deck);
  else
    GotoHotCue(deck, k, true, false, false);
}

// The strength decides the direction, not the enabled flag: any value other than 1.0, such as 0.4,
// switches fully on, and only full strength switches off.
void flangerToggle(int deck) {
  const int index = effectIndex(deck, kEffectFlanger);
  if (index == 0) return;  // the deck has no flanger
  DeckEffect& flanger = deckEffect(deck, kEffectFlanger);
  if (skinGetValueRel(kValueEffect, QStringLiteral("flanger_strength"), deck) != 1.0) {
    skinSetValueRel(kValueEffect, QStringLiteral("flanger_strength"), 1.0, deck);
    skinSetValue(kValueEffectbpm, QStringLiteral("flanger_speed"), 4.0, deck);
    skinSetValue(kValueEffect, QStringLiteral("flanger_highpass"), 65.0, deck);
    SwitchEffect(flanger, 1);
    deckEngine().dsp_setParameter(deck, kEffectFlanger, 0, 0.0, 0);  // the sweep starts again
  } else {
    skinSetValueRel(kValueEffect, QStringLiteral("flanger_strength"), 0.0, deck);
    skinSetValue(kValueEffect, QStringLiteral("flanger_highpass"), 0.0, deck);
    SwitchEffect(flanger, 0);
  }
  SetEffectParameter(deck, index, 0.0f, QString());
}

// DJC_KeyDown calls this with true and DJC_KeyUp with false, so the effect lasts as long as the
// key is held. An index of 0 means the deck lacks the effect, and nothing is touched.
void gapper(int deck, bool on) {
  const int index = effectIndex(deck, kEffectGapper);
  if (index == 0) return;
  DeckEffect& record = deckEffect(deck, kEffectGapper);
  if (on) {
    skinSetValueRel(kValueEffect, QStringLiteral("gapper_strength"), 1.0, deck);
    skinSetValue(kValueEffectbpm, QStringLiteral("gapper_length"), 0.5, deck);
    skinSetValueRel(kValueEffect, QStringLiteral("gapper_shape"), 0.6, deck);
    SwitchEffect(record, 1);
    deckEngine().dsp_setParameter(deck, kEffectGapper, 2, 0.0, 0);
  } else {
    skinSetValueRel(kValueEffect, QStringLiteral("gapper_strength"), 0.0, deck);
    SwitchEffect(record, 0);
  }
  SetEffectParameter(deck, index, 0.0f, QString());
}

// p is a panel from 0 to 2. Keys 14, 13 and 12 select the loop, echo and flanger modes; they are
// handled first so that the mode read below is already the new one.
void keyDownFx(int unit, int p, int key) {
  State& s = state();
  if (p < 0 || p > 2) return;
  if (key == 14) s.panelMode[at(p)] = 0;
  if (key == 13) s.panelMode[at(p)] = 1;
  if (key == 12) s.panelMode[at(p)] = 2;
  const int mode = s.panelMode[at(p)];
  switch (key) {
    case 7:
      if (mode == 0) {
        if (IsLoopActive(p))
          ExitLoop(p);
        else
          StartLoop(p, false);
      } else if (mode == 2 && effectIndex(p, kEffectFlanger) != 0) {
        SwitchEffect(deckEffect(p, kEffectFlanger), -1);
      }
      break;
    case 8:
      if (mode == 1)
        skinSetValueRel(kValueEffect, QStringLiteral("echo_source"),
                        skinGetValueRel(kValueEffect, QStringLiteral("echo_source"), p) > 0.5 ? 0.0 : 1.0, p);
      if (mode == 2)
        skinSetValueRel(kValueEffect, QStringLiteral("flanger_automatic"),
                        1.0 - skinGetValueRel(kValueEffect, QStringLiteral("flanger_automatic"), p), p);
      break;
    case 10:
    case 11:
      // The loop moves by half its own length, so an 8-beat loop shifts by 4 beats.
      if (mode == 0) MoveLoop(p, GetLoopBeats(p) / 2, key == 10);
      break;
    // In echo mode the key borrows the counter's handler. The 500 here and the -500 of key 19 lie
    // far outside the 20 steps which DJC_VolumeMove ignores, so each press changes the echo length
    // by one notch.
    case 18:
      if (mode == 0) ChangeLoopLength(p, GetLoopBeats(p), false);
      if (mode == 1) DJC_VolumeMove(unit, p, 500);
      break;
    case 19:
      if (mode == 0) ChangeLoopLength(p, GetLoopBeats(p) / 2, true);
      if (mode == 1) DJC_VolumeMove(unit, p, -500);
      break;
    case 20:
      if (mode == 0) SetLoopBeats(p, 8, -1);
      if (mode == 1) skinSetValue(kValueEffectbpm, QStringLiteral("echo_length"), 1.0, p);
      if (mode == 2) skinSetValue(kValueEffectbpm, QStringLiteral("flanger_speed"), 4.0, p);
      break;
    // Gives the knobs their second meaning in DJC_Update. Loop mode has none, and panel 2 does not
    // switch.
    case 21:
      if (mode != 0 && p < 2) s.panelAlt[at(p)] = !s.panelAlt[at(p)];
      break;
    default: break;
  }
}

// A running counter's step between two reads: a wrap past 65535 counts as the short way.
int counterStep(int current, int previous) {
  if (current <= 9999 && previous > 55000) return current - previous + 65535;
  if (current > 55000 && previous <= 9999) return current - previous - 65535;
  return current - previous;
}

// Turns a running counter into steps for move. The new value is stored before move runs, so the
// same movement is not reported twice. The -1 that DJC_Connect writes marks a counter not read
// yet, whose first value must not count as a step.
void counter(int unit, int word, int deck, void (*move)(int, int, int)) {
  Unit& u = state().units[at(unit)];
  const int current = wordOf(u.state, word);
  int previous = wordOf(u.previous, word);
  if (previous == -1) previous = current;  // the first read only adopts the counter
  setWord(u.previous, word, current);
  if (current != previous) move(unit, deck, counterStep(current, previous));
}

// Word n of the unit changed since the last read (it is then taken as handled).
bool changed(Unit& u, int n) {
  const std::int32_t w = wordOf(u.state, n);
  if (w == wordOf(u.previous, n)) return false;
  setWord(u.previous, n, w);
  return true;
}

// The knob centre gives the parameter's default.
double centreMap(int w, const QString& name) {
  const double def = skinGetDefaultRel(kValueEffect, name, 0);
  // Two straight lines meet at the centre. With a default of 0.3, w = 16384 gives 0.15, 32768
  // gives 0.3, and 49152 gives 0.3 + 0.7 * 0.5 = 0.65.
  return w < 32768 ? def * w / 32768.0 : def + (1 - def) * (w - 32768) / 32768.0;
}

// Reads the unit once and hands out the differences: buttons first, then the wheels, the stick,
// the two volume counters and last the absolute controls. Nothing is compared when the read fails,
// so the previous values stay valid for the next one.
void poll(int unitNumber) {
  Unit& u = state().units[at(unitNumber)];
  if (!u.device) return;
  // Lost or not acquired: the layer acquires again at the next event, which reads again.
  if (u.device->read(u.state.data(), readSize(u.model)) != JoystickResult::Ok) return;
  for (int b = 0; b < tnv::platform::kJoystickButtons; ++b) {
    const std::size_t i = at(tnv::platform::kJoystickButtonBase + b);
    if (u.state[i] == u.previous[i]) continue;
    // Stored before the handler is called, so a read started from within the handler does not
    // deliver the same press again.
    u.previous[i] = u.state[i];
    if (u.state[i] != 0)
      DJC_KeyDown(b, unitNumber);
    else
      DJC_KeyUp(b, unitNumber);
    if (!u.device) return;  // a handler disconnected the unit
  }
  // Word 3 feeds deck base and word 2 feeds base + 1: decks 0 and 1 normally, 2 and 3 for bindings
  // 1 and 3.
  const int base = (binding(unitNumber) == 1 || binding(unitNumber) == 3) ? 2 : 0;
  counter(unitNumber, 2, 1 + base, &DJC_WheelMove);
  counter(unitNumber, 3, base, &DJC_WheelMove);
  // Both words are checked before the test. Putting the calls straight into the || would skip the
  // second one when the first had changed, and its movement would be reported again at the next
  // read.
  const bool x = changed(u, 1), y = changed(u, 0);
  // Maps the words to about -1 to 1, with 32767 as the centre: 0 gives -1 and 65534 gives 1. x
  // comes from word 1 and y from word 0.
  if (x || y) DJC_JoyStickMove(unitNumber, wordOf(u.state, 1) / 32767.0 - 1, wordOf(u.state, 0) / 32767.0 - 1);
  counter(unitNumber, 4, 1 + base, &DJC_VolumeMove);
  counter(unitNumber, 5, base, &DJC_VolumeMove);
  DJC_Update(unitNumber);
}

}  // namespace

State& state() {
  if (!windowState) windowState = std::make_unique<State>();
  return *windowState;
}

bool loaded() { return windowState != nullptr; }

// The units are disconnected while the state still exists, because DJC_Disconnect reaches the
// device through it.
void unload() {
  if (windowState)
    for (int unit = 0; unit < 2; ++unit) DJC_Disconnect(unit);
  windowState.reset();
}

// Tells which side of the unit a button sits on, 1 or 0, or -1 for a number outside 0 to 29.
// Callers must test for -1 before they use the result as an index.
int djcGetPlayer(int b) {
  if (b < 0 || b > 29) return -1;
  if (b <= 5 || (b >= 15 && b <= 17) || (b >= 22 && b <= 25) || b == 27) return 1;
  return 0;
}

// Gives matching buttons of both sides one key number, that of side 0, so the handlers need a
// single switch. Button 2 is key 8 on side 1 and button 8 is key 8 on side 0; likewise 22 becomes
// 18 and 27 becomes 26.
int djcGetKey(int b) {
  if (b < 0 || b > 29) return -1;
  if (b <= 5) return b + 6;
  if (b >= 15 && b <= 17) return 29 - b;  // 14, 13, 12
  if (b >= 22 && b <= 25) return b - 4;
  if (b == 27) return 26;
  return b;
}

// The lamps as the evdev device names them: the left-hand lamps are LED codes 0 to 7, their
// right-hand twins 8 to 15, the same on every model. The mouse-emulation switch (108) and the
// lamp pair no rule lights (107, 106) have no code: an evdev device has sixteen LEDs at most.
int djcLedCode(int number) {
  struct Lamp {
    int number, code;
  };
  static constexpr Lamp kLamps[] = {
      {90, 0},  {92, 1},  {97, 2},  {98, 3},  {99, 4},  {101, 5}, {102, 6}, {104, 7},   // left
      {91, 8},  {93, 9},  {94, 10}, {96, 11}, {100, 12}, {95, 13}, {103, 14}, {105, 15},  // right
  };
  for (const Lamp& lamp : kLamps)
    if (lamp.number == number) return lamp.code;
  return -1;
}

// Callers use the left-hand numbers throughout. An even deck or panel keeps the number, an odd one
// gets the entry at the same position in kRight: 102 stays 102 for deck 0 and becomes 103 for deck
// 1. An unknown number gives 0, which updateLeds leaves out.
int djcGetLed(int deckOrPanel, int number) {
  static constexpr int kLeft[] = {90, 92, 97, 98, 99, 101, 102, 104, 107};
  static constexpr int kRight[] = {91, 93, 94, 96, 100, 95, 103, 105, 106};
  for (std::size_t i = 0; i < std::size(kLeft); ++i)
    if (kLeft[i] == number) return deckOrPanel % 2 == 0 ? number : deckOrPanel < 0 ? 0 : kRight[i];
  return 0;
}

// Opens the unit-th device whose product name is known, counting from 0 in the order of the
// enumeration. A unit that is already connected is closed first, so the call also serves to
// reconnect.
void DJC_Connect(int unit) {
  if (unit < 0 || unit > 1) return;
  if (djConsoleConnected[at(unit)]) DJC_Disconnect(unit);
  tnv::platform::JoystickBackend& backend = tnv::platform::joystickBackend();
  int found = 0;
  for (const tnv::platform::JoystickDeviceInfo& info : backend.enumerate()) {
    int model = -1;
    for (int m = 0; m < 3; ++m)
      if (info.product == kModelNames[m]) model = m;
    // found goes up only for a known model, since the || stops before it otherwise. For unit 1 the
    // first known device is therefore passed over and the second is opened.
    if (model < 0 || found++ != unit) continue;
    std::string error;
    auto device = backend.open(info, &error);
    if (!device) {
      writeLog(QStringLiteral("Error trying to initialize DJ Console: ") + QString::fromStdString(error), true);
      return;
    }
    Unit& u = state().units[at(unit)];
    u.device = std::make_unique<tnv::platform::Joystick>(std::move(device));
    u.model = model;
    // -1 marks each word as not read yet: counters adopt their first value without a step, and
    // absolute controls count as moved.
    for (int w = 0; w < tnv::platform::kJoystickAxes; ++w) setWord(u.previous, w, -1);
    // Forgets what was lit before, so the next updateLeds writes the lamps whatever the list
    // holds.
    u.ledsSent.fill(0);
    u.ledsWritten = false;
    u.device->onChange([] { DirectXEvent8_DXCallback(); });
    // Reads at once, so the present positions of the controls take effect without waiting for the
    // first movement.
    DirectXEvent8_DXCallback();
    djConsoleConnected[at(unit)] = true;
    return;
  }
  if (unit == 0) writeLog(QStringLiteral("The DJ Console was not found."));
}

// Returns at once for a unit that is not connected, which lets unload() call it for both. The
// lamps are cleared before the device is released, as they cannot be reached afterwards.
void DJC_Disconnect(int unit) {
  if (unit < 0 || unit > 1 || !djConsoleConnected[at(unit)]) return;
  Unit& u = state().units[at(unit)];
  // The mouse item alone, which no lamp answers to: every LED goes dark.
  u.device->setOutputs({});
  u.device.reset();
  djConsoleConnected[at(unit)] = false;
}

// Either unit's event reads both; poll returns at once for a unit without a device.
void DirectXEvent8_DXCallback() {
  poll(0);
  poll(1);
}

void DJC_KeyDown(int button, int unit) {
  const int side = djcGetPlayer(button), key = djcGetKey(button);
  if (side < 0 || unit < 0 || unit > 1) return;
  State& s = state();
  // Each unit has two slots: unit 0 uses 0 and 1, unit 1 uses 2 and 3. The press is noted before
  // the binding is looked at, because the release, the wheel and the lamps depend on it.
  const int slot = side + 2 * unit;
  s.held[at(slot)][at(key)] = true;
  s.pressTime[at(slot)][at(key)] = now();
  const int b = binding(unit);
  if (b == 2) return keyDownFx(unit, side, key);
  if (b == 3) return keyDownFx(unit, 2, key);
  if (b == 1 && side == 1) return;
  const int deck = b == 1 ? 2 : side;
  DeckState& d = players[at(deck)];
  switch (key) {
    case 7: SetPause(deck, -1); break;
    case 8: StopSong(deck, true); break;
    case 10:
    case 11:
      // Songs of 15 seconds or more are searched while the key is down, and DJC_KeyUp ends the
      // search. In a shorter one the keys load the previous or next song instead.
      if (GetSongLength(deck) >= 15000)
        skinPressButton(0, key == 10 ? kValueSeekbck : kValueSeekfwd, seekSpecifier(), deck);
      else
        LoadNeighbourSong(deck, key == 10 ? -1 : 1);
      break;
    // Keys 18 and 19 bend the deck in opposite directions until DJC_KeyUp sets jog mode 0.
    // DJC_WheelMove leaves mode 5 alone, so the wheel cannot interrupt the bend.
    case 18: SetJogMode(deck, 5, 1.5, 0); break;
    case 19: SetJogMode(deck, 5, -1.5, 0); break;
    default: break;
  }
  if (key >= 12 && key <= 14) {
    const int slotOfKey = 14 - key;  // 14, 13, 12 -> 0, 1, 2
    // keyMode gives the three keys their meaning: 0 for a 4-beat loop, flanger and gapper, 1 for
    // loops of 1, 4 and 8 beats, 2 for hot cues 0 to 2. In mode 3 they do nothing.
    switch (s.keyMode[at(deck)]) {
      case 0:
        if (key == 14) loopOf(deck, 4);
        if (key == 13) flangerToggle(deck);
        if (key == 12) gapper(deck, true);
        break;
      case 1: loopOf(deck, key == 14 ? 1.0f : key == 13 ? 4.0f : 8.0f); break;
      case 2: hotCue(deck, slotOfKey); break;
      default: break;
    }
  }
  if (key == 21) d.discMode = d.discMode == 0 ? 1 : d.discMode == 1 ? 2 : 0;
  if (key == 9) SetPitch(deck, 1, false, 0, 0.0, -1);
  if (key == 6) s.keyMode[at(deck)] = (s.keyMode[at(deck)] + 1) % 4;
}

void DJC_KeyUp(int button, int unit) {
  const int side = djcGetPlayer(button), key = djcGetKey(button);
  if (side < 0 || unit < 0 || unit > 1) return;
  State& s = state();
  const int slot = side + 2 * unit;
  if (slot > 5 || key > 40) return;
  s.held[at(slot)][at(key)] = false;
  const int b = binding(unit);
  // Effect panels act on the press alone, and with binding 1 side 1 has no deck, so there is
  // nothing to end here.
  if (b >= 2 || (b == 1 && side == 1)) return;
  const int deck = b == 1 ? 2 : side;
  DeckState& d = players[at(deck)];
  const double heldMs = now() - s.pressTime[at(slot)][at(key)];
  switch (key) {
    case 8: CueRelease(deck); break;
    case 10: skinPressButton(-1, kValueSeekbck, seekSpecifier(), deck); break;
    case 11: skinPressButton(-1, kValueSeekfwd, seekSpecifier(), deck); break;
    case 12:
      if (s.keyMode[at(deck)] == 0) gapper(deck, false);
      break;
    case 18:
    case 19: SetJogMode(deck, 0, 0.0, 0); break;
    case 20:
      // Holding key 20 lets the wheel trim the headphone level. Only a press shorter than 800 ms
      // counts as a tap, so a trim that takes longer does not end in a SetCueVolume call.
      if (heldMs < 800) SetCueVolume(deck, -1);
      break;
    case 21:
      if (heldMs > 1400) {
        if (vinylActive[at(deck)])
          stopVinylControl(deck);
        else
          startVinylControl(deck, deck, -1);
        // The press has already moved discMode on, so a long hold sets it again: starting from 0,
        // the press made it 1 and this returns it to 0.
        d.discMode = d.discMode == 0 ? 1 : 0;
      }
      break;
    // Acts only after more than 800 ms. With list 1 or 2 active it loads a song, provided the deck
    // is paused; with list 3 it opens the directory of the selected row, if there is one.
    case 26:
      if (heldMs > 800) {
        const int nb = frmPlaylist::ActiveListBoxNb;
        if (d.paused && (nb == 1 || nb == 2)) frmPlaylist::loadSongFromPlaylist(nb - 1, QString(), -1);
        if (nb == 3) {
          const int row = frmPlaylist::LB3().getSelectedItem();
          if (row >= 0) frmPlaylist::ChangeDirectory(frmPlaylist::LB3().GetItemByColumnNr(row, 0), 0);
        }
      }
      break;
    default: break;
  }
}

// The tests run from the most specific use to the plain jog, and the first that applies ends the
// call: effect panel, headphone trim while key 20 is held, list browsing in discMode 2, and then
// the jog.
void DJC_WheelMove(int unit, int deck, int step) {
  State& s = state();
  const int b = binding(unit);
  if (b >= 2) {
    // On a panel the wheel shifts a running loop in loop mode only. 40 steps give 40 / 20 = 2,
    // passed as -2.
    if (deck <= 2 && s.panelMode[at(deck)] == 0 && IsLoopActive(deck))
      MoveLoop(deck, -static_cast<float>(std::abs(step) / 20.0), step < 0);  // negative: milliseconds
    return;
  }
  if (deck < 0 || deck > 3) return;
  const int side = b == 1 ? deck - 2 : deck;
  const int slot = side + 2 * unit;
  DeckState& d = players[at(deck)];
  if (slot >= 0 && slot <= 5 && s.held[at(slot)][20]) {
    d.cueLevel = static_cast<float>(d.cueLevel + step / 12750.0);  // the headphone level trimmed
    ApplyVolumes(deck);
    return;
  }
  if (d.discMode == 2) {
    skinSetValue(kValuePlaylistBrowse, QStringLiteral("active"), step < 0 ? 0 : 1, deck);
    return;
  }
  if (IsStopped(deck) == 0) {
    const int jm = d.jogMode;
    // Only no jog at all or one of the modes 6 to 9 may be taken over by the wheel.
    if (jm != 0 && jm != 6 && jm != 7 && jm != 8 && jm != 9) return;
    d.jogEventTime = exactTimeMs();
    if (jm != 9 && d.discMode != 1) {
      // The first step only enters mode 6; later ones are smoothed with the old value. With a
      // sensitivity of 1, a step of 2 and an old value of 1.0, the result is 0.7 * 3 + 0.3 = 2.4.
      if (jm == 0)
        SetJogMode(deck, 6, 0.0, 0);
      else
        d.jogValue = static_cast<float>(0.7 * (step * settings.jogSensitivity * 1.5) + 0.3 * d.jogValue);
    } else if (d.discMode == 1 && jm == 0) {
      SetJogMode(deck, 8, 1.0, 1);
    } else {
      d.jogValue = static_cast<float>(d.jogValue - step * settings.jogScratchSensitivity / 60);
    }
    return;
  }
  SetJogMode(deck, 9, 1.0, 1);
}

void DJC_VolumeMove(int unit, int deck, int step) {
  State& s = state();
  if (binding(unit) >= 2) {
    if (deck < 0 || deck > 2) return;
    const int mode = s.panelMode[at(deck)];
    if (mode != 1 && mode != 2) return;
    // Small movements are dropped, so brushing the knob does not change the length.
    if (step >= -20 && step <= 20) return;
    const QString length = mode == 1 ? QStringLiteral("echo_length") : QStringLiteral("flanger_speed");
    const auto v = static_cast<float>(skinGetValue(kValueEffectbpm, length, deck));
    double next = v;
    if (step > 20) {
      // Climbs the ladder 0.25, 0.5, 0.75, 1 and then doubles: 0.5 becomes 0.75, 1 becomes 2. The
      // limits lie between the rungs, so a value slightly off a rung still moves to the next one.
      next = v >= 0.9f ? 2 * roundHalfEven(v) : v >= 0.7f ? 1 : v >= 0.4f ? 0.75 : v >= 0.2f ? 0.5 : v >= 0.15f ? 0.25 : v * 2.0;
    } else {
      // Goes down the same ladder: 2 becomes 1, 1 becomes 0.75, 0.5 becomes 0.25, and 0.25 is
      // halved to 0.125.
      next = v >= 1.5f ? roundHalfEven(v) / 2 : v >= 0.85f ? 0.75 : v >= 0.6f ? 0.5 : v >= 0.35f ? 0.25 : v / 2.0;
    }
    skinSetValue(kValueEffectbpm, length, next, deck);
    return;
  }
  if (deck < 0 || deck > 3) return;
  DeckState& d = players[at(deck)];
  // The setting exchanges two controls: the counter changes the pitch here and the fader sets the
  // volume in DJC_Update. Without it the counter changes amp_set, where 450 steps make 0.1.
  if (settings.djConsolePitchAsVolume) {
    if (d.jogMode != 0)
      d.savedPitch = static_cast<float>(d.pitch + step / 4000.0);
    else
      SetPitch(deck, 3, false, 0, d.pitch + step / 4000.0);
  } else {
    skinSetValue(kValueEffect, QStringLiteral("amp_set"),
                 skinGetValue(kValueEffect, QStringLiteral("amp_set"), deck) + step / 4500.0, deck);
  }
}

// x picks the deck and y asks for headphones on or off, each with a dead zone of 0.1 around the
// centre. SetCueVolume is called only when the level does not yet match the direction, so a stick
// held in place does not keep switching.
void DJC_JoyStickMove(int unit, double x, double y) {
  const int b = binding(unit);
  const int left = (b == 0 || b == 2) ? 0 : 2, right = (b == 0 || b == 2) ? 1 : 2;
  int deck = -1;
  if (x < -0.1) deck = left;
  if (x > 0.1) deck = right;
  if (deck < 0) return;
  const float level = players[at(deck)].cueLevel;
  if ((y < -0.1 && level == 0) || (y > 0.1 && level > 0)) SetCueVolume(deck, -1);
}

void DJC_Update(int unit) {
  Unit& u = state().units[at(unit)];
  State& s = state();
  const int b = binding(unit);
  const auto w = [&u](int n) { return wordOf(u.state, n); };
  // Each control is applied when its word moved since the last read (all at the first read),
  // so a sync or a jog is not undone by a fader at rest.
  std::array<bool, tnv::platform::kJoystickAxes> moved{};
  // Starts at 6 because poll has dealt with words 0 to 5. changed() marks a word as handled, so it
  // is asked once here and the answers are kept for the branches below.
  for (int n = 6; n < tnv::platform::kJoystickAxes; ++n) moved[at(n)] = changed(u, n);
  const auto rel = [](const char* name, double v, int player) { skinSetValueRel(kValueEffect, QLatin1String(name), v, player); };
  if (b == 0 || b == 1) {
    const int first = b == 0 ? 0 : 2;
    for (int side = 0; side < (b == 0 ? 2 : 1); ++side) {
      // Side 0 has words 9, 10 and 11, side 1 has 12, 13 and 14. Word 11 at 65535 sets eq_low of
      // the first deck to 1.
      const int knob = side == 0 ? 9 : 12;  // treble, middle, bass
      if (moved[at(knob + 2)]) rel("eq_low", w(knob + 2) / 65535.0, first + side);
      if (moved[at(knob + 1)]) rel("eq_mid", w(knob + 1) / 65535.0, first + side);
      if (moved[at(knob)]) rel("eq_high", w(knob) / 65535.0, first + side);
    }
  } else if (b == 2) {
    for (int p = 0; p < 2; ++p) {
      const int bass = w(p == 0 ? 11 : 14), middle = w(p == 0 ? 10 : 13), treble = w(p == 0 ? 9 : 12);
      const int mode = s.panelMode[at(p)];
      const bool alt = s.panelAlt[at(p)];
      if (mode == 1 && alt) {
        // In echo mode with the second meaning on, bass works in its upper half and treble in its
        // lower half: bass at 49152 gives a highpass of 0.5, treble at 16384 a lowpass of 0.5.
        if (bass > 32768) rel("echo_highpass", (bass - 32768) / 32768.0, p);
        if (treble < 32768) rel("echo_lowpass", treble / 32768.0, p);
      } else if (mode == 2 && alt) {
        rel("filter_position", middle / 65536.0, p);
      } else {
        rel("eq_lowfreq", centreMap(bass, QStringLiteral("eq_lowfreq")), p);
        rel("eq_highfreq", centreMap(treble, QStringLiteral("eq_highfreq")), p);
      }
      rel("eq_midfreq", centreMap(middle, QStringLiteral("eq_midfreq")), p);
      const double slider = w(p == 0 ? 7 : 6) / 65535.0;
      if (mode == 1) rel("echo_echo", slider, p);
      if (mode == 2) rel("flanger_strength", slider, p);
    }
  }
  if (b == 0 || b == 1) {
    for (int side = 0; side < (b == 0 ? 2 : 1); ++side) {
      const int n = side == 0 ? 7 : 6, deck = b == 0 ? side : 2;
      if (!moved[at(n)]) continue;
      DeckState& d = players[at(deck)];
      if (settings.djConsolePitchAsVolume) {
        d.volume = static_cast<float>(w(n) / 65535.0);
        ApplyVolumes(deck);
      } else if (b == 0) {
        // The fader spans +-pitchRange, as the skin's slider does.
        const double p = (0.5 - w(n) / 65535.0) * 2 * d.pitchRange;
        // The same position as a share of the range: the fader at 0 gives 1 and a pitch of
        // +pitchRange, at 65535 it gives -1 and -pitchRange.
        d.controllerPitch = static_cast<float>(1 - 2 * w(n) / 65535.0);
        // During a jog the fader's pitch goes to savedPitch and SetPitch is not called.
        if (d.jogMode != 0)
          d.savedPitch = static_cast<float>(p);
        else
          SetPitch(deck, 3, false, 0, p);
      }
    }
  }
  if (b == 0 && moved[8]) {
    // Position and target are set together, so no difference is left between them.
    crossfaderPos = crossfaderTarget = w(8) / 65535.0;
    SetCrossfader(-1, true);
  }
}

// Works out each unit's lit lamps from the present deck state and the clock, then writes them only
// when the list differs from the one last sent. Blinking depends on being called again often
// enough.
void updateLeds() {
  const double t = now();
  State& s = state();
  for (int unit = 0; unit < 2; ++unit) {
    std::vector<int> lit;
    const auto add = [&lit](int deckOrPanel, int number) {
      if (const int offset = djcGetLed(deckOrPanel, number)) lit.push_back(offset);
    };
    const int b = binding(unit);
    for (int side = 0; side < 2; ++side) {
      if ((b == 1 || b == 3) && side == 1) continue;
      if (b == 0 || b == 1) {
        const int deck = b == 0 ? side : 2;
        const int slot = 2 * unit + side;
        DeckState& d = players[at(deck)];
        // A new beat lights the sync lamp for a quarter of a beat, or 0.6 of one in a section
        // named "break". At 120 BPM a beat is 500 ms, so the lamp stays on for 125 or 300 ms.
        // Without a known BPM the time is zero and it stays dark.
        if (d.beatCounter != s.lastBeat[at(deck)] && !d.paused) {
          const double bpm = GetBPM(deck, true, true);
          const double beat = bpm > 0 ? 60000.0 / bpm : 0;
          s.syncLedOffTime[at(deck)] = t + (d.sectionText.toLower() == u"break" ? beat * 0.6 : beat / 4);
          s.lastBeat[at(deck)] = d.beatCounter;
        }
        if (!settings.controllerNoSyncFlash && t < s.syncLedOffTime[at(deck)] && !d.paused) add(deck, 102);
        const bool lineIn = d.sourceKind == kSourceLineInput;
        // Steady while the deck plays a file, blinking 600 ms in each second under vinyl control
        // or with a line input.
        if (!d.paused && (!(vinylActive[at(deck)] || lineIn) || blink(t, 600, 1000))) add(deck, 98);
        // Lit when the deck stands on its cue point to the whole millisecond. Once key 8 has been
        // held for over 1600 ms, fast blinking replaces that test.
        if (keyHeldLong(slot, 8, t, 1600) ? blink(t, 200, 400)
                                          : roundHalfEven(GetSongPosition(deck)) == roundHalfEven(d.cuePointMs))
          add(deck, 101);
        if (d.cueLevel > 0) add(deck, 99);
        if (keyHeldLong(slot, 21, t, 1600) ? blink(t, 200, 400)
                                           : d.discMode == 1 || (d.discMode == 2 && blink(t, 300, 500)))
          add(deck, 90);
        if (settings.djConsoleLedsAsVu) {
          const double m = (d.vuLeft + d.vuRight) / 2;
          if (m > 0.35) add(deck, 104);
          if (m > 0.65) add(deck, 97);
          if (m > 0.85) add(deck, 92);
        } else {
          switch (s.keyMode[at(deck)]) {
            case 0: {
              if (IsLoopActive(deck)) add(deck, 104);
              const double left = d.lengthMs - GetSongPosition(deck);
              // Warns of the end of the song: lit half of each second below 30 seconds left, and
              // 300 of each 400 ms below 10.
              if (!d.paused && !lineIn && left < 30000 && (left < 10000 ? blink(t, 300, 400) : blink(t, 500, 1000)))
                add(deck, 97);
              if (effectIndex(deck, kEffectFlanger) != 0 && deckEffect(deck, kEffectFlanger).enabled &&
                  skinGetValueRel(kValueEffect, QStringLiteral("flanger_strength"), deck) > 0.1)
                add(deck, 92);
              break;
            }
            case 1:
              // The lamp that blinks names the key mode, and its rhythm adds the state: 800 ms of
              // each second with a loop running, 200 ms without.
              if (blink(t, IsLoopActive(deck) ? 800 : 200, 1000)) add(deck, 104);
              break;
            case 2:
              if (blink(t, std::fabs(d.cuePointMs - GetSongPosition(deck)) < 10 ? 800 : 200, 1000)) add(deck, 97);
              break;
            default:
              if (blink(t, 200, 1000)) add(deck, 92);
              break;
          }
        }
      } else {
        const int p = b == 2 ? side : 2, sd = b == 2 ? side : 0;
        switch (s.panelMode[at(p)]) {
          case 0:
            if (blink(t, 1000, 1200)) add(p, 104);
            if (IsLoopActive(sd)) add(p, 98);
            if (std::fabs(GetLoopBeats(sd) - 8) < 0.1) add(p, 99);
            break;
          case 1:
            if (blink(t, 1000, 1200)) add(p, 97);
            if (skinGetState(kValueEffectonoff, QStringLiteral("echo"), value_engine::mainSkinWindow(), sd)) add(p, 98);
            if (skinGetValueRel(kValueEffect, QStringLiteral("echo_source"), sd) > 0.5) add(p, 101);
            if (s.panelAlt[at(sd)]) add(p, 90);
            if (std::fabs(skinGetValue(kValueEffectbpm, QStringLiteral("echo_length"), sd) - 1) < 0.1) add(p, 99);
            break;
          default:
            if (s.panelAlt[at(sd)]) add(p, 90);
            if (blink(t, 1000, 1200)) add(p, 92);
            if (skinGetState(kValueEffectonoff, QStringLiteral("flanger"), value_engine::mainSkinWindow(), p)) add(p, 98);
            if (skinGetValueRel(kValueEffect, QStringLiteral("flanger_automatic"), p) > 0.5) add(p, 101);
            break;
        }
      }
    }
    if (!settings.djConsoleMinistickAsMouse) lit.push_back(kMouseOffset);  // the mouse emulation off
    Unit& u = s.units[at(unit)];
    std::array<int, kLedItems> list{};
    // The list has a fixed length: extra entries are cut off and free places stay 0, so two
    // refreshes with the same lamps compare equal.
    std::copy_n(lit.begin(), std::min<std::size_t>(lit.size(), kLedItems), list.begin());
    if (!u.device || (u.ledsWritten && list == u.ledsSent)) continue;  // the first refresh always writes
    u.ledsSent = list;
    u.ledsWritten = true;
    std::vector<int> codes;
    // Numbers without an LED code, the zeros of the free places among them, give -1 and are left
    // out.
    for (int number : list)
      if (const int code = djcLedCode(number); code >= 0) codes.push_back(code);
    u.device->setOutputs(codes);  // errors are the device's to report; the list counts as sent
  }
}

}  // namespace turnova::frmDJConsole
