// The tag-cache exports: thin wrappers over the tag cache, its folder objects and tags.
//
// Handles stay valid until tc_destroy: every tag handed out is kept here, whatever the folder
// object's later fills do with their own lists. Texts are copied out under the folder object's
// lock (or the exports' own, for tags) into buffers of each export's own, which the caller
// reads at once with getVBStringFromTString.
#include "deckcore/tag_cache.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/analysis/WavoAnalyser.h"
#include "audio/loading/waveform_store.h"
#include "audio/mixer/engine_state.h"
#include "audio/player/player.h"
#include "deckcore/deck.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "utils/encoding.h"

namespace deckcore {
namespace {

// Player parameters of the waveform exports.
constexpr int kLengthParameter = 2;
constexpr int kOverviewParameter = 10;
constexpr int kOverviewMaxParameter = 12;
constexpr int kStripeCountParameter = 51;
// Song analyser parameters.
constexpr int kAnalyserOverview = 9;
constexpr int kAnalyserOverviewMax = 11;
// The players and the analyser number the same quantities differently: 12 is the stripe count here
// but the overview maximum for a player, so the two sets must not be mixed.
constexpr int kAnalyserStripeCount = 12;

// The state behind all exports, held once per process and reached through exports().
struct Exports {
  std::recursive_mutex lock;  // tags' texts are copied under it
  std::unique_ptr<TagCache> cache;
  // Tag caches replaced by a later tc_init: their handles stay valid until tc_destroy.
  std::vector<std::unique_ptr<TagCache>> retired;
  // Keyed by address, so each tag is kept once however often it is handed out. As the value keeps
  // the tag alive, its address can't be reused by another tag while the entry is here. Entries are
  // dropped only in tc_destroy.
  std::unordered_map<const CID3v2Tag*, std::shared_ptr<CID3v2Tag>> tags;
  std::string txxx;
};

Exports& exports() {
  // The first caller builds it, and callers arriving at the same moment wait for that. Being a
  // plain pointer, it has no destructor to run at program exit.
  static Exports* e = new Exports;  // never destroyed: tc_destroy ends its contents
  return *e;
}

// Only the low byte of a flag counts: 1 and -1 are on, 256 is off.
bool on(int32_t flag) { return (flag & 0xFF) != 0; }

// Runs an export's body and turns any exception into the `failed` value, since callers across the
// exported interface can't catch C++ exceptions. T is named explicitly where the plain 0 or
// nullptr would deduce another type than the export returns.
template <class T, class Fn>
T guarded(T failed, Fn&& fn) {
  try {
    return fn();
  } catch (...) {
    return failed;
  }
}

// Turns a shared tag into a raw handle by storing a reference to it first. Every export that gives
// out a tag must go through here, or the handle could die with the next change of the folder's
// list. A null tag gives a null handle and no entry.
TagCacheTagHandle handOut(std::shared_ptr<CID3v2Tag> tag) {
  if (tag == nullptr) return nullptr;
  Exports& e = exports();
  std::lock_guard guard(e.lock);
  // Taken before the move below, which may leave `tag` empty.
  CID3v2Tag* raw = tag.get();
  // A tag handed out before (a listing asks for its entries again at every visit) costs no
  // node made and thrown away.
  e.tags.try_emplace(raw, std::move(tag));
  return raw;
}

// Puts the text in the export's buffer and returns a pointer into it, good until that buffer is
// filled again. The length counts bytes without the closing zero, so "é" in UTF-8 counts 2. Empty
// text gives null and length 0, so callers can't tell an empty text from a missing one.
const char* textOut(std::string& buffer, std::string text, int32_t* byteLength) {
  buffer = std::move(text);
  if (byteLength != nullptr) *byteLength = static_cast<int32_t>(buffer.size());
  return buffer.empty() ? nullptr : buffer.c_str();
}

TagCacheDirectory* folderOf(TagCacheFolderHandle handle) { return static_cast<TagCacheDirectory*>(handle); }
CID3v2Tag* tagOf(TagCacheTagHandle handle) { return static_cast<CID3v2Tag*>(handle); }

}  // namespace
}  // namespace deckcore

using namespace deckcore;

// Opens a tag cache and makes it the current one; 1 on success, 0 for an empty database path or
// any exception. It may be called again, and also after tc_destroy.
DECKCORE_API int32_t tc_init(const char16_t* databasePath, int32_t databaseCount, const char16_t* genrePath,
                             int32_t genreCount) {
  return guarded<int32_t>(0, [&] {
    const std::string database = wideBufferToUtf8(databasePath, databaseCount);
    if (database.empty()) return 0;
    if (genrePath != nullptr) loadGenreList(wideBufferToUtf8(genrePath, genreCount));
    // Built before the lock is taken and before the current cache is touched: if the constructor
    // throws, the earlier cache stays in use.
    auto made = std::make_unique<TagCache>(database);
    Exports& e = exports();
    std::lock_guard guard(e.lock);
    if (e.cache != nullptr) e.retired.push_back(std::move(e.cache));
    e.cache = std::move(made);
    return 1;
  });
}

