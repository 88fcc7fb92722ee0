// The folder tree's (LB3) events: opening a row, keys, the folder search popup, and drops. Rows
// of the track lists dropped onto a record case join that case; from the file manager, tracks
// dropped onto a case join it, a playlist is shown or imported as a record case, and a folder is
// shown and offered as a favourite once the files of the drop are handled. An imported case is
// written whole to a new file that replaces an old one only once complete, with absolute paths.
// User-interface thread only.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QMimeData>

#include "bindings/key_bindings.h"
#include "library/list_helpers.h"
#include "library/playlist_window.h"
#include "menus/menu_categories.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "platform/forms/twips.h"
#include "platform/system/file_replacement.h"
#include "shell/app_globals.h"
#include "shell/exit_helpers.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/program_drag.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tags/tag_cache_directory.h"

namespace turnova::frmPlaylist {

namespace {

namespace pf = tnv::platform;
using namespace menu_category;

const QString kPlaylistPrefix = QStringLiteral("\\\\Playlists\\");
constexpr int kKeyBackspace = 8, kKeyEscape = 27, kKeyF5 = 116, kKeyFolderSearch = 192, kKeyContextMenu = 93;

QString pathOfRow(int row) { return row >= 1 && row <= LB3().NumberOfItems ? LB3().GetItemByColumnNr(row, 0) : QString(); }
bool isCaseRow(const QString& pathName) { return pathName.startsWith(kPlaylistPrefix, Qt::CaseInsensitive); }

void blink(int row) {
  CustomListBox& lb = LB3();
  lb.AnimateItems = true;
  lb.SetNewItem(row);
  lb.AnimateItemsDisableAfterCurrent = true;
}

bool isPlaylistFile(const QString& path) {
  const QString end = path.right(4).toLower();
  return end == QLatin1String(".m3u") || end == QLatin1String(".wpl");
}

// A dropped playlist as a record case of the playlists folder (Party.wpl becomes Party.m3u).
void importDroppedPlaylist(const QString& file) {
  const QString name = QFileInfo(file).completeBaseName() + QStringLiteral(".m3u");
  const QString target = playlistsDir + u'/' + name;
  if (QFileInfo::exists(target) &&
      pf::prompter().message("A record case with that name already exists, do you want to overwrite " + name.toStdString() + "?",
                             "Case already exists", pf::PromptButtons::YesNo, pf::PromptIcon::Warning) != pf::PromptAnswer::Yes) {
    playlistsOpen(file, 2, 1);
    return;
  }
  playlistsOpen(file, -2, 0);
  const auto source = tagCache().getDirectoryFromCacheOnly(kPlaylistPrefix + file);
  QByteArray text;
  for (int i = 1; source && i <= source->getNbTags(); ++i)
    if (const auto tag = source->getTag(i)) text += tag->file.toUtf8() + "\r\n";
  const std::string path = target.toStdString();
  struct stat st {};
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644;
  pf::FileReplacement copy(path);
  if (!copy.ok() || !copy.write(text.constData(), static_cast<size_t>(text.size())) || !copy.commit(mode, ::getuid(), ::getgid())) {
    writeLog(QStringLiteral("ERROR: the record case ") + target + QStringLiteral(" could not be written"), true);
    pf::prompter().message("The record case " + target.toStdString() + " could not be written.", appName.toStdString(),
                           pf::PromptButtons::Ok, pf::PromptIcon::Critical);
    return;
  }
  // The next opening reads what was written.
  tagCache().removeDir(kPlaylistPrefix + target, false);
  ChangeDirectory(kPlaylistPrefix + target, 0);
}

// A folder dropped: shown, and offered once as a favourite (slots searched from the first).
void offerFavourite(const QString& folder) {
  ChangeDirectory(folder, 0);
  if (pf::prompter().message("Do you want to add \r\n" + folder.toStdString() + "\r\nto your favorite folders list?",
                             "Add to favorites?", pf::PromptButtons::YesNoCancel,
                             pf::PromptIcon::Question) != pf::PromptAnswer::Yes)
    return;
  auto& favourites = settings.favouriteFolders;
  for (const QString& slot : favourites)
    if (slot == folder) return;
  for (QString& slot : favourites)
    if (slot.isEmpty()) {
      slot = folder;
      return;
    }
  writeLog(QStringLiteral("Warning: every favourite folder slot is taken, ") + folder + QStringLiteral(" was not added"));
}

}  // namespace

void LB3_DoubleClick(int item) {
  const QString path = pathOfRow(item);
  if (!path.isEmpty()) ChangeDirectory(path, 0);
}

bool folderTreeDataDrop(const QMimeData& data, float x, float y) {
  const auto source = programDragSource(data);
  if (!source) return false;
  CustomListBox* list = source->kind == ProgramDragSource::PlaylistFiles ? &LB2()
                        : source->kind == ProgramDragSource::Playlist    ? &LB1()
                                                                         : nullptr;
  const int row = LB3().getItemNrAtPosition(static_cast<int>(x), static_cast<int>(y));
  const QString pathName = pathOfRow(row);
  if (list && !pathName.isEmpty()) {
    if (isCaseRow(pathName)) {
      playlistsOpen(pathName.mid(kPlaylistPrefix.size()), -2, 0);
      for (int n = 1; n <= list->getNbSelectedItems(); ++n)
        tagCache().addTagByFilename(list->GetItemByColumnName(list->getSelectedItem(n), QStringLiteral("FileName")), pathName, true);
    }
    blink(row);
  }
  LB1().Dragging = LB2().Dragging = false;
  return true;
}

void folderTreeFilesDrop(const QStringList& paths, float x, float y) {
  if (paths.isEmpty()) {
    // A text or a web link: only files and folders mean something to the tree. Told without
    // holding the drop: the program the drag came from waits for its end.
    pf::prompter().ask("Unrecognized drop format", appName.toStdString(), pf::PromptButtons::Ok, pf::PromptIcon::None,
                       [](pf::PromptAnswer) {});
    return;
  }
  QString folder;
  for (const QString& path : paths) {
    if (path.isEmpty()) continue;
    const QFileInfo info(path);
    if (!info.isFile()) {
      if (folder.isEmpty()) folder = path;
      continue;
    }
    if (isSupportedAudioFile(path)) {
      const QString pathName = pathOfRow(LB3().getItemNrAtPosition(static_cast<int>(x), static_cast<int>(y)));
      if (!isCaseRow(pathName)) continue;
      const QString caseFile = pathName.mid(kPlaylistPrefix.size());
      playlistsOpen(caseFile, -2, 0);
      tagCache().addTagByFilename(path, pathName, true);
      playlistsOpen(caseFile, 2, 0);
    } else if (isPlaylistFile(path)) {
      if (pf::prompter().message("Do you want to import " + info.fileName().toStdString() + "?", "Import record case?",
                                 pf::PromptButtons::YesNo, pf::PromptIcon::Question) == pf::PromptAnswer::Yes)
        importDroppedPlaylist(path);
      else
        playlistsOpen(path, 2, 0);
    }
  }
  // The files first; a folder ends the drop with its question.
  if (!folder.isEmpty()) offerFavourite(folder);
}

void folderTreeKeyPress(int keyCode) {
  if (keyCode == kKeyBackspace) {
    ChangeDirectory(CurrentPath.startsWith(QLatin1String("recurse:"), Qt::CaseInsensitive) ? CurrentPath.mid(8) : getPathOnly(CurrentPath), 0);
    return;
  }
  if (keyCode == kKeyF5) {
    ChangeDirectory(CurrentPath, -1);
    return;
  }
  if (keyCode == kKeyEscape) {
    focusWindows(-1);
    return;
  }
  CustomListBox& lb = LB3();
  if (lb.searchString.isEmpty() || keyCode != kKeyFolderSearch || !lb.SearchMode) return;
  const QString typed = lb.searchString.toLower();
  const auto matches = [&](const QString& path) { return getFileNameOnly(path).left(typed.size()).toLower() == typed; };
  frmMenus::ClearList();
  QStringList listed;
  for (int i = 1; i <= tagCache().getNbDirectories(); ++i) {
    const QString path = tagCache().getDirectoryByIndex(i)->getPath();
    if (!matches(path)) continue;
    frmMenus::AddItem(getFileNameOnly(path), kPlCustomDir, path);
    listed << path;
  }
  const QFileInfoList stored = QDir(settingsDir + QStringLiteral("/tagcache")).entryInfoList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
  for (const QFileInfo& f : stored) {
    QFile file(f.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly)) continue;
    QString head;
    for (int line = 0; line < 11 && !file.atEnd(); ++line) head += QString::fromUtf8(file.readLine()).trimmed();
    const qsizetype open = head.indexOf(QLatin1String("<path>"), 0, Qt::CaseInsensitive);
    const qsizetype close = head.indexOf(QLatin1String("</path>"), open < 0 ? 0 : open, Qt::CaseInsensitive);
    if (open < 0 || close < 0) continue;
    QString path = head.mid(open + 6, close - open - 6);
    if (path.endsWith(u'/') || path.endsWith(u'\\')) path.chop(1);
    if (path.isEmpty() || !matches(path) || listed.contains(path)) continue;
    frmMenus::AddItem(getFileNameOnly(path), kPlCustomDir, path);
    listed << path;
  }
  if (frmMenus::NumberOfItems() > 0) SysMenPopup_Show(-1, -1, false, 0);
}

