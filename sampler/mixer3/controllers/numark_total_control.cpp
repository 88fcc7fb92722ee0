// The Numark Total Control / Omni Control: connect and disconnect, the number translation, the
// note and controller maps and the LEDs.
#include "controllers/numark_total_control.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "bindings/key_bindings.h"
#include "controllers/controller_frame.h"
#include "controllers/controller_helpers.h"
#include "controllers/controller_ports.h"
#include "controllers/controllers.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "shell/exact_time.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"
#include "skin/value_engine_support.h"

namespace turnova::frmTotalControl {
namespace {

// Null until state() is first called and again after unload().
std::unique_ptr<State> windowState;

// Raw note of deck 2 on the left, the deck-1 button with the same function on the right. The maps
// below then need one case per function. Notes missing from the left column belong to deck 1.
constexpr int kButtonDeck2[][2] = {{52, 75}, {53, 49}, {54, 50}, {55, 48}, {60, 51}, {61, 57},
                                   {62, 58}, {63, 56}, {68, 59}, {69, 65}, {70, 66}, {71, 64},
                                   {76, 67}, {77, 73}, {78, 74}, {81, 85}, {82, 80}, {84, 83}};
// The same for controllers. The jog wheels 24 and 25 are missing because their deck depends on the
// Omni setting; getSliderAndPlayer handles them.
constexpr int kSliderDeck2[][2] = {{4, 0},   {5, 1},   {6, 2},   {7, 3},   {9, 8},
                                   {12, 11}, {14, 13}, {17, 16}, {19, 18}, {21, 20}};
// Runs the other way from the two tables above: the deck-1 LED on the left is looked up and deck
// 2's own LED on the right is sent.
constexpr int kLedDeck2[][2] = {{48, 71}, {49, 69}, {50, 70}, {51, 68}, {52, 67}, {53, 64}, {54, 65},
                                {55, 66}, {56, 72}, {57, 73}, {58, 74}, {59, 75}, {60, 76}, {61, 77},
                                {62, 78}, {63, 79}, {80, 83}, {81, 84}, {82, 85}};
// These are numbers after translation, as used to index held and pressTime, so one constant serves
// both decks.
constexpr int kShift = 51, kLoopIn = 73, kSync = 64, kJogUse = 72;
// Indexed by effect panel; null marks a panel without an effect of its own.
constexpr const char* kPanelEffects[] = {"flanger", "echo", nullptr, "filter", nullptr, "bitcrusher"};

std::size_t at(int v) { return static_cast<std::size_t>(v); }
double now() { return roundHalfEven(exactTimeMs()); }
// fmod keeps the sign of its first argument, so m is added and the remainder taken again: mod(-1,
// 600) is 599.
double mod(double a, double m) { return std::fmod(std::fmod(a, m) + m, m); }
// Has to pass before a number from the unit indexes the state arrays.
bool valid(int number) { return number >= 0 && number < kNumbers; }

bool held(int button, int deck) { return state().held[at(button)][at(deck)]; }
// Press and release differ just in the first argument, 0 or -1, and need the same id and specifier
// to belong together.
void press(int valueId, const QString& specifier, int deck) { skinPressButton(0, valueId, specifier, deck); }
void release(int valueId, const QString& specifier, int deck) { skinPressButton(-1, valueId, specifier, deck); }
QString seekSpecifier() { return QString::number(settings.controllerSeekMode) + QStringLiteral(" | 1"); }

// The effect name of a panel; null for the panels without one.
const char* panelEffect(int panel) {
  return panel >= 0 && panel < static_cast<int>(std::size(kPanelEffects)) ? kPanelEffects[panel] : nullptr;
}

// A relative encoder's step from its 0..1 value: +0.5/127 for data 1, -0.5/127 for data 127.
double encoderDelta(double v) {
  // The further v lies from 64/127, the smaller the step. Data 1 gives 0.5 - 63/127, which is
  // 0.5/127, and data 2 gives 1.5/127, so faster turns move further.
  const double size = 0.5 - std::abs(64.0 / 127 - v);
  return v < 64.0 / 127 ? size : -size;
}

// data2 as a 7-bit two's-complement step.
double signedStep(double v) {
  // Undoes the scaling to 0..1. Data 1 gives 1, 127 gives -1 and 64 gives -64. Callers round the
  // result, since the scaling may leave a small fraction.
  const double raw = v * 127;
  return v >= 0.5 ? -(128 - raw) : raw;
}

void stepList(bool down) {
  // Without an active list the step is dropped.
  if (CustomListBox* list = frmPlaylist::activeListBox()) down ? list->scrollDown() : list->scrollUp();
}

void nextEchoLength(int deck) {
  const double length = skinGetValue(kValueEffectbpm, QStringLiteral("echo_length"), deck);
  // The limits lie between the lengths, so a slightly inexact value still finds its successor: 0.5
  // is below 0.6 and becomes 0.75. After 4 the cycle starts again at 0.125.
  const double next = length < 0.18 ? 0.25
                      : length < 0.35 ? 0.5
                      : length < 0.6  ? 0.75
                      : length < 0.85 ? 1.0
                      : length < 1.5  ? 2.0
                      : length < 3    ? 4.0
                                      : 0.125;
  skinSetValue(kValueEffectbpm, QStringLiteral("echo_length"), next, deck);
}

void effectPosition(int position, int deck) {
  State& s = state();
  // Shift turns the four effect buttons into cue points 1 to 4, whichever panel is chosen.
  if (held(kShift, deck)) {
    press(kValueCuepoint, QString::number(position), deck);
    return;
  }
  const int panel = s.effectPanel[at(deck)];
  switch (position) {
    case 1:
      if (const char* name = panelEffect(panel)) {
        setFXTab(deck, QLatin1String(name));
        press(kValueEffectonoff, QLatin1String(name), deck);
      }
      break;
    case 2:
      if (panel == kPanelEcho) nextEchoLength(deck);
      break;
    default: {
      // Positions 3 and 4 trigger assignable entries 0 and 1; entries 2 and 3 belong to the knobs
      // in CC.
      const std::size_t entry = position == 3 ? 0 : 1;
      press(settings.controllerValue[entry], settings.controllerValueSpecifier[entry], deck);
      break;
    }
  }
}

// Takes translated numbers, so a button means the same on both decks. The caller has already
// stored the held flag and press time, which some cases rely on.
void noteDownMapped(int button, int deck) {
  DeckState& d = players[at(deck)];
  switch (button) {
    case 48: press(kValueVolumeCue, QString(), deck); break;
    case 49: effectPosition(1, deck); break;
    case 50: effectPosition(2, deck); break;
    case 57: effectPosition(3, deck); break;
    case 58: effectPosition(4, deck); break;
    case 56: press(kValueEffectonoff, QStringLiteral("tempocontrol"), deck); break;
    case 59:
      if (held(kShift, deck))
        d.cueRecordMode = !d.cueRecordMode;
      else
        StopSong(deck, true);
      break;
    case 65:
    case 66:
      if (held(kLoopIn, deck))
        MultiplyLoopLength(deck, button == 65 ? 0.5f : 2.0f);
      else
        press(button == 65 ? kValueSeekbck : kValueSeekfwd, seekSpecifier(), deck);
      break;
    case 67: SetPause(deck, -1); break;
    case 72:
      if (deck == 0) {
        // No deck-2 note translates to 72, so this is the unit's one jog-mode button, and it sets
        // the mode of all four players together. A longer hold is dealt with in updateLeds.
        const int use = players[0].discMode == 0 ? 1 : 0;
        for (int p = 0; p < 4; ++p) players[at(p)].discMode = use;
      }
      break;
    case 73:
      // While a loop runs, this button sets no new start but serves as a modifier for the wheel
      // and for buttons 65 and 66.
      if (!IsLoopActive(deck)) SetLoopIn(deck, false, false);
      break;
    case 74: SetLoopOut(deck, true, true, true); break;
    case 75:
      state().loadLedHold[at(deck)] = true;
      // Lights the load LED before the load command runs instead of on the next frame.
      updateLeds();
      // The command counts decks from 1.
      Keyb_RunCommand(deck, QStringLiteral("pl_active_select"), QString::number(deck + 1), -1);
      break;
    case 79:
      if (deck == 0) Keyb_RunCommand(deck, QStringLiteral("pl_active_switch"), QString(), -1);
      break;
    case 80: press(kValueEffect, QStringLiteral("eq_high_kill"), deck); break;
    case 83: press(kValueEffect, QStringLiteral("eq_low_kill"), deck); break;
    case 85: press(kValueEffect, QStringLiteral("eq_mid_kill"), deck); break;
    default: break;
  }
}

void noteUpMapped(int button, int deck) {
  switch (button) {
    case 57:
    case 58:
      // Buttons 49 and 50 need no release. With shift held, 57 and 58 stand for cue points, so no
      // assigned control is released.
      if (!held(kShift, deck)) {
        const std::size_t entry = button == 57 ? 0 : 1;
        release(settings.controllerValue[entry], settings.controllerValueSpecifier[entry], deck);
      }
      break;
    case 59: CueRelease(deck); break;
    // Reached after a short press only: once sync has been held for more than 1000 ms, updateLeds
    // clears its held flag and noteUp returns early.
    case 64: SetPitch(deck, 1, false, 4410); break;
    case 65: release(kValueSeekbck, seekSpecifier(), deck); break;
    case 66: release(kValueSeekfwd, seekSpecifier(), deck); break;
    default: break;
  }
}

void selectEffect(int deck, double v) {
  State& s = state();
  double& sum = s.effectSelectAccum[at(deck)];
  int& panel = s.effectPanel[at(deck)];
  // Small data adds and large data subtracts: 20 adds about 0.157, 127 takes away about 0.008.
  // Slow turns therefore gather over many messages before the panel moves.
  sum += v < 0.5 ? v : -(1.0078125 - v);
  // A fast turn can move several panels at once. At Filter, or on a panel outside this chain, the
  // panel stays put while the sum is still used up, so the loop ends.
  while (sum > 0.1) {
    panel = panel == kPanelFlanger ? kPanelEcho
            : panel == kPanelEcho  ? kPanelBitcrusher
            : panel == kPanelBitcrusher ? kPanelFilter
                                        : panel;
    sum -= 0.1;
  }
  while (sum < -0.1) {
    panel = panel == kPanelFilter ? kPanelBitcrusher
            : panel == kPanelBitcrusher ? kPanelEcho
            : panel == kPanelEcho       ? kPanelFlanger
                                        : panel;
    sum += 0.1;
  }
  // Set even when the panel did not change, so that any turn makes the LEDs show the current
  // choice for three seconds.
  s.effectSelectTime[at(deck)] = now();
}

void stepValue(int valueId, const QString& specifier, double delta, int deck) {
  skinSetValueRel(static_cast<ValueId>(valueId), specifier,
                  skinGetValueRel(static_cast<ValueId>(valueId), specifier, deck) + delta, deck);
}

void pitchSlider(int deck, double prev, double v) {
  DeckState& d = players[at(deck)];
  // One span for every pitch fader: +-pitchRange over the fader's travel, as the skin's slider.
  const double x = settings.relativePitchSlider
                       ? 2 * d.pitchRange * (prev - v) + (d.jogMode != 0 ? d.savedPitch : d.pitch)
                       : 2 * d.pitchRange * (0.4960629921 - v);
  // With a jog mode set, the new pitch is kept in savedPitch. Relative mode reads its base from
  // there too, so successive movements add up.
  if (d.jogMode != 0)
    d.savedPitch = static_cast<float>(x);
  else
    SetPitch(deck, 3, false, 100, x);
}

// Lit while t plus phase lies in the first part of the period. With 600, 200 and phase 200 that is
// from 400 to 599 ms of each period.
bool blink(double t, double period, double on, double phase) { return mod(t + phase, period) < on; }

void sendLed(int note, bool lit) {
  // The shadow follows a successful send only. After a failure it still differs from the wanted
  // state, and the next frame sends again.
  if (controllerPorts().sendMidi(ntcMidiOut, shortMidi(0x90, note, lit ? 127 : 0)) == 0)
    state().ledSent[at(note)] = lit;
}

bool listsWorking() {
  return frmPlaylist::LB1().Working || frmPlaylist::LB2().Working || frmPlaylist::LB3().Working;
}

void deckLeds(State& s, int deck, double t) {
  const DeckState& d = players[at(deck)];
  const auto led = [&](int n, bool lit) {
    const int note = getLed(n, deck);
    // getLed gives 0 for an LED that deck 2 lacks, and such a request is dropped here.
    if (note > 0 && note < kNumbers) s.ledWanted[at(note)] = lit;
  };
  CSkinWindow& main = value_engine::mainSkinWindow();
  led(62, getLedState(deck, kValuePlay));
  led(61, getLedState(deck, kValueCue));
  led(82, skinGetState(kValueEffect, QStringLiteral("eq_low_kill"), main, deck));
  led(81, skinGetState(kValueEffect, QStringLiteral("eq_mid_kill"), main, deck));
  led(80, skinGetState(kValueEffect, QStringLiteral("eq_high_kill"), main, deck));
  led(58, d.loopInSetByUser);
  const bool looping = IsLoopActive(deck);
  led(59, looping);
  led(53, skinGetState(kValueVolumeCue, QString(), main, deck));
  led(54, skinGetState(kValueEffectonoff, QStringLiteral("tempocontrol"), main, deck));
  bool& hold = s.loadLedHold[at(deck)];
  // Stays lit for at least a second after the press and for as long as a list is still working.
  if (hold && !listsWorking() && t - s.pressTime[75][at(deck)] > 1000) hold = false;
  led(63, hold);
  led(52, std::abs(d.pitch) >= 0.1);
  led(55, skinGetState(kValueMatchbpm, QString(), main, deck));
  if (looping && held(kLoopIn, deck)) {
    // The two LEDs flash in turn, 56 from 400 to 599 ms and 57 from 0 to 199 ms, to show that
    // their buttons now change the loop length.
    led(56, blink(t, 600, 200, 200));
    led(57, blink(t, 600, 200, 0));
  } else {
    led(56, held(65, deck));
    led(57, held(66, deck));
  }
  // The LEDs of effect positions 1 to 4, in that order.
  static constexpr int kPositions[] = {51, 49, 50, 48};
  // Phases that make the light run along the positions: with 200 ms lit per second, position 1
  // shines from 400, 2 from 600, 3 from 800 and 4 from 0 ms.
  static constexpr double kChase[] = {600, 400, 200, 0};
  const int panel = s.effectPanel[at(deck)];
  if (held(kShift, deck)) {
    for (std::size_t n = 0; n < 4; ++n) {
      const bool set = d.cuePointMs > 0;
      if (d.cueRecordMode)
        led(kPositions[n], set || blink(t, 1000, 500, kChase[n]));
      else
        led(kPositions[n], (set && d.cuePointMs == d.hotCues[n]) || blink(t, 1000, 200, kChase[n]));
    }
  } else if (t - s.effectSelectTime[at(deck)] <= 3000) {
    // A panel outside these four gives -1, which matches no position, so none blinks.
    const int chosen = panel == kPanelFlanger      ? 0
                       : panel == kPanelEcho       ? 1
                       : panel == kPanelBitcrusher ? 2
                       : panel == kPanelFilter     ? 3
                                                   : -1;
    for (int n = 0; n < 4; ++n) led(kPositions[n], n == chosen && blink(t, 200, 100, 0));
  } else {
    if (const char* name = panelEffect(panel))
      led(51, skinGetState(kValueEffectonoff, QLatin1String(name), main, deck));
    bool echo = false;
    if (panel == kPanelEcho && !d.fileName.isEmpty() && d.fileSampleRate > 0) {  // no track, no blink
      // The length in samples divided by samples per millisecond: 24000 at 48000 Hz gives 500 ms,
      // of which the first 100 are lit. A period of 0 is ruled out before mod would divide by it.
      const double period =
          roundHalfEven(skinGetValue(kValueEffect, QStringLiteral("echo_length"), deck) / (d.fileSampleRate / 1000));
      echo = period > 0 && mod(t, period) < 100;
    }
    led(49, echo);
    led(50, getLedState(deck, settings.controllerValue[0], settings.controllerValueSpecifier[0]));
    led(48, getLedState(deck, settings.controllerValue[1], settings.controllerValueSpecifier[1]));
  }
}

}  // namespace

State& state() {
  // Creates the state on demand, so callers need no null check. References taken from here end
  // with unload().
  if (!windowState) windowState = std::make_unique<State>();
  return *windowState;
}
bool loaded() { return windowState != nullptr; }
void unload() { windowState.reset(); }

Control getButtonAndPlayer(int note) {
  for (const auto& row : kButtonDeck2)
    if (row[0] == note) return {row[1], 1};
  return {note, 0};
}

Control getSliderAndPlayer(int controller) {
  for (const auto& row : kSliderDeck2)
    if (row[0] == controller) return {row[1], 1};
  // Both wheels become number 25, so CC needs one jog case; the Omni setting decides which wheel
  // belongs to which deck.
  if (controller == 24) return {25, settings.numarkOmniControl ? 0 : 1};
  if (controller == 25) return {25, settings.numarkOmniControl ? 1 : 0};
  return {controller, 0};
}

int getLed(int led, int deck) {
  if (deck == 0) return led;
  for (const auto& row : kLedDeck2)
    if (row[0] == led) return row[1];
  return 0;
}

void NTC_Connect() {
  // Closes the old ports before new handles overwrite the stored ones.
  if (ntcConnected) NTC_Disconnect();
  enableControllerWakeUps();
  void* in = nullptr;
  void* out = nullptr;
  const int result =
      controllerPorts().connectMidi(settings.numarkMidiDevice, controllerWakeTarget(&handleCuedMessages), 1, &in, &out);
  if (!logConnectResult(result, QStringLiteral("Numark Total Control"))) return;
  ntcMidiIn = in;
  // Result 1 means no output. The null handle is what later keeps the LED code from sending.
  ntcMidiOut = result == 1 ? nullptr : out;
  State& s = state();
  // Needs ntcMidiOut to be set already. It brings the unit and the shadow to the same dark state,
  // from which updateLeds sends differences.
  disableAllLeds();
  // Real values run from 0 to 1, so -1 marks a controller not yet heard from.
  for (auto& values : s.lastControlValue) values.fill(-1);
  s.effectPanel[0] = s.effectPanel[1] = getEffectPanelIndex(settings.controllerDefaultEffect);
  ntcConnected = true;
}

void NTC_Disconnect() {
  if (!ntcConnected) return;
  disableAllLeds();
  // Leaves the LED messages time to go out before the port closes.
  sleepUntilExactMs(exactTimeMs() + 100);
  controllerPorts().closeMidi(ntcMidiIn, ntcMidiOut);
  ntcMidiIn = ntcMidiOut = nullptr;
  ntcConnected = false;
}

void noteDown(int note) {
  const Control c = getButtonAndPlayer(note);
  if (!valid(c.number)) return;
  State& s = state();
  // Stored before the action runs, because the load button calls updateLeds at once and that reads
  // the press time.
  s.held[at(c.number)][at(c.deck)] = true;
  s.pressTime[at(c.number)][at(c.deck)] = now();
  noteDownMapped(c.number, c.deck);
}

void noteUp(int note) {
  const Control c = getButtonAndPlayer(note);
  // A release without a recorded press does nothing. This also swallows the release of a sync
  // button whose long press has been acted on.
  if (!valid(c.number) || !held(c.number, c.deck)) return;
  state().held[at(c.number)][at(c.deck)] = false;
  noteUpMapped(c.number, c.deck);
}

void CC(int controller, float value, int, double) {
  const Control c = getSliderAndPlayer(controller);
  if (!valid(c.number)) return;
  const int deck = c.deck;
  const double v = value;
  double& last = state().lastControlValue[at(c.number)][at(deck)];
  // On the first message prev equals v, so relative controls see no movement.
  const double prev = last < 0 ? v : last;
  last = v;
  switch (c.number) {
    case 0: selectEffect(deck, v); break;
    case 1: {
      // The effect knob of the deck's panel; the panels without one do nothing.
      static const char* const kKnob[] = {"flanger_strength", "echo_echo", nullptr, "filter_position", nullptr,
                                          "bitcrusher_downsample"};
      const int panel = state().effectPanel[at(deck)];
      // This check also protects kKnob, whose null entries match those of kPanelEffects.
      if (panelEffect(panel)) stepValue(kValueEffect, QLatin1String(kKnob[panel]), encoderDelta(v), deck);
      break;
    }
    case 2:
    case 3: {
      const std::size_t entry = at(c.number);
      stepValue(settings.controllerValue[entry], settings.controllerValueSpecifier[entry], encoderDelta(v), deck);
      break;
    }
    case 8:
      players[at(deck)].volume = static_cast<float>(v);
      ApplyVolumes(deck);
      break;
    // The unit's direction is reversed: data 0 sets 1 and data 127 sets 0.
    case 10: SetCrossfader(static_cast<float>(1 - v), false); break;
    case 11: pitchSlider(deck, prev, v); break;
    case 13: setAmpFromKnob(deck, v); break;
    case 15: skinSetValueRel(kValueVolumeCueallchannels, QString(), v, 0); break;
    case 16: skinSetValueRel(kValueEffect, QStringLiteral("eq_high"), v, deck); break;
    case 18: skinSetValueRel(kValueEffect, QStringLiteral("eq_mid"), v, deck); break;
    case 20: skinSetValueRel(kValueEffect, QStringLiteral("eq_low"), v, deck); break;
    case 22: skinSetValueRel(kValueVolumeCuemaster, QString(), v, 0); break;
    case 23: skinSetValueRel(kValueVolumeMaster, QString(), v, 0); break;
    case 25: {
      // One wheel step counts as three ticks. While loop-in is held they move the loop instead of
      // the track, as a distance with a separate backwards flag.
      const double ticks = roundHalfEven(signedStep(v)) * 3;
      if (held(kLoopIn, deck))
        MoveLoop(deck, static_cast<float>(std::abs(ticks)), ticks <= 0);
      else
        jogMove(deck, ticks, false, exactTimeMs(), 1.0);
      break;
    }
    case 26: {
      double step = roundHalfEven(signedStep(v));
      // One list line per step: -3 scrolls up three times. The limit of 0.6 lies between 0 and 1,
      // so a tiny rounding rest causes no extra line.
      while (step < -0.6) {
        stepList(false);
        step += 1;
      }
      while (step > 0.6) {
        stepList(true);
        step -= 1;
      }
      break;
    }
    default: break;
  }
}

void handleCuedMessages() { drainMidiQueue(ntcMidiIn, {&noteDown, &noteUp, &CC}); }

// Has to run regularly, as it also times held buttons; a long press takes effect here and not when
// the button comes up.
void updateLeds() {
  if (!ntcConnected) return;
  State& s = state();
  const double t = now();
  // Held buttons act after their time.
  for (int deck = 0; deck < 2; ++deck) {
    if (held(kSync, deck) && t - s.pressTime[kSync][at(deck)] > 1000) {
      SetPitch(deck, 2, false, 4410);
      // Makes the reset happen once per press and stops the release from matching the tempo
      // afterwards.
      s.held[kSync][at(deck)] = false;
    }
  }
  // The press itself has already toggled the mode between 0 and 1; holding for more than 800 ms
  // replaces that with mode 2.
  if (held(kJogUse, 0) && t - s.pressTime[kJogUse][0] > 800)
    for (int p = 0; p < 4; ++p) players[at(p)].discMode = 2;
  // A unit without an output gets no LED work.
  if (!ntcMidiOut) return;
  for (int deck = 0; deck < 2; ++deck) deckLeds(s, deck, t);
  switch (players[0].discMode) {
    case 0: s.ledWanted[86] = false; break;
    case 1: s.ledWanted[86] = true; break;
    case 2: s.ledWanted[86] = blink(t, 1200, 800, 0); break;
    // Other modes leave LED 86 as it was.
    default: break;
  }
  for (int n = 0; n < kNumbers; ++n)
    if (s.ledWanted[at(n)] != s.ledSent[at(n)]) sendLed(n, s.ledWanted[at(n)]);
}

void disableAllLeds() {
  // Without an output there is nothing to darken. Otherwise each number is sent whatever the
  // shadow says, because on connecting the unit's real lamps are unknown.
  if (!ntcMidiOut) return;
  State& s = state();
  for (int n = 0; n < kNumbers; ++n) {
    controllerPorts().sendMidi(ntcMidiOut, shortMidi(0x90, n, 0));
    s.ledWanted[at(n)] = s.ledSent[at(n)] = false;
  }
}

}  // namespace turnova::frmTotalControl
