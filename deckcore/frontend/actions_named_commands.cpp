// Named commands: the value word "keyboard" carries a command word and an optional parameter in
// its specifier ("pitch_up", "cue_left 3", "plbrowse_load 2"), the words of the keyboard and
// controller mappings. Most run an ordinary value's action with a fixed specifier; the others
// act on the decks, the crossfader, the popup list and the browser's lists. Words are matched
// whole and case-sensitively; an unknown word does nothing.
//
// Threads: the window thread only (the dispatcher's).
#include <cmath>

#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/tags/id3_tag.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "skin/skin_object_state.h"
#include "skin/skin_text_box.h"
#include "skin/skin_tab.h"
#include "skin/skin_tab_group.h"
#include "skin/skin_window.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// Group A: commands that run a value's action on press and on release.
struct Forward {
  const char* word;
  int valueId;
  // kParameter passes the command's parameter on as typed, kFixed appends " fixed" to it, and
  // kText ignores it and passes text. So "cue_left 3" runs its action with "3 fixed", and
  // "cue_next 3" still runs with "+1x".
  enum { kParameter, kFixed, kText } specifier;
  const char* text;
};
// The first matching word wins and ends the command, so a word listed here never reaches the
// branches further down in runNamedCommand.
constexpr Forward kForwards[] = {
    {"play", fe::kPlay, Forward::kParameter, ""},
    {"pause", fe::kPause, Forward::kParameter, ""},
    {"stop", fe::kCue, Forward::kParameter, ""},
    {"playfromstart", fe::kPlay, Forward::kParameter, ""},
    {"pitch_up", fe::kPitchUp, Forward::kParameter, ""},
    {"pitch_down", fe::kPitchDown, Forward::kParameter, ""},
    {"pitch_equal", fe::kMatchbpm, Forward::kParameter, ""},
    {"pitch_zero", fe::kPitchreset, Forward::kParameter, ""},
    {"ud_pitch_bend_down_fixed", fe::kPitchbendDown, Forward::kFixed, ""},
    {"ud_pitch_bend_up_fixed", fe::kPitchbendUp, Forward::kFixed, ""},
    {"ud_pitch_bend_down", fe::kPitchbendDown, Forward::kParameter, ""},
    {"ud_pitch_bend_up", fe::kPitchbendUp, Forward::kParameter, ""},
    {"cue_left", fe::kPitchbendDown, Forward::kFixed, ""},
    {"cue_right", fe::kPitchbendUp, Forward::kFixed, ""},
    {"cue_prev", fe::kCuepoint, Forward::kText, "-1x"},
    {"cue_next", fe::kCuepoint, Forward::kText, "+1x"},
    {"loop_startstop", fe::kLoop, Forward::kParameter, ""},
    {"loop_setout", fe::kLoopSetout, Forward::kParameter, ""},
    {"loop_setoutbeats", fe::kLoopSetout, Forward::kText, "beats"},
    {"loop_setin", fe::kLoopSetin, Forward::kParameter, ""},
};

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned.
bool startsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

bool endsWith(const std::string& text, const std::string& tail) {
  // The size test must come first: with a tail longer than the text, the subtraction would wrap
  // round.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The first selected row's column, or empty.
std::string firstSelected(SkinListBox* list, const char* column) {
  // A null list and a list with nothing selected both end as an empty string, so callers need only
  // one test.
  SkinListItem* row = list && list->getNbSelected() > 0 ? list->getSelected(0) : nullptr;
  return row ? row->findColumnText(column) : std::string();
}

}  // namespace

// The popup's list is the first object on the first tab of the window's first group. A non-null
// result therefore also proves that this group and tab exist, which popupmenu_select relies on.
SkinListBox* TurnovaSkinInterface::popupListBox() {
  SkinWindow* popup = skin ? skin->getWindow("_popupwindow") : nullptr;
  if (!popup || popup->tabGroups.empty() || popup->tabGroups[0]->tabs.empty()) return nullptr;
  SkinObject* listObject = popup->tabGroups[0]->tabs[0]->getObject(0);
  return listObject ? createListBox(listObject) : nullptr;
}

