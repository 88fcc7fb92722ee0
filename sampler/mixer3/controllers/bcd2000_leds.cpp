// The BCD's LEDs: what each shows, computed every frame, and only the changes sent.
#include <cmath>

#include "controllers/bcd2000.h"
#include "controllers/controller_helpers.h"
#include "controllers/controller_ports.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "effects/deck_effects.h"
#include "library/playlist_window.h"
#include "shell/exact_time.h"
#include "shell/program_state.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"
#include "skin/value_engine_support.h"
#include "vinyl/vinyl_control.h"

namespace turnova::frmBCD2000 {
namespace {

// Each frame, updateLeds works out what LEDs 1 to 25 should show for the two decks of the current
// pair, then sends those that differ from the shadow of what was last sent. Left-hand numbers
// serve both sides, with rightLed turning them into the second deck's. sendLed updates the shadow
// only when the port accepts the message, so a refused change is tried again on the next frame.
// Blinking keeps no timers: it is the clock taken modulo a period.
std::size_t at(int v) { return static_cast<std::size_t>(v); }

// The second deck's LED of a left-hand number; 0 when it has none.
int rightLed(int left) {
  // The pairs follow no fixed offset: 5 goes to 3, 17 to 9. Slot 0 is never sent, as both sending
  // loops start at 1.
  switch (left) {
    case 2: return 1;
    case 5: return 3;
    case 6: return 4;
    case 17: return 9;
    case 18: return 10;
    case 19: return 11;
    case 20: return 12;
    case 21: return 13;
    case 22: return 14;
    case 23: return 15;
    case 24: return 16;
    default: return 0;
  }
}

bool effectOnOf(int deck, int effectId) {
  // An out_of_range thrown by the lookup reads as off, so the rest of the frame's LEDs are still
  // computed.
  try {
    return deckEffect(deck, effectId).enabled;
  } catch (const std::out_of_range&) {
    return false;
  }
}

// fmod keeps the sign of its first argument, so the second pass brings negatives into the range
// from 0 up to m: mod(-50, 800) is 750.
double mod(double a, double m) { return std::fmod(std::fmod(a, m) + m, m); }

void sendLed(int n, bool lit) {
  if (!bcdMidiOut) return;
  if (controllerPorts().sendMidi(bcdMidiOut, shortMidi(0xB0, n, lit ? 127 : 0)) == 0) state().ledSent[at(n)] = lit;
}

// The two effect LEDs of one side: first (6 / 4) and second (5 / 3).
void effectLeds(State& s, int side, double now, bool& first, bool& second) {
  const int base = pairBase();
  // The phase shifts keep the sides apart: slow(0, 800, 100) lights the left side 0 to 100 ms into
  // each 800 ms cycle and the right side at 500 to 600 ms.
  const double g = 300.0 * side, h = 150.0 * side;
  const auto heldOn = [&](int control, int sideOf) { return s.held[at(control)][at(base + sideOf)]; };
  const auto slow = [&](double phase, double period, double limit) { return mod(g + now + phase, period) < limit; };
  // The states are tried in order and the first match wins, ahead of the side's own effect panel.
  // A button held on either deck takes over the LEDs of both sides; if both decks hold it, the
  // first deck counts.
  if (heldOn(5, 0) || heldOn(5, 1)) {
    const int loopDeck = base + (heldOn(5, 0) ? 0 : 1);
    // The left LEDs stand for 2 and 4 beats and the right ones for 8 and 16, or 0.25, 0.5, 1 and 2
    // with short lengths.
    const double firstLength = shortLoopLengths ? 0.25 + 0.75 * side : 2 + 6.0 * side;
    const double secondLength = shortLoopLengths ? 0.5 + 1.5 * side : 4 + 12.0 * side;
    const bool loopOn = IsLoopActive(loopDeck);
    const double beats = loopOn ? GetLoopBeats(loopDeck) : -1;
    const bool fast = mod(now, 200) < 100;
    if (shortLoopLengths) {
      first = loopOn && beats == firstLength ? fast : mod(h + now, 400) < 100;
      second = loopOn && beats == secondLength ? fast : mod(h + now + 75, 400) < 100;
    } else {
      first = loopOn && beats == firstLength ? fast : slow(0, 800, 100);
      second = loopOn && beats == secondLength ? fast : slow(150, 800, 100);
    }
    return;
  }
  if (heldOn(18, 0) || heldOn(18, 1)) {
    const int cueDeck = base + (heldOn(18, 0) ? 0 : 1);
    const DeckState& d = players[at(cueDeck)];
    const bool fast = mod(now, 200) < 100;
    // The left LEDs stand for hot cues 0 and 1, the right ones for 2 and 3; one that equals the
    // cue point blinks fast.
    first = d.cuePointMs == d.hotCues[at(2 * side)] ? fast : slow(0, 800, 100);
    second = d.cuePointMs == d.hotCues[at(2 * side + 1)] ? fast : slow(150, 800, 100);
    return;
  }
  if (players[at(base)].cueRecordMode || players[at(base + 1)].cueRecordMode) {
    first = slow(0, 800, 100);
    second = slow(150, 800, 100);
    return;
  }
  if (heldOn(4, 0) || heldOn(4, 1)) {
    const int p = s.effectPanel[heldOn(4, 0) ? 0 : 1];
    // Panels 4 to 6 select two LEDs each: 4 both on the left, 5 the first of each side, 6 the left
    // first and the right second.
    const bool firstSelected = (p == 0 && side == 0) || (p == 2 && side == 1) || (p == 4 && side == 0) || p == 5 ||
                               (p == 6 && side == 0);
    const bool secondSelected = (p == 1 && side == 0) || (p == 3 && side == 1) || (p == 4 && side == 0) ||
                                (p == 6 && side == 1);
    const bool fast = mod(now, 200) < 100;
    first = firstSelected ? fast : mod(g + now, 800) > 750;
    second = secondSelected ? fast : mod(g + now + 150, 800) > 750;
    return;
  }
  const int deck = base + side;
  const auto value = [deck](ValueId id, const char* name) { return skinGetValue(id, QLatin1String(name), deck); };
  switch (s.effectPanel[at(side)]) {
    case kPanelFlanger:
      first = effectOnOf(deck, kEffectFlanger);
      second = value(kValueEffect, "flanger_auto") < 0.5;
      break;
    case kPanelEcho: {
      const double source = value(kValueEffect, "echo_source");
      first = source >= 0.5 ? value(kValueEffect, "echo_echo") > 0 : mod(now, 300) < 150;
      second = value(kValueEffect, "echo_lock_buffer") > 0.5;
      break;
    }
    case kPanelGapper: {
      first = effectOnOf(deck, kEffectGapper);
      const double length = value(kValueEffectbpm, "gapper_length");
      // A length near 0.25 is steady, one near 0.5 blinks and others are dark; the tolerances
      // absorb inexact values.
      second = std::abs(length - 0.25) <= 0.02 || (std::abs(length - 0.5) <= 0.03 && mod(now, 300) > 150);
      break;
    }
    case kPanelFilter:
      first = effectOnOf(deck, kEffectFilter);
      second = false;
      break;
    case kPanelThirdDeck:
      if (deck == 0) {
        first = IsStopped(2) != 1;
        second = roundHalfEven(GetSongPosition(2)) == roundHalfEven(players[2].cuePointMs);
      }
      break;
    case kPanelBitcrusher:
      first = effectOnOf(deck, kEffectBitCrusher);
      second = false;
      break;
    case kPanelCustom:
      first = skinGetState(settings.controllerValue[0], settings.controllerValueSpecifier[0],
                           value_engine::mainSkinWindow(), deck);
      second = skinGetState(settings.controllerValue[1], settings.controllerValueSpecifier[1],
                            value_engine::mainSkinWindow(), deck);
      break;
    default:
      first = second = false;
      break;
  }
}

}  // namespace

void updateLeds() {
  if (!bcdConnected || !bcdMidiOut) return;
  State& s = state();
  const double now = roundHalfEven(exactTimeMs());
  const int base = pairBase();
  for (int side = 0; side < 2; ++side) {
    const int deck = base + side;
    const DeckState& d = players[at(deck)];
    const auto led = [&](int left) -> bool& { return s.ledWanted[at(side == 0 ? left : rightLed(left))]; };
    led(17) = getLedState(deck, kValuePlay);
    led(18) = getLedState(deck, kValueCue);
    bool& sync = led(20);
    if (settings.controllerNoSyncFlash) {
      sync = false;
    } else {
      if (d.beatCounter != s.lastBeat[at(deck)] && !d.paused) {
        const double beatMs = 60000.0 / GetBPM(deck, true, true);
        // At 120 BPM a beat lasts 500 ms, so the LED stays lit for 125 ms, or 300 ms in a break.
        s.syncLedOffTime[at(deck)] = now + beatMs * (d.sectionText.toLower() == u"break" ? 0.6 : 0.25);
        s.lastBeat[at(deck)] = d.beatCounter;
      }
      sync = now < s.syncLedOffTime[at(deck)] && !d.paused;
    }
    // Past 600 ms of holding, the LED blinks 300 ms on and 300 ms off.
    const bool heldLong = s.held[35][at(deck)] && now - s.pressTime[35][at(deck)] > 600;
    led(2) = d.sourceKind == kSourceLineInput || (vinylActive[at(deck)] && mod(now, 1000) < 600) ||
             (heldLong && mod(now, 600) < 300);
    if (d.discMode == 2) {
      const int list = frmPlaylist::ActiveListBoxNb;
      if (list >= 1 && list <= 3) {
        const bool blink = mod(now, 320) < 150;
        // Lists 1 to 3 map to LEDs 24 down to 22.
        led(24) = list == 1 && blink;
        led(23) = list == 2 && blink;
        led(22) = list == 3 && blink;
      }
    } else {
      CSkinWindow& fx = value_engine::mainSkinWindow();
      led(22) = skinGetState(kValueEffect, QStringLiteral("eq_high_kill"), fx, deck);
      led(23) = skinGetState(kValueEffect, QStringLiteral("eq_mid_kill"), fx, deck);
      led(24) = skinGetState(kValueEffect, QStringLiteral("eq_low_kill"), fx, deck);
    }
    if (d.discMode == 0 || d.discMode == 1) led(19) = d.discMode == 1;
    if (d.discMode == 2) led(19) = mod(now, 300) < 150;
    led(21) = IsLoopActive(deck);
    effectLeds(s, side, now, led(6), led(5));
  }
  s.ledWanted[25] = splitCueMode == 1 || (splitCueMode == 2 && mod(now, 500) < 250);
  s.ledWanted[7] = s.lineInputOn;
  for (int n = 1; n < kLeds; ++n)
    if (s.ledWanted[at(n)] != s.ledSent[at(n)]) sendLed(n, s.ledWanted[at(n)]);
}

// Sends without consulting the shadow, so a unit whose LEDs disagree with it is set right. What
// goes out is the last computed state, not a new one.
void refreshAllLeds() {
  if (!bcdMidiOut) return;
  State& s = state();
  for (int n = 1; n < kLeds; ++n) sendLed(n, s.ledWanted[at(n)]);
}

}  // namespace turnova::frmBCD2000
