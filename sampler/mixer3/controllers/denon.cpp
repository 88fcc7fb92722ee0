// The Denon units' input side: connect and disconnect, the channel base and deck pairs, the
// drain, the notes with their knob, function-key and brake modes, the controllers, the jog
// wheel and the pitch slider.
#include "controllers/denon.h"

#include <QFile>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "bindings/key_bindings.h"
#include "controllers/controller_frame.h"
#include "controllers/controller_helpers.h"
#include "controllers/controller_ports.h"
#include "controllers/controller_window.h"
#include "controllers/controllers.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "sampler/sample_slot.h"
#include "shell/exact_time.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"
#include "skin/value_engine_support.h"

namespace turnova::frmDNHC4500 {
namespace {

// Turns the MIDI messages of up to two units into deck, loop, sampler, effect and playlist
// actions. The drain takes packed messages from the ports and hands them to noteDown, noteUp and
// CC, which work out the deck, record the held notes and last values, and pass on to the mapped
// handlers. What a message does depends on that shared State: held notes act as modifiers, and the
// knob, function-key and jog modes pick the action. DN_Connect must have set the port handles
// before the drain reads anything, and State is created on first use.
std::unique_ptr<State> windowState;

// Indexed by pair, then side. Side 0 holds an even deck and side 1 an odd one in each pair, so a
// deck number's low bit is also its side. Code that passes a deck where a channel is expected
// relies on this.
constexpr int kPairs[4][2] = {{0, 1}, {2, 3}, {0, 3}, {2, 1}};
constexpr int kShift = 54;
// A release up to and including 700 ms after the press counts as short; some buttons act on short
// presses only.
constexpr double kLongPressMs = 700;
// The engine's player parameters the unit sets or reads.
constexpr int kEnginePlayState = 0;
constexpr int kEngineLoopOut = 15;
constexpr int kEngineTouch = 24;

std::size_t at(int v) { return static_cast<std::size_t>(v); }
// Whole milliseconds, for press times and mode deadlines. Wheel events carry their own unrounded
// time.
double now() { return roundHalfEven(exactTimeMs()); }
// A pair outside 0 to 3 in the settings counts as pair 0, which keeps the lookups in kPairs within
// the table.
int pairOf(int unit) {
  const int p = settings.denonChannels[at(unit)];
  return p >= 0 && p < 4 ? p : 0;
}
// Only the note is range-checked here; the deck must already be 0 to 3.
bool held(int note, int deck) { return note >= 0 && note < kNumbers && state().held[at(note)][at(deck)]; }
bool shift(int deck) { return held(kShift, deck); }
// The first argument tells press from release: 0 here, -1 in release below.
void press(int valueId, const QString& specifier, int deck) { skinPressButton(0, valueId, specifier, deck); }
void release(int valueId, const QString& specifier, int deck) { skinPressButton(-1, valueId, specifier, deck); }
bool mainState(int valueId, const QString& specifier, int deck) {
  return skinGetState(static_cast<ValueId>(valueId), specifier, value_engine::mainSkinWindow(), deck);
}
int activeList() { return valueEngineSources().activeListNumber(); }
QString listName(int list) {
  return list == 2 ? QStringLiteral("Files") : list == 3 ? QStringLiteral("Folders") : QStringLiteral("Playlist");
}
void command(int deck, const QString& word, const QString& parameter) { Keyb_RunCommand(deck, word, parameter, 0); }
QString deckNumber(int deck) { return QString::number(deck + 1); }

// The width counts the decimal point and is filled with zeros: 2.5 with one decimal and width 4
// gives "02.5".
QString fixed(double v, int decimals, int width) {
  return QStringLiteral("%1").arg(v, width, 'f', decimals, QLatin1Char('0'));
}

// Anything but 1 or 2 yields the third list, so callers with an unchecked number must test it
// first.
CustomListBox& listBox(int list) {
  return list == 1 ? frmPlaylist::LB1() : list == 2 ? frmPlaylist::LB2() : frmPlaylist::LB3();
}
bool listShown(int list) { return !listBox(list).isHidden(); }
int listRows(int list) { return listBox(list).NumberOfItems; }
// The list becomes the one the units and the skin browse, and takes the keyboard focus.
void focusList(int list) {
  // The pointer and the number describe the same list and have to change together.
  CustomListBox& box = listBox(list);
  frmPlaylist::ActiveListBox = &box;
  frmPlaylist::ActiveListBoxNb = list;
  box.setFocus();
}

// What the active list's selected row is, on the deck's side: the folder's name, or the
// track's artist over its title.
void showSelectedRow(int unit, int deck) {
  const int list = activeList();
  if (list < 1 || list > 3) return;
  CustomListBox& box = listBox(list);
  // Rows count from 1. With no valid row selected, the display keeps what it shows.
  const int row = box.getSelectedItem();
  if (row < 1 || row > box.NumberOfItems) return;
  if (list == 3)
    showText(unit, deck, QStringLiteral("Folder:"), box.GetItemByColumnName(row, QStringLiteral("PrintName")));
  else
    showText(unit, deck, box.GetItemByColumnName(row, QStringLiteral("Artist")),
             box.GetItemByColumnName(row, QStringLiteral("Title")));
}

void stepActiveList(int unit, int deck, bool down) {
  if (CustomListBox* list = frmPlaylist::activeListBox()) {
    down ? list->scrollDown() : list->scrollUp();
    showSelectedRow(unit, deck);
  }
}

void showHotCue(int unit, int deck) {
  // Cues are stored from 0 and shown from 1, with their position in seconds: index 2 at 12345 ms
  // reads "Cue 3" and "12.3".
  const int n = players[at(deck)].selectedHotCue;
  if (n < 0 || n > 100) return;
  showText(unit, deck, QStringLiteral("Cue ") + QString::number(n + 1),
           fixed(players[at(deck)].hotCues[at(n)] / 1000, 1, 4));
}

void storeHotCue(int unit, int deck, int n) {
  if (n < 0 || n > 99) return;
  DeckState& d = players[at(deck)];
  // The position is read once, so the engine, the hot cue table and the cue point all get the same
  // value even while the deck plays.
  const double position = GetSongPosition(deck);
  SetHotCue(deck, n, position);
  d.hotCues[at(n)] = position;
  d.cuePointMs = position;
  d.selectedHotCue = n;
  showText(unit, deck, QStringLiteral("Cue point ") + QString::number(n + 1), QStringLiteral("stored"));
  // Back to loading cues, so the next press of the same key jumps to the cue instead of
  // overwriting it.
  state().functionMode[at(deck)] = 0;
}

// Brake (a playing deck) or start (a stopped one) over brakeSpeed, then the pause toggles.
void brakeOrStart(int deck) {
  // The stopped state has to be read, and the matching ramp set, before the pause toggles, because
  // the toggle changes the state that picks the ramp.
  const bool stopped = IsStopped(deck) == 1;
  skinSetValue(stopped ? kValuePitchstartupspeed : kValuePitchbrakespeed, QStringLiteral("temporary"),
               state().brakeSpeed, deck);
  SetPause(deck, -1);
}

void swapPair(int unit, int side) {
  int& pair = settings.denonChannels[at(unit)];
  // Each table changes the deck of one side and leaves the other alone. From pair 0 (decks 0 and
  // 1), side 0 goes to pair 3 (decks 2 and 1), and side 1 to pair 2 (decks 0 and 3). Pressing
  // again on the same side goes back.
  static constexpr int kSide0[4] = {3, 2, 1, 0};
  static constexpr int kSide1[4] = {2, 3, 0, 1};
  // The old value is read through pairOf, so even a bad setting ends as a pair from 0 to 3 before
  // it indexes kPairs.
  pair = side == 0 ? kSide0[at(pairOf(unit))] : kSide1[at(pairOf(unit))];
  clearAll();
  for (int s = 0; s < 2; ++s) {
    const int deck = kPairs[pair][s];
    showText(unit, deck, QStringLiteral("Control:"), QStringLiteral("Deck ") + deckNumber(deck), 1000);
    setNumberDisplay(unit, deck, 0);
  }
}

// Handles function key n, 0 to 5. The first match wins: note 57 held sets a loop length, a held
// effect button assigns an effect, browse mode picks a list, and only then does the deck's
// function mode decide.
void functionKey(int unit, int deck, int n) {
  State& s = state();
  DeckState& d = players[at(deck)];
  if (held(57, deck)) {
    // The length doubles from key to key: key 0 gives 1 beat, key 3 gives 8 and key 5 gives 32.
    SetLoopBeats(deck, static_cast<float>(1 << n), -1);
    if (!IsLoopActive(deck)) StartLoop(deck, false);
    return;
  }
  int effect = -1;
  // Counts down, so with several effect buttons held the highest note wins.
  for (int b = 20; b >= 18; --b)
    if (held(b, deck)) {
      effect = b - 18;
      break;
    }
  if (effect >= 0) {
    static const char* const kNames[] = {"Brake/Start", "Filter", "Echo", "Flanger", "Bitcrusher", "CuePoints"};
    static constexpr int kModes[] = {2, 3, 4, 5, 6, 8};
    int mode = kModes[n];
    const char* name = kNames[n];
    // The first key alternates: a slot that already holds brake/start (2) becomes cue points (8).
    if (n == 0 && s.effectSlots[at(deck)][at(effect)] == 2) {
      mode = 8;
      name = "CuePoints";
    }
    // The slot changes on all decks at once, and the name goes into the settings, where setEffects
    // finds it again at the next connect.
    for (auto& deckSlots : s.effectSlots) deckSlots[at(effect)] = mode;
    settings.denonEffect[at(effect)] = QLatin1String(name);
    s.knobMode[at(deck)] = mode;
    s.knobModeUntil[at(deck)] = now() + 10000;
    showText(unit, deck, QStringLiteral("Effect %1:").arg(effect + 1), QLatin1String(name));
    return;
  }
  if (s.knobMode[at(deck)] == 7) {
    // Keys 0 to 2 focus lists 1 to 3, but only a list that is shown. The other keys merely renew
    // the ten-second deadline.
    if (n <= 2 && listShown(n + 1)) focusList(n + 1);
    s.knobModeUntil[at(deck)] = now() + 10000;
    return;
  }
  switch (s.functionMode[at(deck)]) {
    case 0:
      GotoHotCue(deck, n, true, false, false);
      if (d.paused) PlaySong(deck);
      break;
    case 1: storeHotCue(unit, deck, n); break;
    case 2:
      // A stored loop that is already active is restarted from its beginning; otherwise it is
      // retrieved.
      if (mainState(kValueLoopRetrieveactive, QString::number(n + 1), deck))
        SetSongPosition(deck, d.storedLoops[at(n)].startMs);
      else
        RetrieveLoop(deck, n);
      break;
    case 3:
      // Without an active loop there is nothing to store, and the mode stays at storing so the
      // user can try again. After a store the mode becomes 2, where the same key recalls the loop.
      if (!IsLoopActive(deck)) break;
      StoreLoop(deck, n);
      showText(unit, deck, QStringLiteral("Loop ") + QString::number(n + 1), QStringLiteral("stored"));
      s.functionMode[at(deck)] = 2;
      break;
    case 4:
      if (shift(deck)) {
        press(kValueSampler, QStringLiteral("stop"), n);
        showText(unit, deck, QStringLiteral("Sample ") + QString::number(n + 1), QStringLiteral("Stopped"));
      } else {
        // The sample is routed to this deck before it starts. Here the deck is the value, and n,
        // the sample slot, stands in the deck argument.
        skinSetValue(kValueSamplercc, QStringLiteral("outputtoplayer"), deck, n);
        press(kValueSampler, QStringLiteral("playfromstart"), n);
        showText(unit, deck, QStringLiteral("Sample ") + QString::number(n + 1), QStringLiteral("Playing"));
      }
      break;
    case 5: {
      CSample& slot = sample(n);
      // An active loop becomes the sample; without one the deck's whole file is loaded. Either way
      // the mode turns to playing, so the same key then plays the slot.
      if (IsLoopActive(deck)) {
        slot.CreateFromLoop(deck);
        showText(unit, deck, QStringLiteral("Sample ") + QString::number(n + 1), QStringLiteral("Created"));
      } else {
        slot.LoadSample(d.fileName);
        showText(unit, deck, QStringLiteral("Sample ") + QString::number(n + 1), QStringLiteral("Loaded"));
      }
      s.functionMode[at(deck)] = 4;
      break;
    }
    default: break;
  }
}

// The parameter knob's step (notes 96 up and 97 down).
void paramKnob(int unit, int deck, bool up) {
  State& s = state();
  // Each step pushes the deadline to 3.5 seconds from now; browsing replaces that with ten below.
  s.knobModeUntil[at(deck)] = now() + 3500;
  const int mode = s.knobMode[at(deck)];
  // Comes before the modes: with a loop active and note 57 held, the knob doubles or halves the
  // loop in any knob mode.
  if (IsLoopActive(deck) && held(57, deck)) {
    MultiplyLoopLength(deck, up ? 2.0f : 0.5f);
  } else if (mode == 7) {
    if (activeList() > 0) stepActiveList(unit, deck, up);
    s.knobModeUntil[at(deck)] = now() + 10000;
  } else if (mode == 1) {
    CyclePitchRange(deck, !up);
  } else if (mode == 2) {
    // Steps round four brake modes. Adding 3 modulo 4 goes back by one, so from 0 an up step gives
    // 3 and a down step gives 1.
    s.brakeMode[at(deck)] = (s.brakeMode[at(deck)] + (up ? 3 : 1)) % 4;
  } else if (mode == 3) {
    // The step is taken on the relative scale, but the text reads back the absolute value, so it
    // shows what the effect really took.
    const double v = skinGetValueRel(kValueEffect, QStringLiteral("filter_bandwidth"), deck) + (up ? 0.1 : -0.1);
    skinSetValueRel(kValueEffect, QStringLiteral("filter_bandwidth"), v, deck);
    showText(unit, deck, QStringLiteral("Bandwidth: "),
             fixed(skinGetValue(kValueEffect, QStringLiteral("filter_bandwidth"), deck), 2, 4));
  } else if (mode == 4) {
    const double length = skinGetValue(kValueEffectbpm, QStringLiteral("echo_length"), deck);
    skinSetValue(kValueEffectbpm, QStringLiteral("echo_length"), echoLengthStep(length, up), deck);
  } else if (mode == 5) {
    const double next = flangerLengthStep(skinGetValue(kValueEffectbpm, QStringLiteral("flanger_speed"), deck), up);
    skinSetValue(kValueEffectbpm, QStringLiteral("flanger_speed"), next, deck);
    showText(unit, deck, QStringLiteral("Flanger Length: "), fixed(next, 1, 3) + QStringLiteral(" beats"));
  } else if (mode == 8 || (mode == 0 && !s.paramKnobBrowser)) {
    // The press moves the cue selection, so selectedHotCue must be read after it to show the new
    // cue.
    press(kValueCuepoint, up ? QStringLiteral("+1x") : QStringLiteral("-1x"), deck);
    if (players[at(deck)].selectedHotCue >= 0)
      showHotCue(unit, deck);
    else
      showText(unit, deck, QStringLiteral("No cue selected"), QString());
  } else if (mode == 0) {
    // With shift the folder list scrolls whichever list is active, so its row is read from list 3
    // directly and not through showSelectedRow.
    if (shift(deck)) {
      valueEngineSources().scrollList(QStringLiteral("folders"), up);
      CustomListBox& folders = listBox(3);
      const int row = folders.getSelectedItem();
      if (row >= 1 && row <= folders.NumberOfItems)
        showText(unit, deck, QStringLiteral("Folder:"), folders.GetItemByColumnName(row, QStringLiteral("PrintName")));
      return;
    }
    if (modeOf(unit) != kModeHS5500) {
      // The HC4500 browses tracks: off the folder tree, onto whichever track list has rows.
      const int list = activeList();
      const bool away = list == 3 || list == 0;
      // From the folders, list 1 is taken if it has rows, else list 2. A track list that is
      // already active is kept unless it is empty: on list 2 with no rows, the knob moves to list
      // 1 if that has some. The pointer and number change together, but unlike focusList this
      // leaves the keyboard focus alone.
      if ((away || listRows(2) == 0) && listRows(1) > 0)
        frmPlaylist::ActiveListBox = &listBox(frmPlaylist::ActiveListBoxNb = 1);
      else if (away || listRows(1) == 0)
        frmPlaylist::ActiveListBox = &listBox(frmPlaylist::ActiveListBoxNb = 2);
    }
    stepActiveList(unit, deck, up);
  }
}

// The knob push (notes 21 and 40).
void knobPush(int unit, int deck, int note) {
  State& s = state();
  const int mode = s.knobMode[at(deck)];
  switch (mode) {
    case 1: s.knobMode[at(deck)] = 0; break;
    case 7:
      // Both notes push the knob, but in browse mode only note 40 selects.
      if (note != 40) break;
      // Selecting in a track list ends browsing and lights the browse LED for a second. In the
      // folder list the mode stays, so the user can go on to another folder.
      if (activeList() == 1 || activeList() == 2) {
        s.browseLedUntil[at(deck)] = now() + 1000;
        s.knobMode[at(deck)] = 0;
        updateLeds();
      }
      command(deck, QStringLiteral("pl_active_select"), deckNumber(deck));
      s.knobModeUntil[at(deck)] = now() + 10000;
      break;
    case 2:
      // The push carries out the brake mode chosen by turning the knob; 0 is the plain brake or
      // start.
      switch (s.brakeMode[at(deck)]) {
        case 1: press(kValueKeyboard, QStringLiteral("pitch_backspin 3000"), deck); break;
        case 2: press(kValuePitchReverse, QString(), deck); break;
        case 3: press(kValueDump, QString(), deck); break;
        default: brakeOrStart(deck); break;
      }
      break;
    case 3: press(kValueEffectonoff, QStringLiteral("filter"), deck); break;
    case 4: press(kValueEffectonoff, QStringLiteral("echo"), deck); break;
    case 5: press(kValueEffectonoff, QStringLiteral("flanger"), deck); break;
    case 6: press(kValueEffectonoff, QStringLiteral("bitcrusher"), deck); break;
    default: {
      if (mode == 0 && s.paramKnobBrowser) {
        command(deck, shift(deck) ? QStringLiteral("plbrowsefolders_select") : QStringLiteral("pl_active_select"),
                deckNumber(deck));
        break;
      }
      // Reached in cue point mode, and in mode 0 when the knob is not set to browse. The selected
      // cue is stored or played according to the function mode; in the loop and sample modes the
      // push does nothing.
      const int n = players[at(deck)].selectedHotCue;
      if (n < 0) break;
      if (s.functionMode[at(deck)] == 1) {
        storeHotCue(unit, deck, n);
      } else if (s.functionMode[at(deck)] == 0) {
        GotoHotCue(deck, n, true, false, false);
        if (players[at(deck)].paused) PlaySong(deck);
      }
      break;
    }
  }
}

void noteDownMapped(int unit, int deck, int note) {
  State& s = state();
  DeckState& d = players[at(deck)];
  // The deck came from deckOf on the same unit, so a side is found for it.
  const int side = sideOf(unit, deck);
  switch (note) {
    case 2:
      // Shift moves this side to its other deck. Without it an HS5500 switches lists, while other
      // modes load the selected track.
      if (shift(deck)) {
        swapPair(unit, side);
      } else if (modeOf(unit) == kModeHS5500) {
        press(kValueKeyboard, QStringLiteral("pl_active_switch"), deck);
        showText(unit, deck, QStringLiteral("Browsing:"), listName(activeList()));
      } else {
        s.browseLedUntil[at(deck)] = now() + 1000;
        updateLeds();
        press(kValueKeyboard, QStringLiteral("plbrowse_load -1"), deck);
      }
      break;
    case 3: s.platterSettleUntil[at(unit)] = now() + 1300; break;
    case 8:
    case 9: {
      // The sign gives the direction: note 8 speeds up, note 9 slows down. Both stay in force
      // until the release ends the bend through SetJogMode.
      const double sign = note == 8 ? 1 : -1;
      if (settings.constantPitchBend)
        SetJogMode(deck, 3, 2.0 * sign, 0);
      else
        SetJogMode(deck, 5, 1.5 * sign, 0);
      break;
    }
    case 16:
    case 17:
      // On anything shorter than 15 seconds these keys load the next or previous track instead of
      // seeking.
      if (GetSongLength(deck) >= 15000)
        press(note == 16 ? kValueSeekfwd : kValueSeekbck, QString::number(settings.controllerSeekMode) + QStringLiteral(" | 2"),
              deck);
      else
        LoadNeighbourSong(deck, note == 16 ? 1 : -1);
      break;
    case 18:
    case 19:
    case 20: {
      // Pushing the effect button of the mode already in use returns the knob to mode 0; any other
      // slot takes the knob over for ten seconds.
      const int slot = s.effectSlots[at(deck)][at(note - 18)];
      if (s.knobMode[at(deck)] == slot) {
        s.knobMode[at(deck)] = 0;
      } else {
        s.knobMode[at(deck)] = slot;
        s.knobModeUntil[at(deck)] = now() + 10000;
        if (slot == 8) showHotCue(unit, deck);
      }
      break;
    }
    case 21:
    case 40: knobPush(unit, deck, note); break;
    case 23: case 24: case 25: functionKey(unit, deck, note - 23); break;
    // Two runs of notes make one row of keys: 23 to 25 give 0 to 2, and 32 to 34 give 3 to 5.
    case 32: case 33: case 34: functionKey(unit, deck, note - 29); break;
    case 29:
    case 30:
    case 56: {
      int& mode = s.functionMode[at(deck)];
      // Shift moves between the cue and loop modes and the sample modes, and the sampler is
      // initialised before a sample mode can be used.
      if (shift(deck)) {
        initSampler();
        mode = mode == 4 || mode == 5 ? 0 : 4;
      } else {
        // Without shift the step keeps load as load and store as store: 0 and 2 alternate, 1 and 3
        // alternate, and so do 4 and 5. A value out of range counts as 0.
        static constexpr int kNext[6] = {2, 3, 0, 1, 5, 4};
        mode = kNext[at(mode < 0 || mode > 5 ? 0 : mode)];
      }
      static const char* const kNames[6] = {"Load Cuepoint", "Store Cuepoint", "Load Loop", "Store Loop", "Play Sample",
                                            "Save Sample"};
      showText(unit, deck, QStringLiteral("Function Keys:"), QLatin1String(kNames[mode]));
      break;
    }
    case 35: {
      // Kept per side, not per deck: decks 0 and 2 share one setting, as do 1 and 3.
      int& mode = settings.timeDisplayMode[at(deck % 2)];
      mode = mode == 1 ? 0 : 1;
      showText(unit, deck, QStringLiteral("Song Length:"),
               formatTime(GetSongLength(deck) / 1000, false, QStringLiteral("00")));
      break;
    }
    case 36: {
      int& mode = s.functionMode[at(deck)];
      static constexpr int kNext[6] = {1, 0, 3, 2, 5, 4};
      // Indexed by the mode being left, yet it names the one being entered: from 0 the text is
      // "Store Cue Point" and the mode becomes 1.
      static const char* const kTexts[6] = {"Store Cue Point", "Load Cue Point", "Store Loop", "Load Loop",
                                            "Save Sample", "Play Sample"};
      const int from = mode < 0 || mode > 5 ? 0 : mode;
      mode = kNext[at(from)];
      showText(unit, deck, QStringLiteral("Function Keys:"), QLatin1String(kTexts[from]));
      break;
    }
    case 37: s.sides[at(unit)][at(deck)].scrollStart = now(); break;
    case 48:
      // Shift makes this key switch between the two track lists, passing over a list that is
      // hidden.
      if (!shift(deck))
        SetSongPosition(deck, d.audioStartMs);
      else if (activeList() == 1 && listShown(2))
        focusList(2);
      else if (listShown(1))
        focusList(1);
      break;
    case 73:
      if (d.discMode != 2) break;
      if (activeList() == 1 && listShown(2))
        focusList(2);
      else if (listShown(1))
        focusList(1);
      else if (listShown(2))
        focusList(2);
      break;
    case 49: clearAll(); updateLeds(); break;
    case 54:
      // Notes 55 and 57 leave an active loop's points alone, since holding them lets the wheel
      // move or resize it. Adding shift while one is held sets that point anew, even with the loop
      // running.
      if (held(55, deck))
        SetLoopIn(deck, false, false);
      else if (held(57, deck))
        SetLoopOut(deck, false, false, true);
      break;
    case 55:
      if (!IsLoopActive(deck)) SetLoopIn(deck, false, false);
      break;
    case 57:
      if (!IsLoopActive(deck)) SetLoopOut(deck, true, false, true);
      break;
    case 64:
      if (IsLoopActive(deck))
        ExitLoop(deck);
      else if (deckEngine().dsp_asio_getPlayerParameter(deck, kEngineLoopOut, 0, 0) > 0)
        Reloop(deck, true);
      else
        StartLoop(deck, false);
      break;
    case 66:
      // With note 36 held the current position replaces the selected cue. Shift hands cue mode 2
      // or 3 straight to the engine as play state, and otherwise the deck stops at its cue
      // handling in StopSong. The release calls CueRelease in each of these cases.
      if (held(36, deck)) {
        if (d.selectedHotCue >= 0) storeHotCue(unit, deck, d.selectedHotCue);
      } else if (shift(deck) && (settings.cueMode == 2 || settings.cueMode == 3)) {
        deckEngine().dsp_asio_setPlayerParameter(deck, kEnginePlayState, settings.cueMode, 0, 0);
      } else {
        StopSong(deck, true);
      }
      break;
    case 67:
      // Mode 9 is what the wheel sets on a stopped deck; it has to end before the pause toggles.
      if (d.jogMode == 9) SetJogMode(deck, 0, 0, 0);
      if (shift(deck))
        brakeOrStart(deck);
      else
        SetPause(deck, -1);
      break;
    case 68: brakeOrStart(deck); break;
    case 69:
      s.platterSettleUntil[at(unit)] = now() + 1200;
      press(kValueDump, QString(), deck);
      break;
    case 70:
      // The dump start is cleared before the reverse button is pressed, which sets this apart from
      // the dump on note 69.
      d.dumpStartMs = 0;
      s.platterSettleUntil[at(unit)] = now() + 1200;
      press(kValuePitchReverse, QString(), deck);
      break;
    case 71:
    case 72:
      if (s.knobMode[at(deck)] == 2) {
        // Shown in seconds, rounded half to even at one decimal: 2000 ms reads 2.0, and 250 ms
        // reads 0.2 because 2.5 rounds to 2.
        s.brakeSpeed = brakeSpeedStep(s.brakeSpeed, note == 72);
        showText(unit, deck, QStringLiteral("Brake speed:"),
                 QString::number(roundHalfEven(s.brakeSpeed / 100) / 10, 'f', 1) + QStringLiteral(" seconds"));
      } else if (s.knobMode[at(deck)] != 5 && d.discMode == 2) {
        valueEngineSources().scrollList(QStringLiteral("folders"), note == 72);
      }
      break;
    case 80:
      if (d.discMode == 2) command(0, QStringLiteral("plbrowsefolders_select"), QString());
      break;
    case 81: {
      // Recorded before any early exit below, so the touch state is right even when the touch
      // itself does nothing.
      s.jogTouched[at(deck)] = true;
      const bool hs = modeOf(unit) == kModeHS5500;
      const int mode = s.knobMode[at(deck)];
      // While the wheel edits a loop or an effect, a touch must not grab the track. The HS5500
      // platter in disc mode 1 is exempt, as its wheel skips those uses as well.
      if ((held(57, deck) || held(55, deck) || (mode >= 3 && mode <= 6)) && !(hs && d.discMode == 1)) break;
      if (hs || settings.denonNoTouch || d.jogMode == 9 || d.discMode != 1)
        CC(unit, deck, 81, 0.5, -1, -1);
      else
        SetJogMode(deck, 1, 1.0, 1);
      break;
    }
    case 85: deckEngine().dsp_asio_setPlayerParameter(deck, kEngineTouch, 0, 0, 0); break;
    case 96:
    case 97: paramKnob(unit, deck, note == 96); break;
    default: break;
  }
}

void noteUpMapped(int unit, int deck, int note, bool shortPress) {
  State& s = state();
  DeckState& d = players[at(deck)];
  switch (note) {
    case 4: {
      if (!shortPress) break;
      static const char* const kUses[3] = {"Pitch Bend", "Scratch", "Browse"};
      // A short press switches between pitch bend and scratch; from browse it returns to the use
      // saved for this deck.
      d.discMode = d.discMode == 0 ? 1 : d.discMode == 1 ? 0 : d.discMode == 2 ? s.savedJogTouchState[at(deck)] : d.discMode;
      if (d.discMode >= 0 && d.discMode <= 2) showText(unit, deck, QStringLiteral("Jog Mode:"), QLatin1String(kUses[d.discMode]));
      break;
    }
    case 5:
    case 6:
      if (!shortPress) break;
      // Pressed and released in one go, and the state is read afterwards, so the text tells the
      // outcome.
      press(kValueEffectonoff, QStringLiteral("tempocontrol"), deck);
      release(kValueEffectonoff, QStringLiteral("tempocontrol"), deck);
      showText(unit, deck, QStringLiteral("Tempocontrol:"),
               mainState(kValueEffectonoff, QStringLiteral("tempocontrol"), deck) ? QStringLiteral("Enabled")
                                                                                   : QStringLiteral("Disabled"));
      break;
    case 7:
      if (!shortPress) break;
      if (shift(deck)) BeatSync(deck);
      // With denonMatchButton at 1 the key latches: the tempo is matched when a sync master is
      // about to be set, not when it is dropped. This test therefore has to come before the toggle
      // below.
      if (settings.denonMatchButton != 1 || d.syncMaster < 0) {
        SetPitch(deck, 1);
        showText(unit, deck, QStringLiteral("BPM Matched"), QString());
      }
      // Deck 0 takes deck 1 as master, and the other decks take deck 0; -1 means no master.
      if (settings.denonMatchButton == 1) d.syncMaster = d.syncMaster >= 0 ? -1 : deck == 0 ? 1 : 0;
      break;
    case 8:
    case 9: SetJogMode(deck, 5, 0, 0); break;
    case 16:
    case 17:
      release(note == 16 ? kValueSeekfwd : kValueSeekbck, QString::number(settings.controllerSeekMode) + QStringLiteral(" | 1"),
              deck);
      break;
    case 49:
    case 83: clearAll(); updateLeds(); break;
    case 66: CueRelease(deck); break;
    case 85: deckEngine().dsp_asio_setPlayerParameter(deck, kEngineTouch, 1, 0, 0); break;
    case 71:
    case 72:
      if (s.knobMode[at(deck)] != 2 && s.knobMode[at(deck)] != 5 && d.discMode == 2)
        valueEngineSources().scrollList(QStringLiteral("folders"), note == 72);
      break;
    case 81:
      s.jogTouched[at(deck)] = false;
      // Ends only the jog mode that a touch began. If the last wheel movement was forward, the
      // deck returns to mode 0 at once; otherwise mode 8 is written directly, without going
      // through SetJogMode.
      if (!settings.denonNoTouch && d.jogMode == 1) {
        if (lastJogTicks[at(deck)] > 0)
          SetJogMode(deck, 0, 0, 0);
        else
          d.jogMode = 8;
      }
      break;
    default: break;
  }
}

// The jog wheel (controller 81), ticks = data byte - 64.
void jogWheel(int unit, int deck, double ticks, double timeMs) {
  State& s = state();
  DeckState& d = players[at(deck)];
  const bool hs = modeOf(unit) == kModeHS5500;
  // Fed before any branch, so the HS5500 tracking gets each movement, including those spent on
  // loops or effects.
  if (hs) jwcUpdate(deck, static_cast<int>(roundHalfEven(ticks)), timeMs);
  if (!(hs && d.discMode == 1)) {
    const int mode = s.knobMode[at(deck)];
    const auto rel = [deck](const char* name, double step) {
      skinSetValueRel(kValueEffect, QLatin1String(name), skinGetValueRel(kValueEffect, QLatin1String(name), deck) + step,
                      deck);
    };
    // The loop buttons come before the effect modes. The amount is passed without sign, and the
    // direction goes separately as a flag.
    if (held(55, deck)) return MoveLoop(deck, static_cast<float>(std::abs(ticks)), ticks < 0);
    if (held(57, deck)) return ChangeLoopLength(deck, static_cast<float>(std::abs(ticks)), ticks < 0);
    // A touched wheel moves the filter eight times as far: 8 ticks give about 0.016 when touched
    // and 0.002 when not.
    if (mode == 3) return rel("filter_position", ticks / (held(81, deck) ? 512.0 : 4096.0));
    if (mode == 5) return rel("flanger_strength", ticks / 1024);
    if (mode == 4) return rel("echo_echo", ticks / 1024);
    if (mode == 6) return rel("bitcrusher_downsample", ticks / 1024);
  } else {
    // The HS5500 platter in disc mode 1 takes the movement for itself, so the loop and effect uses
    // above do not apply to it.
    return platterFollow(unit, deck, ticks, timeMs);
  }
  if (d.discMode == 0 || d.discMode == 2) {
    jogMove(deck, ticks, false, timeMs, 3.0);
  } else if (IsStopped(deck) != 1) {
    // Kept for the release of the wheel, which looks at the last direction to choose how the
    // scratch ends.
    lastJogTicks[at(deck)] = ticks;
    jogMove(deck, ticks, !settings.denonNoTouch, timeMs, 1.0);
  } else {
    SetJogMode(deck, 9, 1.0, 1);
  }
}

// The 14-bit pitch slider: relative, or absolute with pick-up.
void pitchSlider(int unit, int deck, double previous, double value) {
  DeckState& d = players[at(deck)];
  // The slider then sets the deck's volume and the pitch stays untouched.
  if (settings.controllerPitchAsVolume) {
    d.volume = static_cast<float>(value);
    ApplyVolumes(deck);
    updatePlatter(unit, deck);
    return;
  }
  // While a jog mode is active the deck's pitch belongs to the wheel, so the pitch to come back to
  // is the base.
  const double current = d.jogMode != 0 ? d.savedPitch : d.pitch;
  const double range = d.pitchRange;
  double target;
  if (settings.relativePitchSlider) {
    // The full travel covers twice the range: moving from 0.5 to 0.4 with a range of 8 adds 1.6.
    target = (previous - value) * range * 2 + current;
  } else {
    // Value 0 gives plus the range, 0.5 gives zero and values towards 1 approach minus the range.
    target = (0.5 - value) * 2 * range;
    // Both sides are rounded to thousandths, so float noise does not hide that the slider stood
    // exactly at the pitch.
    const double p = std::round(d.controllerPitch * range * 1000) / 1000;
    const double c = std::round(current * 1000) / 1000;
    // The slider takes hold only when it passes the current pitch or comes within 1.5 percent of
    // the range. With range 8, pitch 2 and the slider at 0, a move to 4 passes 2 and is taken; a
    // move to 0.8 is not, and the pitch stays at 2.
    const bool picked = (target >= current && p <= c) || (target <= current && p >= c) ||
                        std::abs(target - current) <= 0.015 * range;
    if (!picked) target = current;
  }
  // Stored after the pick-up test, which needs the previous position, and also when the pitch was
  // not picked up, so the next movement is measured from here.
  d.controllerPitch = static_cast<float>((0.5 - value) * 2);
  // During a jog the new pitch is only noted as the one to return to; SetPitch would interfere
  // with the wheel.
  if (d.jogMode != 0) {
    d.savedPitch = static_cast<float>(target);
    d.pitchTarget = static_cast<float>(target);
  } else {
    SetPitch(deck, 3, false, 100, target);
  }
  updatePlatter(unit, deck);
}

// True while handleCuedMessages runs, so that a nested call returns at once.
bool draining = false;

void logHandlerError(const char* where, const std::exception& error) {
  writeLog(QStringLiteral("Error in %1: ").arg(QLatin1String(where)) + QString::fromStdString(error.what()), true);
}

}  // namespace

// Brake and start ramps step through 250, 500, 2000, 3000, 5000 and 10000 ms.
double brakeSpeedStep(double speed, bool up) {
  // A speed between two steps goes to the nearest step in the chosen direction: 1000 becomes 2000
  // upwards and 500 downwards. The ends hold at 10000 and 250.
  if (up) {
    return speed >= 5000 ? 10000 : speed >= 3000 ? 5000 : speed >= 2000 ? 3000 : speed >= 500 ? 2000 : speed >= 250 ? 500 : 250;
  }
  return speed > 10000 ? 10000 : speed > 5000 ? 5000 : speed > 3000 ? 3000 : speed > 2000 ? 2000 : speed > 500 ? 500 : 250;
}

// The limits lie between the steps, so a length read back slightly off still moves exactly one
// step: 0.499 goes up to 0.75, and 0.751 goes down to 0.5. At either end the length is returned as
// it is.
double echoLengthStep(double length, bool up) {
  if (up) {
    return length < 0.06 ? 1.0 / 16 : length < 0.12 ? 0.125 : length < 0.24 ? 0.25 : length < 0.4 ? 0.5
         : length < 0.7 ? 0.75 : length < 0.9 ? 1 : length < 1.9 ? 2 : length < 3.9 ? 4 : length < 7 ? 8 : length;
  }
  return length > 8.1 ? 8 : length > 4.1 ? 4 : length > 2.1 ? 2 : length > 1.1 ? 1 : length > 0.8 ? 0.75
       : length > 0.55 ? 0.5 : length > 0.3 ? 0.25 : length > 0.13 ? 0.125 : length > 0.063 ? 1.0 / 16 : length;
}

// Works like echoLengthStep but has no 0.75 and stops at 0.5 going down: 1 steps down to 0.5, and
// 0.5 stays.
double flangerLengthStep(double length, bool up) {
  if (up) return length < 0.4 ? 0.5 : length < 0.9 ? 1 : length < 1.9 ? 2 : length < 3.9 ? 4 : length < 7 ? 8 : length;
  return length > 8.1 ? 8 : length > 4.1 ? 4 : length > 2.1 ? 2 : length > 1.1 ? 1 : length > 0.55 ? 0.5 : length;
}

State::State() {
  // -1 means no value received yet; real values lie between 0 and 1, and CC tests for the
  // negative.
  for (auto& values : lastControlValue) values.fill(-1);
  for (Platter& p : platters) p.tickTimes.fill(-1e12);  // no history yet
}

// Creates the state on first use. Code that must not bring it into being asks loaded() first, and
// a reference taken here dies with unload().
State& state() {
  if (!windowState) windowState = std::make_unique<State>();
  return *windowState;
}
bool loaded() { return windowState != nullptr; }
void unload() { windowState.reset(); }

// The channel's low bit is the side: with pair 2, channel 3 is side 1, deck 3.
int deckOf(int unit, int channel) { return kPairs[pairOf(unit)][channel & 1]; }
int sideOf(int unit, int deck) {
  for (int side = 0; side < 2; ++side)
    if (kPairs[pairOf(unit)][side] == deck) return side;
  // The unit does not control this deck at the moment.
  return -1;
}
int modeOf(int unit) {
  const int mode = settings.denonMode[at(unit)];
  return mode >= 0 && mode <= 2 ? mode : kModeAuto;
}

// The map belongs to the unit, not to the program: the user puts it in the settings folder.
QString charMapPath() { return settingsDir + QStringLiteral("/vfdcharmap.lst"); }

// Each usable line fills one entry in both tables, and lines that do not parse are skipped.
// Without a file the tables keep what they held, which is zeros during a connect.
void readCharMap(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  State& s = state();
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.isEmpty()) continue;
    // The character item, quoted (a quote or comma inside) or bare, then A and B.
    QString character;
    int rest;
    if (line.startsWith(u'"')) {
      const int close = line.indexOf(u'"', 1);
      if (close < 0) continue;
      character = line.mid(1, close - 1);
      // The search starts at the closing quote, so a quoted comma is not taken for the separator:
      // in ",",12,3 the character is the comma, and the numbers are 12 and 3.
      rest = line.indexOf(u',', close);
    } else {
      rest = line.indexOf(u',');
      character = line.left(rest).trimmed();
    }
    if (rest < 0) continue;
    const QStringList numbers = line.mid(rest + 1).split(u',');
    if (numbers.size() < 2) continue;
    bool okA = false, okB = false;
    const int a = numbers[0].trimmed().toInt(&okA);
    const int b = numbers[1].trimmed().toInt(&okB);
    // Counted in code points, so the item must be exactly one character however many UTF-16 units
    // it takes.
    const QList<uint> codes = character.toUcs4();
    if (!okA || !okB || codes.size() != 1) continue;
    // The tables are indexed by Windows-1252 code, so a character without one there is left out.
    const int code = toCp1252(codes[0]);
    if (code < 0 || code > 255) continue;
    s.charMapA[at(code)] = a;
    s.charMapB[at(code)] = b;
  }
}

