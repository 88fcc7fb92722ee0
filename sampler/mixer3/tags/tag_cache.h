#pragma once
// The tag object, the tag cache's folder objects and the list of tags waiting to be written,
// as far as the shell and the decks use them. The tag object keeps its frames in memory; reading
// and writing the files' own tags, the engine-backed cache and the tag editor come with the
// tags issue: until then getTagFromFile gives an empty tag for the path (tests may install a
// reader), and the cache keeps its folder objects in memory.
// User-interface thread only.
#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace turnova {

class CID3v2Tag {
 public:
  // The text of the first frame with the id (UTF-8; "ETCO" one character a byte), empty when absent.
  std::string getFrameText(const std::string& id) const;
  // Sets or replaces the first frame with the id; an empty value removes it. Marks the tag
  // changed when the frame's text changes. encoding 3 is UTF-8.
  void setFrame(const std::string& id, const std::string& value, int encoding = 3);
  // A user text frame (TXXX) with its description.
  void setFrameTXXX(const std::string& description, const std::string& value);
  std::string getFrameTXXX(const std::string& description) const;

  // The "TBPM" frame as a number, 0 when absent or unreadable.
  double getBPM() const;
  void setBPM(double bpm);

  QString file;           // the path of the file the tag belongs to
  bool changed = false;   // changed since it was read, not yet written
  QDateTime LoadTime;     // when the track was last loaded on a deck

 private:
  std::vector<std::pair<std::string, std::string>> frames_;
};

// Reads a file's own tag: a new tag whose file is the path (empty frames when it cannot be read).
std::shared_ptr<CID3v2Tag> getTagFromFile(const QString& path);
// Replaces the reader of getTagFromFile (tests); an empty function restores the default.
void setTagFileReader(std::function<std::shared_ptr<CID3v2Tag>(const QString&)> reader);

// Decodes an 8-byte replay-gain frame "RGAD" (one character a byte): the peak as a 32-bit
// float (little-endian), then the radio and audiophile gain fields (name 3 bits, originator
// 3 bits, sign bit, 9 bits of tenths of a dB). Gains of a field whose name is not set are 0.
void decodeRGAD(const std::string& data, double& peak, double& trackGain, double& albumGain);

// The ID3v1 genre names by number (0..255; loaded from ID3genre.txt of the program folder on
// first use; numbers past the list have no name).
const std::vector<QString>& genreNames();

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