// Sets the options on the current cache, so it has to follow tc_init; before that it changes
// nothing and returns null. Otherwise it returns the cache itself as an opaque pointer.
DECKCORE_API void* tc_setOptions(int32_t computeLength, int32_t log) {
  return guarded<void*>(nullptr, [&]() -> void* {
    TagCache* cache = exports().cache.get();
    if (cache == nullptr) return nullptr;
    cache->computeLength = on(computeLength);
    cache->logEnabled = on(log);
    return cache;
  });
}

// Ends all caches, current and retired, then the tags. Every folder and tag handle given out
// before is invalid afterwards. The Exports object itself stays, so a later tc_init starts anew.
DECKCORE_API void tc_destroy() {
  guarded(0, [] {
    Exports& e = exports();
    std::unique_ptr<TagCache> cache;
    std::vector<std::unique_ptr<TagCache>> retired;
    {
      // The caches are only moved out under the lock and destroyed after it is released, so other
      // exports don't wait for the thread joins. From here on they find no current cache and
      // return their failure values.
      std::lock_guard guard(e.lock);
      cache = std::move(e.cache);
      retired.swap(e.retired);
    }
    // Threads are joined inside; the tags handed out go after every folder object.
    cache.reset();
    retired.clear();
    std::lock_guard guard(e.lock);
    e.tags.clear();
    e.txxx.clear();
    return 0;
  });
}

// The 1 says that a cache and a path were there and the call returned without an exception; it
// tells nothing about what was found.
DECKCORE_API int32_t tc_buildTagCache(const char16_t* path, int32_t count) {
  return guarded<int32_t>(0, [&] {
    TagCache* cache = exports().cache.get();
    const std::string root = wideBufferToUtf8(path, count);
    if (cache == nullptr || root.empty()) return 0;
    cache->buildTagCache(root);
    return 1;
  });
}

// Folder handles, unlike tags, are not stored among the exports: they are raw pointers to objects
// the cache keeps. That is why tc_init retires a replaced cache instead of destroying it.
DECKCORE_API TagCacheFolderHandle tc_getFolder(const char16_t* path, int32_t count, int32_t background,
                                               int32_t firstInQueue, int32_t refresh) {
  return guarded<TagCacheFolderHandle>(nullptr, [&]() -> TagCacheFolderHandle {
    TagCache* cache = exports().cache.get();
    if (cache == nullptr) return nullptr;
    return cache->getFolder(wideBufferToUtf8(path, count), on(background), on(firstInQueue), on(refresh), 0);
  });
}

DECKCORE_API TagCacheTagHandle tc_getTag(const char16_t* path, int32_t count) {
  return guarded<TagCacheTagHandle>(nullptr, [&]() -> TagCacheTagHandle {
    TagCache* cache = exports().cache.get();
    if (cache == nullptr) return nullptr;
    return handOut(cache->getTag(wideBufferToUtf8(path, count)));
  });
}

// Restores a stored waveform into a deck, looked up by the file's path and the deck's current
// stripe count. Returns how many stripe heights were set, 0 when nothing was stored.
DECKCORE_API int32_t tc_getWaveForm(const char16_t* path, int32_t count, int32_t deck) {
  return guarded<int32_t>(0, [&] {
    TagCache* cache = exports().cache.get();
    if (cache == nullptr) return 0;
    const int stripes = static_cast<int>(dsp_asio_getPlayerParameter(deck, kStripeCountParameter, 0, 0));
    TagCache::WaveForm stored;
    if (!cache->getWaveForm(stripes, wideBufferToUtf8(path, count), &stored) || stored.heights.empty()) return 0;
    const int restored = static_cast<int>(stored.heights.size());
    for (int i = 0; i < restored; ++i) {
      // Undoes the scaling to bytes: with maxHeight 0.5, byte 255 gives 0.5 and byte 51 gives 0.1.
      // The cast matters because char may be signed, and byte 200 would then read as -56.
      const double height = static_cast<uint8_t>(stored.heights[static_cast<size_t>(i)]) * stored.maxHeight / 255;
      dsp_asio_setPlayerParameter(deck, kOverviewParameter, height, 0, i);
    }
    if (Player* player = getPlayerByIndex(deck)) {
      WaveformStore& store = player->waveformStore();
      // The shortest of the three bands sets the limit, so no string is read past its end; if one
      // is empty, no colours are set and the heights stay as restored.
      const size_t bands = std::min({stored.low.size(), stored.mid.size(), stored.high.size()});
      // Bands have no stored maximum; they map straight to 0..1, so byte 51 becomes 0.2.
      auto band = [](const std::string& bytes, size_t i) { return static_cast<uint8_t>(bytes[i]) / 255.0f; };
      for (size_t i = 0; i < bands; ++i)
        store.setStripeBands(static_cast<int>(i), band(stored.low, i), band(stored.mid, i), band(stored.high, i));
    }
    return restored;
  });
}