void setEffects() {
  State& s = state();
  static const struct {
    const char* name;
    int mode;
  } kEffects[] = {{"flanger", 5}, {"echo", 4}, {"filter", 3}, {"brake/start", 2}, {"browser", 7}, {"bitcrusher", 6},
                  {"cuepoints", 8}};
  for (auto& deckSlots : s.effectSlots) {
    // Brake/start, filter and echo are the defaults, and they remain wherever a setting matches no
    // known name.
    deckSlots = {2, 3, 4};
    for (int e = 0; e < 3; ++e)
      for (const auto& effect : kEffects)
        if (settings.denonEffect[at(e)].compare(QLatin1String(effect.name), Qt::CaseInsensitive) == 0)
          deckSlots[at(e)] = effect.mode;
  }
  s.paramKnobBrowser = settings.denonParamKnob != u"Cuepoints";
}

void DN_Connect() {
  try {
    // Closes the old ports first; their handles would otherwise be overwritten below and could no
    // longer be closed.
    if (dnhc4500Connected) DN_Disconnect();
    State& s = state();
    s.stuckReported = false;
    s.charMapA.fill(0);
    s.charMapB.fill(0);
    readCharMap(charMapPath());
    setEffects();
    s.brakeSpeed = 3000;
    // Forgets the old positions, so the first message of a control after a reconnect is not
    // compared with where it stood before.
    for (int c = 0; c <= 96; ++c) s.lastControlValue[at(c)].fill(-1);
    resetShadows();
    for (auto& unit : s.sides)
      for (Side& side : unit) {
        side.timeSent.fill(-1);
        side.barSent = -1;
      }
    enableControllerWakeUps();
    for (int unit = 0; unit < kUnits; ++unit) {
      const QString configured = settings.denonMidiDevice[at(unit)];
      // An empty name ends the loop for the second unit only; the first is tried even without one.
      if (unit == 1 && configured.isEmpty()) break;
      const MidiPortEntry entry = splitMidiPortEntry(configured);
      s.platterSettleUntil[at(unit)] = now() + 2000;
      void* in = nullptr;
      void* out = nullptr;
      const int result = controllerPorts().connectMidi(entry.name, controllerWakeTarget(&handleCuedMessages), 0, &in,
                                                       &out, entry.index);
      const QString model = unit == 0 ? QStringLiteral("DN-HC4500") : QStringLiteral("DN-HC4500 #2");
      if (!logConnectResult(result, model)) {
        // Without the first unit the connect is given up and the flag stays false. A failing
        // second unit is merely passed over.
        if (unit == 0) return;
        continue;
      }
      denonMidiIn[at(unit)] = in;
      // Result 1 leaves the unit with its input only, and a null output marks that.
      denonMidiOut[at(unit)] = result == 1 ? nullptr : out;
    }
    // Set only after the ports are stored, and before the LEDs are refreshed.
    dnhc4500Connected = true;
    refreshAllLeds();
  } catch (const std::exception& error) {
    logHandlerError("DN_Connect", error);
  }
}