void connectFolderTreeEvents() {
  CustomListBox& lb = LB3();
  lb.DoubleClick = LB3_DoubleClick;
  lb.DataDrop = folderTreeDataDrop;
  lb.OLEDragDrop = [](const QStringList& files, int&, short&, short&, float& x, float& y) { folderTreeFilesDrop(files, x, y); };
  lb.ItemDelete = [](int, bool& cancel) { cancel = true; };
  lb.KeyDown = [](short& code, short& shift) {
    checkFontSizeKeys(code, shift);
    if (isGlobalKey(code, shift)) KeyDown(code, shift);
  };
  lb.KeyUp = [&lb](short& code, short& shift) {
    // The context-menu key opens the tree's menu at the tree's upper left corner (not for a
    // release whose press went to another window).
    if (code == kKeyContextMenu && lb.releaseHadPress()) {
      const QPoint corner = lb.mapToGlobal(QPoint(0, 0));
      SysMenPopup_PL_Dir(static_cast<int>(corner.x() * tnv::platform::twipsPerPixelX()),
                         static_cast<int>(corner.y() * tnv::platform::twipsPerPixelY()), false, 0);
      return;
    }
    if (isGlobalKey(code, shift)) KeyUp(code, shift);
  };
  lb.MouseUp = [](short& button) {
    if (button != 2) return;
    const QPoint at = QCursor::pos();
    SysMenPopup_PL_Dir(static_cast<int>(at.x() * tnv::platform::twipsPerPixelX()),
                       static_cast<int>(at.y() * tnv::platform::twipsPerPixelY()), false, 0);
  };
  lb.KeyPress = [](short& code) { folderTreeKeyPress(code); };
  lb.onDoEvents = [] { ProgEvents(false); };
}

}  // namespace turnova::frmPlaylist
