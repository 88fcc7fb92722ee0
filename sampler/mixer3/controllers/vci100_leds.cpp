// The Vestax units' LEDs: what each shows, worked out every frame per unit, and only the
// changes sent; the refresh of all at connect and the darkening at disconnect.
#include <cmath>
#include <stdexcept>

#include "controllers/bcd2000.h"
#include "controllers/controller_helpers.h"
#include "controllers/controller_ports.h"
#include "controllers/vci100.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "effects/deck_effects.h"
#include "library/playlist_window.h"
#include "sampler/sample_slot.h"
#include "shell/exact_time.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"
#include "skin/value_engine_support.h"

namespace turnova::frmVCI100 {
namespace {

// Each row pairs the note of an even deck's LED with that of the odd deck beside it. ledNote
// searches the first column, so note 70 becomes 71 on deck 1 or 3, and a note without a row has no
// LED on the odd side.
constexpr int kRightLeds[][2] = {{48, 49},  {50, 54}, {51, 55}, {52, 56}, {53, 57}, {66, 67},
                                 {68, 69},  {70, 71}, {72, 73}, {74, 75}, {77, 78}, {80, 81},
                                 {83, 84},  {86, 87}, {89, 90}, {96, 97}, {107, 108}};
constexpr int kPads[] = {101, 102, 103, 104};

std::size_t at(int v) { return static_cast<std::size_t>(v); }
// fmod keeps the sign of its first argument; adding m and reducing again brings the result into 0
// up to m, so mod(-50, 300) is 250.
double mod(double a, double m) { return std::fmod(std::fmod(a, m) + m, m); }
bool held(const State& s, int note, int deck) { return s.held[at(note)][at(deck)]; }
// Looks at decks 0 and 1 alone, so a modifier held on deck 2 or 3 does not change the pad lights.
bool heldOnFirstPair(const State& s, int note) { return held(s, note, 0) || held(s, note, 1); }

// An effect that deckEffect has no entry for counts as off, so the exception does not end the
// frame's LED work.
bool effectOn(int deck, int effectId) {
  try {
    return deckEffect(deck, effectId).enabled;
  } catch (const std::out_of_range&) {
    return false;
  }
}

bool slotPlays(int slot) { return sample(slot).getparameter(slot_parameter::kPlayState, 0) == 1.0; }
bool slotHolds(int slot) { return sample(slot).getparameter(slot_parameter::kLength, 0) > 0; }
double effectValue(const char* name, int deck) { return skinGetValue(kValueEffect, QLatin1String(name), deck); }

// ledNote and ledNote300 return 0 where a deck has no such LED. Dropping that here lets callers
// pass their result on unchecked.
void setLed(std::array<bool, kLeds>& wanted, int note, bool lit) {
  if (note > 0 && note < kLeds) wanted[at(note)] = lit;
}

// LEDs 74 (button 1) and 83 (button 2) of a deck by its effect panel; a panel that does not
// drive one leaves it as it was.
void effectLeds(const State& s, std::array<bool, kLeds>& wanted, int e, double t) {
  const int first = ledNote(74, e), second = ledNote(83, e);
  CSkinWindow& main = value_engine::mainSkinWindow();
  switch (s.effectPanel[at(e)]) {
    case kPanelFilter: setLed(wanted, first, effectOn(e, kEffectFilter)); break;
    case kPanelFlanger:
      setLed(wanted, first, effectOn(e, kEffectFlanger));
      setLed(wanted, second, effectValue("flanger_auto", e) > 0.5);
      break;
    case kPanelEcho:
      // With echo_source below 0.5 the LED blinks, 150 ms lit and 150 ms dark; otherwise it is
      // steady while echo_echo is above 0.
      setLed(wanted, first,
             effectValue("echo_source", e) >= 0.5 ? effectValue("echo_echo", e) > 0 : mod(t, 300) < 150);
      setLed(wanted, second, effectValue("echo_lock_buffer", e) > 0.5);
      break;
    case kPanelBitcrusher: setLed(wanted, first, effectOn(e, kEffectBitCrusher)); break;
    case kPanelThirdDeck:
      if (e == 0) setLed(wanted, second, !players[2].paused);
      break;
    case kPanelSampler:
      // Button 1 shows the higher slot of the pair and button 2 the lower: slots 1 and 0 on deck
      // 0, slots 3 and 2 on the other decks.
      setLed(wanted, first, slotPlays(e == 0 ? 1 : 3));
      setLed(wanted, second, slotPlays(e == 0 ? 0 : 2));
      break;
    case kPanelCustom:
      for (std::size_t entry = 0; entry < 2; ++entry)
        setLed(wanted, entry == 0 ? first : second,
               skinGetState(static_cast<ValueId>(settings.controllerValue[entry]),
                            settings.controllerValueSpecifier[entry], main, e));
      break;
    default: break;
  }
}

// A change of beatCounter starts a flash by storing its end time; later frames just compare the
// clock with that time, so the flash length does not depend on the frame rate.
void syncLed(State& s, std::array<bool, kLeds>& wanted, int e, double t) {
  const DeckState& d = players[at(e)];
  const int note = ledNote(70, e);
  if (settings.controllerNoSyncFlash) {
    setLed(wanted, note, false);
    return;
  }
  // lastBeat is left alone while the deck is paused, so a beat counted during the pause still
  // differs when play resumes and flashes then.
  if (d.beatCounter != s.lastBeat[at(e)] && !d.paused) {
    const double beatMs = 60000.0 / GetBPM(e, true, true);
    // At 120 BPM a beat is 500 ms, which gives 125 ms of light, or 300 ms in a section named
    // "break" in upper or lower case.
    s.syncLedOffTime[at(e)] = t + beatMs * (d.sectionText.toLower() == u"break" ? 0.6 : 0.25);
    s.lastBeat[at(e)] = d.beatCounter;
  }
  // The pause test puts the LED out at once, even when the stored end time is still ahead.
  setLed(wanted, note, t < s.syncLedOffTime[at(e)] && !d.paused);
}

// The pads 101..104 and the mode lights 98..100 of a VCI-100 family unit.
void padLeds(const State& s, std::array<bool, kLeds>& wanted, int model, double t) {
  const auto pads = [&](auto lit) {
    for (int k = 0; k < 4; ++k) wanted[at(kPads[k])] = lit(k);
  };
  // The branches go by priority and the first match returns: loop modifier, panel choice, shifts,
  // playlist choice, then the plain pad mode. Moving one changes what shows when several modifiers
  // are held together.
  if (heldOnFirstPair(s, 68)) {
    // With the modifier held on both sides, deck 1 wins.
    const int deck = held(s, 68, 1) ? 1 : 0;
    static constexpr double kShort[] = {0.25, 0.5, 1, 2}, kLong[] = {2, 4, 8, 16};
    static constexpr double kShortPeriods[] = {200, 300, 400, 500}, kLongPeriods[] = {200, 400, 600, 800};
    const double beats = GetLoopBeats(deck);
    pads([&](int k) {
      // With the short lengths and a 1-beat loop, pad 103 is steady because kShort[2] is 1, while
      // pad 101 is lit for 100 ms out of 200. Each pad has its own blink period.
      const double length = shortLoopLengths ? kShort[k] : kLong[k];
      return beats == length || mod(t, shortLoopLengths ? kShortPeriods[k] : kLongPeriods[k]) < 100;
    });
    wanted[shortLoopLengths ? 99 : 98] = true;
    return;
  }
  const bool select0 = held(s, 77, 0) || held(s, 79, 0) || held(s, 80, 0);
  if (select0 || held(s, 82, 0) || held(s, 77, 1) || held(s, 80, 1)) {
    // Note 82 is read on deck 0 but is not part of select0, so held alone it shows deck 1's panel.
    const int panel = s.effectPanel[select0 ? 0 : 1];
    static constexpr int kPanelLeds[][2] = {{kPanelFlanger, 101}, {kPanelEcho, 102},      {kPanelBitcrusher, 103},
                                            {kPanelFilter, 104},  {kPanelThirdDeck, 98}, {kPanelSampler, 99},
                                            {kPanelCustom, 100}};
    for (const auto& row : kPanelLeds) wanted[at(row[1])] = panel == row[0];
    return;
  }
  const bool shiftA = heldOnFirstPair(s, 52), shiftB = heldOnFirstPair(s, 53);
  if (shiftA || shiftB) {
    if (shiftB && s.padMode == kPadSampler) {
      static constexpr double kPhase[] = {300, 200, 100, 0};
      // A filled slot is lit 400 ms out of 500. Empty ones are lit 200 ms out of 600, with offsets
      // 100 ms apart, so the light runs from pad 101 towards 104.
      pads([&](int k) { return slotHolds(k) ? mod(t, 500) < 400 : mod(t + kPhase[k], 600) < 200; });
      wanted[99] = mod(t, 800) < 600;
      return;
    }
    // A shift held on deck 0 wins over one on deck 1, the reverse of the loop modifier above.
    const int deck = !held(s, 52, 0) && !held(s, 53, 0) ? 1 : 0;
    const DeckState& d = players[at(deck)];
    if (s.padMode == kPadStoredLoops) {
      static constexpr double kPhase[] = {0, 300, 200, 100};
      // A stored loop is steady; the empty pads take turns of 100 ms in a 400 ms round. The hot
      // cues below work alike.
      pads([&](int k) { return d.storedLoops[at(k)].endMs > 0 || mod(t + kPhase[k], 400) < 100; });
    } else {
      static constexpr double kPhase[] = {300, 200, 100, 0};
      pads([&](int k) { return d.hotCues[at(k)] > 0 || mod(t + kPhase[k], 400) < 100; });
    }
    return;
  }
  if (held(s, 92, 0) || held(s, 93, 0)) {
    for (int list = 1; list <= 3; ++list) wanted[at(97 + list)] = frmPlaylist::ActiveListBoxNb == list;
    return;
  }
  // A VCM-100 in hot-cue mode falls through to the last branch and lights 100 instead of 98.
  if (s.padMode == kPadHotCues && model != kVcm100) {
    pads([](int) { return false; });
    wanted[98] = true;
  } else if (s.padMode == kPadSampler) {
    pads([](int k) { return slotPlays(k); });
    wanted[99] = true;
  } else if (s.padMode == kPadCueJump) {
    pads([](int k) { return k == 0; });
  } else {
    pads([](int) { return false; });
    wanted[100] = true;
  }
}

// ledWanted lives on between frames, which is what lets an effect panel leave an LED as it was.
// The order matters: the decks' LEDs first, then the copies of them, then the pads.
void familyLeds(State& s, int unit, double t) {
  auto& wanted = s.ledWanted[at(unit)];
  const int model = modelOf(unit);
  for (int e = pairBase(unit); e < pairBase(unit) + 2; ++e) {
    setLed(wanted, ledNote(50, e), getLedState(e, kValuePlay));
    setLed(wanted, ledNote(model == kVcm100 ? 51 : 52, e), getLedState(e, kValueCue));
    syncLed(s, wanted, e, t);
    setLed(wanted, ledNote(66, e), IsLoopActive(e));
    setLed(wanted, ledNote(72, e), players[at(e)].cueLevel > 0);
    effectLeds(s, wanted, e, t);
    setLed(wanted, ledNote(107, e), players[at(e)].discMode == 1);
  }
  // These LEDs repeat others, so they are copied once effectLeds has settled 74, 75, 83 and 84 for
  // this frame.
  wanted[88] = wanted[74];
  wanted[85] = wanted[83];
  wanted[76] = wanted[44] = wanted[75];
  wanted[91] = wanted[84];
  // padLeds switches mode lights on but in most branches not off, so without this clearing the
  // light of the previous mode would stay.
  wanted[98] = wanted[99] = wanted[100] = false;
  padLeds(s, wanted, model, t);
  wanted[94] = deckEngine().dsp_asio_getPlayerParameter(4, 0, 0, 0) == 1.0;
}

// ledSent is the shadow of what the unit shows. A refused message leaves it unchanged, so the
// difference remains and the next frame sends again; force records the state even after a refusal.
void send(State& s, int unit, int note, bool force) {
  const bool lit = s.ledWanted[at(unit)][at(note)];
  const int result = controllerPorts().sendMidi(vciMidiOut[at(unit)], shortMidi(0x90, note, lit ? 0x7F : 0));
  if (result >= 0 || force) s.ledSent[at(unit)][at(note)] = lit;
}

}  // namespace

int ledNote(int note, int deck) {
  if ((deck & 1) == 0) return note;
  for (const auto& row : kRightLeds)
    if (row[0] == note) return row[1];
  return 0;
}

int ledNote300(int note, int deck) {
  if ((deck & 1) == 0) return note;
  // The right side lies 19 notes above the left: 36 becomes 55 and 37 becomes 56.
  if (note >= 36 && note <= 54) return note + 19;
  return note == 83 ? 84 : 0;
}

void updateLeds3(int unit) {
  auto& wanted = state().ledWanted[at(unit)];
  for (int e = pairBase(unit); e < pairBase(unit) + 2; ++e) {
    setLed(wanted, ledNote300(37, e), getLedState(e, kValuePlay));
    setLed(wanted, ledNote300(36, e), getLedState(e, kValueCue));
  }
}

// Computes ledWanted for a unit, then sends the notes where it differs from ledSent. Queued input
// is handled first, so the LEDs show its effect in the same frame.
void updateLeds() {
  if (!vciConnected) return;
  handleCuedMessages();
  if (!vciConnected) return;  // a handler may have disconnected
  State& s = state();
  // One time value serves both pair and unit loops, so blinking LEDs stay in step within a frame.
  const double t = roundHalfEven(exactTimeMs());
  for (int unit = 0; unit < kUnits; ++unit) {
    // A unit without an output gets no LED work.
    if (!vciMidiOut[at(unit)]) continue;
    if (modelOf(unit) == kVci300)
      updateLeds3(unit);
    else
      familyLeds(s, unit, t);
    for (int n = 1; n < kLeds; ++n)
      if (s.ledWanted[at(unit)][at(n)] != s.ledSent[at(unit)][at(n)]) send(s, unit, n, false);
  }
}

void refreshAllLeds() {
  State& s = state();
  for (int unit = 0; unit < kUnits; ++unit) {
    if (!vciMidiOut[at(unit)]) continue;
    for (int n = 1; n < kLeds; ++n) send(s, unit, n, true);
  }
}

// Clears the wanted state too, so wanted and shadow agree once the messages are accepted. The
// result is true when no LED is recorded as lit any more, also when no unit has an output.
bool clearAllLeds() {
  State& s = state();
  bool all = true;
  for (int unit = 0; unit < kUnits; ++unit) {
    if (!vciMidiOut[at(unit)]) continue;
    // Only what is lit is sent dark; a refused send is tried again by the caller.
    for (int n = 1; n < kLeds; ++n) {
      s.ledWanted[at(unit)][at(n)] = false;
      if (!s.ledSent[at(unit)][at(n)]) continue;
      send(s, unit, n, false);
      // Without force, the shadow turns false only if the message was accepted, so a refusal makes
      // the result false.
      all = all && !s.ledSent[at(unit)][at(n)];
    }
  }
  return all;
}

}  // namespace turnova::frmVCI100