void DN_Disconnect() {
  if (!dnhc4500Connected) return;
  // The blanking has to be queued while the outputs are still open.
  clearAll();
  // The blanking is queued; the sender gets a bounded moment to pass it on before the ports
  // close (closing drops what an output still holds).
  if (denonMidiOut[0] || denonMidiOut[1]) sleepUntilExactMs(exactTimeMs() + 150);
  for (int unit = 0; unit < kUnits; ++unit) {
    if (denonMidiIn[at(unit)] || denonMidiOut[at(unit)])
      controllerPorts().closeMidi(denonMidiIn[at(unit)], denonMidiOut[at(unit)]);
    denonMidiIn[at(unit)] = denonMidiOut[at(unit)] = nullptr;
  }
  dnhc4500Connected = false;
}

void handleCuedMessages() {
  // A drain asked for inside a handler is not entered: the running one reads on.
  if (draining || !loaded()) return;
  draining = true;
  State& s = state();
  // Counts failed reads over both units together. The fifth ends the drain, so a port that keeps
  // failing cannot hold the loop.
  int busy = 0;
  for (int unit = 0; unit < kUnits && busy < 5; ++unit) {
    while (denonMidiIn[at(unit)] && busy < 5) {
      std::uint32_t message = 0;
      double timeMs = 0;
      const int result = controllerPorts().takeMidi(denonMidiIn[at(unit)], &message, &timeMs);
      if (result == 0) break;
      if (result < 0) {
        ++busy;
        continue;
      }
      const int status = static_cast<int>(message & 0xFF);
      // Messages are packed with the status in the lowest byte. Stray data bytes and system
      // messages have no channel to act on and are dropped.
      if (status < 0x80 || status >= 0xF0) continue;
      const int channel = status & 15;
      const int data1 = static_cast<int>((message >> 8) & 0x7F);
      const int data2 = static_cast<int>((message >> 16) & 0x7F);
      if (channel <= 5) {
        // Channels go in pairs: 2 and 3 both have base 2. When the unit changes its base, the
        // shadows of what was sent no longer hold and are reset.
        const int base = channel & ~1;
        if (base != s.channelBase[at(unit)]) {
          s.channelBase[at(unit)] = base;
          resetShadows();
        }
      }
      switch (status >> 4) {
        case 9:
          // In MIDI a note-on with velocity 0 is a release.
          if (data2 > 0) {
            noteDown(unit, channel, data1);
            break;
          }
          [[fallthrough]];
        case 8: noteUp(unit, channel, data1); break;
        case 11: CC(unit, channel, data1, data2 / 127.0, -1, timeMs); break;
        // Pitch bend carries 14 bits, low part first, and is passed on as controller 87. Data
        // bytes 0 and 64 give 0.5, and the largest value stays just below 1.
        case 14: CC(unit, channel, 87, (data1 / 128.0 + data2) / 128.0, -1, timeMs); break;
        default: break;
      }
    }
  }
  draining = false;
}

