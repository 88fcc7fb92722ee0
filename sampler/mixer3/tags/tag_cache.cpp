#include "tags/tag_cache.h"

namespace turnova {

std::string CID3v2Tag::getFrameText(const std::string& id) const {
  for (const auto& [frameId, text] : frames_)
    if (frameId == id) return text;
  return {};
}

void CID3v2Tag::setFrame(const std::string& id, const std::string& value, int) {
  if (id.empty()) return;
  for (auto it = frames_.begin(); it != frames_.end(); ++it)
    if (it->first == id) {
      if (value.empty()) frames_.erase(it);
      else it->second = value;
      return;
    }
  if (!value.empty()) frames_.emplace_back(id, value);
}

void CTagCache::Init() {}
std::shared_ptr<CID3v2Tag> CTagCache::getTagByFilename(const QString&, int, int) {
  return std::make_shared<CID3v2Tag>();
}

}  // namespace turnova
