// The folder registry, its worker and the build threads are not built yet: requests are kept
// in order, so the work a database asks for at open is not lost, and no folder object is made.
#include "library/cache/tag_cache.h"

namespace deckcore {

TagCacheDirectory* TagCache::getFolder(const std::string& path, bool background, bool firstInQueue, bool refresh,
                                       int lookup) {
  std::lock_guard shared(tagCacheLock());
  deferredRequests.push_back({path, background, firstInQueue, refresh, lookup, false});
  return nullptr;
}

void TagCache::buildTagCache(const std::string& root) {
  std::lock_guard shared(tagCacheLock());
  deferredRequests.push_back({root, true, false, false, 1, true});
}

}  // namespace deckcore