// The order of the stages matters: the table and the commands that follow it see both press and
// release, then releases are dropped, then the browser's commands get first pick, and the long
// chain at the end takes what is left.
void TurnovaSkinInterface::runNamedCommand(SkinObject* object, int player, bool released) {
  if (!object || !owner) return;
  // Word 1 the command, word 2 the parameter; later words are ignored.
  const std::string& text = object->valueSpecifier;
  // "cue_left 3" has its space at 8, giving the word "cue_left" and the parameter "3". Without a
  // space, end is npos and the whole text is the word. Two spaces in a row give an empty
  // parameter, because the second one ends it at once.
  const size_t end = text.find(' ');
  const std::string word = text.substr(0, end);
  std::string parameter;
  if (end != std::string::npos) {
    const size_t start = end + 1, stop = text.find(' ', start);
    parameter = text.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
  }
  // A missing parameter counts as 0, which several commands treat as their default. A value that
  // is not finite drops the command here, before any range test or cast to int.
  const double number = parameter.empty() ? 0.0 : toDouble(parameter);
  if (!std::isfinite(number)) return;
  // The deck is null for a player outside 0..3 or an empty slot, so each use below tests it. The
  // table's actions still get the player number as given.
  TurnovaPlayer* deck = player >= 0 && player < 4 ? owner->players[player] : nullptr;

  for (const Forward& f : kForwards) {
    if (word != f.word) continue;
    // The rewind comes before the forwarded play action, so that action finds the deck already
    // moved to 0.
    if (word == "playfromstart" && deck) deck->setPositionMs(false, 0);
    const std::string specifier = f.specifier == Forward::kText    ? std::string(f.text)
                                  : f.specifier == Forward::kFixed ? parameter + " fixed"
                                                                   : parameter;
    // The edge is passed on, so an action that lasts while the key is held, such as a pitch bend,
    // also learns of the release.
    executeActionByName(f.valueId, specifier, player, released, 1);
    return;
  }

  // Group A, acting on both edges.
  if (word == "ud_pitch_reversed") {
    // State 7 is set on press and state 0 on release, so the effect lasts only as long as the key
    // is held.
    if (deck) deck->setJogState(released ? 0 : 7, 0, 0, 0);
    return;
  }
  // Both words hold a loop for as long as the key is down: the press starts it and the release
  // leaves it.
  if (word == "ud_loopreversed" || word == "ud_loop_quick") {
    if (!deck) return;
    if (released) {
      deck->exitLoop();
      // Only ud_loopreversed changed the jog state on press, so only it resets the state here.
      if (word == "ud_loopreversed") deck->setJogState(0, 0, 0, 0);
      return;
    }
    // A length outside the range, or no parameter at all, leaves the deck's own loop length in
    // place: "ud_loop_quick 4" sets 4 beats, plain "ud_loop_quick" sets nothing.
    if (number > 0 && number <= 1024) deck->setLoopLengthBeats(number);
    // The quick loop starts here, before the option is touched, so it still follows the
    // loop-set-start option.
    if (word == "ud_loop_quick") {
      deck->startLoop();
      return;
    }
    // The loop starts at the play position whatever the loop-set-start option says.
    FrontEndSettings* options = owner->application ? &owner->application->settings : nullptr;
    const bool before = options && options->loopSetStart;
    // The user's option is switched off only around startLoop() and put back straight after. An
    // early return between the two would leave the setting changed.
    if (options) options->loopSetStart = false;
    deck->startLoop();
    if (options) options->loopSetStart = before;
    deck->setJogState(7, 0, 0, 0);
    return;
  }
  if (word == "ud_volume_cut") {
    if (!deck) return;
    if (!released) {
      // The volume must be stored before it is set to 0, as the release has nothing else to
      // restore from. volume_mute uses the same field, so each command overwrites what the other
      // stored.
      deck->volumeBeforeCut = deck->volume;
      deck->setVolume(false, 0);
    } else {
      deck->setVolume(false, deck->volumeBeforeCut);
    }
    return;
  }
  if (word == "volume_mute") {
    // A switch: mutes the deck keeping its volume, and gives that volume back.
    if (!deck || released) return;
    // The direction comes from the deck's present volume and not from a remembered switch, so a
    // deck already at 0 by other means is turned up.
    if (deck->volume > 0) {
      deck->volumeBeforeCut = deck->volume;
      deck->setVolume(false, 0);
    } else {
      // With 0.7 stored the deck returns to 0.7; with nothing above 0 stored it goes to 1.0, so
      // unmuting cannot leave it silent.
      deck->setVolume(false, deck->volumeBeforeCut > 0 ? deck->volumeBeforeCut : 1.0);
    }
    return;
  }
  if (word == "popupmenu_scrolldown" || word == "popupmenu_scrollup") {
    // On release the list is null, so the command is consumed without a step.
    if (SkinListBox* list = released ? nullptr : popupListBox())
      word == "popupmenu_scrolldown" ? list->stepSelection(1) : list->stepSelectionBack(1);
    return;
  }
  if (word == "pl_active_scrolldown" || word == "pl_active_scrollup") {
    if (!released) word == "pl_active_scrolldown" ? owner->scrollActiveListDown() : owner->scrollActiveListUp();
    return;
  }
  if (word == "plbrowsefolders_scrolldown" || word == "plbrowsefolders_scrollup") {
    if (released) return;
    SkinListBox* folders = owner->getTabList(player, kValueFolders);
    // A player whose tab has no folder list scrolls tab 0's list instead.
    if (!folders) folders = owner->getTabList(0, kValueFolders);
    if (folders) word == "plbrowsefolders_scrolldown" ? folders->stepSelection(1) : folders->stepSelectionBack(1);
    return;
  }
  // Everything below acts once per key press; without this return the release would repeat it.
  if (released) return;
  // The browser's commands.
  if (runBrowserCommand(word, number, player)) return;

  // Group B, on press only.
  const auto nudge = [&](int valueId, const std::string& specifier, double by) {
    // Reads the present value, adds the step and writes the sum back; no limit is applied here.
    setRelative(valueId, specifier, player, getRelative(valueId, specifier, player) + by);
  };
  // An empty path, a target outside 0..3 or an empty slot is ignored, so callers can pass -1 for
  // no deck.
  const auto loadInto = [&](int target, const std::string& file) {
    if (!file.empty() && target >= 0 && target < 4 && owner->players[target])
      owner->players[target]->loadTrack(file, false, false);
  };
  if (word == "pitch_backspin") {
    // Anything under 100, a missing parameter included, becomes 3000; "pitch_backspin 1500" passes
    // 1500.
    if (deck) deck->setJogState(8, number < 100 ? 3000.0 : number, 0, 0);
  } else if (word == "gain_up" || word == "gain_down") {
    // There is no default step here: without a parameter the same gain is written back.
    const double v = getValue(fe::kEffect, "amp_set", player);
    setValue(fe::kEffect, "amp_set", player, word == "gain_up" ? v + number : v - number);
  } else if (startsWith(word, "fx_eq_") && (endsWith(word, "_up") || endsWith(word, "_down"))) {
    // Cuts out what lies between the 6-character head and the last underscore: in "fx_eq_low_up"
    // that underscore is at 9, so 3 characters give "low". "fx_eq_up" passes the tests above too,
    // but yields "up", which the next line rejects.
    const std::string band = word.substr(6, word.rfind('_') - 6);
    if (band != "low" && band != "mid" && band != "high") return;
    // A missing parameter and an explicit 0 both mean a step of 0.25.
    const double step = number == 0 ? 0.25 : number;
    nudge(fe::kEffect, "eq_" + band, endsWith(word, "_up") ? step : -step);
  } else if (word == "loop_stop") {
    if (deck) deck->exitLoop();
  } else if (word == "loop_setlength") {
    // Unlike the held loops above, this passes zero and negative lengths on; only a size beyond
    // 1024 is dropped.
    if (deck && std::fabs(number) <= 1024) deck->setLoopLengthBeats(number);
  } else if (word == "fade_right_full" || word == "fade_left_full" || word == "fade_center") {
    setRelative(fe::kCrossfaderto, parameter, player,
                word == "fade_right_full" ? 1.0 : word == "fade_left_full" ? 0.0 : 0.5);
  } else if (word == "fade_right" || word == "fade_left") {
    // The parameter is the step here, so the specifier stays empty; the full and centre fades
    // above have a fixed target and pass the parameter as the specifier.
    nudge(fe::kCrossfaderto, std::string(), word == "fade_right" ? number : -number);
  } else if (word == "mainvolume_up" || word == "mainvolume_down") {
    // The parameter serves twice, as the specifier and as the step.
    nudge(fe::kVolumeMasterto, parameter, word == "mainvolume_up" ? number : -number);
  } else if (word == "mainvolume_zero") {
    setRelative(fe::kVolumeMasterto, std::string(), player, 0.0);
  } else if (word == "mixnow") {
    if (!owner->automixRunning) owner->fadeEndPending = true;
    // The fade goes to the side opposite the present one: from 0.8 to 0.0, from 0.2 to 1.0.
    // Exactly 0.5 goes to 1.0.
    const bool toLeft = owner->getCrossfader(false) > 0.5;
    owner->setCrossfader(true, toLeft ? 0.0 : 1.0);
    const int side = toLeft ? 1 : 2;
    for (int i = 0; i < 4; ++i) {
      TurnovaPlayer* d = owner->players[i];
      // Only the first deck assigned to the side being faded to is handled; the break at the end
      // of the loop leaves any later one alone.
      if (!d || d->crossfaderSide != side) continue;
      if (owner->automixRunning) owner->automixState[i] = 3;
      if (d->getEngineParameter(0) < 0.5) d->setEngineParameter(0, 1.0, 0);
      break;
    }
  } else if (word == "popupmenu_select") {
    SkinListBox* list = popupListBox();
    SkinWindow* popup = skin ? skin->getWindow("_popupwindow") : nullptr;
    // The unchecked indexes rest on popupListBox() having returned a list, which it does only when
    // the group and tab exist.
    if (list && list->getNbSelected() > 0 && popup)
      selectFromPopupList(popup->tabGroups[0]->tabs[0]->getObject(0), {list->getSelected(0)}, 1, 10);
  } else if (word == "focussearchfield" || word == "opensearchwindow") {
    // The keys go to every search field shown for player 0 (the last one found keeps them); no
    // window is opened or shown.
    if (!skin) return;
    for (const auto& window : skin->windows)
      for (const auto& group : window->tabGroups)
        if (SkinTab* tab = group->getCurrentTab(0))
          for (int i = 0; i < tab->getNbObjects(); ++i) {
            SkinObject* o = tab->getObject(i);
            if (!o || o->type != kTypeTextBox || o->valueId != fe::kSearchfield) continue;
            skin->activeWindow = window.get();
            skin->activePlayer = 0;
            // Focus is stored per window, so each window with a search field gets one, while
            // activeWindow keeps just the last.
            window->focusedObject[0] = o;
            if (SkinObjectState* state = o->state(0); state && state->textBox) state->textBox->selectAll();
          }
  } else if (word == "pl_active_switch") {
    owner->selectKeyboardList(static_cast<int>(number), player);
  } else if (word == "pl_active_load" || word == "pl_active_select") {
    SkinListBox* list = owner->getKeyboardListBox();
    const std::string file = firstSelected(list, "FileName");
    // A row with a file name is loaded into the player's deck. A row with only a path is opened as
    // a folder, in tab 0 whatever the player.
    if (!file.empty()) loadInto(player, file);
    else if (const std::string path = firstSelected(list, "Path"); !path.empty()) owner->changeFolder(0, path);
  } else if (startsWith(word, "plbrowse_load")) {
    SkinListBox* files = owner->getTabList(player, kValueFiles);
    if (!files) files = owner->getTabList(0, kValueFiles);
    const std::string file = firstSelected(files, "FileName");
    if (file.empty()) return;
    if (word == "plbrowse_load") {
      // The number is a deck index counted from 0, so "plbrowse_load 2" loads into players[2]. A
      // parameter of 0, or one of 4 and above, falls back to the player's own deck.
      loadInto(!parameter.empty() && number > 0 && number < 4 ? static_cast<int>(number) : player, file);
    } else if (word == "plbrowse_loadright") {
      loadInto(1, file);
    } else if (word == "plbrowse_loadleft") {
      loadInto(0, file);
    } else if (word == "plbrowse_loadfree") {
      int target = -1;
      if (number != 0) {
        // A negative number means the player's own deck, 1 to 3 name a deck by index, and 4 or
        // more gives -1, which loads nothing.
        target = number < 0 ? player : number < 4 ? static_cast<int>(number) : -1;
      } else {
        TurnovaPlayer* a = owner->players[0];
        TurnovaPlayer* b = owner->players[1];
        // Without a number, decks 0 and 1 are first compared on engine parameter 2 and only then
        // on parameter 0, deck 0 being preferred each time. If neither qualifies, target stays -1
        // and no deck is disturbed.
        if (a->getEngineParameter(2) < 10) target = 0;
        else if (b->getEngineParameter(2) < 10) target = 1;
        else if (a->getEngineParameter(0) < 0.5) target = 0;
        else if (b->getEngineParameter(0) < 0.5) target = 1;
      }
      loadInto(target, file);
    }
  } else if (word == "plbrowsefolders_select") {
    // Unlike the scroll commands, this does not fall back to tab 0's list.
    if (const std::string path = firstSelected(owner->getTabList(player, kValueFolders), "Path"); !path.empty())
      owner->changeFolder(player, path);
  } else if (word == "pl_addfavouritefolder") {
    executeActionByName(fe::kAddfavouritefolder, std::string(), player, 0, 1);
  } else if (word == "pl_previewtrack") {
    if (const std::string file = firstSelected(owner->getKeyboardListBox(), "FileName"); !file.empty())
      owner->previewTrack(file);
  } else if (word == "pl_previewtrack_stop") {
    owner->stopPreview();
  } else if (word == "pl_previewtrack_ff" || word == "pl_previewtrack_rew") {
    owner->skipPreview(word == "pl_previewtrack_ff" ? number : -number);
  } else if (word == "loadnext" || word == "loadprevious") {
    if (!deck) return;
    TurnovaPlayer* other = owner->players[player == 0 ? 1 : 0];
    // The search starts from the deck's own track, or from the other deck's when this one has no
    // tag. With neither, the reference is empty.
    const std::string reference = deck->tag ? deck->tag->path : other && other->tag ? other->tag->path : std::string();
    const std::string next =
        owner->getNextTrack(reference, false, nullptr, word == "loadnext" ? 1 : -1, false, nullptr);
    // An empty result leaves the deck as it is, since loadInto ignores it.
    loadInto(player, next);
  }
}

}  // namespace deckcore
