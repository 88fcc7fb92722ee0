#include "tags/tag_cache.h"

namespace turnova {

void CTagCache::Init() {}
std::shared_ptr<CID3v2Tag> CTagCache::getTagByFilename(const QString&, int, int) {
  return std::make_shared<CID3v2Tag>();
}

}  // namespace turnova
