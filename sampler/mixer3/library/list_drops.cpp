// Drops onto the playlist LB1 and the file list LB2: rows carried between the lists or moved
// within one (the folder object behind the list kept in the same order, since that order is what
// the playlist file gets), a deck's track, and files and folders from the file manager. When the
// song waiting on the paused deck is replaced or moved away, the paused deck takes the song now
// in its place. User-interface thread only.
#include <QDirIterator>
#include <QFileInfo>
#include <QMimeData>

#include <algorithm>

#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/list_helpers.h"
#include "library/playlist_window.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/defaults.h"
#include "shell/error_report.h"
#include "shell/exact_time.h"
#include "shell/file_utils.h"
#include "shell/main_loop.h"
#include "shell/program_drag.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tags/tag_cache_directory.h"

namespace turnova::frmPlaylist {
namespace {

const QString kFileName = QStringLiteral("FileName");

CustomListBox& listOf(int listNo) { return listNo == 1 ? LB1() : LB2(); }
QString folderKeyOf(int listNo) { return listNo == 1 ? playlistKey(CurrentPlaylist) : CurrentPath; }
std::shared_ptr<CTagCacheDirectory> folderObjectOf(int listNo) {
  return tagCache().getDirectoryFromCacheOnly(folderKeyOf(listNo));
}

std::shared_ptr<CID3v2Tag> tagOfFile(const QString& file) {
  if (auto tag = tagCache().getTagByFilename(file)) return tag;
  auto blank = std::make_shared<CID3v2Tag>();
  blank->file = file;
  return blank;
}

bool isPlaylistFile(const QString& path) {
  const QString end = path.right(4).toLower();
  return end == QLatin1String(".m3u") || end == QLatin1String(".wpl");
}

// The row (from 1) of the song waiting on the paused deck, while AutoAdvance plays from this
// list's folder object; -1 otherwise.
int queuedRow(int listNo) {
  if (!Check2) return -1;
  const QString autoKey = autoPlayFolder.isEmpty() ? playlistKey(CurrentPlaylist) : playlistKey(autoPlayFolder);
  if (autoKey != folderKeyOf(listNo) && autoPlayFolder != folderKeyOf(listNo)) return -1;
  const QString& waiting = players[0].paused ? players[0].fileName : players[1].fileName;
  if (waiting.isEmpty()) return -1;
  CustomListBox& lb = listOf(listNo);
  for (int row = 1; row <= lb.NumberOfItems; ++row)
    if (lb.GetItemByColumnName(row, kFileName) == waiting) return row;
  return -1;
}

// The first paused deck of the two takes the file.
void loadIntoPausedDeck(const QString& file) {
  const int deck = players[0].paused ? 0 : players[1].paused ? 1 : -1;
  if (deck < 0 || file.isEmpty()) return;
  players[static_cast<std::size_t>(deck)].fileName = file;
  LoadSong(deck, 0, 0);
}

// Rows moved within their own list onto the row under the drop point (the last without one);
// false when the drop lands on a selected row and changes nothing.
bool moveRowsWithin(int listNo, int target) {
  CustomListBox& lb = listOf(listNo);
  int j = target < 1 ? lb.NumberOfItems : target;
  for (int i = 1, n = lb.getNbSelectedItems(); i <= n; ++i)
    if (lb.getSelectedItem(i) == j) j = -1;
  if (j < 1) return false;
  const auto folder = folderObjectOf(listNo);
  const int queued = queuedRow(listNo);
  const int firstSelected = lb.getSelectedItem(1);
  if (j == queued) loadIntoPausedDeck(lb.GetItemByColumnName(firstSelected, kFileName));
  // The waiting song leaves its place: the row after it, when there is one (the last row too),
  // is made ready on the paused deck.
  if (firstSelected == queued && firstSelected + 1 <= lb.NumberOfItems)
    loadIntoPausedDeck(lb.GetItemByColumnName(firstSelected + 1, kFileName));
  for (int i = 1, n = lb.getNbSelectedItems(); i <= n; ++i) {
    const int t = lb.getSelectedItem(i);
    lb.MoveItem(t, j);
    if (folder) folder->MoveItem(t, j);
    if (j < t) ++j;
  }
  lb.Dragging = false;
  lb.RedrawListbox(true);
  return true;
}

// A deck's track appended to a list, and placed just below the row it was dropped on.
void dropDeckTrack(int listNo, int deck, int rowUnder) {
  if (deck < 0 || deck > 3) return;
  const QString& file = players[static_cast<std::size_t>(deck)].fileName;
  if (file.isEmpty()) return;
  CustomListBox& lb = listOf(listNo);
  const int before = lb.NumberOfItems;
  AddMp3ByTag(tagOfFile(file), listNo, false, true, -1);
  if (listNo != 1 || lb.NumberOfItems <= before) return;
  const int r = rowUnder < 1 ? 0 : rowUnder + 1;
  if (r >= 1 && r < before) {
    lb.MoveItem(lb.NumberOfItems, r);
    if (const auto folder = folderObjectOf(1)) folder->MoveItem(lb.NumberOfItems, r);
  }
}

// Every track of a folder and its sub-folders, in name order, onto the playlist.
void addFolderTracks(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    if (isSupportedAudioFile(file)) files << file;
  }
  std::sort(files.begin(), files.end());
  for (const QString& file : files) AddMp3ByTag(tagOfFile(file), 1, true, true, -1);
}

}  // namespace

