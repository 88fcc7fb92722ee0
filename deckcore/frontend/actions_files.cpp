// Library file actions: add a folder to the tag cache, queue an analysis, and move, delete or
// copy a file, keeping the decks that hold it going (or emptied, for a delete) and the tag
// cache and browser tabs following it. "src||dst" pairs are split on their fields, so a file
// name holding "||" still moves.
//
// Threads: the window thread. Decks are unloaded before the file system call so that no engine
// player holds the file open.
#include <optional>
#include <vector>

#include "audio/loading/waveform_store.h"
#include "devices/skin_vocabulary.h"
#include "audio/player/player.h"
#include "deckcore/player_parameters.h"
#include "deckcore/timebase.h"
#include "frontend/application.h"
#include "frontend/front_end_neighbours.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// Splits "source||destination". Both are absolute paths, so the separator is a "||" followed by
// "/"; of several such, the first whose left part exists (a source that is there), else the
// first. False without such a separator: a single path, which may hold "||" itself.
bool splitPathPair(const std::string& spec, std::string& source, std::string& destination) {
  std::vector<size_t> cuts;
  for (size_t at = spec.find("||"); at != std::string::npos; at = spec.find("||", at + 1))
    if (at > 0 && at + 2 < spec.size() && spec[at + 2] == '/') cuts.push_back(at);
  if (cuts.empty()) return false;
  size_t chosen = cuts.front();
  for (size_t at : cuts)
    if (fileOrFolderExists(spec.substr(0, at))) {
      chosen = at;
      break;
    }
  source = spec.substr(0, chosen);
  destination = spec.substr(chosen + 2);
  return true;
}

// The wait list, read before a move (a list read afterwards would find the file gone); null
// without one.
TagCacheDirectory* loadWaitlist(Turnova& app) {
  TagCache* cache = app.application->tagCache.get();
  const std::string path = app.playlistsFolderPath() + "waitlist.m3u";
  if (!cache || path == "waitlist.m3u" || !fileOrFolderExists(path)) return nullptr;
  TagCacheDirectory* list = cache->getFolder(path, false, false, false, 1);
  return list && list->getProgress() == 1.0 ? list : nullptr;
}

// The wait list names a moved file where it now is, in its place, singer and last play kept,
// and is written back at once (it is a file the DJ keeps).
void followMoveInWaitlist(Turnova& app, TagCacheDirectory* list, const std::string& source,
                          const std::string& destination) {
  TagCache* cache = app.application->tagCache.get();
  if (!list || !cache) return;
  const std::string path = list->path;
  const std::shared_ptr<CID3v2Tag> moved = cache->getTag(destination);
  if (!moved) return;
  bool changed = false;
  for (int i = 0; i < list->getNbTags(); ++i) {
    const std::shared_ptr<CID3v2Tag> tag = list->getTag(i);
    if (!tag || tag->path != source) continue;
    const std::optional<PlaylistEntry> entry = list->getEntry(i);
    list->removeEntry(source, i);
    list->addTag(moved);
    const int last = list->getNbTags() - 1;
    if (entry) {
      if (entry->singer) list->setSinger(last, *entry->singer);
      list->setLastPlayTime(last, entry->lastPlayTime);
    }
    list->moveEntry(last, i);
    changed = true;
  }
  if (!changed) return;
  if (!list->writePlaylist(path, false)) app.writeLog("Cannot write " + path + "\n");
  for (int t = 0; t < 4; ++t)
    if (app.browserTabs[t].playlistListing == list || app.application->settings.tabs[t].currentPlaylist == path)
      app.fillPlaylistList(t);
}

}  // namespace

