#pragma once
// The tag object and the tag-cache object as far as the shell uses them. Placeholder
// declarations until the tags issue lands.
#include <QString>

#include <memory>

namespace turnova {

class CID3v2Tag {};

class CTagCache {
 public:
  void Init();
  std::shared_ptr<CID3v2Tag> getTagByFilename(const QString& path, int a, int b);
};

inline std::unique_ptr<CTagCache> appTagCache;

}  // namespace turnova
