// The playlist window's button menus: its layout (the skin's playlist tabs or the four fixed
// layouts), adding files and folders, the playlist menu (clear, load, save, shuffle) and copying
// the shown list's files into a folder. User-interface thread only.
#include <QFileInfo>
#include <QStringList>

#include <cmath>
#include <filesystem>
#include <random>
#include <system_error>

#include "controls/custom_list_box.h"
#include "decks/deck_operations.h"
#include "library/list_helpers.h"
#include "library/playlist_window.h"
#include "menus/menu_categories.h"
#include "menus/menu_commands.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/file_utils.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "skin/skin.h"
#include "skin/skin_tab.h"
#include "skin/skin_window.h"
#include "tags/tag_cache.h"
#include "tags/tag_cache_directory.h"
#include "tags/tag_files.h"

namespace turnova {

namespace {

using namespace menu_category;
namespace fs = std::filesystem;

const QString kFileName = QStringLiteral("FileName");

CSkinTabGroup* playlistTabs() {
  if (!appSkin || appSkin->playlist.getNbTabGroups() < 1) return nullptr;
  return appSkin->playlist.getTabGroup(1).get();
}

bool playlistShown() { return !frmPlaylist::LB1().isHidden(); }

// A record case in the file list with the playlist hidden takes what the playlist would.
bool caseTakesTracks() { return !playlistShown() && frmPlaylist::showsRecordCase(); }

void info(const QString& text) {
  tnv::platform::prompter().message(text.toStdString(), appName.toStdString(), tnv::platform::PromptButtons::Ok,
                                    tnv::platform::PromptIcon::Information);
}

std::function<double()>& randomSource() {
  static std::function<double()> source;
  return source;
}

double nextRandom() {
  if (randomSource()) return randomSource()();
  static std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

std::function<void()>& copyFrame() {
  static std::function<void()> frame;
  return frame;
}

// Fisher-Yates over rows 1..n, the folder's listing swapped in step so the stored order follows.
void shuffleList(CustomListBox& list, const std::shared_ptr<CTagCacheDirectory>& folder) {
  const int n = list.NumberOfItems;
  for (int i = n; i >= 2; --i) {
    const int j = 1 + std::min(i - 1, static_cast<int>(nextRandom() * i));
    if (j == i) continue;
    list.SwapItems(i, j);
    if (folder) folder->SwapItem(i, j);
  }
  list.RedrawListbox(true);
}

// Ends the list's busy state however the copy leaves.
struct BusyList {
  CustomListBox& list;
  ~BusyList() {
    list.Working = false;
    list.RedrawListbox(true);
  }
};

void copyListFiles() {
  QString target = browseForFolder(QStringLiteral("Please select the directory to copy the files in the current playlist to"));
  if (target.isEmpty()) return;
  CustomListBox& list = playlistShown() ? frmPlaylist::LB1() : frmPlaylist::LB2();
  // The rows may change while frames run between two files: the copy works from this snapshot.
  QStringList files;
  for (int row = 1; row <= list.NumberOfItems; ++row) files << list.GetItemByColumnName(row, kFileName);
  int copied = 0;
  QStringList skipped;
  QString failure;
  {
    BusyList busy{list};
    for (int i = 0; i < files.size(); ++i) {
      const QString& file = files[i];
      const fs::path from = file.toStdString();
      const fs::path to = fs::path(target.toStdString()) / from.filename();
      std::error_code error;
      if (file.isEmpty() || fs::exists(to, error) || !fs::is_regular_file(from, error)) {
        skipped << getFileNameOnly(file);
      } else if (fs::copy_file(from, to, fs::copy_options::none, error)) {
        ++copied;
      } else if (error == std::errc::file_exists) {
        skipped << getFileNameOnly(file);  // came there meanwhile: never touched
      } else {
        fs::remove(to, error);  // no half-written file is left behind
        failure = QStringLiteral("Copying %1 failed: %2").arg(getFileNameOnly(file), QString::fromStdString(error.message()));
        break;
      }
      list.Working = true;
      list.Working_Prcnt = static_cast<float>((i + 1) * 100 / files.size());
      list.Working_SimpleTxt = QStringLiteral("Copying...");
      list.Working_Txt = QStringLiteral("Copied ") + getFileNameOnly(file);
      list.RedrawListbox(true);
      if (copyFrame()) copyFrame()();
      else ProgEvents(false);
    }
  }
  QString text = QString::number(copied) + QStringLiteral(" files copied");
  if (!skipped.isEmpty())
    text += QStringLiteral("\r\n%1 skipped (already there or missing): ").arg(skipped.size()) + skipped.join(QStringLiteral(", "));
  if (!failure.isEmpty()) text = failure + QStringLiteral("\r\n") + text;
  info(text);
}

}  // namespace

void setShuffleRandomSource(std::function<double()> source) { randomSource() = std::move(source); }
void setCopyFilesFrame(std::function<void()> frame) { copyFrame() = std::move(frame); }

void SysMenPopup_PLMode(int xTwips, int yTwips, int placement, int player) {
  frmMenus::ClearList();
  if (CSkinTabGroup* tabs = playlistTabs()) {
    for (int t = 1; t <= tabs->getNbTabs(); ++t) frmMenus::AddItem(tabs->getTab(t)->name, kPlMode, QString());
  } else {
    for (const char* caption : {"Playlist Only", "Playlist and Library", "Library Horizontal", "Library Vertical"})
      frmMenus::AddItem(QString::fromLatin1(caption), kPlMode, QString());
  }
  SysMenPopup_Show(xTwips, yTwips, placement != 0, player);
}

void playlistModeClick(const MenuChoice& c) {
  if (CSkinTabGroup* tabs = playlistTabs()) {
    for (int t = 1; t <= tabs->getNbTabs(); ++t) {
      if (tabs->getTab(t)->name != c.caption) continue;
      tabs->setCurTab(0, t);
      frmPlaylist::hideUnusedControls();
      frmPlaylist::moveControls();
      if (frmPlaylist::folderListVisible()) frmPlaylist::ChangeDirList(frmPlaylist::CurrentPath, false);
      return;
    }
  }
  static const std::vector<std::pair<QString, int>> modes{{QStringLiteral("Playlist Only"), 0},
                                                          {QStringLiteral("Playlist and Library"), 1},
                                                          {QStringLiteral("Library Horizontal"), 3},
                                                          {QStringLiteral("Library Vertical"), 2}};
  for (const auto& [caption, mode] : modes) {
    if (caption != c.caption) continue;
    settings.playlistWindowMode = mode;
    frmPlaylist::updateMode();
    return;
  }
}

void SysMenPopup_PL_Add(int xTwips, int yTwips, int placement, int player) {
  frmMenus::ClearList();
  frmMenus::AddItem(QStringLiteral("Add File"), kPlAdd, QStringLiteral("AddFile"));
  frmMenus::AddItem(QStringLiteral("Add Directory"), kPlAdd, QStringLiteral("AddFolder"));
  frmMenus::AddItem(QStringLiteral("Add Directory (Recursive)"), kPlAdd, QString());
  SysMenPopup_Show(xTwips, yTwips, placement != 0, player);
}

void playlistAddClick(const MenuChoice& c) {
  if (c.extra == u"AddFile") {
    tnv::platform::FileDialogRequest request;
    request.title = "Add File";
    request.filters = {"Supported Sound Files (*.mp3 *.ogg *.wav *.flac)"};
    const auto chosen = tnv::platform::prompter().openFile(request);
    if (!chosen || chosen->empty()) return;
    const int listNo = caseTakesTracks() ? 2 : 1;
    const QString file = QString::fromStdString(*chosen);
    auto tag = tagCache().getTagByFilename(file);
    if (!tag && fileExists(file)) tag = getTagFromFile(file);
    if (tag) AddMp3ByTag(tag, listNo, false, true, -1);
    (listNo == 1 ? frmPlaylist::LB1() : frmPlaylist::LB2()).RedrawListbox(true);
    return;
  }
  const bool recursive = c.extra != u"AddFolder";
  if (recursive && c.caption != u"Add Directory (Recursive)") return;
  const QString folder = browseForFolder(QStringLiteral("Please select the directory you want to add\r\n") +
                                         (recursive ? QStringLiteral("Subfolders will be added")
                                                    : QStringLiteral("Subfolders will not be added")));
  if (!folder.isEmpty()) frmPlaylist::addDirectory(folder, recursive);
}

void SysMenPopup_PL_Playlist(int xTwips, int yTwips, int placement, int player) {
  frmMenus::ClearList();
  frmMenus::AddItem(QStringLiteral("Clear Playlist"), kPlPlaylist, QString());
  frmMenus::AddItem(QStringLiteral("Load Playlist"), kPlPlaylist, QString());
  frmMenus::AddItem(QStringLiteral("Save Playlist"), kPlPlaylist, QString());
  frmMenus::AddItem(QStringLiteral("Sort"), kPlSong, QString());
  frmMenus::AddItem(QStringLiteral("Shuffle"), kPlPlaylist, QString());
  SysMenPopup_Show(xTwips, yTwips, placement != 0, player);
}

void SysMenPopup_PL_CopyFiles(int xTwips, int yTwips, int placement, int player) {
  frmMenus::ClearList();
  frmMenus::AddItem(QStringLiteral("Copy files in playlist to..."), kPlPlaylist, QStringLiteral("COPYFILES"));
  SysMenPopup_Show(xTwips, yTwips, placement != 0, player);
}

void playlistMenuClick(const MenuChoice& c) {
  CustomListBox& playlist = frmPlaylist::LB1();
  if (c.extra == u"COPYFILES") {
    copyListFiles();
  } else if (c.caption == u"Clear Playlist") {
    if (playlist.Working) return;
    playlist.ClearList();
    tagCache().removeDir(playlistKey(frmPlaylist::CurrentPlaylist), false);
    playlist.RedrawListbox(true);
  } else if (c.caption == u"Load Playlist") {
    if (!playlist.Working) frmPlaylist::playlistsOpen(QString(), -1, 0);
  } else if (c.caption == u"Save Playlist") {
    frmPlaylist::SavePlaylist();
  } else if (c.caption == u"Shuffle") {
    if (c.extra == u"lb2" || caseTakesTracks())
      shuffleList(frmPlaylist::LB2(), tagCache().getDirectory(frmPlaylist::CurrentPath));
    else
      shuffleList(playlist, tagCache().getDirectory(playlistKey(frmPlaylist::CurrentPlaylist)));
  }
}

}  // namespace turnova
