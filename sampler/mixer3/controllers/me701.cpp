// The ME-701: the identity probe, the mode messages, connect and disconnect, the note and
// controller maps, the sample captures and the LED message.
#include "controllers/me701.h"

#include <cmath>
#include <memory>

#include "bindings/key_bindings.h"
#include "controllers/bcd2000.h"
#include "controllers/controller_frame.h"
#include "controllers/controller_helpers.h"
#include "controllers/controller_ports.h"
#include "controllers/controller_window.h"
#include "controllers/controllers.h"
#include "controllers/numark_total_control.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/mixer_state.h"
#include "effects/deck_effects.h"
#include "library/playlist_window.h"
#include "sampler/sample_slot.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"
#include "skin/value_engine_support.h"

namespace turnova::frmME701 {
namespace {

// Created by the first call of state() and dropped by unload(), after which the next state()
// starts again from defaults.
std::unique_ptr<State> windowState;

constexpr int kPosition = 1, kLoopIn = 13, kLoopOut = 15;  // deck player parameters
// The probe blocks its thread while it waits, so a port that stays silent costs this long.
constexpr double kProbeWaitMs = 400;

std::size_t at(int v) { return static_cast<std::size_t>(v); }
double now() { return roundHalfEven(exactTimeMs()); }
// fmod keeps the sign of its dividend; adding m and reducing again gives a result from 0 up to m,
// so mod(-1, 1000) is 999.
double mod(double a, double m) { return std::fmod(std::fmod(a, m) + m, m); }
// Depends on the absolute time alone, so lights with the same period blink in step. With a period
// of 1000 and 500 on, t = 1250 is lit and t = 1750 is dark.
bool blink(double t, double period, double on) { return mod(t, period) < on; }

// Builds a frame of fixed length: three header bytes, the command from byte 3, zero padding and F7
// in the last byte. The command must fit in kMessageBytes - 4 bytes.
std::vector<std::uint8_t> message(std::initializer_list<std::uint8_t> command) {
  std::vector<std::uint8_t> m(kMessageBytes, 0);
  m[0] = 0xF0;
  m[1] = 0x7E;
  m[2] = 0x7F;
  std::size_t i = 3;
  for (std::uint8_t b : command) m[i++] = b;
  m[kMessageBytes - 1] = 0xF7;
  return m;
}

// Writes the characters over the padding of an empty frame, without the terminating zero. The same
// length limit holds as for message().
std::vector<std::uint8_t> text(const char* command) {
  std::vector<std::uint8_t> m = message({});
  for (std::size_t i = 0; command[i]; ++i) m[3 + i] = static_cast<std::uint8_t>(command[i]);
  return m;
}

// Does nothing without an output port, so Disconnect can call it for an input-only connection too.
void sendSysex(const std::vector<std::uint8_t>& m) {
  if (me701MidiOut) controllerPorts().sendSysex(me701MidiOut, m.data(), static_cast<int>(m.size()));
}

double param(int deck, int id) { return deckEngine().dsp_asio_getPlayerParameter(deck, id, 0, 0); }
void setParam(int deck, int id, double value) { deckEngine().dsp_asio_setPlayerParameter(deck, id, value, 0, 0); }

bool held(int note, int deck) { return state().held[at(note)][at(deck)]; }
void press(int valueId, const QString& specifier, int deck) { skinPressButton(0, valueId, specifier, deck); }

const char* panelEffect(int panel) {
  switch (panel) {
    case kPanelFlanger: return "flanger";
    case kPanelEcho: return "echo";
    case kPanelBitcrusher: return "bitcrusher";
    case kPanelFilter: return "filter";
    default: return nullptr;
  }
}

// A port another driver or the MIDI bindings hold open.
bool portInUse(const QString& name) {
  // Compares a part of the name without regard to case, so while that driver is connected the
  // probe passes over any port whose name contains these letters.
  if (frmBCD2000::bcdConnected && name.contains(QStringLiteral("bcd"), Qt::CaseInsensitive)) return true;
  if (frmTotalControl::ntcConnected && name == settings.numarkMidiDevice) return true;
  for (const MidiDeviceEntry& d : settings.midiDevices)
    if (d.connected && d.deviceName == name) return true;
  return false;
}

// In record mode a press starts a capture at the playing position, and the next press outside that
// mode ends it. With no capture running the button plays or stops the sample. A nonzero start time
// marks a running capture.
void sampleButton(int deck, int number) {
  State& s = state();
  initSampler();
  // Two slots belong to a deck: deck 1 with button 2 gives 1 * 2 + 2 - 1 = 3.
  const std::size_t slot = at(deck * 2 + number - 1);
  const std::size_t i = at(number - 1);
  DeckState& d = players[at(deck)];
  double& started = s.captureStartTime[at(deck)][i];
  // Tested before the running capture, so a press in record mode during a capture starts it afresh
  // from the new position.
  if (d.cueRecordMode) {
    d.cueRecordMode = false;
    started = now();
    s.captureStart[at(deck)][i] = param(deck, kPosition);
    return;
  }
  CSample& sampleSlot = sample(static_cast<int>(slot));
  if (started > 0) {
    s.captureEnd[at(deck)][i] = param(deck, kPosition);
    // If the deck has been moved back to or before the start, the capture ends without touching
    // the slot.
    if (s.captureEnd[at(deck)][i] > s.captureStart[at(deck)][i]) {
      sampleSlot.CreateFromPlayerPart(deck, s.captureStart[at(deck)][i], s.captureEnd[at(deck)][i]);
      sampleSlot.setparameter(slot_parameter::kRepeat, 0, 0);
      sampleSlot.setparameter(slot_parameter::kPlayState, 0, 0);
      sampleSlot.setparameter(slot_parameter::kPosition, 0, 0);
    }
    started = 0;
    return;
  }
  sampleSlot.outputToPlayer = deck;
  // A press stops the sample just when it is both repeating and playing; otherwise it starts again
  // from the beginning.
  if (sampleSlot.getparameter(slot_parameter::kRepeat, 0) > 0.5 &&
      sampleSlot.getparameter(slot_parameter::kPlayState, 0) > 0.5) {
    sampleSlot.setparameter(slot_parameter::kPlayState, 0, 0);
  } else {
    sampleSlot.setparameter(slot_parameter::kPosition, 0, 0);
    sampleSlot.setparameter(slot_parameter::kPlayState, 1, 0);
  }
}

// Runs once for a press, because noteDown drops repeats until the release. The numbers are those
// of deck 0, as note() has already mapped the other deck onto them.
void noteDownMapped(int deck, int note) {
  State& s = state();
  DeckState& d = players[at(deck)];
  switch (note) {
    case 24:
      if (deck == 0) Keyb_RunCommand(deck, QStringLiteral("mixnow"), QString(), -1);
      break;
    case 25:
    case 26: pitchBendButton(deck, note == 26, true); break;
    case 27:
      // With no effect panel chosen, the press just restarts the three seconds in which deckLeds
      // shows the panel.
      if (const char* name = panelEffect(s.effectPanel[at(deck)])) {
        setFXTab(deck, QLatin1String(name));
        press(kValueEffectonoff, QLatin1String(name), deck);
      }
      s.effectSelectTime[at(deck)] = now();
      break;
    case 28:
      s.loadLedHold[at(deck)] = true;
      updateLeds();
      Keyb_RunCommand(deck, QStringLiteral("pl_active_select"), QString::number(deck + 1), -1);
      break;
    case 29:
      d.discMode = d.discMode == 3 ? 0 : 3;
      // Starts the eight seconds after which updateLeds ends this mode; jog movement starts them
      // again.
      if (d.discMode == 3) s.jogSearchTime[at(deck)] = now();
      break;
    case 30: d.discMode = d.discMode == 1 ? 0 : 1; break;
    // Turns syncing off, or takes the other deck as master: 1 - deck gives 1 for deck 0. Holding
    // the button longer is handled in updateLeds, and a short release in noteUp.
    case 31: d.syncMaster = d.syncMaster >= 0 ? -1 : 1 - deck; break;
    case 32: press(kValueEffectonoff, QStringLiteral("tempocontrol"), deck); break;
    case 33: StopSong(deck, true); break;
    case 34: SetPause(deck, -1); break;
    case 35:
    case 36:
      // Keeps the mode at the time of the press, because deckLeds blinks the cue light twice as
      // fast for a press made in record mode.
      s.hotCuePressedInSetMode[at(deck)][at(note - 35)] = d.cueRecordMode;
      press(kValueCuepoint, QString::number(note - 34), deck);
      break;
    case 37: d.cueRecordMode = !d.cueRecordMode; break;
    case 38:
    case 39: sampleButton(deck, note - 37); break;
    case 40:
      if (IsLoopActive(deck)) {
        const double position = param(deck, kPosition);
        // The start of a running loop moves here just while the position is before the loop end,
        // which keeps the loop's length above zero.
        if (position < param(deck, kLoopOut)) setParam(deck, kLoopIn, position);
      } else {
        SetLoopIn(deck, false, false);
      }
      break;
    case 41: SetLoopOut(deck, true, true, false); break;
    case 42:
      // A start and a later end make a loop to return to. With just a start set, the deck jumps to
      // that point instead.
      if (param(deck, kLoopOut) > param(deck, kLoopIn))
        Reloop(deck, true);
      else if (param(deck, kLoopIn) > 0)
        setParam(deck, kPosition, param(deck, kLoopIn));
      break;
    case 43: {
      int& beats = s.storedLoopBeats[at(deck)];
      // Steps 0, 1, 2, 4, 8 and back to 1. The value 0 means no length has been chosen yet.
      beats = beats < 0.5 ? 1 : beats < 1.5 ? 2 : beats < 3 ? 4 : beats < 6 ? 8 : 1;
      SetLoopBeats(deck, static_cast<float>(beats), -1);
      break;
    }
    case 44:
      if (IsLoopActive(deck)) {
        ExitLoop(deck);
      } else {
        // No length chosen yet: the deck's own loop length stays.
        if (s.storedLoopBeats[at(deck)] > 0) SetLoopBeats(deck, static_cast<float>(s.storedLoopBeats[at(deck)]), -1);
        StartLoop(deck, false);
      }
      break;
    case 45: press(kValueEffect, QStringLiteral("eq_high_kill"), deck); break;
    case 46: press(kValueEffect, QStringLiteral("eq_mid_kill"), deck); break;
    case 47: press(kValueEffect, QStringLiteral("eq_low_kill"), deck); break;
    case 48: press(kValueVolumeCue, QString(), deck); break;
    default:
      writeLog(QStringLiteral("noteDown: %1 %2 %3").arg(deck).arg(note).arg(now()));
      break;
  }
}

// Moves one panel along flanger, echo, bitcrusher, filter, forwards for v above 0.5 and backwards
// otherwise. It stops at both ends without wrapping, and a deck with no panel stays so.
void effectSelect(int deck, double v) {
  State& s = state();
  int& panel = s.effectPanel[at(deck)];
  const int before = panel;
  if (v > 0.5)
    panel = panel == kPanelFlanger ? kPanelEcho
            : panel == kPanelEcho  ? kPanelBitcrusher
            : panel == kPanelBitcrusher ? kPanelFilter
                                        : panel;
  else
    panel = panel == kPanelFilter ? kPanelBitcrusher
            : panel == kPanelBitcrusher ? kPanelEcho
            : panel == kPanelEcho       ? kPanelFlanger
                                        : panel;
  // A changed panel is one of the four named ones, so panelEffect does not return null here.
  if (panel != before) setFXTab(deck, QLatin1String(panelEffect(panel)));
  // Restarted even at the end of the row, so the turn still brings the panel lights up.
  s.effectSelectTime[at(deck)] = now();
}

// The two knobs act on whichever effect the panel has selected. With no panel they change no
// effect, yet the panel display time still restarts.
void effectKnob(int deck, bool knob1, double v) {
  const auto set = [deck](const char* name, double value) {
    skinSetValueRel(kValueEffect, QLatin1String(name), value, deck);
  };
  switch (state().effectPanel[at(deck)]) {
    case kPanelFlanger: setFlangerKnob(deck, knob1, v); break;
    case kPanelEcho:
      if (knob1)
        set("echo_echo", v);
      else
        skinSetValue(kValueEffectbpm, QStringLiteral("echo_length"), getLoopLengthFromKnob(static_cast<float>(v)), deck);
      break;
    case kPanelBitcrusher: set(knob1 ? "bitcrusher_downsample" : "bitcrusher_bits", v); break;
    case kPanelFilter: set(knob1 ? "filter_position" : "filter_bandwidth", v); break;
    default: break;
  }
  state().effectSelectTime[at(deck)] = now();
}

void pitchSlider(int deck, double prev, double v) {
  DeckState& d = players[at(deck)];
  double x = 0;
  if (settings.relativePitchSlider) {
    // Adds the travel since the previous message, and a falling value raises the pitch. With a
    // pitchRange of 8, moving from 0.5 to 0.4 adds 2 * 8 * 0.1 = 1.6.
    x = 2 * d.pitchRange * (prev - v) + (d.jogMode != 0 ? d.savedPitch : d.pitch);
  } else {
    // The centre is 64/127, the middle step of a 7-bit controller, so the halves differ slightly
    // in length. The two factors even them out: with a pitchRange of 8 the ends give about 8.003
    // and -7.997.
    const double c = 0.503937008 - v;
    x = c > 0 ? 2 * d.pitchRange * c * 0.992555831 : c < 0 ? 2 * d.pitchRange * c * 1.00755668 : 0;
  }
  // While jogMode is nonzero the result goes into savedPitch and SetPitch is not called; the
  // relative branch reads its base from the same place.
  if (d.jogMode != 0)
    d.savedPitch = static_cast<float>(x);
  else
    SetPitch(deck, 3, false, 100, x);
}

// Relative controls act on every message, repeated values included.
bool relative(int controller) { return controller == 20 || controller == 21 || controller == 23; }

// A message number mapped to its deck and to the numbering of deck 0, so one switch serves both
// decks.
struct Translated {
  int deck;
  int number;
};

// Numbers below 49 belong to deck 0. Higher ones lose 24, so 49 becomes note 25 of deck 1.
Translated note(int n) {
  if (n < 49) return {0, n};
  n -= 24;
  // These two are swapped on deck 1: 67 becomes 43 and then 44, while 68 becomes 43. Without this
  // the loop length and loop on/off buttons would trade places.
  if (n == 43) n = 44;
  else if (n == 44) n = 43;
  return {1, n};
}

// Deck 1 has its own range from 56, so 56 becomes 48 and 63 becomes 55. The two relative controls
// 22 and 24 map to 21 and 23, and the rest stays on deck 0.
Translated controller(int c) {
  if (c >= 56) return {1, c - 8};
  if (c == 22) return {1, 21};
  if (c == 24) return {1, 23};
  return {0, c};
}

void noteDownMessage(int n) {
  const Translated t = note(n);
  noteDown(t.deck, t.number);
}
void noteUpMessage(int n) {
  const Translated t = note(n);
  noteUp(t.deck, t.number);
}
void ccMessage(int c, float value, int, double) {
  const Translated t = controller(c);
  CC(t.deck, t.number, value);
}

void ledBit(State& s, bool& changed, int led, int deck, bool lit) {
  const int bit = getLed(led, deck);
  // Bits 0 to 39 are the five header bytes and the last byte is the F7, so lights outside the
  // range between them are ignored and cannot damage the frame.
  if (bit >= 40 && bit < (kMessageBytes - 1) * 8) setReportBit(s.ledMessage, bit, changed, lit);
}

// Writes the deck's lights into the message kept in the state. Order matters where a light is set
// twice: the running light near the end must come after the ordinary states it replaces.
void deckLeds(State& s, bool& changed, int deck, double t) {
  DeckState& d = players[at(deck)];
  const auto led = [&](int n, bool lit) { ledBit(s, changed, n, deck, lit); };
  CSkinWindow& main = value_engine::mainSkinWindow();
  // Steady while playing, otherwise blinking with half a second on and half a second off.
  led(52, getLedState(deck, kValuePlay) || blink(t, 1000, 500));
  led(44, getLedState(deck, kValueCue));
  led(92, getLedState(deck, kValueVolumeCue));
  led(40, skinGetState(kValueEffect, QStringLiteral("eq_low_kill"), main, deck));
  led(41, skinGetState(kValueEffect, QStringLiteral("eq_mid_kill"), main, deck));
  led(42, skinGetState(kValueEffect, QStringLiteral("eq_high_kill"), main, deck));
  led(94, skinGetState(kValueEffectonoff, QStringLiteral("tempocontrol"), main, deck));
  led(54, d.discMode == 1);
  led(46, d.discMode == 3);
  led(62, d.syncMaster >= 0);
  led(88, crossfaderPos != crossfaderTarget && blink(t, 1000, 500));
  static constexpr int kPanelLeds[] = {51, 50, 49, 48};
  const int panel = s.effectPanel[at(deck)];
  // For three seconds after a panel action the four lights blink the chosen panel; after that they
  // show the stored loop length. A length of 4 then lights the third one, 49.
  if (t - s.effectSelectTime[at(deck)] <= 3000) {
    const int chosen = panel == kPanelFlanger      ? 0
                       : panel == kPanelEcho       ? 1
                       : panel == kPanelBitcrusher ? 2
                       : panel == kPanelFilter     ? 3
                                                   : -1;
    for (int n = 0; n < 4; ++n) led(kPanelLeds[n], n == chosen && blink(t, 200, 100));
  } else {
    static constexpr int kBeats[] = {1, 2, 4, 8};
    for (int n = 0; n < 4; ++n) led(kPanelLeds[n], s.storedLoopBeats[at(deck)] == kBeats[n]);
  }
  const bool looping = IsLoopActive(deck);
  const float loopBeats = looping ? GetLoopBeats(deck) : 0;
  led(60, looping && (loopBeats == 1 || loopBeats == 2 || loopBeats == 4 || loopBeats == 8));
  const double loopIn = param(deck, kLoopIn), loopOut = param(deck, kLoopOut);
  // A start set by the user blinks fast for three seconds after the press of note 40 and then
  // stays lit. Otherwise the light blinks slowly in a loop, or shows whether a start exists.
  if (d.loopInSetByUser) {
    const double since = t - s.pressTime[40][at(deck)];
    led(45, since < 3000 ? mod(since, 500) < 250 : true);
  } else if (looping) {
    led(45, blink(t, 1000, 500));
  } else {
    led(45, loopIn > 0);
  }
  // Outside a loop the end must lie more than 20 past the start, so an end at or near the start
  // leaves both lights dark.
  const bool loopOutLit = looping ? blink(t, 1000, 500) : loopOut > loopIn + 20;
  led(53, loopOutLit);
  led(61, loopOutLit);
  static constexpr int kHotCueLeds[] = {58, 57};
  for (std::size_t i = 0; i < 2; ++i) {
    const double since = t - s.pressTime[35 + i][at(deck)];
    // A press time of 0 counts as never pressed, which keeps the light from blinking while the
    // clock itself is still below 3000.
    if (s.pressTime[35 + i][at(deck)] > 0 && since < 3000)
      led(kHotCueLeds[i], s.hotCuePressedInSetMode[at(deck)][i] ? mod(since, 500) > 250 : mod(since, 1000) > 500);
    else
      led(kHotCueLeds[i], d.hotCues[i] > 0);
  }
  static constexpr int kSampleLeds[] = {56, 43};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t slot = at(deck * 2) + i;
    // Blinks four times a second during a capture, and otherwise is lit when the slot has a loop
    // end.
    if (s.captureStartTime[at(deck)][i] > 0) {
      led(kSampleLeds[i], blink(t, 250, 125));
    } else {
      led(kSampleLeds[i], sample(static_cast<int>(slot)).srcLoopEnd > 0);
    }
  }
  if (const char* name = panelEffect(panel)) led(93, skinGetState(kValueEffectonoff, QLatin1String(name), main, deck));
  // Holding loop in or loop out during a loop turns ten of the deck's lights into a running light,
  // in an order of its own for each deck.
  if (looping && (held(40, deck) || held(41, deck))) {
    static constexpr int kRunning[2][10] = {{52, 44, 94, 46, 54, 62, 42, 41, 40, 92},
                                            {52, 44, 92, 40, 41, 42, 46, 54, 62, 94}};
    const double inSecond = mod(t, 1000);
    // Moves on about every 100 ms: 340 ms into the second gives 3.4 and so index 3. From 950 ms
    // rounding would give 10, past the last light, so -1 leaves the row dark.
    const double lit = inSecond >= 950 ? -1 : roundHalfEven(inSecond / 100);
    for (int k = 0; k < 10; ++k) led(kRunning[deck][k], k == lit);
  }
  led(59, d.cueRecordMode);
}

}  // namespace