void noteDown(int unit, int channel, int note) {
  if (note < 0 || note >= kNumbers) return;
  State& s = state();
  const int deck = deckOf(unit, channel);
  // Recorded before the handler runs, because the handlers and the wheel look up held notes; the
  // time lets noteUp tell a short press from a long one.
  s.held[at(note)][at(deck)] = true;
  s.pressTime[at(note)][at(deck)] = now();
  nextFullRedraw = exactTimeMs();
  // Exceptions stop here and are logged, so one failing action does not end the drain or leave its
  // draining flag set.
  try {
    noteDownMapped(unit, deck, note);
    updatePlatter(unit, deck);
  } catch (const std::exception& error) {
    logHandlerError("noteDown", error);
  }
}

void noteUp(int unit, int channel, int note) {
  if (note < 0 || note >= kNumbers) return;
  State& s = state();
  const int deck = deckOf(unit, channel);
  // A release without a recorded press is ignored, so release actions do not run on their own.
  if (!s.held[at(note)][at(deck)]) return;
  s.held[at(note)][at(deck)] = false;
  nextFullRedraw = exactTimeMs();
  try {
    noteUpMapped(unit, deck, note, now() - s.pressTime[at(note)][at(deck)] <= kLongPressMs);
    updatePlatter(unit, deck);
  } catch (const std::exception& error) {
    logHandlerError("noteUp", error);
  }
}

