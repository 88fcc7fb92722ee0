// The file list (LB2) of one path: a disk folder, a playlist or smart-list file, a record case,
// an iTunes playlist, a folder with its sub-folders ("recurse:") or a search ("search:"). The
// tracks come from the tag cache's folder object, one row each; progress shows in the list
// (0-80 % the scan, 80-98 % the rows, 98-100 % the sort). The listing gives the main loop a
// turn at each progress step, so clicks arrive during it: another folder waits in the one slot
// NextDir (the last wins), a typed search cuts the rows short and runs afterwards.
// User-interface thread only.
#include <QFileInfo>

#include "library/browsing.h"
#include "library/playlist_window.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/defaults.h"
#include "shell/exact_time.h"
#include "shell/file_utils.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/number_text.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "tags/tag_cache.h"

namespace turnova::frmPlaylist {

namespace {

bool isPicture(const QString& name) {
  for (const char* end : {"jpg", "jpeg", "bmp", "gif"})
    if (name.endsWith(QLatin1String(end), Qt::CaseInsensitive)) return true;
  return false;
}

void collectPictures(CTagCacheDirectory& dir) {
  for (int i = 1; i <= dir.getNbFiles(); ++i)
    if (const QString file = dir.getFile(i); isPicture(file)) folderPictures << getFileNameOnly(file);
}

void addFavourite() {
  const QString folder = browseForFolder(QStringLiteral("Select folder to add to favorites"));
  if (folder.isEmpty()) return;
  const auto answer = tnv::platform::prompter().message("Do you want to add this folder to the search cache now?",
                                                        "Add to search cache?", tnv::platform::PromptButtons::YesNo,
                                                        tnv::platform::PromptIcon::Question);
  if (answer == tnv::platform::PromptAnswer::Yes) buildTagCacheRecursive(folder, false);
  // The slots are fixed: a full set keeps its favourites and the new folder is only listed.
  for (QString& slot : settings.favouriteFolders)
    if (slot.isEmpty()) {
      slot = folder;
      break;
    }
  ChangeDirectory(folder, 0);
}

void rememberRecent(const QString& path) {
  auto& recent = settings.recentFolders;
  if (std::find(recent.begin(), recent.end(), path) != recent.end()) return;
  std::move(recent.begin() + 1, recent.end(), recent.begin());
  recent.back() = path;
}

void rememberPreviousBeforeCase() {
  if (startsWith(CurrentPath, QStringLiteral("itunes:")) || startsWith(CurrentPath, QStringLiteral("\\\\playlists")))
    return;
  PreviousPath = CurrentPath;
  if (!startsWith(PreviousPath, QStringLiteral("search:"))) return;
  for (int i = 3; i >= 1; --i) {
    const QString& r = settings.recentFolders[static_cast<size_t>(i)];
    if (!startsWith(r, QStringLiteral("\\\\playlists")) && !startsWith(r, QStringLiteral("search:"))) {
      PreviousPath = r;
      return;
    }
  }
}

// Rows of the folder's tracks (or of its few sub-folders'), then the sort and the tree unless a
// typed search cut the rows short.
void fillFromFolder(CustomListBox& lb, CTagCacheDirectory& f, const QString& path, bool refresh) {
  const int count = f.getNbTags();
  lb.Preparelist(count);
  folderPictures = QStringList{QString()};
  // The main loop's pace counts from its last frame, which the folder's check may have run.
  double nextUpdate = exactTimeMs() + 40, lastFrame = frameTimer.lastFullEventTime;
  lb.Working_SimpleTxt = QStringLiteral("Filling list...");
  lb.Working_Txt = QStringLiteral("Adding files... ");
  lb.Working_Prcnt = 80;
  // The step's text is made only when the list shows it, not for every row.
  const auto progress = [&](const auto& text, float percent) {
    if (exactTimeMs() - nextUpdate <= progressInterval) {
      // The list is drawn first only 40 ms after an interval, so that a short listing shows no
      // progress; the main loop keeps its pace meanwhile.
      if (exactTimeMs() - lastFrame > progressInterval) {
        ProgEvents(false);
        lastFrame = exactTimeMs();
      }
      return true;
    }
    lb.Working_Txt = text();
    lb.Working_Prcnt = percent;
    lb.Working_SimpleTxt = QStringLiteral("Filling list...");
    lb.Working = true;
    lb.RedrawListbox(true);
    nextUpdate = exactTimeMs();
    if (!NewSearchString.isEmpty()) return false;
    ProgEvents(false);
    lastFrame = exactTimeMs();
    return true;
  };
  if (count > 0) {
    for (int i = 1; i <= count; ++i) {
      AddMp3ByTag(f.getTag(i), 2, true, false, f.getOrder(i));
      if (!progress([&] { return QStringLiteral("Adding files... (%1 of %2 files)\r\n").arg(i).arg(count) + path; },
                    static_cast<float>(i) / count * 18 + 80))
        break;
    }
  } else if (f.getNbSubdirs() <= 4) {
    // A folder of folders (an album's discs, an artist's albums) shows their tracks, one level deep.
    const int s = f.getNbSubdirs();
    int total = 0, j = 0;
    for (int k = 1; k <= s; ++k) {
      const auto sub = tagCache().getDirectory(childPath(f.getPath().isEmpty() ? path : f.getPath(), f.getSubDir(k)), false,
                                               refresh, (k - 1.0f) / s * 18 + 80, 14.4f / s, nullptr, false);
      total += sub->getNbTags();
      lb.Preparelist(total);
      collectPictures(*sub);
      for (int i = 1; i <= sub->getNbTags(); ++i) {
        AddMp3ByTag(sub->getTag(i), 2, true, false, sub->getOrder(i));
        ++j;
        if (total > 0 &&
            !progress([&] {
                          return formatNumber(static_cast<double>(j) / total, QStringLiteral("00%")) +
                                 QStringLiteral(" Adding files... (%1 of %2 files)\r\n").arg(j).arg(total) + path;
                        },
                      static_cast<float>(j) / total * (3.6f / s) + (k - 0.2f) / s * 18 + 80))
          break;
      }
    }
  }
  if (lb.NumberOfItems == 0) {
    lb.Working_Txt = QStringLiteral("Directory is empty\r\n") + path;
    lb.Working_Prcnt = 0;
    lb.Working = true;
    lb.RedrawListbox(true);
  }
  collectPictures(f);
  if (NewSearchString.isEmpty()) {
    if (lb.SortHeader >= 0 && !startsWith(path, QStringLiteral("itunes:"))) {
      lb.SortItems(static_cast<short>(lb.SortHeader), 98, 2);
    } else {
      lb.Working = false;
      lb.RedrawListbox(true);
    }
    ChangeDirList(path, 0);
  }
  lb.extraInfoText = QStringLiteral("Total List Time: ") + formatTime(totalListSeconds, true, QStringLiteral("00"));
}

}  // namespace

void ChangeDirectory(const QString& requested, int refreshFlag) {
  const bool refresh = refreshFlag != 0;
  if (startsWith(requested, QStringLiteral("\\\\addfavourite"))) {
    addFavourite();
    return;
  }
  if (!CurDirAdding.isEmpty()) {
    if (requested != CurDirAdding) NextDir = requested;
    return;
  }
  if (requested.isEmpty()) return;
  QString path = requested;
  if (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\'))) path.chop(1);
  CustomListBox& lb = LB2();
  CurDirAdding = path;
  try {
    if (path.startsWith(QLatin1String("search:"))) {
      CurDirAdding.clear();
      SearchDirectory(path.mid(7), false, false);
      return;
    }
    if (startsWith(path, QStringLiteral("\\\\playlists"))) {
      rememberPreviousBeforeCase();
      CurrentPath = path;
      if (path.size() > 13) playlistsOpen(path.mid(12), 2, refresh ? 1 : 0);
      ChangeDirList(path, 0);
      CurDirAdding.clear();
      return;
    }
    // Listing the shown path again (F5) keeps the way back.
    if (path != CurrentPath &&
        (!startsWith(path, QStringLiteral("itunes:")) ||
         (!startsWith(CurrentPath, QStringLiteral("itunes:")) && !startsWith(CurrentPath, QStringLiteral("\\\\playlists")))))
      PreviousPath = CurrentPath;
    CurrentPath = path;
    rememberRecent(path);
    if (!startupDone) {
      CurDirAdding.clear();
      return;
    }
    lb.Working = true;
    lb.ClearList();
    restoreListName(lb);
    totalListSeconds = 0;
    const auto f = tagCache().getDirectory(path, false, refresh, 0, 80, &lb, false);
    if (NextDir.isEmpty()) fillFromFolder(lb, *f, path, refresh);
    CurDirAdding.clear();
    if (!NextDir.isEmpty()) {
      const QString next = NextDir;
      NextDir.clear();
      if (NewSearchString.isEmpty()) ChangeDirectory(next, 0);
    }
    if (!NewSearchString.isEmpty()) {
      const QString text = NewSearchString;
      NewSearchString.clear();
      SearchDirectory(text, false, false);
    }
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("ERROR: ChangeDirectory(") + path + QStringLiteral(") (") + QString::fromUtf8(e.what()) + u')',
             true);
    lb.Working_Txt = QStringLiteral("No directory selected.");
    lb.Working = true;
    lb.Working_Prcnt = 0;
    lb.RedrawListbox(true);
    CurDirAdding.clear();
  }
}

}  // namespace turnova::frmPlaylist
