// Library file actions: add a folder to the tag cache, queue an analysis, and move, delete or
// copy a file, keeping the decks that hold it going (or emptied, for a delete) and the tag
// cache and browser tabs following it. "src||dst" pairs are split on their fields, so a file
// name holding "||" still moves.
//
// Threads: the window thread. Decks are unloaded before the file system call so that no engine
// player holds the file open.
#include "audio/loading/waveform_store.h"
#include "audio/player/player.h"
#include "deckcore/player_parameters.h"
#include "deckcore/timebase.h"
#include "frontend/application.h"
#include "frontend/front_end_neighbours.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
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

}  // namespace

bool TurnovaSkinInterface::runFileAction(int valueId, const std::string& specifier, int player) {
  switch (valueId) {
    case fe::kBuildtagcache:
    case fe::kAnalyse:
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
  if (valueId == fe::kAnalyse) {
    app.addBackgroundTask(kTaskAnalyzeSong, specifier, std::string(),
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
  // first and come back at the place they would have reached.
  double noted = timeGetExactTime();
  TurnovaPlayer* reopened = nullptr;
  double playState = 0, speed = 1, position = 0;
  bool streaming = false;
  for (TurnovaPlayer* deck : app.players) {
    if (!deck || !deck->tag || !equalsNoCase(deck->tag->path, source)) continue;
    Player* engine = deck->currentPlayer.load();
    if (!engine) continue;
    if (deck->playerKind == 1) {
      const WaveformStore& store = engine->waveformStore();
      if (store.getLastStripe() >= store.getStripeCount() - 1) continue;
    }
    playState = deck->getEngineParameter(kPlayerPlayState);
    speed = deck->getSpeed(true);
    position = deck->getPositionMs();
    streaming = deck->playerKind == 2;
    noted = timeGetExactTime();
    deck->unloadTrack();
    reopened = deck;
  }
  std::string now = destination;
  if (moveFile(source, destination)) {
    if (cache) cache->renameFile(destination, source);
  } else {
    app.writeLog("Cannot move " + source + " to " + destination + "\n");
    now = source;
  }
  if (reopened) {
    reopened->loadTrack(now, true, streaming);
    reopened->setSpeed(speed, true);
    const double at = playState > 0.5 ? position + (timeGetExactTime() - noted) * speed : position;
    reopened->setPositionMs(false, at);
    reopened->setEngineParameter(kPlayerPlayState, playState, 0);
  }
  return true;
}

}  // namespace deckcore