State& state() {
  if (!windowState) windowState = std::make_unique<State>();
  return *windowState;
}
bool loaded() { return windowState != nullptr; }
void unload() { windowState.reset(); }

std::vector<std::uint8_t> modeMessage() { return text("MIDI_MODE"); }
std::vector<std::uint8_t> modeQueryMessage() { return text("MIDI_MODE_QUERY"); }
std::vector<std::uint8_t> modeReleaseMessage() { return text("MIDI_MODEIEJECT"); }
// Uses the same command bytes as the light message in updateLeds, with the bits after them left at
// zero.
std::vector<std::uint8_t> ledsOffMessage() { return message({0x52, 0x31}); }

bool isIdentityReply(const std::uint8_t* bytes, int length) {
  static constexpr std::uint8_t kUnit[] = {0x00, 0x20, 0x6E, 0x19, 0x0F, 0x07, 0x01};
  // A universal identity reply with a three-byte maker: exactly 17 bytes, F0 to F7.
  if (length != 17 || bytes[0] != 0xF0 || bytes[1] != 0x7E || bytes[3] != 0x06 || bytes[4] != 0x02 ||
      bytes[16] != 0xF7)
    return false;
  // Compares bytes 5 to 11; byte 2 and bytes 12 to 15 may hold any value.
  for (int i = 0; i < 7; ++i)
    if (bytes[5 + i] != kUnit[i]) return false;
  return true;
}