bool TurnovaSkinInterface::runFileAction(int valueId, const std::string& specifier, int player) {
  switch (valueId) {
    case fe::kBuildtagcache:
    case fe::kAnalyse:
    case fe::kBurncd:
    case fe::kMovefile:
    case fe::kDeletefile:
    case fe::kCopyfile: break;
    default: return false;
  }
  if (!owner || !owner->application) return true;
  Turnova& app = *owner;
  TagCache* cache = app.application->tagCache.get();

  if (valueId == fe::kBuildtagcache) {
    if (cache && !specifier.empty()) cache->buildTagCache(specifier);
    return true;
  }
  if (valueId == fe::kBurncd) {
    // The named file, or each track selected in the player's browser tab (a skin button), as one
    // audio-CD track; the worker's status tells how the burn went.
    std::vector<std::string> sources;
    if (!specifier.empty()) sources.push_back(specifier);
    else if (player >= 0 && player < 4)
      if (SkinListBox* files = app.getTabList(player, kValueFiles))
        for (SkinListItem* row : files->selectedItems())
          if (row)
            if (std::string file = row->findColumnText("FileName"); !file.empty()) sources.push_back(std::move(file));
    for (const std::string& source : sources) app.addBackgroundTask(kTaskBurnCd, source, std::string(), std::string());
    return true;
  }
  if (valueId == fe::kAnalyse) {
    // Without a file or folder named, the folder the player's browser tab shows (a skin button).
    std::string source = specifier;
    if (source.empty() && player >= 0 && player < 4) source = app.application->settings.tabs[player].currentFolder;
    if (source.empty()) return true;
    app.addBackgroundTask(kTaskAnalyzeSong, source, std::string(),
                          "<nbstripes>" + std::to_string(static_cast<int>(app.largestOverviewSize)) + "</nbstripes>");
    return true;
  }
  if (valueId == fe::kCopyfile) {
    std::string source, destination;
    if (!splitPathPair(specifier, source, destination) || source == destination) return true;
    if (copyFile(source, destination) && cache) cache->getFolder(getFolderPath(destination), true, false, true, 1);
    return true;
  }
  if (valueId == fe::kDeletefile) {
    if (specifier.empty()) return true;
    for (TurnovaPlayer* deck : app.players)
      if (deck && deck->tag && equalsNoCase(deck->tag->path, specifier)) deck->unloadTrack();
    if (!deleteFile(specifier, true)) return true;
    if (cache) cache->removeFile(specifier);
    // A tab that showed the deleted playlist shows its folder.
    for (BrowserTabSettings& tab : app.application->settings.tabs) {
      if (equalsNoCase(tab.currentPlaylist, specifier)) tab.currentPlaylist = getFolderPath(specifier);
      if (equalsNoCase(tab.currentFolder, specifier)) tab.currentFolder = getFolderPath(specifier);
    }
    return true;
  }

  // movefile
  std::string source, destination;
  if (specifier == "tag" || fileOrFolderExists(specifier) || !splitPathPair(specifier, source, destination)) {
    std::string path = specifier;
    if (specifier == "tag") {
      TurnovaPlayer* deck = player >= 0 && player < 4 ? app.players[player] : nullptr;
      if (!deck || !deck->tag) return true;
      path = deck->tag->path;
    }
    if (path.size() < 4) return true;
    std::string extension = path.substr(path.size() - 4);
    if (extension[0] == '.') extension.erase(0, 1);
    browseForFile(fe::kMovefile, path + "||%value%", player, "Move file...", getFileName(path), getFolderPath(path),
                  false, extension + " files|*." + extension);
    return true;
  }
  if (source == destination) return true;

  // Decks that stream the file (or hold it in memory with the overview unfinished) let go of it
  // first and come back at the place they would have reached. A deck holding the whole track in
  // memory needs the file no more: it plays on.
  struct Reopened {
    TurnovaPlayer* deck;
    double playState, speed, position, noted;
    bool streaming;
  };
  std::vector<Reopened> reopened;
  std::vector<TurnovaPlayer*> playingOn;
  for (TurnovaPlayer* deck : app.players) {
    if (!deck || !deck->tag || !equalsNoCase(deck->tag->path, source)) continue;
    Player* engine = deck->currentPlayer.load();
    if (!engine) continue;
    if (deck->playerKind == 1) {
      const WaveformStore& store = engine->waveformStore();
      if (store.getLastStripe() >= store.getStripeCount() - 1) {
        playingOn.push_back(deck);
        continue;
      }
    }
    reopened.push_back({deck, deck->getEngineParameter(kPlayerPlayState), deck->getSpeed(true), deck->getPositionMs(),
                        timeGetExactTime(), deck->playerKind == 2});
    deck->unloadTrack();
  }
  std::string now = destination;
  TagCacheDirectory* waitlist = loadWaitlist(app);
  if (moveFile(source, destination)) {
    if (cache) cache->renameFile(destination, source);
    followMoveInWaitlist(app, waitlist, source, destination);
    // A deck playing on from memory names the file where it now is.
    if (std::shared_ptr<CID3v2Tag> tag = cache ? cache->getTag(destination) : nullptr)
      for (TurnovaPlayer* deck : playingOn) deck->tag = tag;
  } else {
    app.writeLog("Cannot move " + source + " to " + destination + "\n");
    now = source;
  }
  for (const Reopened& r : reopened) {
    r.deck->loadTrack(now, true, r.streaming);
    r.deck->setSpeed(r.speed, true);
    const double at = r.playState > 0.5 ? r.position + (timeGetExactTime() - r.noted) * r.speed : r.position;
    r.deck->setPositionMs(false, at);
    r.deck->setEngineParameter(kPlayerPlayState, r.playState, 0);
  }
  return true;
}

}  // namespace deckcore
