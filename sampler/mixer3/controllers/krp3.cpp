// The KRP3: connect and disconnect, the report decoding, the button and control maps, and the
// LED and digit messages of every frame.
#include "controllers/krp3.h"

#include <QTime>

#include <cmath>
#include <memory>

#include "bindings/key_bindings.h"
#include "controllers/controller_helpers.h"
#include "controllers/controllers.h"
#include "controls/custom_list_box.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/mixer_state.h"
#include "effects/deck_effects.h"
#include "library/playlist_window.h"
#include "shell/exact_time.h"
#include "tags/tag_cache.h"
#include "tags/tag_cache_directory.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"
#include "skin/value_engine_support.h"

namespace turnova::frmKRP3 {
namespace {

// Made by the first state() call and dropped by unload(). loaded() tests the pointer itself
// because calling state() would create it.
std::unique_ptr<State> windowState;

// Fader byte 127 as a fraction of 255, about 0.498: the position CC takes as zero pitch.
constexpr double kCentre = 127.0 / 255.0;
// Index in the held table of the button that gives most others on its deck a second function.
constexpr int kShift = 32;

std::size_t at(int v) { return static_cast<std::size_t>(v); }
double now() { return roundHalfEven(exactTimeMs()); }
// The result lies from 0 up to m for a negative a too: -100 with m = 1000 gives 900. The running
// light in deckLeds subtracts an offset from the time and relies on this.
double mod(double a, double m) { return std::fmod(std::fmod(a, m) + m, m); }
double round2(double v) { return roundHalfEven(v * 100) / 100; }

bool held(int button, int deck) { return state().held[at(button)][at(deck)]; }
void press(int valueId, const QString& specifier, int deck) { skinPressButton(0, valueId, specifier, deck); }
void release(int valueId, const QString& specifier, int deck) { skinPressButton(-1, valueId, specifier, deck); }
void keyboard(const char* command, int deck) { press(kValueKeyboard, QLatin1String(command), deck); }
void keyboardUp(const char* command, int deck) { release(kValueKeyboard, QLatin1String(command), deck); }

// Puts a value in place of the deck's pitch digits for the given time. deckLeds shows it and
// clears the end time once that has passed.
void showOverride(int deck, double value, double ms) {
  State& s = state();
  s.displayOverride[at(deck)] = static_cast<float>(value);
  s.displayOverrideUntil[at(deck)] = now() + ms;
}

void seek(int deck, int button, bool released) {
  const int id = button == 24 ? kValueSeekbck : kValueSeekfwd;
  skinPressButton(released ? -1 : 0, id, released ? QStringLiteral("0|1") : QStringLiteral("0|2"), deck);
}

// With a loop active and button 19 held, the bend buttons double or halve the loop. Otherwise they
// bend by a signed amount: 4 with shift, else 2 or 1.5 depending on constantPitchBend, which also
// picks jog mode 3 or 5.
void bend(int deck, bool up) {
  const double sign = up ? 1.0 : -1.0;
  if (IsLoopActive(deck) && held(19, deck)) {
    MultiplyLoopLength(deck, up ? 2.0f : 0.5f);
  } else if (held(kShift, deck)) {
    SetJogMode(deck, settings.constantPitchBend ? 3 : 5, sign * 4.0, 0);
  } else {
    SetJogMode(deck, settings.constantPitchBend ? 3 : 5, sign * (settings.constantPitchBend ? 2.0 : 1.5), 0);
  }
}

// Acts on the effect that setEffects chose for the deck. Flanger gets its speed, a restarted sweep
// and full strength before it is switched, while bitcrusher and filter are only switched.
void effectButton(int deck) {
  switch (state().effectKind[at(deck)]) {
    case kPanelFlanger:
      skinSetValue(kValueEffectbpm, QStringLiteral("flanger_speed"), 4.0, deck);
      deckEngine().dsp_setParameter(deck, kEffectFlanger, 0, 0.0, 0);  // the sweep starts again
      skinSetValueRel(kValueEffect, QStringLiteral("flanger_strength"), 1.0, deck);
      press(kValueEffectonoff, QStringLiteral("flanger"), deck);
      break;
    case kPanelEcho:
      skinSetValue(kValueEffectbpm, QStringLiteral("echo_length"), 1.0, deck);
      // The echo has no on/off press here; its level is the switch. Below 0.5 it goes to 0.6,
      // otherwise to 0, so 0 and 0.6 alternate.
      skinSetValueRel(kValueEffect, QStringLiteral("echo_echo"),
                      skinGetValueRel(kValueEffect, QStringLiteral("echo_echo"), deck) < 0.5 ? 0.6 : 0.0, deck);
      break;
    case kPanelBitcrusher: press(kValueEffectonoff, QStringLiteral("bitcrusher"), deck); break;
    case kPanelFilter: press(kValueEffectonoff, QStringLiteral("filter"), deck); break;
    default: break;
  }
}

// Gives nullptr for a kind not listed, and deckLeds then leaves the effect LED's wanted state as
// it was.
const char* effectName(int kind) {
  switch (kind) {
    case kPanelFlanger: return "flanger";
    case kPanelEcho: return "echo";
    case kPanelBitcrusher: return "bitcrusher";
    case kPanelFilter: return "filter";
    default: return nullptr;
  }
}

// 3 -> 10 -> 20 -> 0.1 -> 1 -> 3; any other value becomes 3.
float nextFadeTime(float t) {
  if (t == 3.0f) return 10.0f;
  if (t == 10.0f) return 20.0f;
  if (t == 20.0f) return 0.1f;
  // The f suffix matters: a plain 0.1 is a double and would never equal the float t.
  if (t == 0.1f) return 1.0f;
  return 3.0f;
}

// Turns jog ticks into list rows. Shift or button 28 first makes the second or third list the
// active one, if it is visible.
void listBrowse(int deck, float ticks) {
  DeckState& d = players[at(deck)];
  if (held(kShift, deck) && frmPlaylist::LB2().isVisible())
    frmPlaylist::ActiveListBoxNb = 2;
  else if (held(28, deck) && frmPlaylist::LB3().isVisible())
    frmPlaylist::ActiveListBoxNb = 3;
  CustomListBox* list = frmPlaylist::activeListBox();
  // Ticks add up across calls and a row is taken only above 5, with the rest kept. From 0, 12
  // ticks scroll twice and leave 2. The ticks are used up even when no list is active, so none
  // pile up for later.
  d.jogStepAccum += ticks;
  while (d.jogStepAccum < -5) {
    d.jogStepAccum += 5;
    if (list) list->scrollUp();
  }
  while (d.jogStepAccum > 5) {
    d.jogStepAccum -= 5;
    if (list) list->scrollDown();
  }
}

bool trackLoaded(const DeckState& d) { return d.loadedMarker == kLoadedMarker; }

// A digit pair: tens x 16 + units.
int pair(int value) { return (value / 10 % 10) * 16 + value % 10; }

// Sends a digit pair when it differs from the one last sent; the shadow follows a write that
// went out, so a refused one is tried again the next frame.
void sendDigits(int unit, int p, int value) {
  State& s = state();
  int& sent = s.digitsSent[at(unit)][at(p)];
  if (sent == value) return;
  // The middle byte is the pair number plus 6 for the second unit, the low byte the two digits.
  // Unit 1, pair 2, showing 45 (0x45) gives 0x800845.
  if (sendCode(0x800000u | static_cast<std::uint32_t>(p + 6 * unit) << 8 | static_cast<std::uint32_t>(value)))
    sent = value;
}

void sendChangedLeds() {
  State& s = state();
  for (int unit = 0; unit < 2; ++unit)
    for (int led = 0; led < kLeds; ++led) {
      const bool wanted = s.ledWanted[at(unit)][at(led)];
      if (wanted == s.ledSent[at(unit)][at(led)]) continue;
      const std::uint32_t code = s.ledCode[at(led)];
      // The unit and, for on, 0x10 are added to the middle byte: LED 36 has code 0x700A0B, and lit
      // on unit 1 it goes out as 0x701B0B. An LED without a code counts as sent; a refused send
      // leaves the shadow, so the next frame tries again.
      if (code == 0 || sendCode(code + (static_cast<std::uint32_t>(unit + (wanted ? 0x10 : 0)) << 8)))
        s.ledSent[at(unit)][at(led)] = wanted;
    }
}

// Works out what one deck's LEDs should show and sends its digits. The LEDs are only noted in
// ledWanted; sendChangedLeds sends them afterwards. Blinking is derived from t alone, so no blink
// state is kept.
void deckLeds(int d, double t) {
  State& s = state();
  DeckState& deck = players[at(d)];
  // The display side is crossed: deck 0 shows on unit 1 and deck 1 on unit 0, while the button
  // LEDs keep the deck's own number. The digits below use the crossed unit too.
  auto& display = s.ledWanted[at(1 - d)];
  auto& buttons = s.ledWanted[at(d)];
  buttons[36] = getLedState(d, kValuePlay);
  const bool stopped = IsStopped(d) == 1;
  display[0] = !stopped;
  display[1] = stopped;
  buttons[35] = getLedState(d, kValueCue);
  if (held(5, d)) {
    // The long press of button 5 is detected here, not in noteDown, so it depends on updateLeds
    // being called regularly. After a second the pitch reset is issued on each frame until the
    // button is let go.
    if (t - s.pressTime[5][at(d)] > 1000) {
      release(kValuePitchreset, QString(), d);
      buttons[27] = mod(t, 500) > 250;
    } else {
      buttons[27] = true;
    }
  } else {
    buttons[27] = false;
  }
  buttons[25] = deck.jogMode == 12 ? mod(t, 350) < 200 : deck.jogMode == 13;
  if (held(kShift, d)) {
    // With shift held the ten LEDs show the hot cues: a set one is steady, and an unset one
    // flashes for 150 ms each second, 100 ms after its neighbour, which makes a running light.
    for (int k = 0; k < 10; ++k)
      display[at(15 + k)] = deck.hotCues[at(k)] > 0 || mod(t - 100.0 * k, 1000) > 850;
  } else if (deck.lengthMs > 0) {
    // Progress in ten steps, shifted by half a step: at 50 % done is 0.45, so LEDs 0 to 4 are lit.
    // The length test above avoids a division by zero; without a length the ten LEDs keep their
    // last wanted state.
    const double done = GetSongPosition(d) / deck.lengthMs - 0.05;
    for (int k = 0; k < 10; ++k) display[at(15 + k)] = k / 10.0 < done;
  }
  buttons[26] = skinGetState(kValueEffectonoff, QStringLiteral("tempocontrol"), value_engine::mainSkinWindow(), d);
  buttons[28] = crossfaderPos != crossfaderTarget;
  buttons[33] = getLedState(0, kValueAutoadvance);

  // Time digits, pairs 1 to 3.
  const int unit = 1 - d;
  int p1, p2, p3;
  // The three pairs show minutes, seconds and hundredths of a loaded track, or else the time of
  // day.
  if (trackLoaded(deck)) {
    const bool elapsed = settings.timeDisplayMode[at(d)] == 1;
    const double position = GetSongPosition(d);
    const double shown = std::max(0.0, roundHalfEven(elapsed ? position : deck.lengthMs - position));
    display[10] = !elapsed;
    const auto ms = static_cast<long long>(shown);
    // Minutes are capped at 99 to fit two digits. 62345 ms splits into 1, 2 and 34.
    p1 = static_cast<int>(std::min<long long>(ms / 60000, 99));
    p2 = static_cast<int>(ms % 60000 / 1000);
    p3 = static_cast<int>(ms % 1000 / 10);
    display[13] = display[14] = true;
  } else {
    const QTime clock = QTime::currentTime();
    p1 = clock.hour();
    p2 = clock.minute();
    p3 = clock.second();
    display[13] = display[14] = mod(t, 1000) < 800;
  }
  sendDigits(unit, 1, pair(p1));
  sendDigits(unit, 2, pair(p2));
  sendDigits(unit, 3, pair(p3));

  display[6] = !settings.controllerPitchAsVolume && !settings.controllerPitchShowsBpm;
  display[5] = settings.controllerPitchShowsBpm && !settings.controllerPitchAsVolume;

  // Pitch digits, pairs 4 and 5.
  double& until = s.displayOverrideUntil[at(d)];
  PitchDigits digits{};
  if (until > 0) {
    // An end time of 0 means no override. Clearing it here hands the digits back to pitch or BPM
    // on the next frame.
    if (t > until) until = 0;  // this frame still shows it
    digits = pitchDigits(s.displayOverride[at(d)], true);
    display[9] = false;
  } else {
    // For BPM and pitch alike one decimal is shown, unlike the whole-number override.
    digits = pitchDigits(settings.controllerPitchShowsBpm ? GetBPM(d, true, true) : deck.pitch, false);
    display[9] = true;
  }
  display[7] = digits.minusLed;
  sendDigits(unit, 4, digits.pair4);
  sendDigits(unit, 5, digits.pair5);

  const bool loop = IsLoopActive(d);
  display[11] = loop;
  buttons[29] = loop;
  buttons[31] = deck.loopInSetByUser && mod(t, 500) > 250;
  display[4] = deck.jogMode == 10;
  display[2] = deck.discMode == 1 && mod(t, 500) > 250;
  if (const char* effect = effectName(s.effectKind[at(d)]))
    buttons[32] = getLedState(d, kValueEffectonoff, QLatin1String(effect));
}

}  // namespace

State& state() {
  if (!windowState) windowState = std::make_unique<State>();
  return *windowState;
}
bool loaded() { return windowState != nullptr; }
// Disconnecting comes first because it reads and writes the state to darken the LEDs; with the
// state already dropped, state() would make a new one.
void unload() {
  if (krp3Connected) KRP3_Disconnect();
  windowState.reset();
}

HidConnection& connection() {
  static HidConnection c;
  return c;
}

// Splits a number into two digit pairs: hundreds and tens, then units and tenths. Code 11 fills an
// unused place and code 10 marks a negative value. So -3.5 gives 0xBA and 0x35, and 128.3 gives
// 0x12 and 0x83.
PitchDigits pitchDigits(double x, bool override) {
  const bool negative = x < 0;
  int whole = 0, tenths = 11;
  if (override) {
    // Cuts the fraction off but forgives a tiny shortfall from float storage: 7.9 becomes 7.401
    // and shows 7, while 8 becomes 7.501 and still shows 8. The tenths place keeps code 11.
    whole = static_cast<int>(std::max(0.0, roundHalfEven(std::fabs(x) - 0.499)));
  } else {
    // Rounded to one decimal first, so 19.96 shows 20.0 and never 19 with ten tenths.
    const auto inTenths = static_cast<long long>(roundHalfEven(std::fabs(x) * 10));
    whole = static_cast<int>(inTenths / 10);
    tenths = static_cast<int>(inTenths % 10);
  }
  whole = std::min(whole, 999);
  int h = whole / 100, t = whole / 10 % 10;
  bool minusLed = false;
  // The sign takes the place just before the first digit. From 100 on no place is free, so the
  // separate minus LED carries it.
  if (h == 0 && t == 0) {
    t = negative ? 10 : 11;
    h = 11;
  } else if (h == 0) {
    h = negative ? 10 : 11;
  } else {
    minusLed = negative;
  }
  return {h * 16 + t, (whole % 10) * 16 + tenths, minusLed};
}

// Gives LEDs 0 to 14, 15 to 24 and 25 to 36 their base codes. Any other index stays 0, which the
// senders take as no message. It has to run before LEDs are sent, so KRP3_Connect calls it first.
void initLeds() {
  State& s = state();
  s.ledCode.fill(0);
  for (int i = 0; i <= 14; ++i) s.ledCode[at(i)] = 0x900B00u + static_cast<std::uint32_t>(i);
  for (int k = 0; k < 10; ++k) s.ledCode[at(15 + k)] = 0x600A00u + static_cast<std::uint32_t>(k);
  for (int k = 0; k < 12; ++k) s.ledCode[at(25 + k)] = 0x700A00u + static_cast<std::uint32_t>(k);
}

// Packs the three low bytes of m, highest first, behind a leading zero: 0x990100 becomes 0, 0x99,
// 0x01, 0, 0, 0. Callers use the result to decide whether their shadow may follow.
bool sendCode(std::uint32_t m) {
  const std::uint8_t report[6] = {0, static_cast<std::uint8_t>(m >> 16), static_cast<std::uint8_t>(m >> 8),
                                  static_cast<std::uint8_t>(m), 0, 0};
  return connection().send(report);
}

// Sends every coded LED whatever the shadow says, so the unit matches ledWanted even if its
// present state is unknown.
void refreshAllLeds() {
  if (!connection().isOpen()) return;
  State& s = state();
  for (int unit = 0; unit < 2; ++unit)
    for (int led = 0; led < kLeds; ++led) {
      const bool wanted = s.ledWanted[at(unit)][at(led)];
      if (const std::uint32_t code = s.ledCode[at(led)])
        sendCode(code + (static_cast<std::uint32_t>(unit + (wanted ? 0x10 : 0)) << 8));
      s.ledSent[at(unit)][at(led)] = wanted;
    }
}

void clearAllLeds() {
  State& s = state();
  for (auto& unit : s.ledWanted) unit.fill(false);
  refreshAllLeds();
}

// Sets the same effect for both decks from the settings, ignoring case. An unknown or empty name
// gives the bitcrusher.
void setEffects() {
  State& s = state();
  const QString effect = settings.controllerDefaultEffect.toLower();
  int kind = kPanelBitcrusher;
  if (effect == u"flanger")
    kind = kPanelFlanger;
  else if (effect == u"echo")
    kind = kPanelEcho;
  else if (effect == u"filter")
    kind = kPanelFilter;
  s.effectKind.fill(kind);
}

void KRP3_Connect() {
  if (krp3Connected) KRP3_Disconnect();
  State& s = state();
  initLeds();
  // -1 means no byte seen yet, so the first report after a connect sets the starting points and
  // the fader or wheel does not appear to jump.
  s.lastPitchByte = {-1, -1};
  s.lastJogByte = {-1, -1};
  // A failed open returns with krp3Connected still false, which keeps handleCuedMessages and
  // updateLeds idle.
  if (!connection().open(kLayout, kVendorId, kProductId, &handleCuedMessages)) return;
  sendCode(0x990100);
  sendCode(0x990200);
  krp3Connected = true;
}

void KRP3_Disconnect() {
  if (!krp3Connected) return;
  // The LEDs are cleared and the two closing messages sent while the connection is still open;
  // after close() they could not reach the unit.
  clearAllLeds();
  sendCode(0x990100);
  sendCode(0x990200);
  connection().close();
  // The digits are sent anew after a new connect: the unit may have shown anything meanwhile.
  for (auto& unit : state().digitsSent) unit.fill(-1);
  krp3Connected = false;
}

void handleCuedMessages() {
  if (!krp3Connected) return;
  connection().drain([](std::span<const std::uint8_t> report) { decodeReport(report); });
}

// Compares a whole report with the stored state and passes on only the changes: buttons to
// noteDown and noteUp, fader and wheel to CC. Byte 1 names the deck, and too short a report is
// dropped.
void decodeReport(std::span<const std::uint8_t> report) {
  if (report.size() < static_cast<std::size_t>(kLayout.inputLength)) return;
  State& s = state();
  const int deck = report[1] == 0 ? 0 : 1;
  for (int n = 0; n < 40; ++n) {
    // The button bits are inverted: a cleared bit means pressed.
    const bool pressed = !isReportBitSet(report, 16 + n);
    if (pressed && !held(n, deck))
      noteDown(deck, n);
    else if (!pressed && held(n, deck))
      noteUp(deck, n);
  }
  const int b = report[9];
  int& lastPitch = s.lastPitchByte[at(deck)];
  if (b != lastPitch) {
    // The first fader byte is its own predecessor, so the relative slider moves by nothing, and
    // controllerPitch gets a position that CC's pickup test can compare with.
    if (lastPitch == -1) {
      lastPitch = b;
      players[at(deck)].controllerPitch = static_cast<float>(2.0 * (b - 128) / 255.0);
    }
    CC(deck, 1, static_cast<float>(b / 255.0), static_cast<float>(lastPitch / 255.0));
    lastPitch = b;
  }
  const int j = report[7];
  int& lastJog = s.lastJogByte[at(deck)];
  if (j != lastJog) {
    if (lastJog != -1) {
      CC(deck, 3, static_cast<float>(j), static_cast<float>(lastJog));
      // The wheel byte wraps round, so a jump between its ends counts as one tick: 62 to 1 gives 1
      // and 1 to 62 gives -1, while 10 to 12 gives 2.
      const int ticks = lastJog > 60 && j < 30 ? 1 : lastJog < 30 && j > 60 ? -1 : j - lastJog;
      CC(deck, 2, static_cast<float>(ticks), static_cast<float>(lastJog));
    }
    lastJog = j;
  }
}

// Records the button before acting on it, so the helpers and later presses can read it as a
// modifier. Besides shift, buttons 2, 5, 18, 19 and 28 change what other controls do while held.
void noteDown(int d, int n) {
  if (d < 0 || d > 1 || n < 0 || n >= kButtons) return;
  State& s = state();
  s.held[at(n)][at(d)] = true;
  s.pressTime[at(n)][at(d)] = now();
  const bool shift = held(kShift, d);
  DeckState& deck = players[at(d)];
  switch (n) {
    case 0:
      if (held(2, d)) {
        // The selection goes to the wait list, whose length the pitch digits show for a second.
        if (frmPlaylist::LB2().getNbSelectedItems() > 0) {
          Keyb_RunCommand(d, QStringLiteral("pl_waitlist_add"), QString(), 0);
          frmPlaylist::playlistsOpen(waitlistPlaylist(), -2, 0);
          showOverride(d, tagCache().getDirectory(playlistKey(waitlistPlaylist()))->getNbTags(), 1000);
        }
      } else {
        keyboard(held(28, d) ? "plbrowsefolders_select" : shift ? "pl_load -1" : "plbrowse_load -1", d);
      }
      break;
    case 1: settings.timeDisplayMode[at(d)] = settings.timeDisplayMode[at(d)] == 1 ? 0 : 1; break;
    case 2:
      if (shift || held(28, d)) Keyb_RunCommand(d, QStringLiteral("pl_waitlist"), QString(), 0);
      break;
    case 3:
      if (shift)
        keyboard("pitch_backspin 3000", d);
      else
        press(kValuePitchReverse, QString(), d);
      break;
    case 4:
      if (shift)
        settings.controllerPitchAsVolume = !settings.controllerPitchAsVolume;
      else
        press(kValueEffectonoff, QStringLiteral("tempocontrol"), d);
      break;
    case 5:
      if (held(2, d)) {
        CyclePitchRange(d, false);
        // Read after the range has been cycled, so the digits show the range now in force.
        showOverride(d, deck.pitchRange, 1500);
      } else if (shift) {
        settings.controllerPitchShowsBpm = !settings.controllerPitchShowsBpm;
      } else {
        release(kValueMatchbpm, QString(), d);
      }
      break;
    case 6: bend(d, false); break;
    case 7: bend(d, true); break;
    case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17: {
      // Buttons 8 to 17 are hot cues 0 to 9. Shift stores the current position; a plain press
      // jumps there and starts a paused deck. Both also move the cue point, to which button 29
      // returns.
      const int k = n - 8;
      if (shift) {
        SetHotCue(d, k, GetSongPosition(d));
        deck.cuePointMs = deck.hotCues[at(k)];
      } else {
        deck.cuePointMs = deck.hotCues[at(k)];
        SetSongPosition(d, deck.cuePointMs);
        if (deck.paused) PlaySong(d);
      }
      break;
    }
    case 18:
      // Ignored during a loop, when holding button 18 or 19 makes the wheel move or resize the
      // loop instead.
      if (!IsLoopActive(d)) SetLoopIn(d, false, false);
      break;
    case 19:
      if (!IsLoopActive(d)) SetLoopOut(d, !shift, false, true);
      break;
    case 20:
      if (IsLoopActive(d))
        ExitLoop(d);
      else
        Reloop(d, true);
      break;
    case 21: effectButton(d); break;
    case 23:
      if (!settings.krp3NoAutomixButtons) press(kValueAutoadvance, QString(), 0);
      break;
    case 24:
      if (shift)
        LoadNeighbourSong(d, -1);
      else
        seek(d, n, false);
      break;
    case 25:
      if (shift)
        LoadNextSong(d, -1);
      else
        seek(d, n, false);
      break;
    case 26: keyboard(shift ? "pl_scrolldown" : held(28, d) ? "plbrowsefolders_scrolldown" : "plbrowse_scrolldown", d); break;
    case 27: keyboard(shift ? "pl_scrollup" : held(28, d) ? "plbrowsefolders_scrollup" : "plbrowse_scrollup", d); break;
    case 29:
      if (held(2, d)) {
        deck.discMode = deck.discMode == 0 ? 1 : 0;
        // Dropping button 2 here ends its role as modifier for this press. If it is still down,
        // the next report records it as pressed anew.
        s.held[2][at(d)] = false;
      } else {
        SetSongPosition(d, deck.cuePointMs);
        if (IsStopped(d) == 1) PlaySong(d);
      }
      break;
    case 30:
      // The slower brake has to be set before StopSong, and only for a deck that is running.
      if (shift && IsStopped(d) == 0) skinSetValue(kValuePitchbrakespeed, QStringLiteral("temporary"), 3000, d);
      StopSong(d, true);
      break;
    case 31:
      if (deck.jogMode == 9) SetJogMode(d, 0, 0, 0);
      if (shift)
        skinSetValue(IsStopped(d) != 0 ? kValuePitchstartupspeed : kValuePitchbrakespeed, QStringLiteral("temporary"),
                     3000, d);
      SetPause(d, -1);
      break;
    case 32:
      if (held(5, d)) settings.controllerPitchShowsBpm = !settings.controllerPitchShowsBpm;
      break;
    case 33:
      if (settings.krp3NoAutomixButtons) break;
      if (!held(kShift, 0) && !held(kShift, 1)) {
        Keyb_RunCommand(0, QStringLiteral("mixnow"), QString(), 0);
      } else {
        settings.automixFadeTime = nextFadeTime(settings.automixFadeTime);
        // The override shows whole numbers, so a fade time of 0.1 appears as 0 on both decks.
        const double shown = roundHalfEven(settings.automixFadeTime);
        showOverride(0, shown, 2000);
        showOverride(1, shown, 2000);
      }
      break;
    default: break;
  }
}

void noteUp(int d, int n) {
  if (d < 0 || d > 1 || n < 0 || n >= kButtons) return;
  state().held[at(n)][at(d)] = false;
  switch (n) {
    case 6: release(kValueKeyboard, QStringLiteral("ud_pitch_bend_down 3"), d); break;
    case 7: release(kValueKeyboard, QStringLiteral("ud_pitch_bend_up 3"), d); break;
    case 24:
    case 25: seek(d, n, true); break;
    case 26:
      // All three commands are released, because shift or button 28 may have changed since the
      // press and the one then started is not remembered.
      keyboardUp("pl_scrolldown", d);
      keyboardUp("plbrowsefolders_scrolldown", d);
      keyboardUp("plbrowse_scrolldown", d);
      break;
    case 27:
      keyboardUp("pl_scrollup", d);
      keyboardUp("plbrowsefolders_scrollup", d);
      keyboardUp("plbrowse_scrollup", d);
      break;
    case 30: CueRelease(d); break;
    default: break;
  }
}

// Control 1 is the pitch fader, with v and p its new and previous place from 0 to 1. Control 2 is
// the wheel, with the signed ticks in v.
void CC(int d, int control, float v, float p) {
  if (d < 0 || d > 1) return;
  DeckState& deck = players[at(d)];
  if (control == 1) {
    if (settings.controllerPitchAsVolume) {
      deck.volume = 1.0f - v;
      ApplyVolumes(d);
      return;
    }
    const double range = deck.pitchRange;
    // While a jog mode is active the lasting pitch is in savedPitch. The fader works from that and
    // writes back to it below, leaving the momentary pitch alone.
    const double base = deck.jogMode == 0 ? deck.pitch : deck.savedPitch;
    double wanted = 0;
    if (settings.relativePitchSlider) {
      wanted = (v - p) * range + base;
    } else {
      // The fader spans +-range around its centre; it picks the pitch up before it moves it.
      wanted = (v - kCentre) * 2 * range;
      const double slider = round2(deck.controllerPitch * range), pitch = round2(base);
      // The fader takes hold once it crosses the current pitch or comes within 3/255 of the range.
      // With range 8 and pitch 2, moving from byte 150 (1.44) to 200 (4.58) crosses and sets 4.58;
      // from 190 (3.95) to 200 it does not, and the pitch stays 2.
      const bool pickedUp = (wanted >= base && slider <= pitch) || (wanted <= base && slider >= pitch) ||
                            std::fabs(wanted - base) <= range * 3 / 255;
      if (!pickedUp) wanted = base;
    }
    // Stored after the pickup test, which needs the fader's previous position, and stored even
    // when the pitch was not picked up.
    deck.controllerPitch = static_cast<float>((v - kCentre) * 2);
    if (deck.jogMode == 0)
      SetPitch(d, 3, false, 0, wanted);
    else
      deck.savedPitch = static_cast<float>(wanted);
    return;
  }
  if (control != 2) return;
  // Held buttons decide what the wheel does, in this order: move the loop, change its length,
  // browse the lists, or else jog.
  if (held(18, d)) {
    MoveLoop(d, -15 * std::fabs(v), v <= 0);
  } else if (held(19, d)) {
    ChangeLoopLength(d, -15 * std::fabs(v), v <= 0);
  } else if (held(kShift, d) || deck.discMode == 2 || held(28, d)) {
    listBrowse(d, v);
  } else {
    // Only the direction counts: each report that moves the wheel jogs by a fixed 30, or 15 in
    // another disc mode, however many ticks it holds.
    const double sign = v > 0 ? 1 : v < 0 ? -1 : 0;
    jogMove(d, sign * (deck.discMode == 0 ? 30 : 15), false, -1, 1.0);
  }
}

void updateLeds() {
  if (!krp3Connected) return;
  // One time reading serves both decks, so their blinking LEDs stay in step.
  const double t = now();
  deckLeds(0, t);
  deckLeds(1, t);
  sendChangedLeds();
}

}  // namespace turnova::frmKRP3
