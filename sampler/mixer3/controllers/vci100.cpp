// The Vestax units' input side: connect and disconnect, the deck of a message, the VCI-100
// family's and the VCI-300's note and controller maps, the centre pads and the effect panels.
#include "controllers/vci100.h"

#include <cmath>
#include <memory>
#include <stdexcept>

#include "bindings/key_bindings.h"
#include "controllers/bcd2000.h"
#include "controllers/controller_frame.h"
#include "controllers/controller_helpers.h"
#include "controllers/controller_ports.h"
#include "controllers/controller_window.h"
#include "controllers/controllers.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "effects/deck_effects.h"
#include "library/playlist_window.h"
#include "sampler/sample_slot.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"

namespace turnova::frmVCI100 {
namespace {

// Made by the first call of state() and dropped by unload(). Code that must not bring it to life
// asks loaded() first, as the message drain does.
std::unique_ptr<State> windowState;

// Rows of {right-hand number, left-hand number}. Folding the right side onto the left lets one
// switch case serve both decks: 49 becomes 48 and 19 becomes 15, each on the pair's second deck.
constexpr int kRightNotes[][2] = {{18, 14}, {19, 15}, {20, 16},  {21, 17},  {23, 22},  {47, 46},  {49, 48},
                                  {54, 50}, {55, 51}, {56, 52},  {57, 53},  {60, 58},  {61, 59},  {67, 66},
                                  {69, 68}, {71, 70}, {73, 72},  {75, 74},  {78, 77},  {81, 80},  {84, 83},
                                  {87, 86}, {90, 89}, {97, 96},  {108, 107}, {111, 109}, {112, 110}, {114, 113}};
constexpr int kRightControls[][2] = {{13, 12}, {15, 14}, {17, 16}, {19, 18}, {24, 20}, {25, 21}, {26, 22}, {27, 23},
                                     {29, 28}, {31, 30}, {41, 33}, {42, 34}, {74, 70}, {75, 71}, {76, 72}, {77, 73}};
// The VCI-300 numbers its controllers differently, so it has a table of its own. Controller 20 is
// the right side's 14 here, but the left side's own EQ number in the other family.
constexpr int kRightControls300[][2] = {{18, 12}, {20, 14}, {21, 15}, {22, 16}, {23, 17}, {29, 61}};

constexpr int kLoopModifier = 68, kShiftA = 52, kShiftB = 53;
// The longest VCI_Disconnect waits for the dark messages. One unit's 110 LEDs at 17 ms each need
// about 1.87 s, so a full set fits, and a port that stops sending cannot hold up the exit for
// longer.
constexpr int kDisconnectBoundMs = 4000;

std::size_t at(int v) { return static_cast<std::size_t>(v); }
double now() { return roundHalfEven(exactTimeMs()); }
bool held(int note, int deck) { return state().held[at(note)][at(deck)]; }
// Asks decks 0 and 1 only, so a modifier held on a unit that serves decks 2/3 does not count here.
bool heldOnFirstPair(int note) { return held(note, 0) || held(note, 1); }
// The first argument of skinPressButton tells the two halves of a click apart: 0 presses, -1
// releases.
void press(int valueId, const QString& specifier, int deck) { skinPressButton(0, valueId, specifier, deck); }
void release(int valueId, const QString& specifier, int deck) { skinPressButton(-1, valueId, specifier, deck); }
// The released flag goes to Keyb_RunCommand as 1, and a press as 0. Commands that act while held,
// such as the pitch bends and list scrolling, are sent twice, once each way.
void command(int player, const char* word, const QString& parameter, bool released) {
  Keyb_RunCommand(player, QLatin1String(word), parameter, released ? 1 : 0);
}
QString seekSpecifier() { return QString::number(settings.controllerSeekMode) + QStringLiteral(" | 1"); }

// Returns 0 when no row matches. That works as "not a right-hand number" because no row maps to 0,
// and callers test the result as a truth value.
template <std::size_t N>
int lookUp(int number, const int (&table)[N][2]) {
  for (const auto& row : table)
    if (row[0] == number) return row[1];
  return 0;
}

// The State tables hold kNumbers rows and are indexed with the unchecked operator[], while a MIDI
// data byte reaches 127. Throwing here ends a message numbered 116 or more in the handler's catch,
// before a table is touched.
void checkNumber(int number) {
  if (number < 0 || number >= kNumbers) throw std::out_of_range("number out of range");
}

// The deck and left-hand number of a message.
struct Mapped {
  int deck;
  int number;
};

// Note 49 on a VCI-100 set to decks 2/3 gives deck 3, number 48. Note 48 on the same unit gives
// deck 2, number 48. A number outside the table stays as it is and belongs to the pair's first
// deck.
Mapped noteOf(int unit, int note) {
  const bool vci300 = modelOf(unit) == kVci300;
  const int left = vci300 ? rightNoteToLeft300(note) : rightNoteToLeft(note);
  return {pairBase(unit) + (left ? 1 : 0), left ? left : note};
}

// Reads the value back and writes the opposite, with 0.5 as the dividing line, so a skin control
// changed by mouse and the unit's button stay in step.
void toggleValue(const char* name, int deck) {
  const QString spec = QLatin1String(name);
  skinSetValue(kValueEffect, spec, skinGetValue(kValueEffect, spec, deck) >= 0.5 ? 0 : 1, deck);
}

void toggleEffect(int deck, int effectId) { SwitchEffect(deckEffect(deck, effectId), -1); }

void eq(const char* name, double v, int deck) { skinSetValueRel(kValueEffect, QLatin1String(name), v, deck); }

// A sample slot started, or stopped and rewound.
void toggleSlot(int slot) {
  CSample& s = sample(slot);
  if (s.getparameter(slot_parameter::kPlayState, 0) > 0.5) {
    s.setparameter(slot_parameter::kPlayState, 0, 0);
    s.setTime(0);
  } else {
    s.setparameter(slot_parameter::kPlayState, 1, 0);
  }
}

// Effect button 1 to 4 of deck e, pressed.
void effectButton(int button, int e) {
  switch (state().effectPanel[at(e)]) {
    case kPanelFlanger:
      if (button == 1) {
        toggleEffect(e, kEffectFlanger);
        skinSetValue(kValueEffectbpm, QStringLiteral("flanger_speed"), 4.0, e);
        deckEngine().dsp_setParameter(e, kEffectFlanger, 0, 0, 0);
      } else if (button == 2) {
        toggleValue("flanger_auto", e);
      }
      break;
    case kPanelEcho:
      if (button > 1) toggleValue("echo_lock_buffer", e);
      break;
    case kPanelFilter:
      if (button == 1) toggleEffect(e, kEffectFilter);
      break;
    case kPanelBitcrusher:
      if (button == 1) toggleEffect(e, kEffectBitCrusher);
      break;
    // On this panel the two sides split the work on player 2: deck 0's buttons stop and pause it,
    // and deck 1's bend its pitch up and down. The bends run until effectButtonUp sends the
    // matching release.
    case kPanelThirdDeck:
      if (button == 1) {
        if (e == 0)
          StopSong(2, true);
        else
          command(2, "ud_pitch_bend_up", QStringLiteral("3"), false);
      } else if (button == 2) {
        if (e == 0)
          SetPause(2, -1);
        else if (e == 1)
          command(2, "ud_pitch_bend_down", QStringLiteral("3"), false);
      }
      break;
    case kPanelCustom:
      if (button <= 2)
        press(settings.controllerValue[at(button - 1)], settings.controllerValueSpecifier[at(button - 1)], e);
      break;
    // Button 1 takes the odd slot and the other buttons the even one: on deck 1, button 1 toggles
    // slot 3 and button 2 slot 2.
    case kPanelSampler: toggleSlot(button == 1 ? 2 * e + 1 : 2 * e); break;
    default: break;
  }
}

// Only the third-deck panel has actions that last while a button is down, so the other panels
// return at once. The deck tests repeat those of effectButton, so that a bend started there is
// ended here.
void effectButtonUp(int button, int e) {
  if (state().effectPanel[at(e)] != kPanelThirdDeck) return;
  if (button == 1 && e != 0) command(2, "ud_pitch_bend_up", QStringLiteral("3"), true);
  if (button == 2 && e == 1) command(2, "ud_pitch_bend_down", QStringLiteral("3"), true);
}

// Effect knob 0, 1, 3 or 4 of deck e (3 and 4 do nothing).
void effectKnob(int knob, int e, double v) {
  if (knob > 1) return;
  const bool first = knob == 0;
  switch (state().effectPanel[at(e)]) {
    case kPanelFlanger: setFlangerKnob(e, first, v); break;
    case kPanelEcho:
      if (first)
        eq("echo_echo_mutemax", v, e);
      else
        skinSetValue(kValueEffectbpm, QStringLiteral("echo_length"), getLoopLengthFromKnob(static_cast<float>(v)), e);
      break;
    case kPanelFilter:
      if (first) eq("filter_bandwidth", v, e);
      break;
    case kPanelBitcrusher: eq(first ? "bitcrusher_downsample" : "bitcrusher_bits", v, e); break;
    case kPanelThirdDeck:
      if (e == 0)
        skinSetValueRel(first ? kValueVolumePlayer : kValueVolumeCue, QString(), v, 2);
      else if (e == 1)
        eq(first ? "eq_low" : "eq_high", v, 2);
      break;
    // Two slots per deck: deck 0's knobs set the volume of slots 0 and 1, and deck 1's that of
    // slots 2 and 3. Higher decks have no slots here.
    case kPanelSampler:
      if (e <= 1) skinSetValueRel(kValueSamplercc, QStringLiteral("volume"), v, 2 * e + (first ? 0 : 1));
      break;
    // Entries 2 and 3 of the user's settings belong to the knobs. Entries 0 and 1 are those the
    // custom panel's buttons press.
    case kPanelCustom: {
      const std::size_t entry = first ? 2 : 3;
      skinSetValueRel(static_cast<ValueId>(settings.controllerValue[entry]), settings.controllerValueSpecifier[entry], v, e);
      break;
    }
    default: break;
  }
}

void makeActiveList(int list) {
  CustomListBox& box = list == 1 ? frmPlaylist::LB1() : list == 2 ? frmPlaylist::LB2() : frmPlaylist::LB3();
  frmPlaylist::ActiveListBox = &box;
  frmPlaylist::ActiveListBoxNb = list;
}

// The centre pads, p 0..6; the modifiers are read on decks 0 and 1 only.
void pad(int p) {
  State& s = state();
  if (heldOnFirstPair(kLoopModifier)) {
    const int deck = held(kLoopModifier, 1) ? 1 : 0;
    static constexpr float kLong[] = {2, 4, 8, 16};
    static constexpr float kShort[] = {0.25f, 0.5f, 1, 2};
    // Pad 2 sets 8 beats, or 1 beat with the short lengths chosen. Pads 4 and 5 only choose
    // between the two sets, which stay chosen for later pads. All seven pads then go on to
    // StartLoop.
    if (p < 4) SetLoopBeats(deck, shortLoopLengths ? kShort[p] : kLong[p], -1);
    if (p == 4) shortLoopLengths = false;
    if (p == 5) shortLoopLengths = true;
    StartLoop(deck, false);
    return;
  }
  // Number 82 on deck 0 stands for the second deck although it is a left-hand number. The first
  // deck's modifiers win if both sides are held.
  const bool select0 = held(77, 0) || held(79, 0) || held(80, 0);
  if (select0 || held(82, 0) || held(77, 1) || held(80, 1)) {
    const int deck = select0 ? 0 : 1;
    // Tab names and panel numbers run in the same order and are both indexed by the pad, so an
    // entry added to one needs its partner in the other.
    static const char* const kTabs[] = {"flanger", "echo", "bitcrusher", "filter", "third deck", "sampler", "custom"};
    static constexpr int kPanels[] = {kPanelFlanger, kPanelEcho,    kPanelBitcrusher, kPanelFilter,
                                      kPanelThirdDeck, kPanelSampler, kPanelCustom};
    // The third-deck and sampler panels divide their functions between the two sides, so choosing
    // either one switches decks 0 and 1 together.
    if (p == 4 || p == 5)
      s.effectPanel[0] = s.effectPanel[1] = kPanels[p];
    else
      s.effectPanel[at(deck)] = kPanels[p];
    setFXTab(deck, QLatin1String(kTabs[p]));
    if (p == 5) initSampler();
    return;
  }
  if (heldOnFirstPair(kShiftA)) {
    const int deck = held(kShiftA, 0) ? 0 : 1;
    if (s.padMode == kPadStoredLoops)
      RetrieveLoop(deck, p);
    else
      GotoHotCue(deck, p, true, false, false);
    return;
  }
  if (heldOnFirstPair(kShiftB)) {
    const int deck = held(kShiftB, 0) ? 0 : 1;
    // Storing follows the pad mode: sampler mode records the deck's loop into a slot, loop mode
    // stores the loop under any of the seven pads, and the other modes set a hot cue. Slots and
    // hot cues take pads 0 to 3 only.
    if (s.padMode == kPadSampler) {
      if (p < 4) sample(p).CreateFromLoop(deck);
    } else if (s.padMode == kPadStoredLoops) {
      StoreLoop(deck, p);
    } else if (p < 4) {
      const double position = GetSongPosition(deck);
      SetHotCue(deck, p, position);
      players[at(deck)].hotCues[at(p)] = position;
    }
    return;
  }
  if (held(92, 0) || held(93, 0)) {
    // Pads 4, 5 and 6 choose lists 1, 2 and 3. The return keeps these pads from also changing the
    // pad mode below.
    if (p >= 4) makeActiveList(p - 3);
    return;
  }
  if (p == 4) s.padMode = kPadHotCues;
  if (p == 5) s.padMode = kPadSampler;
  if (p == 6) s.padMode = kPadStoredLoops;
  // Press and release are sent together, so the sample plays on after the pad is let go. The pad's
  // own note-up sends nothing to the sampler.
  if (s.padMode == kPadSampler && p < 4) {
    press(kValueSampler, QStringLiteral("playfromstart"), p);
    release(kValueSampler, QStringLiteral("playfromstart"), p);
  }
}

// Pad order differs by model. On the VCM-100, notes 98 to 104 follow the table, so 100 is pad 3.
// On the others 101 to 104 are pads 0 to 3 and 98 to 100 are pads 4 to 6, so 99 chooses the
// sampler mode.
int padOf(int unit, int note) {
  if (modelOf(unit) == kVcm100) {
    static constexpr int kVcm[] = {0, 1, 3, 2, 1, 2, 3};  // notes 98..104
    return kVcm[note - 98];
  }
  return note >= 101 ? note - 101 : note - 94;
}

void jogStart(int deck) {
  players[at(deck)].discMode = 1;
  SetJogMode(deck, 1, 1.0, 1);
}

// Takes the left-hand number and the deck already worked out by noteOf. The note is marked held
// before this runs, so a test of held() on another number finds a real combination.
void noteDownFamily(int unit, int n, int d) {
  State& s = state();
  DeckState& deck = players[at(d)];
  const int model = modelOf(unit);
  switch (n) {
    case 50:
      if (held(kShiftA, d)) {
        press(kValueSeekbck, seekSpecifier(), d);
        break;
      }
      if (deck.jogMode == 9) SetJogMode(d, 0);
      SetPause(d, -1);
      // A hand already resting on the platter sends no new touch note when play starts, so the jog
      // is started here for it.
      if (IsStopped(d) == 0 && held(48, d)) jogStart(d);
      break;
    case 51:
      if (held(kShiftA, d))
        press(kValueSeekfwd, seekSpecifier(), d);
      else
        StopSong(d, true);
      break;
    case 72: press(kValueVolumeCue, QString(), d); break;
    case 66:
      if (IsLoopActive(d)) {
        ExitLoop(d);
      } else {
        SetLoopBeats(d, 4, -1);
        StartLoop(d, false);
      }
      break;
    case 70: SetPitch(d, 1); break;
    case 94: command(0, "pl_previewtrack", QString(), false); break;
    case 95: frmPlaylist::previewTrackStop(); break;
    case 93:
    case 92:
      if (heldOnFirstPair(kLoopModifier)) {
        MultiplyLoopLength(held(kLoopModifier, 1) ? 1 : 0, n == 93 ? 0.5f : 2.0f);
      } else {
        // This key is already marked held, so the other one being down as well means both are
        // pressed, and the active list is switched instead of scrolled.
        const bool other = held(n == 93 ? 92 : 93, 0);
        command(0, other ? "pl_active_switch" : n == 93 ? "pl_active_scrolldown" : "pl_active_scrollup", QString(),
                false);
      }
      break;
    case 96: command(0, "pl_active_select", QString::number(d + 1), false); break;
    case 22: skinSetValueRel(kValuePanLrPlayer, QString(), 0.5, d); break;
    case 17: eq("eq_low", 0.5, d); break;
    case 16: eq("eq_mid", 0.5, d); break;
    // The VCM-100 has its EQ knobs on other numbers. Its 15 and 14 reset mid and high, where the
    // other models reset high and the filter; equaliser() makes the same distinction for turning.
    case 15: eq(model == kVcm100 ? "eq_mid" : "eq_high", 0.5, d); break;
    case 14: eq(model == kVcm100 ? "eq_high" : "filter_position", 0.5, d); break;
    case 110: pitchBendButton(d, false, true); break;
    case 109: pitchBendButton(d, true, true); break;
    case 58:
    case 59: {
      const bool forward = n == 58;
      if (held(kLoopModifier, d))
        press(kValueLooplengthMove, forward ? QStringLiteral("0.25") : QStringLiteral("-0.25"), d);
      else if (settings.constantPitchBend)
        SetJogMode(d, 3, forward ? 2.0 : -2.0, 0);
      else
        SetJogMode(d, 5, settings.jogSensitivity * (forward ? 1.3 : -1.3), 0);
      break;
    }
    // Some units send 46 for the platter touch. Once one has arrived, 48 no longer starts the jog,
    // and touchNoteSeen stays set until the window's state is made anew.
    case 48:
      if (!s.touchNoteSeen && !held(kLoopModifier, d) && s.padMode != kPadCueJump &&
          (deck.discMode == 0 || deck.discMode == 1))
        jogStart(d);
      break;
    case 46:
      s.touchNoteSeen = true;
      // In cue-jump mode a touch sends the deck to its cue point and does not start a jog. The
      // mode is entered by holding note 101 for more than a second.
      if (s.padMode == kPadCueJump)
        SetSongPosition(d, deck.cuePointMs);
      else if (!held(kLoopModifier, d))
        jogStart(d);
      break;
    case 74:
    case 88: effectButton(1, d); break;
    // 76, 44 and 91 are not in the right-hand table, so noteOf would give them the pair's first
    // deck. Deck 1 is named outright instead.
    case 76:
    case 44: effectButton(1, 1); break;
    case 83:
    case 85: effectButton(2, d); break;
    case 86: effectButton(3, d); break;
    case 89: effectButton(4, d); break;
    case 91: effectButton(2, 1); break;
    default:
      if (n >= 98 && n <= 104) pad(padOf(unit, n));
      break;
  }
}

void noteUpFamily(int unit, int n, int d) {
  State& s = state();
  const DeckState& deck = players[at(d)];
  const bool letGo = deck.pitch > -100 || settings.vci100NoBackspin;
  switch (n) {
    // The release cannot tell whether shift A was down at the press, so both the cue and the seek
    // are let go.
    case 51:
      CueRelease(d);
      release(kValueSeekfwd, seekSpecifier(), d);
      break;
    case 50: release(kValueSeekbck, seekSpecifier(), d); break;
    case 58:
    case 59:
      SetJogMode(d, 0);
      if (held(kLoopModifier, d))
        release(kValueLooplengthMove, n == 58 ? QStringLiteral("0.25") : QStringLiteral("-0.25"), d);
      break;
    case 48:
      // After a touch note has been seen, 46 ends the jog and this release is normally skipped. It
      // still acts during a backspin: at pitch -250 without the no-backspin setting, letting go of
      // 46 leaves the jog running and letting go of 48 ends it.
      if (s.touchNoteSeen && (deck.pitch >= -100 || settings.vci100NoBackspin)) break;
      if (deck.jogMode != 9) SetJogMode(d, 0);
      break;
    case 46:
    case 113:
      // A platter let go during a backspin (pitch at -100 or below) leaves the jog mode running.
      if (letGo && deck.jogMode != 9) SetJogMode(d, 0);
      break;
    case 110:
    case 109: SetJogMode(d, 5, 0); break;
    case 70: {
      const int model = modelOf(unit);
      // The press already called SetPitch with 1. On the VCI-100 and VCM-100 a hold of more than
      // 1.5 s makes the release use 2 instead; a shorter one repeats the 1.
      if (now() - s.pressTime[70][at(d)] > 1500 && (model == kVci100 || model == kVcm100))
        SetPitch(d, 2);
      else
        SetPitch(d, 1);
      break;
    }
    case 74:
    case 88: effectButtonUp(1, d); break;
    case 76:
    case 44: effectButtonUp(1, 1); break;
    case 83:
    case 85: effectButtonUp(2, d); break;
    case 86: effectButtonUp(3, d); break;
    case 89: effectButtonUp(4, d); break;
    case 91: effectButtonUp(2, 1); break;
    case 107: break;
    case 93:
    case 92:
      // A scroll command is released only when its press could have been a scroll. With the loop
      // modifier or the other key down, the press did something else.
      if (!heldOnFirstPair(kLoopModifier) && !held(n == 93 ? 92 : 93, 0))
        command(0, n == 93 ? "pl_active_scrolldown" : "pl_active_scrollup", QString(), true);
      break;
    default:
      // The time is measured from the press stored for deck 0. The press itself has already done
      // the pad's normal work, so the long hold adds the mode change on top.
      if (n == 101 && now() - s.pressTime[101][0] > 1000) s.padMode = kPadCueJump;
      break;
  }
}

// The VCI-300 has its own numbers for the same actions: 37 plays, 36 cues, 83 is the platter
// touch. Right-hand 56 arrives here as 37 on the second deck.
void noteDown300(int n, int d) {
  DeckState& deck = players[at(d)];
  switch (n) {
    case 37:
      if (deck.jogMode == 9) SetJogMode(d, 0);
      SetPause(d, -1);
      if (IsStopped(d) == 0 && held(83, d)) jogStart(d);
      break;
    case 36: StopSong(d, true); break;
    case 54:
      // Number 82 is the modifier here: with it held the button loads the selected track onto its
      // deck, and without it the button presses the deck's cue volume.
      if (held(82, 0))
        command(0, "pl_active_select", QString::number(d + 1), false);
      else
        press(kValueVolumeCue, QString(), d);
      break;
    case 39: pitchBendButton(d, true, true); break;
    case 40: pitchBendButton(d, false, true); break;
    case 77: command(0, "pl_active_scrollup", QString(), false); break;
    case 78: command(0, "pl_active_scrolldown", QString(), false); break;
    default: break;
  }
}

void noteUp300(int n, int d) {
  switch (n) {
    case 36: CueRelease(d); break;
    case 39: pitchBendButton(d, true, false); break;
    case 40: pitchBendButton(d, false, false); break;
    case 77: command(0, "pl_active_scrollup", QString(), true); break;
    case 78: command(0, "pl_active_scrolldown", QString(), true); break;
    default: break;
  }
}

void pitchSlider(int d, double prev, double v) {
  DeckState& deck = players[at(d)];
  // One span for every pitch fader: +-pitchRange over the fader's travel, as the skin's slider.
  const double target = settings.relativePitchSlider
                            ? (prev - v) * 2 * deck.pitchRange + (deck.jogMode == 0 ? deck.pitch : deck.savedPitch)
                            : 2 * deck.pitchRange * (63.0 / 127 - v);
  if (deck.jogMode == 0) {
    SetPitch(d, 3, false, 0, target);
  } else {
    // The running jog mode ends on the new pitch.
    deck.savedPitch = static_cast<float>(target);
    deck.pitchTarget = static_cast<float>(target);
  }
}

void equaliser(int model, int c, int d, double v) {
  switch (c) {
    case 23:
      if (model != kVci100SE) eq("eq_low", v, d);
      break;
    // The VCI-100SE sends the low EQ as two controllers that share the range: 34 runs from 0.5
    // down to 0 and 33 from 0.5 up to 1. Both at rest mean the middle.
    case 34:
      if (model == kVci100SE) eq("eq_low", (1 - v) / 2, d);
      break;
    case 33:
      if (model == kVci100SE) eq("eq_low", v / 2 + 0.5, d);
      break;
    case 22: eq("eq_mid", v, d); break;
    case 21: eq(model == kVcm100 ? "eq_mid" : "eq_high", v, d); break;
    case 20: eq(model == kVcm100 ? "eq_high" : "filter_position", v, d); break;
    default: break;
  }
}

// v is the new value, and prev the one before it, which only the pitch fader uses. timeMs is the
// message's own time, which the jog needs because several turns may be read in one drain.
void controlFamily(int unit, int c, int d, double v, double prev, double timeMs) {
  DeckState& deck = players[at(d)];
  const int model = modelOf(unit);
  switch (c) {
    case 12:
      deck.volume = static_cast<float>(v);
      ApplyVolumes(d);
      break;
    case 8: SetCrossfader(static_cast<float>(v), false); break;
    case 14: pitchSlider(d, prev, v); break;
    case 28: setAmpFromKnob(d, v); break;
    case 20:
    case 21:
    case 22:
    case 23:
    case 33:
    case 34: equaliser(model, c, d, v); break;
    case 30: skinSetValueRel(kValuePanLrPlayer, QString(), v, d); break;
    case 7: SetMasterVolume(v, true); break;
    case 88: SetCueVolumeAll(v / 0.95 + 0.05); break;
    case 89: skinSetValueRel(kValueVolumeCuemaster, QString(), v, 0); break;
    case 16:
    case 18: {
      // The controller itself tells how the platter is being turned: 16 sets disc mode 1, the mode
      // a touch sets, and 18 sets 0. Other disc modes are left alone.
      if (deck.discMode == 0 || deck.discMode == 1) deck.discMode = c == 16 ? 1 : 0;
      // 64 means no movement. A data byte of 70 gives 6/127 * 100, about 4.72, which moves the jog
      // by about 18.9 on most models and 14.2 on the VCI-100SE, or shifts the loop when the loop
      // modifier is held.
      const double delta = (v - 64.0 / 127) * 100;
      if (held(kLoopModifier, d))
        MoveLoop(d, static_cast<float>(8 * std::abs(delta)), delta <= 0);
      else if (model == kVci100SE)
        jogMove(d, delta * 3, true, timeMs, 12.0);
      else
        jogMove(d, delta * 4, true, timeMs, 3.0);
      break;
    }
    case 70:
    case 71: effectKnob(c - 70, d, v); break;
    // Knobs 72 and 73 become 3 and 4, which effectKnob ignores.
    case 72:
    case 73: effectKnob(c - 69, d, v); break;
    case 84:
    case 85: effectKnob(c - 84, 0, v); break;
    case 86:
    case 87: effectKnob(c - 86, 1, v); break;
    default: break;
  }
}

// Controller 14 is the gain here and not the pitch fader, which is why CC turns 14 round only for
// the other models.
void control300(int c, int d, double v) {
  switch (c) {
    case 12:
      players[at(d)].volume = static_cast<float>(v);
      ApplyVolumes(d);
      break;
    case 24: SetCrossfader(static_cast<float>(v), false); break;
    case 14: setAmpFromKnob(d, v); break;
    case 17: eq("eq_low", v, d); break;
    case 16: eq("eq_mid", v, d); break;
    case 15: eq("eq_high", v, d); break;
    case 25: skinSetValueRel(kValueVolumeCuemaster, QString(), 1 - v, 0); break;
    default: break;
  }
}

QString family(int unit) { return modelOf(unit) == kVci300 ? QStringLiteral("VCI-300") : QStringLiteral("VCI-100"); }

void logError(int unit, const char* handler, const std::exception& error, const QString& tail) {
  writeLog(QStringLiteral("Error in %1 %2 handling: ").arg(family(unit), QLatin1String(handler)) +
               QString::fromStdString(error.what()) + QStringLiteral(" NoteNb: ") + tail,
           true);
}

// Set while handleCuedMessages runs, so that a nested call from inside a handler returns at once
// and the messages keep their order.
bool draining = false;

}  // namespace

State::State() {
  // Real values run from 0 to 1, so -1 marks a controller that has not been heard from yet.
  for (auto& values : lastControlValue) values.fill(-1);
}

State& state() {
  if (!windowState) windowState = std::make_unique<State>();
  return *windowState;
}
bool loaded() { return windowState != nullptr; }
void unload() { windowState.reset(); }

int modelOf(int unit) {
  // The mask keeps the index at 0 or 1. A setting outside the known models is treated as a
  // VCM-100.
  const int model = settings.vci100Mode[at(unit & 1)];
  return model >= kVci100 && model <= kVci100SE ? model : kVcm100;
}
int pairBase(int unit) { return settings.vci100Channels[at(unit & 1)] == 0 ? 0 : 2; }

int rightNoteToLeft(int note) { return lookUp(note, kRightNotes); }
int rightNoteToLeft300(int note) {
  // The right side lies 19 above the left: 55 to 73 become 36 to 54, so the right play button 56
  // becomes 37.
  if (note >= 55 && note <= 73) return note - 19;
  return note == 84 ? 83 : 0;
}
int rightControlToLeft(int controller) { return lookUp(controller, kRightControls); }
int rightControlToLeft300(int controller) { return lookUp(controller, kRightControls300); }

void VCI_Connect() {
  if (vciConnected) VCI_Disconnect();
  State& s = state();
  const int panel = getEffectPanelIndex(settings.controllerDefaultEffect);
  s.effectPanel.fill(panel);
  // Forgets where the pitch faders (14) stood, so that in relative mode the first message after a
  // reconnect counts as no movement.
  for (int c = 0; c < 20; ++c) s.lastControlValue[at(c)].fill(-1);
  enableControllerWakeUps();
  for (int unit = 0; unit < kUnits; ++unit) {
    const QString configured = settings.vci100MidiDevice[at(unit)];
    // An empty name means there is no second unit. The first unit is tried even with an empty
    // name.
    if (unit == 1 && configured.isEmpty()) break;
    const MidiPortEntry entry = splitMidiPortEntry(configured);
    void* in = nullptr;
    void* out = nullptr;
    const int result =
        controllerPorts().connectMidi(entry.name, controllerWakeTarget(&handleCuedMessages), 17, &in, &out, entry.index);
    if (!logConnectResult(result, unit == 0 ? QStringLiteral("VCI-100") : QStringLiteral("VCI-100 #2"))) {
      // Without the first unit the whole connect is given up and vciConnected stays false. A
      // failing second unit only leaves its own handles null.
      if (unit == 0) return;
      continue;
    }
    vciMidiIn[at(unit)] = in;
    // Result 1 leaves the unit with input only. Its output is kept as null, which the loops that
    // send or count messages skip.
    vciMidiOut[at(unit)] = result == 1 ? nullptr : out;
  }
  for (int deck = 0; deck < kDecks; ++deck) {
    // The catch sits inside the loop so that one deck without the record does not keep the later
    // decks from being switched.
    try {
      SwitchEffect(deckEffect(deck, kEffectFilter), 1);
    } catch (const std::out_of_range&) {
      // a deck without a filter record
    }
  }
  vciConnected = true;
  refreshAllLeds();
  for (void* out : vciMidiOut)
    if (out) controllerPorts().sendSysex(out, kStartUpSysex.data(), static_cast<int>(kStartUpSysex.size()));
}

void VCI_Disconnect() {
  if (!vciConnected) return;
  // No frame relights an LED from here on; the dark messages leave at the unit's pace (17 ms
  // each), and closing an output drops what it still holds, so the close waits for them.
  vciConnected = false;
  const double deadline = exactTimeMs() + kDisconnectBoundMs;
  bool queued = clearAllLeds();
  const auto pending = [] {
    int n = 0;
    for (void* out : vciMidiOut) n += out ? controllerPorts().pendingMidi(out) : 0;
    return n;
  };
  // Goes on until every dark message was accepted and has left, or the deadline passes. A refused
  // send is tried again every 10 ms.
  while ((!queued || pending() > 0) && exactTimeMs() < deadline) {
    sleepUntilExactMs(exactTimeMs() + 10);
    if (!queued) queued = clearAllLeds();
  }
  for (int unit = 0; unit < kUnits; ++unit) {
    if (vciMidiIn[at(unit)] || vciMidiOut[at(unit)])
      controllerPorts().closeMidi(vciMidiIn[at(unit)], vciMidiOut[at(unit)]);
    vciMidiIn[at(unit)] = vciMidiOut[at(unit)] = nullptr;
  }
}

void handleCuedMessages() {
  // A drain asked for inside a handler is not entered: the running one reads on.
  if (draining || !loaded()) return;
  draining = true;
  // Failed reads are counted over both units together. After five the drain stops, so a port that
  // keeps failing cannot hold the user-interface thread in this loop.
  int busy = 0;
  for (int unit = 0; unit < kUnits && busy < 5; ++unit) {
    while (vciMidiIn[at(unit)] && busy < 5) {
      std::uint32_t message = 0;
      double timeMs = 0;
      const int result = controllerPorts().takeMidi(vciMidiIn[at(unit)], &message, &timeMs);
      if (result == 0) break;
      if (result < 0) {
        ++busy;
        continue;
      }
      const int status = static_cast<int>(message & 0xFF);
      const int data1 = static_cast<int>((message >> 8) & 0x7F);
      const int data2 = static_cast<int>((message >> 16) & 0x7F);
      // Only the upper four bits are compared, so the MIDI channel is ignored. A note-on with
      // velocity 0 is a note-off by the MIDI standard and falls through to noteUp.
      switch (status >> 4) {
        case 9:
          if (data2 > 0) {
            noteDown(unit, data1);
            break;
          }
          [[fallthrough]];
        case 8: noteUp(unit, data1); break;
        case 11: CC(unit, data1, data2 / 127.0, -1, timeMs); break;
        default: break;
      }
    }
  }
  draining = false;
}

void noteDown(int unit, int note) {
  try {
    checkNumber(note);
    const Mapped m = noteOf(unit, note);
    State& s = state();
    // The time and the held flag are stored under the left-hand number and before the handler
    // runs, because the handlers look up modifiers and the release measures the hold from this
    // time.
    s.pressTime[at(m.number)][at(m.deck)] = now();
    s.held[at(m.number)][at(m.deck)] = true;
    if (modelOf(unit) == kVci300)
      noteDown300(m.number, m.deck);
    else
      noteDownFamily(unit, m.number, m.deck);
  } catch (const std::exception& error) {
    logError(unit, "noteDown", error, QString::number(note));
  }
}

void noteUp(int unit, int note) {
  try {
    checkNumber(note);
    const Mapped m = noteOf(unit, note);
    // Cleared before the handler, so a release already sees its own key as up. noteUp uses the
    // same mapping as noteDown, so it clears the flag that the press set.
    state().held[at(m.number)][at(m.deck)] = false;
    if (modelOf(unit) == kVci300)
      noteUp300(m.number, m.deck);
    else
      noteUpFamily(unit, m.number, m.deck);
  } catch (const std::exception& error) {
    logError(unit, "noteUp", error, QString::number(note));
  }
}

void CC(int unit, int controller, double value, int deckOverride, double timeMs) {
  try {
    checkNumber(controller);
    if (timeMs < 0) timeMs = exactTimeMs();
    const bool vci300 = modelOf(unit) == kVci300;
    const int left = vci300 ? rightControlToLeft300(controller) : rightControlToLeft(controller);
    const int c = left ? left : controller;
    // The override names the deck outright (the pair added to it could leave decks 0..3).
    const int d = deckOverride >= 0 && deckOverride < kDecks ? deckOverride : pairBase(unit) + (left ? 1 : 0);
    State& s = state();
    double v = value;
    // Kept by left-hand number and final deck. The reference is written only after the handler
    // returns, so a handler that throws leaves the previous value in place.
    double& last = s.lastControlValue[at(c)][at(d)];
    if (!vci300 && c == 14) v = 1 - v;
    // With no earlier value the new one stands in for it, so a relative fader's first message
    // moves nothing. Both are stored after the turn-round of 14, so their difference has one
    // sense.
    const double prev = last >= 0 ? last : v;
    if (vci300)
      control300(c, d, v);
    else
      controlFamily(unit, c, d, v, prev, timeMs);
    last = v;
    s.lastControlTime[at(c)][at(d)] = timeMs;
  } catch (const std::exception& error) {
    logError(unit, "CC", error, QString::number(controller) + u' ' + QString::number(value));
  }
}

void injectNote(int note, bool down) {
  if (down)
    noteDown(0, note & 0xFF);
  else
    noteUp(0, note & 0xFF);
}

// No deck is named and the time is negative, so CC works out the deck from the number and stamps
// the message with the present time. The mask allows up to 255, and checkNumber still turns away
// 116 and above.
void injectCc(int controller, double value) { CC(0, controller & 0xFF, value, -1, -1); }

}  // namespace turnova::frmVCI100
