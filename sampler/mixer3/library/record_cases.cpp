// Record cases: M3U files in the playlists folder and its sub-folders, beside smart lists (.spl).
// The playlists popup browses that folder one level at a time (the iTunes playlists at its top); new cases and smart lists are
// named by the user, their names filtered so that every file made lies under the playlists
// folder; addDirectory appends a folder's tracks to the shown playlist.
// User-interface thread only.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

#include "deckcore/itunes.h"
#include "library/browsing.h"
#include "library/playlist_window.h"
#include "menus/menu_categories.h"
#include "menus/menu_window.h"
#include "menus/popup_menus.h"
#include "menus/record_case_path.h"
#include "platform/forms/prompter.h"
#include "platform/forms/twips.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/engine_texts.h"
#include "shell/exact_time.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "skin/playlist_controls.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tags/tag_cache_directory.h"

TNV_DECKCORE_IMPORT(iTunesGetNbPlaylists)
TNV_DECKCORE_IMPORT(iTunesGetNbFilesInPlaylist)

namespace turnova::frmPlaylist {

namespace {

namespace pf = tnv::platform;
using namespace menu_category;

const QString kPlaylistPrefix = QStringLiteral("\\\\Playlists\\");
constexpr double kProgressIntervalMs = 50.0;

// Whether path lies at or below folder (a whole-name prefix).
bool liesUnder(const QString& path, const QString& folder) {
  const QString f = QDir::cleanPath(folder), p = QDir::cleanPath(path);
  return p == f || p.startsWith(f + u'/');
}

// A name as typed, cleaned for one file of the folder (menus/record_case_path.h); empty after a
// cancel, or after a refusal that was shown with its reason. A new case's name loses its "/" and
// "\" ("a/b" names the case ab); a smart list's has them replaced.
QString caseName(const pf::InputAnswer& answer, const QString& extension, const QString& title, SeparatorRule separators) {
  if (!answer.accepted) return {};
  const CleanedName cleaned = cleanListName(QString::fromStdString(answer.text), separators, extension);
  if (!cleaned.refusal.isEmpty())
    pf::prompter().message(cleaned.refusal.toStdString(), title.toStdString(), pf::PromptButtons::Ok, pf::PromptIcon::Warning);
  return cleaned.name;
}

}  // namespace

void popupPlaylists(const QString& folder) {
  frmMenus::ClearList();
  // Folders and smart lists carry the skin's menu icons (closed, or open for the one holding or
  // being the current list); record cases and the iTunes playlists go without.
  frmMenus::showIcons(true);
  const QString top = playlistsDir + u'/';
  if (!CurrentPlaylist.startsWith(top, Qt::CaseInsensitive) && !CurrentPlaylist.startsWith(QLatin1String("itunes://"), Qt::CaseInsensitive)) {
    frmMenus::AddItem(getFileNameOnly(CurrentPlaylist), kPlPls, CurrentPlaylist);
    frmMenus::SetBold(frmMenus::NumberOfItems());
  }
  // Names sorted without regard to case, as a DJ reads them.
  const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot,
                                                            QDir::Name | QDir::IgnoreCase | QDir::DirsFirst);
  for (const QFileInfo& entry : entries) {
    const QString path = entry.absoluteFilePath();
    if (entry.isDir()) {
      frmMenus::AddItem(entry.fileName(), kPlPls, path + u'/');
      const bool holdsCurrent = CurrentPlaylist.startsWith(path + u'/', Qt::CaseInsensitive);
      frmMenus::setItemIcon(frmMenus::NumberOfItems(), holdsCurrent ? QStringLiteral("3") : QStringLiteral("2"));
      if (holdsCurrent) frmMenus::SetBold(frmMenus::NumberOfItems());
      continue;
    }
    const QString suffix = entry.suffix().toLower();
    if (suffix != QLatin1String("m3u") && suffix != QLatin1String("spl")) continue;
    frmMenus::AddItem(entry.completeBaseName(), kPlPls, path);
    if (suffix == QLatin1String("spl"))
      frmMenus::setItemIcon(frmMenus::NumberOfItems(), CurrentPlaylist == path ? QStringLiteral("9") : QStringLiteral("8"));
    if (CurrentPlaylist == path) frmMenus::SetBold(frmMenus::NumberOfItems());
  }
  QString shown = folder;
  if (shown.endsWith(u'/') || shown.endsWith(u'\\')) shown.chop(1);
  // At the top of the playlists folder, the iTunes playlists that have files.
  if (QDir::cleanPath(shown) == QDir::cleanPath(playlistsDir)) {
    for (int i = 0; i < dc::iTunesGetNbPlaylists(); ++i) {
      if (dc::iTunesGetNbFilesInPlaylist(i) <= 0) continue;
      const QString extra = QStringLiteral("iTunes://%1").arg(i);
      frmMenus::AddItem(itunesText(getItunesPlaylistName(i)), kPlPls, extra);
      if (CurrentPlaylist == extra) frmMenus::SetBold(frmMenus::NumberOfItems());
    }
  }
  frmMenus::setCloseBeforeAction(true);
  const QString relative = liesUnder(shown, playlistsDir) && QDir::cleanPath(shown) != QDir::cleanPath(playlistsDir)
                               ? QDir(playlistsDir).relativeFilePath(shown)
                               : QString();
  frmMenus::AddItem(QStringLiteral("Create New Case..."), kPlPlsAction, relative);
  frmMenus::AddItem(QStringLiteral("Create New Smart Playlist..."), kPlPlsAction2, QString());
  // The Case button's top-left corner: its place in the window plus the window's on the screen.
  const QWidget& button = controls().cmdSwitchPlaylist;
  const QWidget* window = button.window();
  const QPoint corner = window && window != &button ? button.mapTo(window, QPoint(0, 0)) + window->pos() : button.pos();
  SysMenPopup_Show(static_cast<int>(std::lround(pf::twipsPerPixelX() * corner.x())),
                   static_cast<int>(std::lround(pf::twipsPerPixelY() * corner.y())), false, -1);
}

