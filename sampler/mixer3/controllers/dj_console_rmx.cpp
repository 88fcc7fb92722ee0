// The DJ Console RMX: connect and disconnect, the report decoding, the button and control
// maps, and the LED report.
#include "controllers/dj_console_rmx.h"

#include <cmath>
#include <memory>

#include "bindings/key_bindings.h"
#include "controllers/controller_helpers.h"
#include "controllers/controllers.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "effects/deck_effects.h"
#include "shell/exact_time.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"
#include "vinyl/vinyl_control.h"

namespace turnova::frmDJConsoleRMX {
namespace {

// Null until state() is first called and again after unload(), which is exactly what loaded()
// reports.
std::unique_ptr<State> windowState;

// The fader position of byte 128. Using 128/255 instead of 0.5 makes that byte give a pitch of
// exactly 0, at the price of slightly uneven ends: with a range of 10, byte 0 gives +10.04 and
// byte 255 gives -9.96.
constexpr double kCentre = 128.0 / 255.0;

std::size_t at(int v) { return static_cast<std::size_t>(v); }
double mod(double a, double m) { return std::fmod(std::fmod(a, m) + m, m); }
bool held(int button, int deck) { return state().held[at(button)][at(deck)]; }

QString seekSpecifier() { return QString::number(settings.controllerSeekMode) + QStringLiteral(" | 1"); }

// The current value in the skin engine decides the direction, so no flag is kept here: a band
// already at its minimum is reset, any other goes to relative 0.
void killToggle(int deck, const char* name) {
  const QString spec = QLatin1String(name);
  if (skinGetValue(kValueEffect, spec, deck) == skinGetMin(kValueEffect, spec, deck))
    skinResetValue(kValueEffect, spec, deck);
  else
    skinSetValueRel(kValueEffect, spec, 0, deck);
}

void pad(int deck, int n) {
  State& s = state();
  DeckState& d = players[at(deck)];
  // Pressing button 11 has already flipped the pad mode in noteDown, so storing a cue sets it back
  // to 0: holding 11 with a pad ends in hot-cue mode whichever mode was on before.
  if (held(11, deck)) {
    s.padMode[at(deck)] = 0;
    SetHotCue(deck, n, GetSongPosition(deck));
    return;
  }
  if (s.padMode[at(deck)] == 0) {
    // A hot cue never set is no place to go to.
    if (d.hotCues[at(n)] > 0) SetSongPosition(deck, d.hotCues[at(n)]);
    return;
  }
  switch (n) {
    case 0:
      if (!IsLoopActive(deck)) SetLoopIn(deck, false, false);
      break;
    case 1: skinPressButton(0, kValueLoop, QStringLiteral("4"), deck); break;
    case 2: MultiplyLoopLength(deck, 0.5f); break;
    case 3: SetLoopOut(deck, true, true, true); break;
    case 4: skinPressButton(0, kValueLoop, QStringLiteral("8"), deck); break;
    case 5: MultiplyLoopLength(deck, 2.0f); break;
    default: break;
  }
}

// Every report carries all the button bits, so only a difference from the held table counts as a
// press or release. noteDown and noteUp update that table themselves.
void button(int deck, int n, bool pressed) {
  State& s = state();
  bool& h = s.held[at(n)][at(deck)];
  if (pressed && !h)
    noteDown(deck, n);
  else if (!pressed && h)
    noteUp(deck, n);
}

void control(int deck, int n, int byte) {
  int& cached = state().control[at(n)][at(deck)];
  if (byte == cached) return;
  // The first byte after connecting is its own predecessor: an absolute control is applied at
  // once, while a relative pitch move comes out as zero.
  if (cached == -1) cached = byte;
  const int previous = cached;
  cached = byte;
  CC(deck, n, byte, previous);
}

void jog(int deck, int byte) {
  int& cached = state().jog[at(deck)];
  if (byte != cached && cached >= 0) {
    // The byte counter wraps, and a jump between its top and bottom ends counts as a single tick:
    // 250 to 3 gives 1, 3 to 250 gives -1, whereas 100 to 90 gives -10. With no earlier byte (-1),
    // only the baseline is stored.
    const int ticks = cached > 200 && byte < 50 ? 1 : cached < 50 && byte > 200 ? -1 : byte - cached;
    CC(deck, 10, ticks, cached);
  }
  cached = byte;
}

}  // namespace

State& state() {
  if (!windowState) windowState = std::make_unique<State>();
  return *windowState;
}
bool loaded() { return windowState != nullptr; }
void unload() {
  // Disconnecting comes first: once the flag is cleared, a later wake-up or LED update returns
  // early instead of making a new state through state().
  if (djConsoleRmxConnected) DJCR_Disconnect();
  windowState.reset();
}

HidConnection& connection() {
  static HidConnection c;
  return c;
}

void DJCR_Connect() {
  if (djConsoleRmxConnected) DJCR_Disconnect();
  State& s = state();
  // The caches are cleared before the device is opened, so the first report is never measured
  // against positions from an earlier connection.
  for (auto& c : s.control) c.fill(-1);
  s.jog.fill(-1);
  if (!connection().open(kLayout, kVendorId, kProductId, &handleCuedMessages)) return;
  djConsoleRmxConnected = true;
}

void DJCR_Disconnect() {
  if (!djConsoleRmxConnected) return;
  connection().close();
  djConsoleRmxConnected = false;
}

void handleCuedMessages() {
  if (!djConsoleRmxConnected) return;
  connection().drain([](std::span<const std::uint8_t> report) { decodeReport(report); });
}

void decodeReport(std::span<const std::uint8_t> report) {
  // The fixed offsets below reach up to byte 24, so a short report is dropped whole.
  if (report.size() < static_cast<std::size_t>(kLayout.inputLength)) return;
  static constexpr int kFirstDeckTwo[] = {7, 17, 18, 19};
  // Bits 8 to 27 are deck 1's buttons 0 to 19 in order; bits 28 to 31 belong to deck 2. Bit 18,
  // for example, is deck 1's button 10.
  for (int c = 0; c < 24; ++c) {
    const bool set = isReportBitSet(report, 8 + c);
    if (c < 20)
      button(0, c, set);
    else
      button(1, kFirstDeckTwo[c - 20], set);
  }
  static constexpr int kSecond[] = {31, 30, 29, 28};
  for (int i = 0; i < 24; ++i) {
    const bool set = isReportBitSet(report, 32 + i);
    // Deck 2's bits keep their own number except where remapped: bit 39 (i = 7) is button 16, and
    // bit 48 (i = 16) is button 31. No two bits may share a button, or button() would see a press
    // and a release in every report.
    const int n = i == 7 ? 16 : (i >= 16 && i <= 19) ? kSecond[i - 16] : i;
    button(1, n, set);
  }
  for (int n = 1; n <= 9; ++n) control(0, n, report[at(8 + n)]);
  for (int n = 0; n <= 6; ++n) control(1, n, report[at(18 + n)]);
  // The jogs come after the buttons, so a pad 0 pressed in the same report already counts as held
  // when CC chooses between moving the loop and the jog wheel.
  jog(0, report[7]);
  jog(1, report[8]);
}

void noteDown(int deck, int n) {
  if (deck < 0 || deck > 1 || n < 0 || n >= kButtons) return;
  state().held[at(n)][at(deck)] = true;
  DeckState& d = players[at(deck)];
  switch (n) {
    case 0: case 1: case 2: case 3: case 4: case 5: pad(deck, n); break;
    case 6: SetPitch(deck, 1); break;
    case 8: skinPressButton(0, kValueSeekbck, seekSpecifier(), deck); break;
    case 9: skinPressButton(0, kValueSeekfwd, seekSpecifier(), deck); break;
    case 10:
      if (d.jogMode == 9) SetJogMode(deck, 0, 0, 0);
      SetPause(deck, -1);
      break;
    case 11: state().padMode[at(deck)] = state().padMode[at(deck)] == 0 ? 1 : 0; break;
    case 12: StopSong(deck, true); break;
    case 13: killToggle(deck, "eq_high_kill"); break;
    case 14: killToggle(deck, "eq_mid_kill"); break;
    case 15: killToggle(deck, "eq_low_kill"); break;
    case 16: SetPitch(deck, 2); break;
    case 17: Keyb_RunCommand(0, QStringLiteral("pl_active_select"), deck == 0 ? QStringLiteral("1") : QStringLiteral("2"), 0); break;
    case 19: skinPressButton(0, kValueVolumeCue, QString(), deck); break;
    case 29: Keyb_RunCommand(0, QStringLiteral("pl_active_scrolldown"), QString(), 0); break;
    case 30: Keyb_RunCommand(0, QStringLiteral("pl_active_scrollup"), QString(), 0); break;
    case 31:
      // All four decks switch, whichever deck sent the button, and any mode other than 0 becomes
      // 0: modes 0, 1, 2, 3 turn into 1, 0, 0, 0.
      for (int k = 0; k < 4; ++k) players[at(k)].discMode = players[at(k)].discMode == 0 ? 1 : 0;
      break;
    default: break;
  }
}

// Only the actions that last while a button is down need a counterpart here; the rest just clear
// their held flag.
void noteUp(int deck, int n) {
  if (deck < 0 || deck > 1 || n < 0 || n >= kButtons) return;
  state().held[at(n)][at(deck)] = false;
  switch (n) {
    case 8: skinPressButton(-1, kValueSeekbck, seekSpecifier(), deck); break;
    case 9: skinPressButton(-1, kValueSeekfwd, seekSpecifier(), deck); break;
    case 12: CueRelease(deck); break;
    case 29: Keyb_RunCommand(0, QStringLiteral("pl_active_scrolldown"), QString(), 1); break;
    case 30: Keyb_RunCommand(0, QStringLiteral("pl_active_scrollup"), QString(), 1); break;
    default: break;
  }
}

void CC(int deck, int n, double value, double previous) {
  if (deck < 0 || deck > 1) return;
  DeckState& d = players[at(deck)];
  const double v = value / 255, p = previous / 255;
  switch (n) {
    case 0: skinSetValueRel(kValueVolumeCuemaster, QString(), v, 0); break;
    case 1: {
      // While a jog mode runs, the fader works on savedPitch, so successive relative moves add up
      // there and the playing pitch is left alone. A rising byte lowers the pitch: with a range of
      // 10, moving from 100 to 151 changes it by -2.
      const double base = d.jogMode == 0 ? d.pitch : d.savedPitch;
      // The fader spans +-pitchRange, as the skin's pitch slider does; byte 128 is the centre.
      const double wanted = settings.relativePitchSlider ? base + d.pitchRange * (p - v)
                                                         : 2 * d.pitchRange * (kCentre - v);
      if (d.jogMode == 0)
        SetPitch(deck, 3, false, 0, wanted);
      else
        d.savedPitch = static_cast<float>(wanted);
      break;
    }
    case 2:
      d.volume = static_cast<float>(v);
      ApplyVolumes(deck);
      break;
    case 3: setAmpFromKnob(deck, v); break;
    case 4: SetEffectParameter(deck, 0, static_cast<float>(v), QStringLiteral("eq_high")); break;
    case 5: SetEffectParameter(deck, 0, static_cast<float>(v), QStringLiteral("eq_mid")); break;
    case 6: SetEffectParameter(deck, 0, static_cast<float>(v), QStringLiteral("eq_low")); break;
    case 8:
      if (deck == 0) {
        settings.masterVolumeTarget = v;
        SetMasterVolume(v, true);
      }
      break;
    case 9:
      if (deck == 0) SetCrossfader(static_cast<float>(v), false);
      break;
    case 10:
      if (state().padMode[at(deck)] == 1 && held(0, deck))
        MoveLoop(deck, static_cast<float>(-8 * std::fabs(value)), value <= 0);
      else
        jogMove(deck, 6 * value, false, -1, 1.0);
      break;
    default: break;
  }
}

// Even entries up to 11 belong to deck 1 and odd ones to deck 2; entries 12 and 15 stay dark.
void updateLeds() {
  if (!djConsoleRmxConnected) return;
  State& s = state();
  const double now = roundHalfEven(exactTimeMs());
  for (int i = 0; i < 2; ++i) {
    const DeckState& d = players[at(i)];
    s.ledWanted[at(i)] = d.discMode == 1;
    s.ledWanted[at(2 + i)] = getLedState(i, kValuePlay);
    s.ledWanted[at(4 + i)] = s.padMode[at(i)] == 0;
    s.ledWanted[at(6 + i)] = d.cueLevel > 0;
    // Steady for a line input; with vinyl control it blinks, lit for 600 ms of each second.
    s.ledWanted[at(8 + i)] = d.sourceKind == kSourceLineInput || (vinylActive[at(i)] && mod(now, 1000) < 600);
    bool sync = false;
    if (settings.controllerNoSyncFlash) {
      sync = GetBPM(0, false, true) == GetBPM(1, false, true);
    } else {
      if (d.beatCounter != s.lastBeat[at(i)] && !d.paused) {
        const double beatMs = 60000.0 / GetBPM(i, true, false);
        // A new beat lights the LED for a quarter of its length, or 0.6 of it in a break: at 120
        // BPM, 125 ms or 300 ms.
        s.syncLedOffTime[at(i)] = now + beatMs * (d.sectionText.toLower() == u"break" ? 0.6 : 0.25);
        s.lastBeat[at(i)] = d.beatCounter;
      }
      sync = now < s.syncLedOffTime[at(i)] && !d.paused;
    }
    s.ledWanted[at(10 + i)] = sync;
  }
  // Lit when the pitch rounds to 0.0 at one decimal, so 0.04 still counts. Here the odd entry is
  // deck 2 and the even one deck 1.
  s.ledWanted[13] = roundHalfEven(players[1].pitch * 10) == 0;
  s.ledWanted[14] = roundHalfEven(players[0].pitch * 10) == 0;
  if (s.ledWanted == s.ledSent) return;
  std::uint8_t report[6] = {1, 0, 0, 0, 0, 0};
  // Parity picks the byte and half the index the bit: entry 14 sets 0x80 in byte 1, entry 13 sets
  // 0x40 in byte 2.
  for (int k = 0; k < 16; ++k)
    if (s.ledWanted[at(k)]) report[1 + k % 2] |= static_cast<std::uint8_t>(1 << (k / 2));
  // The states count as sent once the report went out; a refused one is tried next frame.
  if (connection().send(report)) s.ledSent = s.ledWanted;
}

}  // namespace turnova::frmDJConsoleRMX
