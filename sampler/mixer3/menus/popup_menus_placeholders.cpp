/*
 * Records menu calls as data instead of drawing anything. A builder empties the list with
 * ClearList, adds rows with AddItem and ends with SysMenPopup_Show, which copies rows, position
 * and player into the record that lastShownPopupMenu returns. The other menus append their name
 * and arguments to neighbourCalls. List and record are plain statics without a lock, so all
 * callers must be on one thread.
 */
#include "menus/popup_menus.h"
#include "shell/pending_neighbours.h"

// Weak until the popup menus are built, so the real window's definitions take their place:
// each call is only noted, and the shared menu is a plain list.
namespace turnova {

// The two unnamed arguments, upward and player, do not appear in the noted text.
[[gnu::weak]] void SysMenPopup_PLFXBeats(int effectIndex, int paramIndex, int x, int y, int, int, bool longList) {
  neighbourCalls() << QStringLiteral("SysMenPopup_PLFXBeats(%1,%2,%3,%4,%5)")
                          .arg(effectIndex)
                          .arg(paramIndex)
                          .arg(x)
                          .arg(y)
                          .arg(longList ? 1 : 0);
}

[[gnu::weak]] void SysMenPopup_CueDefault(int x, int y, int flag, int player) {
  neighbourCalls() << QStringLiteral("SysMenPopup_CueDefault(%1,%2,%3,%4)").arg(x).arg(y).arg(flag).arg(player);
}
[[gnu::weak]] void TabSelectPopup(int player, CSkinWindow&, int number, int group) {
  neighbourCalls() << QStringLiteral("TabSelectPopup(%1,%2,%3)").arg(player).arg(number).arg(group);
}

namespace {

std::vector<PopupMenuItem>& menuItems() {
  // Made on the first call, so the list is ready even for code that runs during static
  // initialisation.
  static std::vector<PopupMenuItem> items;
  return items;
}

ShownPopupMenu& shownMenu() {
  static ShownPopupMenu shown;
  return shown;
}

}  // namespace

namespace frmMenus {
// Empties the working list only; the record of the menu shown last keeps its own rows.
[[gnu::weak]] void ClearList() { menuItems().clear(); }
// The last argument is ignored because a plain list has no height. Bold and colour start at false
// and -1.
[[gnu::weak]] void AddItem(const QString& caption, const QString& category, const QString& extra, bool) {
  menuItems().push_back({caption, category, extra});
}
[[gnu::weak]] int NumberOfItems() { return static_cast<int>(menuItems().size()); }
// This is the live list: the next ClearList or AddItem changes it under the caller and may
// invalidate iterators.
[[gnu::weak]] const std::vector<PopupMenuItem>& items() { return menuItems(); }
// Rows count from 1, so item 3 marks index 2; 0 or a number past the end does nothing. Call it
// before SysMenPopup_Show, or the shown copy misses the mark.
[[gnu::weak]] void SetBold(int item) {
  if (item >= 1 && item <= NumberOfItems()) menuItems()[static_cast<size_t>(item - 1)].bold = true;
}
[[gnu::weak]] void Hide() {}
}  // namespace frmMenus

[[gnu::weak]] void SysMenPopup_Show(int x, int y, bool toTop, int player) {
  ShownPopupMenu& s = shownMenu();
  // A copy, so that building the next menu leaves the shown one readable.
  s.items = menuItems();
  s.x = x;
  s.y = y;
  s.toTop = toTop;
  s.player = player;
  ++s.timesShown;
}

[[gnu::weak]] const ShownPopupMenu& lastShownPopupMenu() { return shownMenu(); }

[[gnu::weak]] void SysMenPopup_SkinValue(const QString& tag, int x, int y, int flag, int player) {
  neighbourCalls() << QStringLiteral("SysMenPopup_SkinValue(%1,%2,%3,%4,%5)").arg(tag).arg(x).arg(y).arg(flag).arg(player);
}
[[gnu::weak]] void SysMenPopup_SkinValueSpecifier(const QString& tag, const QString& valueWord, int x, int y, int flag,
                                                  int player) {
  // Both texts go in with one arg() call, so a "%2" inside tag is not filled by valueWord.
  neighbourCalls() << QStringLiteral("SysMenPopup_SkinValueSpecifier(%1,%2,%3,%4,%5,%6)")
                          .arg(tag, valueWord)
                          .arg(x)
                          .arg(y)
                          .arg(flag)
                          .arg(player);
}
[[gnu::weak]] void SysMenPopup_FX_Preset(int deck, int effectId, int x, int y, int flag) {
  neighbourCalls() << QStringLiteral("SysMenPopup_FX_Preset(%1,%2,%3,%4,%5)").arg(deck).arg(effectId).arg(x).arg(y).arg(flag);
}
[[gnu::weak]] void SysMenPopup_Custom(const QString& listName, int player, int x, int y, bool toTop) {
  neighbourCalls() << QStringLiteral("SysMenPopup_Custom(%1,%2,%3,%4,%5)").arg(listName).arg(player).arg(x).arg(y).arg(toTop ? 1 : 0);
}

}  // namespace turnova
