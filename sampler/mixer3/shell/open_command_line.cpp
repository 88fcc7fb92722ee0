/*
 * Decides from the item's form and from what is on disk where it goes, and reports the choice as a
 * CommandLineOpen. Folders, searches and ".spl" items go to the browser, and existing playlist
 * files to the playlist. Audio files go to a deck if one of the first two is available, and
 * existing ones are also added to the playlist.
 */
#include "shell/open_command_line.h"

#include <QFileInfo>

#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/list_helpers.h"
#include "library/playlist_window.h"
#include "shell/switches.h"
#include "tags/tag_cache.h"

namespace turnova {
namespace {

bool endsWithCi(const QString& s, const char* suffix) {
  return s.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

}  // namespace

CommandLineOpen openCommandLine(const QString& text) {
  QString item = text.isEmpty() ? programCommandLine.item() : text;
  if (item.startsWith(u'-')) return CommandLineOpen::Nothing;
  // A lone "/" is kept whole, so the root folder can still be opened.
  if (item.size() > 1 && (item.endsWith(u'/') || item.endsWith(u'\\'))) item.chop(1);
  if (item.isEmpty()) return CommandLineOpen::Nothing;

  const QFileInfo info(item);
  if (!info.isFile()) {
    if (item.startsWith(QLatin1String("search:"), Qt::CaseInsensitive) ||
        item.startsWith(QLatin1String("recurse:"), Qt::CaseInsensitive) || info.isDir() ||
        endsWithCi(item, ".spl")) {
      frmPlaylist::ChangeDirectory(item, 0);
      return CommandLineOpen::Browser;
    }
    // A track that is not there (or whose name did not survive as text) still goes to a deck,
    // whose failed load tells the user instead of nothing happening at all.
    if (!isSupportedAudioFile(item)) return CommandLineOpen::Nothing;
  } else if (endsWithCi(item, ".m3u") || endsWithCi(item, ".wpl")) {
    frmPlaylist::playlistsOpen(item, -1, 0);
    return CommandLineOpen::Playlist;
  } else if (!isSupportedAudioFile(item)) {
    return CommandLineOpen::Nothing;
  }

  CommandLineOpen result = CommandLineOpen::PlaylistOnly;
  // Two paused decks count as free even with tracks loaded, and the first is then replaced. If the
  // first deck plays, only an empty second deck is used.
  if (players[0].fileName.isEmpty() || (players[0].paused && players[1].paused)) {
    // LoadSong receives the deck's index but no file name, so the name has to be stored
    // beforehand.
    players[0].fileName = item;
    LoadSong(0, 0, 0);
    result = CommandLineOpen::FirstDeck;
  } else if (players[1].fileName.isEmpty()) {
    players[1].fileName = item;
    LoadSong(1, 0, 0);
    result = CommandLineOpen::SecondDeck;
  }
  // A missing file has no tags to read and gets no playlist entry.
  if (!info.isFile()) return result;
  // The shared cache is created on first need and kept for later callers.
  if (!appTagCache) appTagCache = std::make_unique<CTagCache>();
  AddMp3ByTag(appTagCache->getTagByFilename(item, 0, 0), 1, false, true, -1);
  return result;
}

}  // namespace turnova