// Stores a waveform for a file, from the analyser when one is given, else from what the deck
// holds. The 0s returned inside only satisfy guarded; the caller learns nothing of the outcome.
DECKCORE_API void tc_setWaveForm(const char16_t* path, int32_t count, int32_t deck, void* analyser) {
  guarded(0, [&] {
    TagCache* cache = exports().cache.get();
    if (cache == nullptr) return 0;
    TagCache::WaveForm waveForm;
    int stripes = 0;
    // Adds one byte to each band at a time, so the three strings stay as long as `heights`, and
    // index i means the same stripe in all four.
    auto addBands = [&](float low, float mid, float high) {
      waveForm.low += static_cast<char>(TagCache::stripeByte(low));
      waveForm.mid += static_cast<char>(TagCache::stripeByte(mid));
      waveForm.high += static_cast<char>(TagCache::stripeByte(high));
    };
    if (analyser != nullptr) {
      auto* song = static_cast<WavoAnalyser*>(analyser);
      stripes = static_cast<int>(song->getParameter(kAnalyserStripeCount, 0));
      for (int i = 0; i < stripes; ++i) {
        waveForm.heights += static_cast<char>(TagCache::stripeByte(song->getParameter(kAnalyserOverview, i)));
        float low = 0, mid = 0, high = 0;
        song->getStripeBands(i, &low, &mid, &high);
        addBands(low, mid, high);
      }
      // Kept beside the heights because tc_getWaveForm needs it to scale the bytes back.
      waveForm.maxHeight = song->getParameter(kAnalyserOverviewMax, 0);
    } else {
      // A deck reporting length 0 has no waveform worth keeping, so whatever is stored for the
      // path is left alone.
      if (dsp_asio_getPlayerParameter(deck, kLengthParameter, 0, 0) == 0) return 0;
      stripes = static_cast<int>(dsp_asio_getPlayerParameter(deck, kStripeCountParameter, 0, 0));
      Player* player = getPlayerByIndex(deck);
      for (int i = 0; i < stripes; ++i) {
        waveForm.heights +=
            static_cast<char>(TagCache::stripeByte(dsp_asio_getPlayerParameter(deck, kOverviewParameter, 0, i)));
        float low = 0, mid = 0, high = 0;
        // Without a player the bands stay 0 but are still added, which keeps the strings equally
        // long.
        if (player != nullptr) player->waveformStore().getStripeBands(i, &low, &mid, &high);
        addBands(low, mid, high);
      }
      waveForm.maxHeight = dsp_asio_getPlayerParameter(deck, kOverviewMaxParameter, 0, 0);
    }
    if (stripes <= 0) return 0;
    cache->setWaveForm(waveForm, wideBufferToUtf8(path, count), stripes);
    return 0;
  });
}

DECKCORE_API int32_t tc_getNbFoldersInQueue() {
  return guarded<int32_t>(0, [] {
    TagCache* cache = exports().cache.get();
    return cache != nullptr ? cache->getNbFoldersInQueue() : 0;
  });
}

// The count and a later tcf_getTag are separate calls, so a fill running between them can change
// what an index refers to.
DECKCORE_API int32_t tcf_getNbTags(TagCacheFolderHandle folder) {
  return folder != nullptr ? folderOf(folder)->getNbTags() : 0;
}

DECKCORE_API TagCacheTagHandle tcf_getTag(TagCacheFolderHandle folder, int32_t index) {
  return guarded<TagCacheTagHandle>(nullptr, [&]() -> TagCacheTagHandle {
    return folder != nullptr ? handOut(folderOf(folder)->getTag(index)) : nullptr;
  });
}

DECKCORE_API int32_t tcf_getNbFolders(TagCacheFolderHandle folder) {
  return folder != nullptr ? folderOf(folder)->getNbFolders() : 0;
}

DECKCORE_API const char* tcf_getFolder(TagCacheFolderHandle folder, int32_t index, int32_t* byteLength) {
  // One buffer per thread and per export: the text survives calls to tcf_getFile or calls on other
  // threads, but the next tcf_getFolder on this thread overwrites it.
  thread_local std::string buffer;
  return guarded<const char*>(nullptr, [&] {
    return textOut(buffer, folder != nullptr ? folderOf(folder)->getFolder(index) : std::string(), byteLength);
  });
}

