#pragma once
// A record case or smart list as the tag cache and the playlist window address it: the key
// "\\Playlists\" followed by the list file's full path. The key is only ever a name: file calls
// get file(), never the key. Names typed for new or renamed lists and folders are cleaned here
// so that whatever is made stays one entry of its folder. Any thread (no shared state).
#include <QString>

namespace turnova {

class RecordCasePath {
 public:
  // The key's prefix (12 characters) and the tree's root of the cases ("\\playlists").
  static const QString& prefix();
  static const QString& root();
  // Whether a text names the case branch ("\\playlists" at its start, any case).
  static bool inCaseBranch(const QString& text);
  // From a key (prefixed in any case) or a bare file path; a key is never prefixed twice.
  static RecordCasePath fromKeyOrFile(const QString& text);

  const QString& key() const { return key_; }
  // The list file's own path (empty for the root).
  QString file() const;
  // The file name with its extension, lower-cased; "m3u", "spl" or another (a folder).
  QString fileName() const;
  QString extension() const;
  bool isRoot() const { return key_ == root(); }
  bool isSmartList() const { return extension() == QLatin1String("spl"); }
  bool isCase() const { return extension() == QLatin1String("m3u"); }

 private:
  explicit RecordCasePath(QString key) : key_(std::move(key)) {}
  QString key_;
};

// A typed name cleaned for a file or folder of the playlists folder: the separators "/" and
// "\" are replaced by "-" (a renamed list, a smart list) or removed (a new case or folder, as a
// DJ types "a/b" for one name), "*" and ":" by a blank, control characters removed and the ends
// trimmed. An empty result, "." and
// ".." and a name too long for the file system are refused with the reason shown to the user.
struct CleanedName {
  QString name;
  QString refusal;  // empty when the name can be used
};
enum class SeparatorRule { Replace, Remove };
CleanedName cleanListName(const QString& typed, SeparatorRule rule, const QString& extension = {});

}  // namespace turnova