// Opens the input ports in turn, sends the request and polls for a reply, stopping at the first
// port that identifies itself. The ports are closed again, so Connect has to open the found one
// itself.
bool probeMidiDevices() {
  // The universal identity request in its standard six bytes; nothing device-specific is sent
  // to a port before it has answered as the unit.
  static const std::uint8_t kIdentityRequest[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  bool found = false;
  for (int i = 0; i < 100 && !found; ++i) {
    const QString name = controllerPorts().midiInName(i);
    if (name.isEmpty()) break;
    // Skipped before opening, so a port in use by another driver gets neither an open attempt nor
    // a request.
    if (portInUse(name)) continue;
    void* in = nullptr;
    void* out = nullptr;
    const int result = controllerPorts().connectMidi(name, nullptr, 0, &in, &out);
    if (result < 0) continue;
    if (result == 0 && out) {
      controllerPorts().sendSysex(out, kIdentityRequest, static_cast<int>(sizeof kIdentityRequest));
      const double until = exactTimeMs() + kProbeWaitMs;
      std::uint8_t reply[18] = {};  // one more than a reply: a longer message shows as too long
      int length = 0;
      while (exactTimeMs() < until) {
        // The first message to arrive decides: if it is not the right reply, the wait ends and the
        // next port is tried.
        if (controllerPorts().takeSysex(in, reply, static_cast<int>(sizeof reply), &length) == 1) {
          found = isIdentityReply(reply, length);
          break;
        }
        sleepUntilExactMs(exactTimeMs() + 2);
      }
      if (found) {
        // Stored as a two-digit index and the name, so port 7 gives "07 - " and its name. The name
        // is added after arg(), so a percent sign in it is not taken as a placeholder.
        settings.me701MidiDevice = QStringLiteral("%1 - ").arg(i, 2, 10, QLatin1Char('0')) + name;
        const std::vector<std::uint8_t> off = ledsOffMessage();
        controllerPorts().sendSysex(out, off.data(), static_cast<int>(off.size()));
      }
    }
    // Reached for a silent, wrong or matching port alike, so no opened handle is left behind when
    // the loop goes on or ends.
    controllerPorts().closeMidi(in, out);
  }
  return found;
}

QString portName(const QString& entry) { return splitMidiPortEntry(entry).name; }

// Deck 1 lights lie 24 higher, so 52 becomes 76, except that 92 to 94 become 89 to 91.
int getLed(int led, int deck) {
  if (deck == 0) return led;
  if (led >= 92 && led <= 94) return led - 3;
  return led + 24;
}

// Opens the configured port, resets the control values and puts the unit into its mode. A
// connection that is already open is closed first, so its handles are not lost.
void Connect() {
  if (me701Connected) Disconnect();
  enableControllerWakeUps();
  void* in = nullptr;
  void* out = nullptr;
  const int result = controllerPorts().connectMidi(portName(settings.me701MidiDevice),
                                                   controllerWakeTarget(&handleCuedMessages), 1, &in, &out);
  if (!logConnectResult(result, QStringLiteral("ME-701"))) return;
  me701MidiIn = in;
  // Result 1 stands for an input without an output. The null handle then makes sendSysex and the
  // light part of updateLeds do nothing, while the controls still work.
  me701MidiOut = result == 1 ? nullptr : out;
  for (int deck = 0; deck < 4; ++deck) SwitchEffect(deckEffect(deck, kEffectFilter), 1);
  State& s = state();
  // A negative value marks a control that has not been heard since connecting; CC relies on this
  // for the first message.
  for (auto& values : s.lastControlValue) values.fill(-1);
  me701Connected = true;
  if (me701MidiOut) {
    sendSysex(modeMessage());
    sendSysex(ledsOffMessage());
    // Leaves the unit 200 ms between the mode message and the query; the calling thread waits
    // here.
    sleepUntilExactMs(exactTimeMs() + 200);
    sendSysex(modeQueryMessage());
  }
  s.effectPanel[0] = s.effectPanel[1] = getEffectPanelIndex(settings.controllerDefaultEffect);
}

// Calling it again is harmless, as it returns at once when not connected. The lights go off and
// the mode is released before the port closes, because both messages need the output.
void Disconnect() {
  if (!me701Connected) return;
  sendSysex(ledsOffMessage());
  sendSysex(modeReleaseMessage());
  controllerPorts().closeMidi(me701MidiIn, me701MidiOut);
  me701MidiIn = me701MidiOut = nullptr;
  me701Connected = false;
}

void noteDown(int deck, int note) {
  if (deck < 0 || deck > 1 || note < 0 || note >= kNumbers || held(note, deck)) return;
  State& s = state();
  // Set before the action runs, so a repeated note is dropped and held() already answers true
  // inside it.
  s.held[at(note)][at(deck)] = true;
  s.pressTime[at(note)][at(deck)] = now();
  noteDownMapped(deck, note);
}

void noteUp(int deck, int note) {
  // A release without a recorded press is ignored. That includes note 31 after a long hold, since
  // updateLeds has already cleared its flag, so the short-press pitch change does not follow.
  if (deck < 0 || deck > 1 || note < 0 || note >= kNumbers || !held(note, deck)) return;
  state().held[at(note)][at(deck)] = false;
  switch (note) {
    case 25:
    case 26: pitchBendButton(deck, note == 26, false); break;
    case 31: SetPitch(deck, 1, false, 500); break;
    case 33: CueRelease(deck); break;
    default: break;
  }
}

void CC(int deck, int controller, double v) {
  if (deck < 0 || deck > 1 || controller < 0 || controller >= kNumbers) return;
  double& last = state().lastControlValue[at(controller)][at(deck)];
  // An absolute control that repeats its value changes nothing, while for a relative one the same
  // value means another step.
  if (v == last && !relative(controller)) return;
  // The first message has no predecessor, so it becomes its own: the relative pitch slider then
  // sees no travel and the pitch does not jump.
  if (last < 0) last = v;
  const double prev = last;
  if (controller != 23) nextFullRedraw = exactTimeMs() - 2000.0;
  switch (controller) {
    case 20:
      if (CustomListBox* list = frmPlaylist::activeListBox()) v > 0.5 ? list->scrollDown() : list->scrollUp();
      break;
    case 21: effectSelect(deck, v); break;
    case 23: {
      state().jogSearchTime[at(deck)] = now();
      // The value 64 is rest. 65/127 gives (65 - 64) * 5 = 5 ticks and 62/127 gives -10.
      const double ticks = (roundHalfEven(v * 127) - 64) * 5;
      // The jog wheel moves the loop while loop in is held, changes its length while loop out is
      // held, and otherwise jogs the deck. Size and direction go to the loop functions separately.
      if (held(40, deck))
        MoveLoop(deck, static_cast<float>(std::abs(ticks)), ticks <= 0);
      else if (held(41, deck))
        ChangeLoopLength(deck, static_cast<float>(std::abs(ticks)), ticks <= 0);
      else
        jogMove(deck, ticks, false, exactTimeMs(), 1.0);
      break;
    }
    // Maps 0 to 1 onto 0.1 to 1.0, so this volume does not reach zero.
    case 25: skinSetValue(kValueVolumeCueallchannels, QString(), v * 0.9 + 0.1, 0); break;
    case 26: skinSetValue(kValueVolumeCuemaster, QString(), v, 0); break;
    case 27: skinSetValue(kValueVolumeMaster, QString(), v, 0); break;
    case 28: SetCrossfader(static_cast<float>(v), false); break;
    case 48: pitchSlider(deck, prev, v); break;
    case 49:
      players[at(deck)].volume = static_cast<float>(v);
      ApplyVolumes(deck);
      break;
    case 50:
    case 51: effectKnob(deck, controller == 50, v); break;
    case 52: setAmpFromKnob(deck, v); break;
    case 53: skinSetValueRel(kValueEffect, QStringLiteral("eq_high"), v, deck); break;
    case 54: skinSetValueRel(kValueEffect, QStringLiteral("eq_mid"), v, deck); break;
    case 55: skinSetValueRel(kValueEffect, QStringLiteral("eq_low"), v, deck); break;
    default:
      writeLog(QStringLiteral("CC: %1 %2 %3").arg(deck).arg(controller).arg(v, 0, 'f', 3));
      break;
  }
  last = v;
}

void handleCuedMessages() { drainMidiQueue(me701MidiIn, {&noteDownMessage, &noteUpMessage, &ccMessage}); }

// First runs the timed actions for held buttons and the search mode, which work without an output
// too. Then it rebuilds the lights and sends them when a bit has changed.
void updateLeds() {
  if (!me701Connected) return;
  State& s = state();
  const double t = now();
  for (int deck = 0; deck < 2; ++deck) {
    if (held(31, deck) && t - s.pressTime[31][at(deck)] > 1000) {
      SetPitch(deck, 2, false, 500);
      players[at(deck)].syncMaster = -1;
      // Clearing the flag makes the long-hold action run once for a press and makes noteUp ignore
      // the coming release.
      s.held[31][at(deck)] = false;
    }
    DeckState& d = players[at(deck)];
    // The search mode ends after eight seconds without jog movement.
    if (d.discMode == 3 && t - s.jogSearchTime[at(deck)] > 8000) d.discMode = 0;
  }
  if (!me701MidiOut) return;
  bool changed = false;
  for (int deck = 0; deck < 2; ++deck) deckLeds(s, changed, deck, t);
  if (!changed) return;
  static constexpr std::uint8_t kHeader[] = {0xF0, 0x7E, 0x7F, 0x52, 0x31};
  // The light bits stay in the state between calls so that changes can be detected; the header and
  // end byte are put in place just before sending.
  std::copy(std::begin(kHeader), std::end(kHeader), s.ledMessage.begin());
  s.ledMessage[kMessageBytes - 1] = 0xF7;
  controllerPorts().sendSysex(me701MidiOut, s.ledMessage.data(), kMessageBytes);
}

}  // namespace turnova::frmME701
