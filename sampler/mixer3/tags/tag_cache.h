#pragma once
// The tag object and the tag-cache object as far as the shell uses them. Placeholder
// declarations until the tags issue lands.
#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace turnova {

class CID3v2Tag {
 public:
  // The text of the first frame with the id (UTF-8), empty when absent.
  std::string getFrameText(const std::string& id) const;
  // Sets or replaces the first frame with the id; an empty value removes it. encoding 3 is UTF-8.
  void setFrame(const std::string& id, const std::string& value, int encoding = 3);

 private:
  std::vector<std::pair<std::string, std::string>> frames_;
};

class CTagCache {
 public:
  void Init();
  std::shared_ptr<CID3v2Tag> getTagByFilename(const QString& path, int a, int b);
};

inline std::unique_ptr<CTagCache> appTagCache;

}  // namespace turnova