DECKCORE_API int32_t tcf_getNbFiles(TagCacheFolderHandle folder) {
  return folder != nullptr ? folderOf(folder)->getNbFiles() : 0;
}

DECKCORE_API const char* tcf_getFile(TagCacheFolderHandle folder, int32_t index, int32_t* byteLength) {
  thread_local std::string buffer;
  return guarded<const char*>(nullptr, [&] {
    return textOut(buffer, folder != nullptr ? folderOf(folder)->getFile(index) : std::string(), byteLength);
  });
}

// The order number belongs to the track, not to its place: a track moved from first to last keeps
// its order 1.
DECKCORE_API int32_t tcf_getTagOrder(TagCacheFolderHandle folder, int32_t index) {
  return folder != nullptr ? folderOf(folder)->getTagOrder(index) : 0;
}

// The listing is complete only at exactly 1. A null folder gives 0, the same as a fill that has
// not begun.
DECKCORE_API double tcf_getProgress(TagCacheFolderHandle folder) {
  return folder != nullptr ? folderOf(folder)->getProgress() : 0.0;
}

DECKCORE_API const char* tct_getFileName(TagCacheTagHandle tag, int32_t* byteLength) {
  thread_local std::string buffer;
  return guarded<const char*>(nullptr, [&] {
    std::lock_guard guard(exports().lock);
    return textOut(buffer, tag != nullptr ? tagOf(tag)->path : std::string(), byteLength);
  });
}

DECKCORE_API const char* tct_getFrame(TagCacheTagHandle tag, const char* frameId, int32_t* byteLength) {
  thread_local std::string buffer;
  return guarded<const char*>(nullptr, [&] {
    std::lock_guard guard(exports().lock);
    // findFrame points into the tag's own data, so the text is copied below while the lock is
    // still held. To compare two frames, a caller has to copy the first before asking for the
    // second.
    const std::string* text = tag != nullptr && frameId != nullptr ? tagOf(tag)->findFrame(frameId, false) : nullptr;
    return textOut(buffer, text != nullptr ? *text : std::string(), byteLength);
  });
}

// Changes the tag object that all its holders share. The 1 means the call went through; saving to
// the file is left to tct_writeTag.
DECKCORE_API int32_t tct_setFrame(TagCacheTagHandle tag, const char* frameId, const char16_t* value, int32_t count) {
  return guarded<int32_t>(0, [&] {
    if (tag == nullptr || frameId == nullptr) return 0;
    std::lock_guard guard(exports().lock);
    tagOf(tag)->setFrame(frameId, wideBufferToUtf8(value, count), 3);
    return 1;
  });
}

DECKCORE_API const char* tct_getFrameTXXX(TagCacheTagHandle tag, const char* description, int32_t* byteLength) {
  return guarded<const char*>(nullptr, [&] {
    Exports& e = exports();
    std::lock_guard guard(e.lock);
    std::string value = tag != nullptr && description != nullptr ? tagOf(tag)->getUserText(description) : "";
    // One buffer for every call: the next call overwrites it.
    return textOut(e.txxx, std::move(value), byteLength);
  });
}

DECKCORE_API int64_t tct_getDaysSinceCreation(TagCacheTagHandle tag) {
  if (tag == nullptr) return 0;
  const CID3v2Tag* t = tagOf(tag);
  // A creation time of 0 means none is known, and the modification time stands in.
  const int64_t since = t->createdTime != 0 ? t->createdTime : t->modifiedTime;
  // Whole days of 86400 seconds, with the rest cut off: 172799 seconds give 1.
  return (static_cast<int64_t>(std::time(nullptr)) - since) / 86400;
}

DECKCORE_API int64_t tct_getFileSize(TagCacheTagHandle tag) {
  return guarded<int64_t>(0, [&]() -> int64_t {
    if (tag == nullptr) return 0;
    std::lock_guard guard(exports().lock);
    return tagOf(tag)->fileSize;
  });
}

DECKCORE_API int32_t tct_ensureComplete(TagCacheTagHandle tag) {
  return guarded<int32_t>(0, [&] {
    if (tag == nullptr) return 0;
    std::lock_guard guard(exports().lock);
    tagOf(tag)->ensureComplete();
    return 1;
  });
}

DECKCORE_API void tct_writeTag(TagCacheTagHandle tag) {
  guarded(0, [&] {
    if (tag == nullptr) return 0;
    std::lock_guard guard(exports().lock);
    CID3v2Tag* t = tagOf(tag);
    // An unchanged tag is not written at all. The mark is cleared only after a successful write,
    // so a failed one is tried again at the next call.
    if (t->changed && t->writeToFile(t->path)) t->changed = false;
    return 0;
  });
}
