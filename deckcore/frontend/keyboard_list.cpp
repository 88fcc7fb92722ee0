// Which of the browser's lists the keyboard list commands address, and stepping through it.
//
// Threads: the window thread.
#include "devices/skin_interface.h"
#include "devices/skin_vocabulary.h"
#include "frontend/turnova.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_object.h"
#include "skin/skin_window.h"

namespace deckcore {

namespace {

// A list counts as shown when its skin asked about its drawing this recently.
constexpr double kShownLatelyMs = 4000;

}  // namespace

SkinListBox* Turnova::selectKeyboardList(int kind, int player) {
  SkinListBox* chosen = nullptr;
  switch (kind) {
    // The named command's numbers: tab 0's lists.
    case 1: chosen = browserTabs[0].playlistList; break;
    case 2: chosen = browserTabs[0].fileList; break;
    case 3: chosen = browserTabs[0].folderTree; break;
    // A click on a list: that list of the player's tab.
    case kValuePlaylist: chosen = browserTab(player).playlistList; break;
    case kValueFiles: chosen = browserTab(player).fileList; break;
    case kValueFolders:
    case kValueFoldersAndCases: chosen = browserTab(player).folderTree; break;
    default: {
      // Cycling among the lists shown lately, in tab order: file list, tree, playlist list.
      std::vector<SkinListBox*> all, shown;
      for (BrowserTab& tab : browserTabs)
        for (SkinListBox* list : {tab.fileList, tab.folderTree, tab.playlistList})
          if (list) {
            all.push_back(list);
            const double now = list->owner ? list->owner->now() : 0;
            if (now - list->lastShownTime < kShownLatelyMs) shown.push_back(list);
          }
      if (all.empty()) break;
      if (shown.empty()) {
        chosen = all.front();
        break;
      }
      chosen = shown.front();
      for (size_t i = 0; i + 1 < shown.size(); ++i)
        if (shown[i] == keyboardList) chosen = shown[i + 1];
      break;
    }
  }
  if (!chosen) return keyboardList;
  keyboardList = chosen;
  // Following keys go to the list when its window shows for player 0.
  SkinObject* object = chosen->object;
  SkinWindow* window = object ? object->window : nullptr;
  if (window && !window->states.empty() && window->states[0].shown) {
    window->focusedObject[0] = object;
    if (skin) {
      skin->activeWindow = window;
      skin->activePlayer = 0;
    }
  }
  return chosen;
}

void Turnova::scrollActiveListUp() {
  if (!keyboardList) selectKeyboardList(0);
  if (keyboardList) keyboardList->selectUp(1);
}

void Turnova::scrollActiveListDown() {
  if (!keyboardList) selectKeyboardList(0);
  if (keyboardList) keyboardList->selectDown(1);
}

}  // namespace deckcore
