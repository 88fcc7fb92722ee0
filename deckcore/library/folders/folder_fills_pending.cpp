// Fills whose units are not built yet: the disk sync and the fill from the database, playlist
// files and smart lists, searches and folder trees, iTunes, audio CDs and the two catalogues.
// Each leaves the listing as it is and reports it complete, so a caller polling the progress
// is not kept waiting; the database row writes of one track do nothing yet.
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"

namespace deckcore {
namespace {

void finishEmpty(TagCacheDirectory* folder) {
  folder->filled = true;
  folder->progress.store(1, std::memory_order_release);
}

}  // namespace

void updateFromDisk(TagCacheDirectory* folder, bool) { finishEmpty(folder); }
void TagCacheDirectory::initFromDB() { finishEmpty(this); }
void TagCacheDirectory::initFromPlaylist() { finishEmpty(this); }
void TagCacheDirectory::initFromSearch() { finishEmpty(this); }
void TagCacheDirectory::fillITunes() { finishEmpty(this); }
void TagCacheDirectory::fillAudioCd() { finishEmpty(this); }
void TagCacheDirectory::fillVidNest() { finishEmpty(this); }
void TagCacheDirectory::fillMediaNet() { finishEmpty(this); }

std::string TagCacheDirectory::insertInDB(CID3v2Tag*, const std::string&, bool, SQLDatabase*) { return {}; }
std::shared_ptr<CID3v2Tag> TagCacheDirectory::getTagFromDB(const std::string&, const std::string&) { return nullptr; }

}  // namespace deckcore
