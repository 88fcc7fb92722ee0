// What the playlist LB1 and the file list LB2 do for the events their list control raises:
// double clicks (the skin's scripts, else loading or adding the rows), the header's column
// menu, the end of a sort and the Delete key (both kept in step with the folder object behind
// the list), keys, mouse and the keep-alive frame. User-interface thread only.
#include <QCursor>
#include <QFileInfo>
#include <QToolTip>

#include "bindings/key_bindings.h"
#include "decks/deck_operations.h"
#include "library/browsing.h"
#include "library/playlist_window.h"
#include "menus/popup_menus.h"
#include "platform/forms/twips.h"
#include "shell/exit_helpers.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tags/tag_cache_directory.h"

namespace turnova::frmPlaylist {
namespace {

constexpr int kKeyBackspace = 8, kKeyEscape = 27, kKeyS = 83, kKeyContextMenu = 93, kKeyF5 = 116;
constexpr int kShiftCtrl = 2;
const QString kFileName = QStringLiteral("FileName");

QString playlistFolderKey() { return playlistKey(CurrentPlaylist); }

CustomListBox& listOf(int listNo) { return listNo == 1 ? LB1() : LB2(); }

// The folder object behind a list, when one is loaded: the playlist's for LB1, the record case's
// for LB2 (none while it shows a disk folder, a search or an iTunes list).
std::shared_ptr<CTagCacheDirectory> folderObjectOf(int listNo) {
  if (listNo == 1) return tagCache().getDirectoryFromCacheOnly(playlistFolderKey());
  return showsRecordCase() ? tagCache().getDirectoryFromCacheOnly(CurrentPath) : nullptr;
}

// A row's tag; a file the cache has no record of still gets a row of its own.
std::shared_ptr<CID3v2Tag> tagOfFile(const QString& file) {
  if (auto tag = tagCache().getTagByFilename(file)) return tag;
  auto blank = std::make_shared<CID3v2Tag>();
  blank->file = file;
  return blank;
}

// A skin's double-click action runs as a skin script, under the script engine's restrictions.
bool runSkinAction(const QString& action) {
  if (action.isEmpty()) return false;
  runScript(QStringLiteral("script:") + action, false, 0, false, true, 0, 0, 0, false, ScriptOrigin::Skin);
  return true;
}

void songMenuAt(int listNo, int x, int y) {
  if (listNo == 1) SysMenPopup_PL_Song(x, y, 0, 0);
  else SysMenPopup_PLBrowser(x, y, 0, 0);
}

}  // namespace

bool showsRecordCase() { return CurrentPath.startsWith(QLatin1String("\\\\playlists\\"), Qt::CaseInsensitive); }

void LB1_DoubleClick(int item) {
  if (appSkin && runSkinAction(appSkin->pl_Action_pl_DoubleClick)) return;
  if (item < 1 || item > LB1().NumberOfItems) return;
  const QString file = LB1().GetItemByColumnName(item, kFileName);
  // A local file removed since the list was read: the deck it would go to keeps its track, and
  // a line at the pointer, gone by itself, says why.
  if (file.startsWith(u'/') && !QFileInfo::exists(file)) {
    writeLog(QStringLiteral("Error opening ") + file, true);
    const QString why = QStringLiteral("Not loaded: ") + file + QStringLiteral(" is missing (moved or deleted)");
    writeLog(why);
    QToolTip::showText(QCursor::pos(), why, &LB1());
    return;
  }
  LoadSongToFreeDeck(file);
}

void LB2_DoubleClick(int) {
  if (appSkin && runSkinAction(appSkin->pl_Action_plbrowser_DoubleClick)) return;
  CustomListBox& lb = LB2();
  for (int i = 1, n = lb.getNbSelectedItems(); i <= n; ++i) {
    const int row = lb.getSelectedItem(i);
    if (row < 1 || row > lb.NumberOfItems) continue;
    AddMp3ByTag(tagOfFile(lb.GetItemByColumnName(row, kFileName)), 1, true, true, -1);
  }
  LB1().RedrawListbox(true);
}

void showColumnMenu(int listNo, int column) {
  CustomListBox& lb = listOf(listNo);
  const QString category = listNo == 1 ? QStringLiteral("PL_HEADER_PL") : QStringLiteral("PL_HEADER_BR");
  const QString caption = lb.GetItemByColumnNr(0, static_cast<short>(column));
  const auto flag = [listNo](const ListColumn& c) { return listNo == 1 ? c.inPlaylist : c.inBrowser; };
  frmMenus::ClearList();
  int first = 0, clicked = 0, last = 0;
  for (int i = 2; i < static_cast<int>(columnTable.size()); ++i) {
    const ListColumn& c = columnTable[static_cast<std::size_t>(i)];
    if (flag(c) && first == 0) first = i;
    if (flag(c)) last = i;
    if (c.caption == caption) clicked = i;
  }
  if (first < clicked) frmMenus::AddItem(QStringLiteral("Move left: ") + caption, category, QStringLiteral("moveleft"));
  if (clicked < last) frmMenus::AddItem(QStringLiteral("Move right: ") + caption, category, QStringLiteral("moveright"));
  for (int i = 2; i < static_cast<int>(columnTable.size()); ++i) {
    const ListColumn& c = columnTable[static_cast<std::size_t>(i)];
    frmMenus::AddItem(c.caption, category, QString());
    if (!flag(c)) frmMenus::LB1().setItemColor(frmMenus::NumberOfItems(), 128 | (128 << 8) | (128 << 16));
  }
  SysMenPopup_Show(-1, -1, false, 0);
}

void listSortCompleted(int listNo, int column) {
  CustomListBox& lb = listOf(listNo);
  const QString caption = lb.GetItemByColumnNr(0, static_cast<short>(column));
  for (std::size_t i = 1; i < columnTable.size(); ++i) {
    if (columnTable[i].caption != caption) continue;
    if (const auto folder = folderObjectOf(listNo)) folder->Sort(columnTable[i].frameId.toStdString(), lb.SortInverse);
    return;
  }
}

void listItemDelete(int listNo, int item, bool& cancel) {
  if (listNo == 2 && !showsRecordCase()) {
    cancel = true;
    return;
  }
  const QString key = listNo == 1 ? playlistFolderKey() : CurrentPath;
  const auto folder = tagCache().getDirectoryFromCacheOnly(key);
  const QString file = listOf(listNo).GetItemByColumnName(item, kFileName);
  if (folder) {
    tagCache().removeTag(file, key);
    if (folder->getNbTags() == 0) tagCache().writeToM3uFiles(playlistsDir, QStringLiteral("\\\\Playlists\\"));
  }
  const QString autoPlayKey = autoPlayFolder.isEmpty() ? playlistFolderKey() : playlistKey(autoPlayFolder);
  if (Check2 && item < prevPlayOrder && autoPlayKey == key) --prevPlayOrder;
}

void listKeyDown(int keyCode, int shift) {
  checkFontSizeKeys(keyCode, shift);
  if (isGlobalKey(keyCode, shift)) KeyDown(keyCode, shift);
}

void listKeyUp(int listNo, int keyCode, int shift) {
  // A key pressed in another window (a dialog it closed) only lets go of the bindings it held.
  if (!listOf(listNo).releaseHadPress()) {
    if (isGlobalKey(keyCode, shift)) KeyUp(keyCode, shift);
    return;
  }
  if (listNo == 1 && keyCode == kKeyS && shift == kShiftCtrl) {
    SavePlaylist();
    return;
  }
  if (isGlobalKey(keyCode, shift)) {
    KeyUp(keyCode, shift);
    return;
  }
  if (keyCode != kKeyContextMenu) return;
  const CustomListBox& lb = listOf(listNo);
  songMenuAt(listNo, static_cast<int>(Left + lb.x() * tnv::platform::twipsPerPixelX()),
             static_cast<int>(Top + lb.y() * tnv::platform::twipsPerPixelY()));
}

void listKeyPress(int listNo, int keyCode) {
  if (listNo == 1) {
    if (keyCode == kKeyEscape) focusWindows(-1);
    if (keyCode == kKeyF5) {
      tagCache().writeToM3uFiles(playlistsDir, QStringLiteral("\\\\Playlists\\"));
      playlistsOpen(CurrentPlaylist, -1, 1);
    }
    return;
  }
  if (keyCode == kKeyF5) ChangeDirectory(CurrentPath, 1);
  else if (keyCode == kKeyBackspace && !LB2().SearchMode) ChangeDirectory(PreviousPath, 0);
  else if (keyCode == kKeyEscape) {
    if (SearchingFiles) StopFileSearch = true;
    else focusWindows(-1);
  }
}

void connectListEvents() {
  for (const int listNo : {1, 2}) {
    CustomListBox& lb = listOf(listNo);
    lb.DoubleClick = listNo == 1 ? LB1_DoubleClick : LB2_DoubleClick;
    lb.HeaderClick = [listNo](int column, short& button, bool& cancel) {
      if (button != 2) return;
      showColumnMenu(listNo, column);
      cancel = true;
    };
    lb.SortCompleted = [listNo](int column) { listSortCompleted(listNo, column); };
    lb.ItemDelete = [listNo](int item, bool& cancel) { listItemDelete(listNo, item, cancel); };
    lb.KeyDown = [](short& code, short& shift) { listKeyDown(code, shift); };
    lb.KeyUp = [listNo](short& code, short& shift) { listKeyUp(listNo, code, shift); };
    lb.KeyPress = [listNo](short& code) { listKeyPress(listNo, code); };
    lb.MouseUp = [listNo](short& button) {
      if (button != 2) return;
      const QPoint at = QCursor::pos();
      songMenuAt(listNo, static_cast<int>(at.x() * tnv::platform::twipsPerPixelX()),
                 static_cast<int>(at.y() * tnv::platform::twipsPerPixelY()));
    };
    lb.mouseDown = [listNo, &lb](int, short&) {
      if (listNo == 2) lb.setFocus(Qt::MouseFocusReason);
      lb.Dragging = false;
    };
    lb.onDoEvents = [] { ProgEvents(false); };
  }
  connectListDrops();
  connectFolderTreeEvents();
}

}  // namespace turnova::frmPlaylist
