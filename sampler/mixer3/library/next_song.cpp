// The next-song choice of the load-next command and the automix: the auto-play list, the position
// of the playing file in it and the file at a position. A song standing more than once in the
// list is found at the occurrence after the one played last, so the list goes on rather than
// jumping back. Paths keep their case, so a file is found by its exact path. With no auto-play
// folder, position and file both come from the rows the window shows, sorted as shown.
// User-interface thread only.
#include <algorithm>

#include "decks/deck_state.h"
#include "library/playlist_window.h"
#include "shell/settings.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tags/tag_cache_directory.h"

namespace turnova::frmPlaylist {

namespace {

const QString kPlaylistPrefix = QStringLiteral("\\\\Playlists\\");

// The files of the auto-play source in order, and its path (the folder object's, or the
// shown list's key).
struct PlayList {
  QStringList files;
  QString path;
};

std::shared_ptr<CTagCacheDirectory> openFolder(const QString& path) {
  return tagCache().getDirectory(path, false, false, 0, 100, nullptr, false);
}

// The playlist when it is shown with rows; else the file listing (a skin may show both side by
// side, and an empty playlist beside a listed folder would give the load-next keys nothing).
bool playlistShown() { return LB1().isVisible() && (LB1().NumberOfItems > 0 || !LB2().isVisible()); }

PlayList rowsShown() {
  PlayList out;
  CustomListBox& list = playlistShown() ? LB1() : LB2();
  out.path = playlistShown() ? kPlaylistPrefix + CurrentPlaylist : CurrentPath;
  for (int row = 1; row <= list.NumberOfItems; ++row) out.files << list.GetItemByColumnName(row, QStringLiteral("FileName"));
  return out;
}

PlayList playList() {
  if (autoPlayFolder.isEmpty()) return rowsShown();
  PlayList out;
  const auto folder = getAutoPlayFolder();
  if (!folder) return out;
  out.path = folder->getPath();
  for (int i = 1; i <= folder->getNbTags(); ++i)
    if (const auto tag = folder->getTag(i)) out.files << tag->file;
  return out;
}

}  // namespace

std::shared_ptr<CTagCacheDirectory> getAutoPlayFolder() {
  if (autoPlayFolder.endsWith(QLatin1String(".spl"), Qt::CaseInsensitive)) return openFolder(autoPlayFolder.mid(kPlaylistPrefix.size()));
  if (autoPlayFolder.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive)) {
    if (auto loaded = tagCache().getDirectoryFromCacheOnly(autoPlayFolder)) return loaded;
    const bool prefixed = autoPlayFolder.startsWith(kPlaylistPrefix, Qt::CaseInsensitive);
    playlistsOpen(prefixed ? autoPlayFolder.mid(kPlaylistPrefix.size()) : autoPlayFolder, -2, 0);
    return tagCache().getDirectoryFromCacheOnly(autoPlayFolder);
  }
  if (!autoPlayFolder.isEmpty()) return openFolder(autoPlayFolder);
  return openFolder(playlistShown() ? kPlaylistPrefix + CurrentPlaylist : CurrentPath);
}

int GetPlayOrder(const QString& fileN, int dontChangePrevOrder) {
  if (prevPlayOrder < 0) prevPlayOrder = 0;
  QString file = fileN;
  if (file.isEmpty()) file = players[0].paused ? players[0].fileName : players[1].fileName;
  const PlayList list = playList();
  const int count = static_cast<int>(list.files.size());
  int start = prevPlayOrder;
  // Played tracks leave the wait list, so its positions have moved up by one.
  if (list.path.endsWith(QLatin1String("waitlist.m3u"), Qt::CaseInsensitive) && settings.deleteWaitlistOnLoad)
    start = std::max(0, start - 1);
  if (!dontChangePrevOrder) ++start;
  start = std::max(start, 1);
  int found = 0;
  for (int i = start; i <= count && found == 0; ++i)
    if (list.files[i - 1] == file) found = i;
  for (int i = 1; i <= count && found == 0; ++i)
    if (list.files[i - 1] == file) found = i;
  if (found == 0) return -1;
  if (!dontChangePrevOrder) prevPlayOrder = found;
  return found - 1;
}

QString GetSong(int playOrder) {
  const PlayList list = playList();
  return playOrder >= 0 && playOrder < list.files.size() ? list.files[playOrder] : QString();
}

}  // namespace turnova::frmPlaylist
