// The playlist window's sort menu and the commands of its column-header menus (the menu itself
// is built by the list's header right click): sorting a list on a column, moving a column and
// showing or hiding it, a list never losing its last shown column. User-interface thread only.
#include "controls/custom_list_box.h"
#include "library/playlist_window.h"
#include "menus/menu_categories.h"
#include "menus/menu_commands.h"
#include "menus/popup_menus.h"

namespace turnova {

namespace {

using namespace menu_category;
using frmPlaylist::columnTable;
using frmPlaylist::ListColumn;

bool& shownIn(ListColumn& c, bool playlist) { return playlist ? c.inPlaylist : c.inBrowser; }

int lastIndex() { return static_cast<int>(columnTable.size()) - 1; }

ListColumn& column(int i) { return columnTable[static_cast<std::size_t>(i)]; }

bool anyShown(bool playlist) {
  for (int i = 2; i <= lastIndex(); ++i)
    if (shownIn(column(i), playlist)) return true;
  return false;
}

}  // namespace

void SysMenPopup_PL_Sort(int xTwips, int yTwips, int placement, int player, int forPlaylist) {
  const QString extra = forPlaylist ? QStringLiteral("pl") : QStringLiteral("lb2");
  CustomListBox& names = frmPlaylist::LB1();
  frmMenus::ClearList();
  int bold = -1;
  for (int c = 0; c <= names.GetNumberOfColumns(); ++c) {
    frmMenus::AddItem(names.GetItemByColumnNr(0, static_cast<short>(c)), kPlSort, extra);
    if (!forPlaylist && c == frmPlaylist::LB2().SortHeader) bold = frmMenus::NumberOfItems();
  }
  frmMenus::SetBold(bold);
  if (forPlaylist || frmPlaylist::showsRecordCase()) frmMenus::AddItem(QStringLiteral("Shuffle"), kPlPlaylist, extra);
  SysMenPopup_Show(xTwips, yTwips, placement != 0, player);
}

void sortMenuClick(const MenuChoice& c) {
  const bool playlist = c.extra.isEmpty() || c.extra == u"pl" || c.extra == u"lb1";
  CustomListBox& list = playlist ? frmPlaylist::LB1() : frmPlaylist::LB2();
  for (int col = 0; col <= list.GetNumberOfColumns(); ++col) {
    if (list.GetItemByColumnNr(0, static_cast<short>(col)) != c.caption) continue;
    list.SortHeader = col;
    if (!playlist) frmPlaylist::SortHeader = col;
    list.SortItems(static_cast<short>(col), 0.0f, 100.0f);
    return;
  }
}

void columnHeaderClick(const MenuChoice& c) {
  frmMenus::Hide();
  const bool playlist = c.category == kPlHeaderPl;
  int i = -1;
  for (int k = 2; k <= lastIndex() && i < 0; ++k) {
    const QString& name = column(k).caption;
    if (name == c.caption || name == c.caption.mid(11) || name == c.caption.mid(12)) i = k;
  }
  if (i < 0) return;
  int target = i;
  if (c.extra == u"moveleft" || c.extra == u"moveright") {
    const int step = c.extra == u"moveleft" ? -1 : 1;
    int other = -1;
    for (int k = i + step; k >= 2 && k <= lastIndex() && other < 0; k += step)
      if (shownIn(column(k), playlist)) other = k;
    if (other < 0) return;
    std::swap(column(i), column(other));
    target = other;
  } else if (c.extra.isEmpty()) {
    ListColumn& col = column(i);
    shownIn(col, playlist) = !shownIn(col, playlist);
    if (col.inBrowser || col.inPlaylist) col.shown = true;
  } else {
    return;
  }
  // Neither list loses its last column: hiding it shows it again.
  if (!anyShown(false)) {
    column(target).inBrowser = true;
    column(target).shown = true;
  } else if (!anyShown(true)) {
    column(target).inPlaylist = true;
    column(target).shown = true;
  }
  frmPlaylist::storePlaylistColumns();
}

}  // namespace turnova