void playlistsCreateNew(const QString& subFolder, int origin) {
  const std::string prompt = subFolder.isEmpty() ? "Enter name for new record case"
                                                 : "Enter name for new record case in folder " + subFolder.toStdString();
  const QString name = caseName(pf::prompter().input("Create New Case", prompt, {}), QStringLiteral(".m3u"),
                                QStringLiteral("Create New Case"), SeparatorRule::Remove);
  if (name.isEmpty()) return;
  const QString file = QDir::cleanPath(playlistsDir + u'/' + (subFolder.isEmpty() ? QString() : subFolder + u'/') + name + QStringLiteral(".m3u"));
  if (!liesUnder(file, playlistsDir)) {
    writeLog(QStringLiteral("Warning: a record case must lie in the playlists folder: ") + file);
    return;
  }
  if (QFileInfo::exists(file)) {
    pf::prompter().message("Case " + name.toStdString() + " already exists!", appName.toStdString(), pf::PromptButtons::Ok,
                           pf::PromptIcon::Warning);
    return;
  }
  QFile made(file);
  if (!made.open(QIODevice::NewOnly)) {
    pf::prompter().message("Case " + name.toStdString() + " could not be created (" + made.errorString().toStdString() + ")",
                           appName.toStdString(), pf::PromptButtons::Ok, pf::PromptIcon::Critical);
    return;
  }
  made.close();
  if (origin != 3) {
    LB1().ClearList();
    CurrentPlaylist = file;
  }
  if (LB1().isVisible() && origin != 3)
    ChangeDirList(CurrentPath, 1);
  else
    ChangeDirectory(kPlaylistPrefix + file, 0);
}

void playlistsCreateNewSmartList(const QString& subFolder, int) {
  const QString name = caseName(pf::prompter().input("Create Smart Playlist...", "Enter name for new Smart Playlist", {}),
                                QStringLiteral(".spl"), QStringLiteral("Create Smart Playlist..."), SeparatorRule::Replace);
  if (name.isEmpty()) return;
  const QString file =
      QDir::cleanPath(playlistsDir + (subFolder.isEmpty() ? QString() : u'/' + subFolder) + u'/' + name + QStringLiteral(".spl"));
  if (!liesUnder(file, playlistsDir)) {
    writeLog(QStringLiteral("Warning: a smart list must lie in the playlists folder: ") + file);
    return;
  }
  frmSmartPlaylist::loadSPL(file);
  frmSmartPlaylist::Show();
}

void addDirectory(const QString& directory, bool recursive) {
  const bool intoFileList = !LB1().isVisible() && CurrentPath.startsWith(kPlaylistPrefix, Qt::CaseInsensitive);
  CustomListBox& list = intoFileList ? LB2() : LB1();
  list.Working_Prcnt = 0;
  list.Working = true;
  std::shared_ptr<CTagCacheDirectory> folder;
  if (!directory.isEmpty() && QFileInfo(directory).isDir())
    folder = tagCache().getDirectory(recursive ? QStringLiteral("recurse:") + directory : directory, false, false, 0, 80, &list, false);
  const int count = folder ? folder->getNbTags() : 0;
  if (count == 0) {
    writeLog(QStringLiteral("Warning: There was a problem trying to open ") + directory + u'.');
  } else {
    list.Working_SimpleTxt = QStringLiteral("Filling list...");
    list.Working_Txt = QStringLiteral("Adding ") + QString::number(count) + QStringLiteral(" files... ");
    const QString playlist = intoFileList ? CurrentPath : kPlaylistPrefix + CurrentPlaylist;
    double last = 0;
    for (int i = 1; i <= count; ++i) {
      const auto tag = folder->getTag(i);
      AddMp3ByTag(tag, intoFileList ? 2 : 1, true, false, -1);
      if (tag) tagCache().addTag(tag, playlist, true);
      if (exactTimeMs() - last > kProgressIntervalMs) {
        list.Working_Prcnt = 80.0f + 20.0f * static_cast<float>(i) / static_cast<float>(count);
        list.RedrawListbox(true);
        last = exactTimeMs();
        ProgEvents(false);
      }
    }
  }
  list.Working = false;
  list.RedrawListbox(true);
}

}  // namespace turnova::frmPlaylist
