#include "tags/tag_cache.h"

#include "shell/md5.h"

namespace turnova {

QString CTagCache::generateNameFromDirectory(const QString& folder) {
  QString cleaned = folder;
  while (cleaned.size() > 1 && (cleaned.endsWith(u'/') || cleaned.endsWith(u'\\'))) cleaned.chop(1);
  cleaned.remove(u':');
  cleaned.remove(u'@');
  QString key;
  for (const QString& part : cleaned.split(u'/'))
    key += part.size() < 6 ? part : part.left(2) + part.right(3);
  return key + CMD5().MD5(cleaned);
}

std::shared_ptr<CID3v2Tag> CTagCacheDirectory::getTag(int i) const {
  return i >= 1 && i <= getNbTags() ? tags_[static_cast<size_t>(i - 1)] : nullptr;
}

std::shared_ptr<CID3v2Tag> CTagCacheDirectory::getTagByFilename(const QString& file) const {
  for (const auto& t : tags_)
    if (t && t->file == file) return t;
  return nullptr;
}

void CTagCacheDirectory::addTag(const std::shared_ptr<CID3v2Tag>& tag) {
  if (tag) tags_.push_back(tag);
}

void CTagCacheDirectory::removeTag(const QString& file) {
  std::erase_if(tags_, [&](const auto& t) { return t && t->file == file; });
}

bool CTagCacheDirectory::replaceTag(const QString& file, const std::shared_ptr<CID3v2Tag>& tag) {
  bool found = false;
  for (auto& t : tags_)
    if (t && t->file == file) {
      t = tag;
      found = true;
    }
  return found;
}

void CTagCache::Init() {}

std::shared_ptr<CID3v2Tag> CTagCache::getTagByFilename(const QString& path, int, int) {
  for (const auto& d : dirs_)
    if (auto t = d->getTagByFilename(path)) return t;
  return nullptr;
}

std::shared_ptr<CTagCacheDirectory> CTagCache::getDirectory(const QString& path) {
  if (auto d = getDirectoryFromCacheOnly(path)) return d;
  dirs_.push_back(std::make_shared<CTagCacheDirectory>(path));
  return dirs_.back();
}

std::shared_ptr<CTagCacheDirectory> CTagCache::getDirectoryFromCacheOnly(const QString& path) const {
  for (const auto& d : dirs_)
    if (d->getPath() == path) return d;
  return nullptr;
}

void CTagCache::addTag(const std::shared_ptr<CID3v2Tag>& tag, const QString& folderKey, int) {
  getDirectory(folderKey)->addTag(tag);
}

void CTagCache::removeTag(const QString& file, const QString& folderKey) {
  if (auto d = getDirectoryFromCacheOnly(folderKey)) d->removeTag(file);
}

void CTagCache::updateTagByFilename(const QString& file, const std::shared_ptr<CID3v2Tag>& tag) {
  for (const auto& d : dirs_) d->replaceTag(file, tag);
}

CTagCache& tagCache() {
  if (!appTagCache) appTagCache = std::make_unique<CTagCache>();
  return *appTagCache;
}

std::shared_ptr<CID3v2Tag> findPendingTag(const QString& file) {
  for (const auto& t : pendingTags)
    if (t && t->file == file) return t;
  return nullptr;
}

void queuePendingTag(const std::shared_ptr<CID3v2Tag>& tag) {
  if (!tag) return;
  for (auto& t : pendingTags)
    if (t && t->file == tag->file) {
      t = tag;
      return;
    }
  pendingTags.push_back(tag);
}

}  // namespace turnova
