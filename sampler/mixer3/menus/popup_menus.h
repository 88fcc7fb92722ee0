#pragma once
// The popup menus as the other subsystems call them: the one menu window frmMenus, filled by a
// builder (ClearList, AddItem, SysMenPopup_Show) and carried out by the dispatcher.
// Without a QApplication the window is not made and the menu is only kept as a list, which
// tests read. User-interface thread only.
#include <QString>

#include <vector>

#include "menus/menu_dispatch.h"

class QWidget;

namespace turnova {

// A command by category and caption, as the full dispatcher with player 0, button 0 and no
// extra; the main popup menu at a screen position in twips (both -1: at the cursor).
void SysMen_Click(const QString& category, const QString& caption);
void SysMenPopup_Main(int xTwips, int yTwips, bool upward = false);
// The plug-in menu of an effect slot of a deck (-1: the master chain) and a deck's options menu,
// at a screen position in twips, or at the pointer when both are -1.
void SysMenPopup_MainVST(int deck, int slot, int xTwips, int yTwips, int flag);
void SysMenPopup_PlayerOptions(int xTwips, int yTwips, bool toTop, int player);
// The playlist window's menus at a screen point in twips (placement -1: above the point): adding
// files, sorting (forPlaylist 0: the file list), the window modes, copying the playlist's
// files, and the song menus of the playlist (LB1) and of the file list (LB2).
void SysMenPopup_PL_Song(int xTwips, int yTwips, int placement, int player);
void SysMenPopup_PLBrowser(int xTwips, int yTwips, int placement, int player);
void SysMenPopup_PL_Add(int xTwips, int yTwips, int placement, int player);
void SysMenPopup_PL_Sort(int xTwips, int yTwips, int placement, int player, int forPlaylist);
void SysMenPopup_PLMode(int xTwips, int yTwips, int placement, int player);
void SysMenPopup_PL_CopyFiles(int xTwips, int yTwips, int placement, int player);
// The playlist button's menu: clear, load, save, sort and shuffle the playlist.
void SysMenPopup_PL_Playlist(int xTwips, int yTwips, int placement, int player);
// The console's debug menu at (x, y), at the cursor when both are -1.
void SysMenPopup_Debug(int xTwips, int yTwips, bool upward);
// Hides the popup menu window.
void hidePopupMenu();

// The beat-length menu of an effect parameter at (x, y), or at the mouse when both are -1; its
// items carry "PLFXBEATS_" + the effect index in two digits + "_" + the parameter in two digits.
// longList leaves out "0.25 beats" and adds "16 beats" and "32 beats".
void SysMenPopup_PLFXBeats(int effectIndex, int paramIndex, int x, int y, int upward, int player, bool longList);

// The shared popup menu as the windows use it: emptied, filled with items (caption, category,
// extra text) and shown for a player, who is handed back with the chosen item to the menu
// dispatcher.
struct PopupMenuItem {
  QString caption;
  QString category;
  QString extra;
  bool bold = false;
  int color = -1;  // 0x00BBGGRR, -1 the list's own
};

namespace frmMenus {
// Empties the menu.
void ClearList();
void AddItem(const QString& caption, const QString& category, const QString& extra,
             bool noHeightRecalculation = false);
// Items added since the last ClearList.
int NumberOfItems();
// Shows item n (from 1) in bold; draws item n in a colour (0x00BBGGRR).
void SetBold(int item);
void setItemColor(int item, int color);
const std::vector<PopupMenuItem>& items();
void Hide();
// Sets the height from the number of items and ends the list's busy state: for builders that
// added items with noHeightRecalculation.
void setReady();
// The category of the item added last (kept by ClearList).
const QString& Category();
// The window hides before the chosen item is carried out; ClearList resets it.
void setCloseBeforeAction(bool on);
bool CloseBeforeAction();
// The player of the menu shown last.
int player();
bool Visible();
// The window (null without a QApplication) and its size in pixels.
QWidget* window();
int widthPixels();
int heightPixels();
// Chooses item n (0: the header row) with a mouse button, as a press on it does; the keys
// Enter and Escape as the list hands them on.
void chooseItem(int item, int button);
void keyUp(int keyCode);
// Raised by every SysMenPopup_Show: tells whether an action opened another menu.
int generation();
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

// Where and for whom the menu was last shown.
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
// The pictures of the playlist window's current folder (frmPlaylist::folderPictures).
void SysMenPopup_Pictures(int x, int y, bool upward, int player);
// The genre menu of a file (the colour menu, SysMenPopup_SelectColor, is declared with the
// playlist window that opens it).
void SysMenPopup_SelectGenre(const QString& file);
// The favourite and recent folders as targets, under a category ("PL_FAVDIRS", or the move
// menus "PL_MOVEDIR" and "PL_MOVEDIRS"), at (x, y) in twips.
void SysMenPopup_PL_FavDirs(int xTwips, int yTwips, bool upward, const QString& category);
// The computer's drives (mount points) and "Browse other directory...", opened in the file list.
void SysMenPopup_PL_Drives(int xTwips, int yTwips, int placement, int player);
// The options of a record case or smart list (its key or its file path) at the mouse; the folder
// tree's menu for its selected row.
void SysMenPopup_PLS_Options(const QString& path);
void SysMenPopup_PL_Dir(int xTwips, int yTwips, bool upward, int player);
// The menu of the tabs of tab group `group` (1 and up) of the window, at the mouse.
void TabSelectPopup(int player, CSkinWindow& window, int number, int group);

}  // namespace turnova
