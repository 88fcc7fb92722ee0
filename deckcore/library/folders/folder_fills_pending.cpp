// Fills whose units are not built yet: iTunes and the two catalogues. Each leaves
// the listing as it is and reports it complete, so a caller polling the progress is not kept
// waiting.
#include "library/folders/tag_cache_directory.h"

namespace deckcore {
namespace {

void finishEmpty(TagCacheDirectory* folder) {
  folder->filled = true;
  folder->progress.store(1, std::memory_order_release);
}

}  // namespace

void TagCacheDirectory::fillITunes() { finishEmpty(this); }
void TagCacheDirectory::fillVidNest() { finishEmpty(this); }
void TagCacheDirectory::fillMediaNet() { finishEmpty(this); }

}  // namespace deckcore
