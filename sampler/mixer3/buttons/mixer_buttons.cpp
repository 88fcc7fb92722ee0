// Mixer, automix and library buttons: the active deck, the headphones' split cue, crossfader
// sides, custom menus, the automix switch, new record cases and smart lists, and option words.
#include "automix/automix.h"
#include "buttons/button_press.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "menus/popup_menus.h"
#include "shell/program_state.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/skin_errors.h"
#include "skin/skin_object.h"

namespace turnova {
namespace {

constexpr int kAutomixAutopilot = 3, kAutomixBasic = 0;

void activeDeckButton(ButtonPress& p) {
  checkedAt(players, p.player);
  activeDeck = p.player;
}

void splitCue(ButtonPress&) {
  splitCueMode = splitCueMode == 0 ? 2 : splitCueMode == 2 ? 1 : 0;
  deckEngine().dsp_setMasterToHeadphones(splitCueMode);
}

// The decks' gains follow the new sides at once, not at the crossfader's next move.
void crossfaderSide(ButtonPress& p) {
  DeckState& d = checkedAt(players, p.player);
  const QString& s = p.spec();
  const auto exclusive = [&](int side) {
    for (int deck = 0; deck < 4; ++deck)
      if (players[static_cast<size_t>(deck)].crossfaderSide == side) players[static_cast<size_t>(deck)].crossfaderSide = 0;
    d.crossfaderSide = side;
  };
  if (s == QLatin1String("left"))
    d.crossfaderSide = 1;
  else if (s == QLatin1String("right"))
    d.crossfaderSide = 2;
  else if (s == QLatin1String("none"))
    d.crossfaderSide = 0;
  else if (s == QLatin1String("left_exclusive"))
    exclusive(1);
  else if (s == QLatin1String("right_exclusive"))
    exclusive(2);
  SetCrossfader(-1.0f, true);
}

void customMenu(ButtonPress& p) { SysMenPopup_Custom(p.spec(), p.player, -1, -1, false); }

// Switching the automix off centres a crossfader the user does not move (disabled, or a curve
// that only the automix drives).
void autoAdvance(ButtonPress& p) {
  if (p.spec() == QLatin1String("autopilot"))
    settings.autoAdvanceMode = kAutomixAutopilot;
  else if (p.spec() == QLatin1String("basic"))
    settings.autoAdvanceMode = kAutomixBasic;
  if (settings.automixActive) {
    settings.automixActive = false;
    for (QString& state : autoAdvanceState) state.clear();
    if (settings.disableCrossfader || settings.crossfaderCurve == 3 || settings.crossfaderCurve == 4)
      SetCrossfader(0.5f, false);
  } else {
    settings.automixActive = true;
  }
  frmPlaylist::Check2 = settings.automixActive;
  frmPlaylist::updateButtonStatus();
}

void createCase(ButtonPress&) { frmPlaylist::playlistsCreateNew(); }
void createSmartList(ButtonPress&) { frmPlaylist::playlistsCreateNewSmartList(); }

// The object keeps its specifier in lower case from the first press on.
void option(ButtonPress& p) {
  p.object.valueSpecifier = p.object.valueSpecifier.toLower();
  if (p.spec() == QLatin1String("autoplay_repeat"))
    settings.stopAtEndOfPlaylist = settings.stopAtEndOfPlaylist == 0 ? 1 : 0;
}

}  // namespace

const ButtonTable& mixerButtons() {
  static const ButtonTable table = {
      {kValueActivedeck, activeDeckButton},
      {kValueSplitcue, splitCue},
      {kValueCrossfaderselection, crossfaderSide},
      {kValueCustommenu, customMenu},
      {kValueAutoadvance, autoAdvance},
      {kValueCreatecase, createCase},
      {kValueCreatesmartlist, createSmartList},
      {kValueOption, option},
  };
  return table;
}

}  // namespace turnova
