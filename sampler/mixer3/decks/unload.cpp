// Unloading a deck: what the user did to the track goes back to its tag (length, hot cues, beat
// marks, stored loops), the tag is queued for writing, the waveform goes to the tag cache, and a
// track that was really played joins the loaded-songs playlist.
#include "decks/bpm_detection.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/track_events.h"
#include "library/playlist_window.h"
#include "shell/error_report.h"
#include "shell/exact_time.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "tags/tag_cache.h"
#include "vinyl/vinyl_control.h"

#include <cmath>
#include <string>

namespace turnova {
namespace {

// A track counts as played once it has been loaded this long and played.
constexpr double kPlayedAfterMs = 45000.0;
// SetLoadedSong's row walk over both lists stops after this long.
constexpr double kRowWalkBudgetMs = 200.0;

}  // namespace

QString loadedSongsPlaylist() { return playlistsDir + QStringLiteral("/loadedsongs.m3u"); }
QString waitlistPlaylist() { return playlistsDir + QStringLiteral("/waitlist.m3u"); }
QString workingPlaylist() { return playlistsDir + QStringLiteral("/current.m3u"); }
QString playlistKey(const QString& playlistPath) { return QStringLiteral("\\\\Playlists\\") + playlistPath; }

void Player_Close(int deck, bool destroy) {
  if (deck < 0 || deck > 4) return;
  DeckState& d = players[static_cast<size_t>(deck)];
  guardReport(QStringLiteral("Player_Close"), [&] {
    PausePlayer(deck);
    guardReport(QStringLiteral("StoreTags"), [&] { StoreTags(deck); });
    if (destroy && deck < 4) {
      if (vinylActive[static_cast<size_t>(deck)]) stopVinylControl(deck);
      deckEngine().dsp_asio_closePlayer(deck, 1);
      d.bufferSize = 0;
      deckEngine().dsp_asio_destroyPlayer(deck);
    } else {
      deckEngine().dsp_asio_closePlayer(deck, 0);
    }
    d.tag.reset();
    d.lengthMs = 0;
    d.loadedMarker = 0;
    d.cueHeld = false;
  });
}

void StoreTags(int deck) {
  DeckState& d = players[static_cast<size_t>(deck)];
  const std::shared_ptr<CID3v2Tag> tag = d.tag;
  if (!tag || tag->file.isEmpty()) return;
  // A deck whose load did not complete holds no data of this track.
  if (d.loadedMarker == 0) return;

  const double length = GetSongLength(deck);
  if (length > 0) {
    d.lengthMs = length;
    tag->setFrame("TLEN", std::to_string(std::llround(length)));
  }
  const std::string before = tag->getFrameText("ETCO");
  const bool wasChanged = tag->changed;
  // Data the deck did not change since the load are not written back: the tag may meanwhile
  // hold what another deck with the same file stored.
  if (trackEventsSignature(d) != d.loadedTrackEvents) {
    tag->setFrame("ETCO", storeTrackEvents(d, before));
    d.loadedTrackEvents = trackEventsSignature(d);
  }
  if (tag->getFrameText("ETCO") == before && !before.empty() && !wasChanged) tag->changed = false;

  // A tag the file cannot take is told and not kept: the browser shows the file's own.
  const bool refused = !tag->file.startsWith(QLatin1String("cd::")) && tag->changed && !queuePendingTag(tag);
  if (d.sourceKind == kSourceWholeFile || d.sourceKind == kSourceStreamed) deckEngine().tc_setWaveForm(deck, tag->file);
  tag->LoadTime = d.loadTime;
  if (tag->changed && !refused) tagCache().updateTagByFilename(tag->file, tag);

  if (exactTimeMs() - d.loadClockMs > kPlayedAfterMs && (isVinylControlActive() || d.playedSinceLoad)) {
    SetLoadedSong(tag, false);
    if (settings.deleteWaitlistOnLoad) {
      const QString waitlist = waitlistPlaylist();
      frmPlaylist::playlistsOpen(waitlist, -2, 0);
      tagCache().removeTag(tag->file, playlistKey(waitlist));
      if (frmPlaylist::CurrentPlaylist.compare(waitlist, Qt::CaseInsensitive) == 0) frmPlaylist::removeTag(tag->file, 1);
      if (frmPlaylist::CurrentPath.compare(playlistKey(waitlist), Qt::CaseInsensitive) == 0)
        frmPlaylist::removeTag(tag->file, 2);
    }
  }
}

bool IsLoadedSong(const QString& path) {
  return tagCache().getDirectory(playlistKey(loadedSongsPlaylist()))->getTagByFilename(path) != nullptr;
}

void SetLoadedSong(const std::shared_ptr<CID3v2Tag>& tag, bool remove) {
  const double start = exactTimeMs();
  const QString playlist = loadedSongsPlaylist();
  const QString key = playlistKey(playlist);
  if (remove) {
    tagCache().removeTag(tag->file, key);
  } else if (!IsLoadedSong(tag->file)) {
    if (frmPlaylist::CurrentPlaylist != playlist) tagCache().addTag(tag, key);
    else AddMp3ByTag(tag, 1, false, true, -1);
  }
  const QString icon = remove ? QStringLiteral("1") : QStringLiteral("5");
  for (CustomListBox* list : {&frmPlaylist::LB1(), &frmPlaylist::LB2()}) {
    for (int row = 1; row <= list->NumberOfItems; ++row) {
      if (list->GetItemByColumnName(row, QStringLiteral("FileName")) == tag->file) {
        list->setItemByColumnName(row, QStringLiteral("Icon"), icon);
        list->RedrawListbox();
      }
      if (exactTimeMs() - start > kRowWalkBudgetMs) break;
    }
  }
}

}  // namespace turnova