void dropSelectedItems(CustomListBox& source, CustomListBox& destination,
                       const std::shared_ptr<CTagCacheDirectory>& folder, int destinationNo, int newPlace) {
  const int count = source.getNbSelectedItems();
  destination.Working_SimpleTxt = QStringLiteral("Adding files...");
  destination.Working_Txt = QStringLiteral("Adding %1 files...").arg(count);
  double nextUpdate = exactTimeMs() + 100, lastFrame = frameTimer.lastFullEventTime;
  const int queued = newPlace >= 0 ? queuedRow(destinationNo) : -1;
  try {
    for (int i = 1; i <= count; ++i) {
      const QString file = source.GetItemByColumnName(source.getSelectedItem(i), kFileName);
      AddMp3ByTag(tagOfFile(file), destinationNo, true, true, -1);
      const int rows = destination.NumberOfItems;
      if (newPlace >= 0 && newPlace < rows) {
        if (newPlace == queued) loadIntoPausedDeck(file);
        destination.MoveItem(rows, newPlace);
        if (folder) folder->MoveItem(rows, newPlace);
        ++newPlace;
      }
      if (exactTimeMs() - nextUpdate > 50) {
        destination.Working_Prcnt = static_cast<float>(i) * 100.0f / static_cast<float>(count);
        destination.Working = true;
        destination.RedrawListbox(true);
        nextUpdate = exactTimeMs();
        ProgEvents(false);
        lastFrame = exactTimeMs();
      } else if (exactTimeMs() - lastFrame > progressInterval) {
        // The progress shows first after 100 ms, so that a short drop shows none; the main loop
        // keeps its pace meanwhile.
        ProgEvents(false);
        lastFrame = exactTimeMs();
      }
    }
  } catch (const std::exception& e) {
    reportError(QStringLiteral("Error in dropSelectedItems: ") + QString::fromUtf8(e.what()),
                QStringLiteral("dropSelectedItems"));
  }
  destination.Working = false;
  destination.RedrawListbox(true);
}

bool listDataDrop(int listNo, const QMimeData& data, float x, float y) {
  const auto source = programDragSource(data);
  if (!source) return false;
  CustomListBox& lb = listOf(listNo);
  const int rowUnder = lb.getItemNrAtPosition(static_cast<int>(x), static_cast<int>(y));
  const int newPlace = rowUnder >= 1 ? rowUnder : -1;
  const bool caseShown = CurrentPath.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive);
  switch (source->kind) {
    case ProgramDragSource::PlaylistFiles:
      if (listNo == 1) dropSelectedItems(LB2(), LB1(), folderObjectOf(1), 1, newPlace);
      else if (showsRecordCase()) moveRowsWithin(2, rowUnder);
      break;
    case ProgramDragSource::Playlist:
      if (listNo == 1) moveRowsWithin(1, rowUnder);
      else if (caseShown) dropSelectedItems(LB1(), LB2(), folderObjectOf(2), 2, newPlace);
      break;
    case ProgramDragSource::DeckPicture:
      if (listNo == 1 || caseShown) dropDeckTrack(listNo, source->index, rowUnder);
      break;
    case ProgramDragSource::SamplerLabel: break;
  }
  LB1().Dragging = LB2().Dragging = false;
  return true;
}

void listFilesDrop(int listNo, const QStringList& files) {
  // A drop that is no file list (a text, a web link): the playlist ignores it, the file list
  // says so.
  if (files.isEmpty()) {
    // Told without holding the drop: the program the drag came from waits for its end.
    if (listNo == 2)
      tnv::platform::prompter().ask("Unrecognized drop format", appName.toStdString(), tnv::platform::PromptButtons::Ok,
                                    tnv::platform::PromptIcon::None, [](tnv::platform::PromptAnswer) {});
    return;
  }
  CustomListBox& lb = listOf(listNo);
  for (const QString& path : files) {
    const QFileInfo info(path);
    if (listNo == 1) {
      if (info.isDir()) addFolderTracks(path);
      else if (info.isFile() && isSupportedAudioFile(path)) AddMp3ByTag(tagOfFile(path), 1, true, true, -1);
      else if (info.isFile() && isPlaylistFile(path)) playlistsOpen(path, 1, 0);
      continue;
    }
    if (info.isDir()) {
      ChangeDirectory(path, 0);
      break;
    }
    if (!info.isFile()) continue;
    // Only tracks and playlists count: any other file changes no list.
    if (isPlaylistFile(path)) {
      playlistsOpen(path, 2, 0);
    } else if (!isSupportedAudioFile(path)) {
      continue;
    } else if (!showsRecordCase()) {
      ChangeDirectory(info.absolutePath(), 0);
      break;
    } else {
      AddMp3ByTag(tagOfFile(path), 2, true, true, -1);
    }
  }
  lb.RedrawListbox(true);
}

void connectListDrops() {
  for (const int listNo : {1, 2}) {
    CustomListBox& lb = listOf(listNo);
    lb.DataDrop = [listNo](const QMimeData& data, float x, float y) { return listDataDrop(listNo, data, x, y); };
    lb.OLEDragDrop = [listNo](const QStringList& files, int&, short&, short&, float&, float&) {
      listFilesDrop(listNo, files);
    };
  }
}

}  // namespace turnova::frmPlaylist
