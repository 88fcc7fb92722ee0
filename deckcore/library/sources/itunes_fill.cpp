// "itunes:" folders: the root lists the iTunes playlists as sub-folders, "itunes:/<name>/" the
// tracks of that playlist, tags taken from the tag cache first.
#include <chrono>
#include <thread>

#include "deckcore/itunes.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/sources/itunes_reader.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// The reader's exports give a null pointer for an index out of range, which a std::string must not
// be built from, so it becomes an empty text here.
std::string heldText(const char* text, int32_t length) { return text ? std::string(text, size_t(length)) : std::string(); }

}  // namespace

void TagCacheDirectory::fillITunes() {
  const std::string p = toLower(path);
  // The library is read on demand. Once a reading has ended, later fills skip this block and use
  // the playlists already held.
  if (!isITunesReadDone()) {
    if (!isITunesReaderRunning()) initItunesPlaylists(nullptr);
    while (isITunesReaderRunning()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      progress.store(getITunesReadProgress() * 0.9, std::memory_order_release);
      // A stop uses up its request and returns before `filled` is set. The reader thread is left
      // running, so a later fill waits for the same reading.
      if (stopRequested) {
        stopRequested = false;
        return;
      }
    }
  }
  const int count = iTunesGetNbPlaylists();
  if (p == "itunes:/") {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      int32_t length = 0;
      const char* name = iTunesGetPlaylistName(i, &length);
      names.push_back(heldText(name, length));
    }
    std::lock_guard guard(lock);
    subFolders.swap(names);
  } else {
    for (int i = 0; i < count; ++i) {
      int32_t length = 0;
      const char* name = iTunesGetPlaylistName(i, &length);
      // There is no break after a match, and each match clears the lists again. When a name occurs
      // twice, as after a second reading of the same library, the last playlist of that name is
      // the one shown.
      if (!equalsNoCase("itunes:/" + heldText(name, length) + "/", p)) continue;
      {
        std::lock_guard guard(lock);
        tags.clear();
        entries.clear();
        nextOrder = 1;
        files.clear();
      }
      const int fileCount = iTunesGetNbFilesInPlaylist(i);
      for (int j = 0; j < fileCount; ++j) {
        const char* location = iTunesGetFilename(i, j, &length);
        const std::string file = iTunesLocationToPath(heldText(location, length));
        int kind = 0;
        if (isMediaFile(file, &kind)) {
          std::shared_ptr<CID3v2Tag> tag;
          // A missing file's folder is not made a folder object of the cache.
          if (tagCache && fileOrFolderExists(file)) tag = tagCache->getTag(file);
          if (!tag) tag = getTagFromDB("", file, false, "", database);
          // A media file for which neither source gave a tag still appears, as a plain file.
          if (tag) addTag(std::move(tag));
          else addFile(file, false, false);
        }
        if (stopRequested) {
          stopRequested = false;
          return;
        }
        progress.store(double(j) / double(fileCount), std::memory_order_release);
      }
    }
  }
  filled = true;
  progress.store(1.0, std::memory_order_release);
}

}  // namespace deckcore