void CC(int unit, int channel, int controller, double value, int deckOverride, double timeMs) {
  if (controller < 0 || controller >= kNumbers) return;
  State& s = state();
  // A negative time means the caller has none, and the current time stands in.
  if (timeMs < 0) timeMs = exactTimeMs();
  const int deck = deckOverride >= 0 && deckOverride <= 3 ? deckOverride : deckOf(unit, channel);
  if (controller != 81 && controller != 86) nextFullRedraw = exactTimeMs();
  double& last = s.lastControlValue[at(controller)][at(deck)];
  double previous = last;
  // The first value has nothing to be compared with. Taking it as its own predecessor makes a
  // relative slider move by zero, and for the pitch slider it also gives the pick-up its starting
  // position.
  if (previous < 0) {
    previous = value;
    if (controller == 87) players[at(deck)].controllerPitch = static_cast<float>((0.5 - value) * 2);
  }
  last = value;
  try {
    switch (controller) {
      // Undoes the division by 127: data byte 70 comes back as 6 ticks, and 64 is no movement.
      case 81: jogWheel(unit, deck, value * 127 - 64, timeMs); break;
      case 83:
        if (!settings.disableCrossfader) SetCrossfader(static_cast<float>(1 - value), false);
        break;
      case 84: {
        // The parameter knob arrives as a controller but is handled as a full press and release,
        // so it shares the path of notes 96 and 97. Byte 63 gives 96, and byte 64 gives 97.
        const int note = value <= 0.5 ? 96 : 97;
        noteDown(unit, channel, note);
        noteUp(unit, channel, note);
        break;
      }
      case 85: {
        const double step = value < 0.5 ? 1 : -1;
        const auto rel = [deck](const char* name, double by) {
          skinSetValueRel(kValueEffect, QLatin1String(name), skinGetValueRel(kValueEffect, QLatin1String(name), deck) + by,
                          deck);
        };
        switch (s.knobMode[at(deck)]) {
          case 3: rel("filter_position", step / 30); break;
          case 5: rel("flanger_strength", step / 30); break;
          case 4: rel("echo_echo", step / 10); break;
          case 6: rel("bitcrusher_downsample", step / 30); break;
          default: break;
        }
        break;
      }
      case 86:
        // A unit still on automatic is taken for an HS5500 as soon as this controller arrives; a
        // mode set explicitly is kept.
        if (modeOf(unit) == kModeAuto) settings.denonMode[at(unit)] = kModeHS5500;
        break;
      case 87: pitchSlider(unit, deck, previous, value); break;
      default: break;
    }
  } catch (const std::exception& error) {
    logHandlerError("CC", error);
  }
}

}  // namespace turnova::frmDNHC4500
