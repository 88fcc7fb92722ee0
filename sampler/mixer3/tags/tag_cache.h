#pragma once
// The tag cache's folder objects and the list of tags waiting to be written, as far as the
// shell and the decks use them. The engine-backed cache and its folder list come with their own
// issue: until then the cache keeps its folder objects in memory. The tag object and the tag
// files are tags/id3v2_tag.h and tags/tag_files.h.
// User-interface thread only.
#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tags/tag_files.h"

namespace turnova {

// One folder or playlist of the tag cache, keyed by its path ("\\Playlists\" + path for a
// playlist).
class CTagCacheDirectory {
 public:
  explicit CTagCacheDirectory(QString path) : path_(std::move(path)) {}
  const QString& getPath() const { return path_; }
  int getNbTags() const { return static_cast<int>(tags_.size()); }
  std::shared_ptr<CID3v2Tag> getTag(int i) const;  // i from 1
  // Exact comparison of paths; nothing when absent.
  std::shared_ptr<CID3v2Tag> getTagByFilename(const QString& file) const;
  void addTag(const std::shared_ptr<CID3v2Tag>& tag);
  void removeTag(const QString& file);
  bool replaceTag(const QString& file, const std::shared_ptr<CID3v2Tag>& tag);

 private:
  QString path_;
  std::vector<std::shared_ptr<CID3v2Tag>> tags_;
};

class CTagCache {
 public:
  // The key under which a folder's covers are cached: each part of the path (":" and "@"
  // removed) whole when shorter than six characters, else its first two and last three,
  // then the MD5 of the cleaned path.
  static QString generateNameFromDirectory(const QString& folder);

  void Init();
  // The file's tag from a loaded folder object; nothing when none holds it.
  std::shared_ptr<CID3v2Tag> getTagByFilename(const QString& path, int dontLoadFolder = 0, int allowDiskCache = 0);
  // The folder object of a path, made empty when not loaded yet.
  std::shared_ptr<CTagCacheDirectory> getDirectory(const QString& path);
  std::shared_ptr<CTagCacheDirectory> getDirectoryFromCacheOnly(const QString& path) const;
  void addTag(const std::shared_ptr<CID3v2Tag>& tag, const QString& folderKey, int dontLoad = -1);
  void removeTag(const QString& file, const QString& folderKey);
  // Replaces the file's tag in every loaded folder object that holds the file.
  void updateTagByFilename(const QString& file, const std::shared_ptr<CID3v2Tag>& tag);
  // Loaded folder objects in the order they were made.
  const std::vector<std::shared_ptr<CTagCacheDirectory>>& directories() const { return dirs_; }

 private:
  std::vector<std::shared_ptr<CTagCacheDirectory>> dirs_;
};

inline std::unique_ptr<CTagCache> appTagCache;
// The cache in use, made on first use.
CTagCache& tagCache();

// Tags changed during the run and not yet written to their files, at most one per exact path.
inline std::vector<std::shared_ptr<CID3v2Tag>> pendingTags;
// The pending tag of exactly that path, or nothing.
std::shared_ptr<CID3v2Tag> findPendingTag(const QString& file);
// Puts a tag into pendingTags, replacing the entry of exactly the same path.
void queuePendingTag(const std::shared_ptr<CID3v2Tag>& tag);

}  // namespace turnova
