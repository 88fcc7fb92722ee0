// Automix: plays the autoplay list without a DJ on decks 0 and 1 (or deck 0 alone), and the
// next-track rule that loadnext and loadprevious share.
//
// Threads: the window thread only (the frame tick and the skin's actions).
#include <cstdlib>
#include <mutex>

#include "frontend/application.h"
#include "frontend/turnova.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "utils/text.h"

namespace deckcore {

namespace {

bool hasTrack(TurnovaPlayer* deck) { return deck && deck->currentPlayer.load(std::memory_order_acquire); }
bool plays(TurnovaPlayer* deck) { return deck && deck->getEngineParameter(0) > 0.5; }
std::string fileOf(TurnovaPlayer* deck) { return deck && deck->tag ? deck->tag->path : std::string(); }
void start(TurnovaPlayer* deck) { deck->setEngineParameter(0, 1, 0); }
void pause(TurnovaPlayer* deck) { deck->setEngineParameter(0, 0, 0); }

// The file paths of the list, case-insensitively compared to the current file.
bool sameFile(const std::string& a, const std::string& b) { return equalsNoCase(a, b); }

}  // namespace

TagCacheDirectory* Turnova::openAutoplayList() {
  if (!application || !application->tagCache) return nullptr;
  // The folder chosen for automix, else what the browser shows: the karaoke queue (tab 1's
  // playlist) in karaoke mode, then tab 0's playlist, then tab 0's folder.
  const std::string* source = &autoplayFolder;
  if (source->empty() && karaokeMode) source = &browserTab(1).currentPlaylist;
  if (source->empty()) source = &browserTab(0).currentPlaylist;
  if (source->empty()) source = &browserTab(0).currentFolder;
  if (source->empty()) return nullptr;
  TagCacheDirectory* list = application->tagCache->getFolder(*source, false, false, false, 0);
  // A folder's files come in the order the system lists them: a folder the browser has not
  // sorted plays in the order of its file names. A playlist keeps its own order.
  if (list && list->getType() == kDiskFolder) {
    std::lock_guard guard(list->lock);  // the browser's refill thread sorts listings too
    if (!list->sorted) list->sort("FileNameOnly", false);
  }
  return list;
}

void Turnova::shuffleAutoplayOrder(int n) {
  shuffleOrder.resize(n > 0 ? n : 0);
  for (int i = 0; i < n; ++i) shuffleOrder[i] = i;
  for (int j = 0; j < n; ++j) {
    const int r = randomSource ? randomSource() : std::rand();
    std::swap(shuffleOrder[j], shuffleOrder[static_cast<unsigned>(r) % static_cast<unsigned>(n)]);
  }
}

std::string Turnova::getNextTrack(const std::string& current, bool remember, std::shared_ptr<CID3v2Tag>* tagOut,
                                  int step, bool stopAtEnd, int* hint, std::string* singerOut) {
  if (singerOut) singerOut->clear();
  // The list: the test's files, else the tag cache's listing.
  std::vector<std::string> files;
  TagCacheDirectory* list = nullptr;
  int n = 0;
  if (autoplayFiles) {
    files = autoplayFiles();
    n = static_cast<int>(files.size());
  } else if ((list = openAutoplayList())) {
    n = list->getNbTags();
  }
  if (n <= 0) return {};
  auto fileAt = [&](int i) -> std::string {
    if (list) {
      auto t = list->getTag(i);
      return t ? t->path : std::string();
    }
    return files[i];
  };
  if (shuffle && static_cast<int>(shuffleOrder.size()) != n) shuffleAutoplayOrder(n);

  int i = 0;
  if (current.empty()) {
    i = hint && *hint >= 0 && *hint < n ? *hint : 0;
    if (remember) lastAutoplayIndex = i;
    if (shuffle) i = shuffleOrder[i];
  } else {
    i = lastAutoplayIndex;
    if (hint && *hint >= 0 && *hint < n) i = *hint;
    if (shuffle) {
      i = i + 1;  // whatever the step: the shuffle order only goes forward
    } else if (i >= 0 && i < n && sameFile(fileAt(i), current)) {
      i += step;
    } else if (lastAutoplayIndex >= 0 && lastAutoplayIndex < n && sameFile(fileAt(lastAutoplayIndex), current)) {
      i = lastAutoplayIndex + step;
    } else {
      int found = -1;
      for (int j = lastAutoplayIndex > 0 ? lastAutoplayIndex : 0; j < n && found < 0; ++j)
        if (sameFile(fileAt(j), current)) found = j;
      if (found < 0 && lastAutoplayIndex > 0)
        for (int j = 0; j < n && found < 0; ++j)
          if (sameFile(fileAt(j), current)) found = j;
      if (found >= 0)
        i = found + step;
      else if (i < 0)
        i = 0;
    }
    if (i >= n) {
      if (stopAtEnd) return {};
      i = 0;
      if (shuffle) shuffleAutoplayOrder(n);
    } else if (i < 0) {
      i = n - 1;
    }
    if (remember) lastAutoplayIndex = i;
    if (shuffle) i = shuffleOrder[i];
  }
  if (tagOut) *tagOut = list ? list->getTag(i) : nullptr;
  if (singerOut && list) *singerOut = list->getSinger(i);
  if (hint) *hint = i;
  return fileAt(i);
}

void Turnova::runOneDeckAutomix() {
  auto load = [this](TurnovaPlayer* deck, const std::string& path, bool force) {
    if (loadIntoDeck)
      loadIntoDeck(deck, path, force);
    else
      deck->loadTrack(path, force, false);
  };
  TurnovaPlayer* a = players[0];
  if (!a) return;
  if (!hasTrack(a)) {
    // An empty list gives no path, and no load is asked for one.
    const std::string first = getNextTrack("", true, nullptr, 1, false, nullptr);
    if (!first.empty()) load(a, first, true);
    if (!hasTrack(a)) return;
  }
  if (automixState[0] == 0) {
    automixState[0] = 1;
    start(a);
    setCrossfader(true, 0.0);
  } else if (automixState[0] == 1 && !plays(a)) {
    // The list always wraps here.
    const std::string p = getNextTrack(fileOf(a), true, nullptr, 1, false, nullptr);
    if (p.empty()) return;
    load(a, p, true);
    start(a);
  }
}

void Turnova::runAutomix() {
  if (automixMode == 1) {
    runOneDeckAutomix();
    return;
  }
  auto load = [this](TurnovaPlayer* deck, const std::string& path, bool force) {
    if (loadIntoDeck)
      loadIntoDeck(deck, path, force);
    else
      deck->loadTrack(path, force, false);
  };
  TurnovaPlayer* a = players[0];
  TurnovaPlayer* b = players[1];
  if (!a || !b) return;
  const double now = clock();
  if (!hasTrack(a)) {
    const std::string first = getNextTrack("", true, nullptr, 1, false, nullptr);
    if (!first.empty()) load(a, first, false);
  }
  int& sa = automixState[0];
  int& sb = automixState[1];
  // Start-up: the deck heard more goes on air.
  if ((sa == 0 && sb == 0) || (sa == 1 && sb == 1)) {
    if (plays(b) && getCrossfaderGain(getCrossfader(false), -1, 1) * b->volume >= a->volume) {
      sb = 1;
      sa = 2;
      setCrossfader(true, 1.0);
    } else {
      sa = 1;
      sb = 2;
      if (!plays(a) && hasTrack(a)) start(a);
      setCrossfader(true, 0.0);
    }
  }
  const bool aOnAir = sa == 1;
  const int onAirIndex = aOnAir ? 0 : 1, nextIndex = aOnAir ? 1 : 0;
  TurnovaPlayer* onAir = players[onAirIndex];
  TurnovaPlayer* next = players[nextIndex];
  const double v = aOnAir ? 1.0 : 0.0;
  int& nextState = automixState[nextIndex];

  if (!hasTrack(next)) {
    const std::string p = getNextTrack(fileOf(onAir), true, nullptr, 1, false, nullptr);
    if (!p.empty()) load(next, p, false);
  }

  auto match = [&] {
    if (automixMode != 2 && automixMode != 3) return;
    if (std::abs(next->getBpm(true) - onAir->getBpm(true)) < 0.3) next->syncToDeck(onAir, false, true, 4);
  };

  switch (nextState) {
    case 0:
    case 2: {
      double lengthMs = onAir->getLengthMs();
      if (onAir->endOfSoundFound && onAir->endOfSound > 0 && !onAir->liveInput.load())
        lengthMs = onAir->endOfSound;
      const double remaining = lengthMs - onAir->getPositionMs();
      const double speed = crossfaderSpeed;
      if (speed < 0) {
        // Pause mode: a short fade at the end, then a pause of |speed| seconds.
        double& startTime = automixStartTime[nextIndex];
        if (remaining < 100 && getCrossfader(true) != v) {
          setCrossfader(true, v);
          startTime = now + -speed * 1000 + remaining;
        } else if (remaining >= 100 && plays(onAir)) {
          startTime = -1;
        }
        if (startTime > 0 && now > startTime && hasTrack(next)) {
          nextState = 3;
          start(next);
          startTime = -1;
          match();
        }
      } else if (speed * 1000 > remaining && hasTrack(next)) {
        nextState = 3;
        start(next);
        setCrossfader(true, v);
        match();
      }
      break;
    }
    case 3:
      if (getCrossfader(false) == v) {
        pause(onAir);
        const std::string p = getNextTrack(fileOf(next), true, nullptr, 1, !automixRepeat, nullptr);
        if (!p.empty()) {
          load(onAir, p, true);
          automixState[onAirIndex] = 2;
          nextState = 1;
        } else {
          nextState = 1;
          automixState[onAirIndex] = 4;
        }
      }
      break;
    case 4: {
      const std::string p = getNextTrack(fileOf(onAir), true, nullptr, 1, !automixRepeat, nullptr);
      if (!p.empty()) {
        load(next, p, true);
        nextState = 2;
        if (!plays(onAir)) {
          setCrossfader(true, v);
          setCrossfader(false, v);
          start(next);
          nextState = 3;
        }
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace deckcore
