// The BCD's input side: connect and disconnect, the note and controller maps.
#include "controllers/bcd2000.h"

#include <cmath>
#include <stdexcept>

#include "bindings/key_bindings.h"
#include "controllers/controller_frame.h"
#include "controllers/controller_helpers.h"
#include "controllers/controller_ports.h"
#include "controllers/controller_window.h"
#include "controllers/controllers.h"
#include "decks/deck_engine.h"
#include "decks/deck_modes.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "effects/deck_effects.h"
#include "library/playlist_window.h"
#include "shell/exact_time.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/skin_drops.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"
#include "vinyl/vinyl_control.h"

namespace turnova::frmBCD2000 {
namespace {

// Turns the unit's MIDI messages into deck actions. Queued messages go to noteDown, noteUp and CC,
// which fold the right half's numbers onto the left half's, pick the deck from the selected pair
// and act through a switch on the control number. Held flags and press times, recorded before a
// button acts, let some buttons change the meaning of others and tell long presses from short
// ones. These, the effect panels and the last controller values live in one State that is made on
// first use.
std::unique_ptr<State> windowState;

// Each row is {number on the right half, number of the same control on the left half}. Note 33
// becomes control 31 on side 1, while note 31 is in no first column and stays 31 on side 0.
constexpr int kNoteRightToLeft[][2] = {{6, 0},   {7, 1},   {8, 2},   {9, 3},   {10, 4},  {11, 5},
                                       {20, 12}, {21, 13}, {22, 14}, {23, 15}, {24, 16}, {25, 17},
                                       {26, 18}, {27, 19}, {33, 31}, {34, 32}, {36, 35}};
// Same layout for controllers. The right number need not be the higher one: 18 is the right-hand
// twin of 19.
constexpr int kCcRightToLeft[][2] = {{2, 0},   {7, 3},   {8, 4},   {9, 5},  {10, 6},
                                     {12, 11}, {15, 13}, {16, 14}, {18, 19}};

struct Control {
  int number;
  int side;  // 0 the pair's first deck, 1 its second
};

// A number missing from the table comes back unchanged on side 0 and is not checked here, so
// callers test its range before using it as an index.
template <std::size_t N>
Control mapped(int number, const int (&table)[N][2]) {
  for (const auto& row : table)
    if (row[0] == number) return {row[1], 1};
  return {number, 0};
}

// A negative value would turn into a huge index, so the range has to be checked before.
std::size_t at(int v) { return static_cast<std::size_t>(v); }

// Flags are kept per deck, not per side, so the answer concerns the pair that is selected now.
bool held(int control, int side) { return state().held[at(control)][at(pairBase() + side)]; }

// The first argument tells a press (0) from a release (-1). Values that act while held get their
// release from noteUpMapped.
void press(int valueId, const QString& specifier, int deck) { skinPressButton(0, valueId, specifier, deck); }
void release(int valueId, const QString& specifier, int deck) { skinPressButton(-1, valueId, specifier, deck); }

// Shared by press and release so that both name the same action; seek mode 2 gives "2 | 1".
QString seekSpecifier() { return QString::number(settings.controllerSeekMode) + QStringLiteral(" | 1"); }

void setLoop(int deck, float beats) {
  // The length is set first so that the loop starts with it.
  SetLoopBeats(deck, beats, -1);
  StartLoop(deck, false);
}

void toggleEffect(int deck, int effectId) { SwitchEffect(deckEffect(deck, effectId), 2); }

void sendNow(std::uint32_t message) {
  // Without an output the message is dropped, which is the case before connecting, after
  // disconnecting and when only the input could be opened.
  if (bcdMidiOut) controllerPorts().sendMidiNow(bcdMidiOut, message);
}

// The position in the list is stored as the panel number, so the order of the names must follow
// the kPanel constants. Case is ignored; an unknown name gives -1 and BCD_Connect then leaves the
// panels as they are.
int panelFromName(const QString& name) {
  static const char* const kNames[] = {"flanger", "echo", "gapper", "filter", "third deck", "bitcrusher", "custom"};
  const QString n = name.toLower();
  for (int i = 0; i < 7; ++i)
    if (n == QLatin1String(kNames[i])) return i;
  return -1;
}

// Effect buttons E1L, E2L (side 0) and E1R, E2R (side 1): n = 0..3.
void effectButton(int button, int side) {
  State& s = state();
  const int base = pairBase();
  const int n = side * 2 + (button == 32 ? 1 : 0);
  static constexpr float kLoops[] = {2, 4, 8, 16};
  static constexpr float kShortLoops[] = {0.25f, 0.5f, 1, 2};
  // The held buttons are tried in a fixed order, 5, then 4, then cue recording, then 18, and the
  // first match ends the call. The deck is that of the held button, not of the effect button: with
  // 5 held on side 0, button 31 on side 1 (n = 2) sets 8 beats, or 1 with short lengths, on the
  // pair's first deck.
  for (int loopSide = 0; loopSide < 2; ++loopSide) {
    if (!held(5, loopSide)) continue;
    setLoop(base + loopSide, shortLoopLengths ? kShortLoops[n] : kLoops[n]);
    return;
  }
  for (int panelSide = 0; panelSide < 2; ++panelSide) {
    if (!held(4, panelSide)) continue;
    int& panel = s.effectPanel[at(panelSide)];
    // E1L held gives the other buttons a second set of panels. noteDown has already marked E1L as
    // held when its own press gets here, so case 0 cannot use this flag and selects the flanger
    // regardless.
    const bool e1lHeld = held(31, 0);
    switch (n) {
      case 0:
        panel = kPanelFlanger;
        setFXTab(panelSide, QStringLiteral("flanger"));
        break;
      case 2:
        panel = e1lHeld ? kPanelBitcrusher : kPanelGapper;
        setFXTab(panelSide, e1lHeld ? QStringLiteral("bitcrusher") : QStringLiteral("gapper"));
        break;
      case 1:
        if (e1lHeld) {
          // Both sides change together because they share the work on one deck: side 0 plays and
          // stops it, side 1 bends its pitch.
          s.effectPanel[0] = s.effectPanel[1] = kPanelThirdDeck;
        } else {
          panel = kPanelEcho;
          setFXTab(panelSide, QStringLiteral("echo"));
        }
        break;
      default:
        if (e1lHeld) {
          panel = kPanelCustom;
        } else {
          panel = kPanelFilter;
          setFXTab(panelSide, QStringLiteral("filter"));
        }
        break;
    }
    return;
  }
  // If both decks are recording cues, the pair's first deck gets this one.
  for (int cueSide = 0; cueSide < 2; ++cueSide) {
    DeckState& d = players[at(base + cueSide)];
    if (!d.cueRecordMode) continue;
    SetHotCue(base + cueSide, n, GetSongPosition(base + cueSide));
    return;
  }
  for (int cueSide = 0; cueSide < 2; ++cueSide) {
    if (!held(18, cueSide)) continue;
    GotoHotCue(base + cueSide, n, true, false, false);
    return;
  }
  const int deck = base + side;
  const bool first = button == 31;
  // No modifier was active, so the button works the panel chosen for its own side on that side's
  // deck.
  switch (s.effectPanel[at(side)]) {
    case kPanelFlanger:
      if (first) {
        toggleEffect(deck, kEffectFlanger);
        skinSetValue(kValueEffectbpm, QStringLiteral("flanger_speed"), 4, deck);
        deckEngine().dsp_setParameter(deck, kEffectFlanger, 0, 0, 0);
      } else {
        skinSetValue(kValueEffect, QStringLiteral("flanger_auto"),
                     skinGetValue(kValueEffect, QStringLiteral("flanger_auto"), deck) >= 0.5 ? 0 : 1, deck);
      }
      break;
    // Both buttons read the value back and write the opposite. The echo source counts as on only
    // from 0.9, so a reading of 0.6 goes up to 1; the buffer lock turns at 0.5.
    case kPanelEcho:
      if (first)
        skinSetValue(kValueEffect, QStringLiteral("echo_source"),
                     skinGetValue(kValueEffect, QStringLiteral("echo_source"), deck) >= 0.9 ? 0 : 1, deck);
      else
        skinSetValue(kValueEffect, QStringLiteral("echo_lock_buffer"),
                     skinGetValue(kValueEffect, QStringLiteral("echo_lock_buffer"), deck) >= 0.5 ? 0 : 1, deck);
      break;
    case kPanelGapper:
      if (first) {
        toggleEffect(deck, kEffectGapper);
        deckEngine().dsp_setParameter(deck, kEffectGapper, 2, 0, 0);
      } else {
        const double length = skinGetValue(kValueEffectbpm, QStringLiteral("gapper_length"), deck);
        // Alternates between 0.5 and 0.25. A length within 0.03 of 0.5 goes to 0.25, and another
        // one, such as 1, goes to 0.5 first.
        skinSetValue(kValueEffectbpm, QStringLiteral("gapper_length"), std::abs(length - 0.5) <= 0.03 ? 0.25 : 0.5,
                     deck);
      }
      break;
    case kPanelFilter:
      if (first) toggleEffect(deck, kEffectFilter);
      break;
    case kPanelThirdDeck:
      if (side == 0) {
        if (first)
          SetPause(2, -1);
        else
          StopSong(2, true);
      } else {
        // The last argument 0 is the press; noteUpMapped sends the same command with -1 when the
        // button is let go.
        Keyb_RunCommand(2, first ? QStringLiteral("ud_pitch_bend_down") : QStringLiteral("ud_pitch_bend_up"),
                        QStringLiteral("3"), 0);
      }
      break;
    case kPanelBitcrusher:
      if (first) toggleEffect(deck, kEffectBitCrusher);
      break;
    case kPanelCustom: {
      // Entries 0 and 1 of the custom settings belong to the buttons, entries 2 and 3 to the knobs
      // handled in CC.
      const int entry = first ? 0 : 1;
      press(settings.controllerValue[at(entry)], settings.controllerValueSpecifier[at(entry)], deck);
      break;
    }
    default: break;
  }
}

void loadFromActiveList(int deck, int control) {
  DeckState& d = players[at(deck)];
  const int list = frmPlaylist::ActiveListBoxNb;
  if (list == 1 || list == 2) {
    const double heldFor = roundHalfEven(exactTimeMs()) - state().pressTime[at(control)][at(deck)];
    // A deck that is not paused is replaced only after the button was held for more than 900 ms,
    // unless the warning is switched off. Called on release, when the length of the hold is known.
    if (!(heldFor > 900 || d.paused || disableLoadSongWarning)) return;
    CustomListBox& box = list == 1 ? frmPlaylist::LB1() : frmPlaylist::LB2();
    const int item = box.getSelectedItem();
    // Row 0 and a negative selection both count as nothing to load.
    if (item <= 0) return;
    // LoadSong gets only the deck number, so the name has to be in place before the call.
    d.fileName = box.GetItemByColumnName(item, QStringLiteral("FileName"));
    LoadSong(deck);
  } else if (list == 3) {
    CustomListBox& box = frmPlaylist::LB3();
    const int item = box.getSelectedItem();
    if (item > 0) frmPlaylist::ChangeDirectory(box.GetItemByColumnNr(item, 0), 0);
  }
}

void noteDownMapped(int c, int side) {
  const int deck = pairBase() + side;
  DeckState& d = players[at(deck)];
  switch (c) {
    case 0:
    case 1: {
      const bool forward = c == 1;
      // Three meanings, tried in this order: with 5 held the buttons move the loop by a quarter,
      // on a song of length 15000 or more they seek, and on a shorter one they load the
      // neighbouring song.
      if (held(5, side))
        press(kValueLooplengthMove, forward ? QStringLiteral("0.25") : QStringLiteral("-0.25"), deck);
      else if (GetSongLength(deck) >= 15000)
        press(forward ? kValueSeekfwd : kValueSeekbck, seekSpecifier(), deck);
      else
        LoadNeighbourSong(deck, forward ? 1 : -1);
      break;
    }
    case 2:
    case 3: {
      const bool up = c == 3;
      // With 4 held each press shifts the pitch by 0.05, with 5 held it doubles or halves the
      // loop. Otherwise it starts a bend that the release ends.
      if (held(4, side)) {
        d.pitch += up ? 0.05f : -0.05f;
        SetPitch(deck, 0);
      } else if (held(5, side)) {
        MultiplyLoopLength(deck, up ? 2.0f : 0.5f);
      } else {
        pitchBendButton(deck, up, true);
      }
      break;
    }
    case 4:
      // One switch for all decks; it selects the table of loop lengths in effectButton.
      if (held(5, side)) shortLoopLengths = !shortLoopLengths;
      break;
    case 12:
    case 13:
    case 14: {
      static const char* const kKills[] = {"eq_low_kill", "eq_mid_kill", "eq_high_kill"};
      // In disc mode 2 the three kill buttons pick the list instead: 12, 13 and 14 give list 1, 2
      // and 3. Letting go of control 4 then loads from that list.
      if (d.discMode == 2)
        frmPlaylist::ActiveListBoxNb = c - 11;
      else
        press(kValueEffect, QLatin1String(kKills[c - 12]), deck);
      break;
    }
    case 15:
      if (IsLoopActive(deck))
        ExitLoop(deck);
      else
        setLoop(deck, 4);
      break;
    // The press acts at once with mode 1; if it lasted more than 1500 ms, the release follows with
    // mode 2.
    case 16: SetPitch(deck, 1); break;
    case 17: press(kValueDiscmode, QString(), deck); break;
    case 18:
      if (held(4, side)) {
        d.cueRecordMode = !d.cueRecordMode;
        break;
      }
      // Scratching from standstill is switched off before the deck is stopped; control 19 does the
      // same before its pause.
      if (d.jogMode == kJogScratchFromStandstill) SetJogMode(deck, kJogOff);
      StopSong(deck, true);
      break;
    case 19:
      if (d.jogMode == kJogScratchFromStandstill) SetJogMode(deck, kJogOff);
      SetPause(deck, -1);
      break;
    case 28: press(kValueSplitcue, QString(), 0); break;
    case 30: {
      State& s = state();
      // Going on, the program change is sent before deck index 2 loads the input; going off, the
      // deck is closed before the unit is switched back. The flag follows only this button, not
      // what else is loaded into that deck.
      if (s.lineInputOn) {
        Player_Close(2, false);
        sendNow(shortMidi(0xC0, 0, 0));
        s.lineInputOn = false;
      } else {
        sendNow(shortMidi(0xC0, 1, 0));
        players[2].fileName = programFolder + QStringLiteral("/input1.ogg");
        LoadSong(2);
        s.lineInputOn = true;
      }
      break;
    }
    case 31:
    case 32: effectButton(c, side); break;
    default: break;
  }
}

void noteUpMapped(int c, int side) {
  const int deck = pairBase() + side;
  State& s = state();
  // Measured from the time noteDown stored under the same control and deck.
  const double heldFor = roundHalfEven(exactTimeMs()) - s.pressTime[at(c)][at(deck)];
  switch (c) {
    case 2:
    case 3: pitchBendButton(deck, c == 3, false); break;
    case 18: CueRelease(deck); break;
    case 35:
      // Acts on release because the length of the hold decides. With 4 held it toggles vinyl
      // control, otherwise a hold of more than 600 ms loads the deck's input, input2.ogg for deck
      // index 1. A short press alone does nothing.
      if (held(4, side)) {
        if (vinylActive[at(deck)])
          stopVinylControl(deck);
        else
          startVinylControl(deck, deck, -1);
      } else if (heldFor > 600) {
        players[at(deck)].fileName = programFolder + QStringLiteral("/input%1.ogg").arg(deck + 1);
        LoadSong(deck);
      }
      break;
    case 16:
      if (heldFor > 1500) SetPitch(deck, 2);
      break;
    case 4:
      if (players[at(deck)].discMode == 2) loadFromActiveList(deck, c);
      break;
    case 31:
    case 32: {
      const bool first = c == 31;
      // Only side 1 has something to end on the third deck's panel, since side 0's play and stop
      // are finished with the press.
      if (s.effectPanel[at(side)] == kPanelThirdDeck && side == 1)
        Keyb_RunCommand(2, first ? QStringLiteral("ud_pitch_bend_down") : QStringLiteral("ud_pitch_bend_up"),
                        QStringLiteral("3"), -1);
      else if (s.effectPanel[at(side)] == kPanelCustom)
        release(settings.controllerValue[first ? 0 : 1], settings.controllerValueSpecifier[first ? 0 : 1], deck);
      break;
    }
    case 1:
    case 0: {
      const bool forward = c == 1;
      if (held(5, side))
        release(kValueLooplengthMove, forward ? QStringLiteral("0.25") : QStringLiteral("-0.25"), deck);
      else
        release(forward ? kValueSeekfwd : kValueSeekbck, seekSpecifier(), deck);
      break;
    }
    default: break;
  }
}

void logError(const char* where, const std::exception& error, const QString& tail) {
  writeLog(QStringLiteral("Error in BCD2000 %1 handling: ").arg(QLatin1String(where)) +
               QString::fromStdString(error.what()) + QStringLiteral(" NoteNb: ") + tail,
           true);
}

}  // namespace

State& state() {
  // Made on first use, so a call after unload starts with a fresh State; references taken before
  // unload are no longer valid.
  if (!windowState) windowState = std::make_unique<State>();
  return *windowState;
}
bool loaded() { return windowState != nullptr; }
void unload() { windowState.reset(); }

// Gives the first deck index of the pair: 0 for decks 0 and 1, or 2 for decks 2 and 3 when the
// first channel entry is not 0. Adding the side gives the deck.
int pairBase() { return settings.bcd2000Channels[0] != 0 ? 2 : 0; }

void BCD_Connect() {
  // Connecting again closes the open ports first, so handles are not overwritten while in use.
  if (bcdConnected) BCD_Disconnect();
  const QString unit = findMidiInput([](const QString& name) {
    const QString lower = name.toLower();
    // "bcd2000" is how the unit reads on Linux.
    return lower.contains(u"bcd-2000") || lower.contains(u"bcd-3000") || lower.contains(u"bcd3000") ||
           lower.contains(u"bcd2000");
  });
  if (unit.isEmpty()) {
    writeLog(QStringLiteral("Warning: BCD not found"));
    return;
  }
  State& s = state();
  // -1 marks a control without a value so far. CC then takes the new value as the previous one
  // too, so a relative fader does not jump on its first message.
  for (int c = 0; c < kControllers; ++c) s.lastControlValue[at(c)][0] = s.lastControlValue[at(c)][1] = -1;
  enableControllerWakeUps();
  void* in = nullptr;
  void* out = nullptr;
  const int result = controllerPorts().connectMidi(unit, controllerWakeTarget(&handleCuedMessages), 1, &in, &out);
  if (result == -1) {
    writeLog(QStringLiteral("Warning: BCD Control was not found"));
    return;
  }
  if (result < 0) {
    writeLog(QStringLiteral("Warning: BCD was not initialized"));
    return;
  }
  // Only the output is missing: the unit still works as an input, and the null handle makes
  // sendNow drop its messages.
  if (result == 1) {
    writeLog(QStringLiteral("Warning: BCD output not initialized"));
    out = nullptr;
  }
  bcdMidiIn = in;
  bcdMidiOut = out;
  // Has to come after bcdMidiOut is set, as sendNow sends nothing without it.
  sendNow(shortMidi(0xB0, 100, 127));
  const int panel = panelFromName(settings.controllerDefaultEffect);
  if (panel >= 0) s.effectPanel[0] = s.effectPanel[1] = panel;
  refreshAllLeds();
  bcdConnected = true;
}

void BCD_Disconnect() {
  if (!bcdConnected) return;
  State& s = state();
  // The lights are put out while the port is still open. The 50 ms pause gives those messages time
  // to leave before it closes.
  s.ledWanted.fill(false);
  refreshAllLeds();
  sleepUntilExactMs(exactTimeMs() + 50);
  controllerPorts().closeMidi(bcdMidiIn, bcdMidiOut);
  bcdMidiIn = bcdMidiOut = nullptr;
  bcdConnected = false;
}

void noteDown(int note) {
  try {
    const Control c = mapped(note, kNoteRightToLeft);
    // Checked before the number is used as an index. The exception is caught below and logged, so
    // an unknown note does not get past this handler.
    if (c.number < 0 || c.number >= kButtons) throw std::out_of_range("control number out of range");
    State& s = state();
    const int deck = pairBase() + c.side;
    // Time and flag are stored before the button acts, because the code it calls reads both:
    // loadFromActiveList the time, effectButton the flag.
    s.pressTime[at(c.number)][at(deck)] = roundHalfEven(exactTimeMs());
    s.held[at(c.number)][at(deck)] = true;
    noteDownMapped(c.number, c.side);
  } catch (const std::exception& error) {
    logError("noteDown", error, QString::number(note));
  }
}

void noteUp(int note) {
  try {
    const Control c = mapped(note, kNoteRightToLeft);
    if (c.number < 0 || c.number >= kButtons) throw std::out_of_range("control number out of range");
    // Cleared before the release acts, so held tells noteUpMapped only about the other buttons.
    state().held[at(c.number)][at(pairBase() + c.side)] = false;
    noteUpMapped(c.number, c.side);
  } catch (const std::exception& error) {
    logError("noteUp", error, QString::number(note));
  }
}

void CC(int controller, float v, int deckGiven, double timeMs) {
  try {
    const Control c = mapped(controller, kCcRightToLeft);
    if (c.number < 0 || c.number >= kControllers) throw std::out_of_range("controller number out of range");
    // A deck from 0 to 3 given by the caller wins over the selected pair; the side still comes
    // from the controller number and chooses the effect panel.
    const int deck = deckGiven >= 0 && deckGiven < 4 ? deckGiven : pairBase() + c.side;
    State& s = state();
    float& last = s.lastControlValue[at(c.number)][at(deck)];
    // The previous value, or the new one if there is none yet, which makes the first relative
    // change 0.
    const float p = last == -1 ? v : last;
    DeckState& d = players[at(deck)];
    static const char* const kEq[] = {"eq_low", "eq_mid", "eq_high"};
    switch (c.number) {
      case 0:
        d.volume = v;
        ApplyVolumes(deck);
        break;
      case 1: SetCrossfader(v, false); break;
      case 3:
      case 4:
      case 5: skinSetValueRel(kValueEffect, QLatin1String(kEq[c.number - 3]), v, deck); break;
      case 6: setAmpFromKnob(deck, v); break;
      case 11: {
        // One span for every pitch fader: +-pitchRange, as the skin's own slider.
        double pitch;
        // Relative mode adds the fader's travel to the current pitch: with a range of 8, moving
        // from 0.6 to 0.5 adds 0.8. Absolute mode takes the position itself: with the same range,
        // 0 gives about +7.94 and 1 about -8.06, with zero just below the middle.
        if (settings.relativePitchSlider)
          pitch = (p - v) * d.pitchRange + (d.jogMode != kJogOff ? d.savedPitch : d.pitch);
        else
          pitch = 2 * d.pitchRange * (0.4960629921 - v);
        // While a jog mode is on, the result goes to the saved pitch and SetPitch is not called.
        if (d.jogMode != kJogOff)
          d.savedPitch = static_cast<float>(pitch);
        else
          SetPitch(deck, 3, false, 0, pitch);
        break;
      }
      case 13:
      case 14: {
        // The same two knobs work whatever panel is chosen for their side, as the effect buttons
        // do.
        const bool knob1 = c.number == 13;
        const auto set = [deck](const char* name, double value) {
          skinSetValueRel(kValueEffect, QLatin1String(name), value, deck);
        };
        switch (s.effectPanel[at(c.side)]) {
          case kPanelFlanger: setFlangerKnob(deck, knob1, v); break;
          case kPanelEcho:
            if (knob1)
              set("echo_echo_mutemax", v);
            else
              skinSetValue(kValueEffectbpm, QStringLiteral("echo_length"), getLoopLengthFromKnob(v), deck);
            break;
          case kPanelGapper: set(knob1 ? "gapper_strength" : "gapper_shape", v); break;
          case kPanelFilter: set(knob1 ? "filter_position" : "filter_bandwidth", v); break;
          case kPanelThirdDeck:
            // Side 0 sets the third deck's volume and cue volume, side 1 its low and high
            // equalizer.
            if (c.side == 0 && knob1) {
              players[2].volume = v;
              ApplyVolumes(2);
            } else if (c.side == 0) {
              SetCueVolume(2, v);
            } else {
              skinSetValueRel(kValueEffect, knob1 ? QStringLiteral("eq_low") : QStringLiteral("eq_high"), v, 2);
            }
            break;
          case kPanelBitcrusher: set(knob1 ? "bitcrusher_downsample" : "bitcrusher_bits", v); break;
          case kPanelCustom: {
            const int entry = knob1 ? 2 : 3;
            skinSetValueRel(settings.controllerValue[at(entry)], settings.controllerValueSpecifier[at(entry)], v, deck);
            break;
          }
          default: break;
        }
        break;
      }
      case 17: {
        const int base = pairBase();
        // Either both cue volumes fade across the knob's travel, or the knob switches them: below
        // 0.3 only the first deck is on, above 0.7 only the second, in between neither.
        // SetCueVolume with -1 serves as a flip, so it is called only when the deck is not yet in
        // the wanted state.
        if (settings.controllerPflFades) {
          SetCueVolume(base, GetCrossfaderGain(false, v, -1));
          SetCueVolume(base + 1, GetCrossfaderGain(true, v, -1));
        } else {
          const bool left = v < 0.3f, right = v > 0.7f;
          if ((players[at(base)].cueLevel > 0) != left) SetCueVolume(base, -1);
          if ((players[at(base + 1)].cueLevel > 0) != right) SetCueVolume(base + 1, -1);
        }
        break;
      }
      case 19: {
        // The jog wheel sends steps, not a position: 64/127 and below is one step back, 65/127 and
        // above one forward. With 5 held the steps move the loop.
        const int step = v <= 64.5f / 127 ? -1 : 1;
        if (held(5, c.side))
          MoveLoop(deck, 15, step < 0);
        else
          jogMove(deck, 6.0 * step, false, timeMs, 3.0);
        break;
      }
      default: break;
    }
    // Stored only after the action, which needs the old value, and skipped if the action throws.
    last = v;
  } catch (const std::exception& error) {
    writeLog(QStringLiteral("Error in BCD2000 CC handling: ") + QString::fromStdString(error.what()) +
                 QStringLiteral(" NoteNb: ") + QString::number(controller) + u' ' + QString::number(v),
             true);
  }
}

void handleCuedMessages() {
  // Given to the ports as the wake target in BCD_Connect, so waiting messages are worked off here
  // when it is called.
  drainMidiQueue(bcdMidiIn, {&noteDown, &noteUp, &CC});
}

}  // namespace turnova::frmBCD2000
