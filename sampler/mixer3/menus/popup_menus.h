#pragma once
// The popup menus as the other subsystems call them. Until they are built the bodies are
// stand-ins (pending.cpp) that note their calls (shell/neighbour_calls.h), and the shared menu is a
// plain list that keeps its items and the place it was last shown: tests read it and choose
// items by calling the command's handler. User-interface thread only.
#include <QString>

#include <vector>

namespace turnova {

// A command of the main menu by category and caption; the main popup menu at a screen position
// in twips.
void SysMen_Click(const QString& category, const QString& caption);
void SysMenPopup_Main(int xTwips, int yTwips);
// The plug-in menu of an effect slot of a deck (-1: the master chain) and a deck's options menu,
// at a screen position in twips, or at the pointer when both are -1.
void SysMenPopup_MainVST(int deck, int slot, int xTwips, int yTwips, int flag);
void SysMenPopup_PlayerOptions(int xTwips, int yTwips, bool toTop, int player);
// Hides the deck options popup menu window.
void hidePopupMenu();

// The beat-length menu of an effect parameter at (x, y), or at the mouse when both are -1; its
// items carry "PLFXBEATS_" + the effect index in two digits + "_" + the parameter in two digits.
// longList leaves out "0.25 beats" and adds "16 beats" and "32 beats".
void SysMenPopup_PLFXBeats(int effectIndex, int paramIndex, int x, int y, int unused1, int unused2, bool longList);

// The shared popup menu as the windows use it: emptied, filled with items (caption, category,
// extra text) and shown for a player, who is handed back with the chosen item to the menu
// dispatcher.
struct PopupMenuItem {
  QString caption;
  QString category;
  QString extra;
  bool bold = false;
};

namespace frmMenus {
// Empties the menu.
void ClearList();
void AddItem(const QString& caption, const QString& category, const QString& extra,
             bool noHeightRecalculation = false);
// Items added since the last ClearList.
int NumberOfItems();
// Shows item n (from 1) in bold.
void SetBold(int item);
const std::vector<PopupMenuItem>& items();
void Hide();
}  // namespace frmMenus

// Shows the menu with its corner at (x, y), at the mouse pointer when both are negative, above
// the point when toTop; player is handed back when an item is chosen.
void SysMenPopup_Show(int x, int y, bool toTop, int player);

// Menus built from the program's own lists, shown at (x, y) or at the mouse when both are -1,
// for a player (-1: the master chain for the preset menu):
// the slider value words, whose choice goes to the tag's owner ("LFO": the deck's LFO target);
void SysMenPopup_SkinValue(const QString& tag, int x, int y, int flag, int player);
// the specifiers listed for a value word;
void SysMenPopup_SkinValueSpecifier(const QString& tag, const QString& valueWord, int x, int y, int flag, int player);
// the presets of a plug-in slot (engine effect id 100-103);
void SysMenPopup_FX_Preset(int deck, int effectId, int x, int y, int flag);
// the menu list file "<name>.lst" of the skin folder.
void SysMenPopup_Custom(const QString& listName, int player, int x, int y, bool toTop);

// Where and for whom the menu was last shown (the placeholder's record).
struct ShownPopupMenu {
  std::vector<PopupMenuItem> items;
  int x = 0, y = 0;
  bool toTop = false;
  int player = -1;
  int timesShown = 0;
};
const ShownPopupMenu& lastShownPopupMenu();

class CSkinWindow;
// The cue-point menu of a player at (x, y), at the mouse when both are -1.
void SysMenPopup_CueDefault(int x, int y, int flag, int player);
// The menu of the tabs of tab group `group` (1 and up) of the window, at the mouse.
void TabSelectPopup(int player, CSkinWindow& window, int number, int group);

}  // namespace turnova
