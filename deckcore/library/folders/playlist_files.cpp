// Playlist files: .m3u and .m3u8 lists read into entries with their singer and last-play remarks,
// smart lists handed to their compiler, and lists written back.
//
// A line naming a file that is not there is listed as missing: it is never replaced by another
// file of the same name, and network paths (//server/share/...) are never touched, so reading a
// shared list contacts no machine.
#include <algorithm>
#include <climits>
#include <optional>

#include "deckcore/tag_cache.h"
#include "library/cache/tag_cache.h"
#include "library/folders/smart_list_query.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "utils/encoding.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// The remark lines kept for the entry that follows them (its singer and last play).
constexpr size_t kMaxRemark = 64 * 1024;

std::string lastFourLower(std::string_view path) {
  return path.size() > 4 ? toLower(path.substr(path.size() - 4)) : std::string();
}

// `line` (with "/" separators) taken relative to `folder` (ending in "/"), with "." and ".."
// resolved on the text alone, so nothing on the way is looked up.
std::string resolveAgainst(const std::string& folder, const std::string& line) {
  const std::string joined = hasPrefix(line, "/") ? line : folder + line;
  std::vector<std::string> parts;
  for (const std::string& part : split(joined, "/")) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string path;
  for (const std::string& part : parts) path += "/" + part;
  if (path.empty() || hasSuffix(line, "/")) path += "/";
  return path;
}

bool isNetworkPath(std::string_view line) { return hasPrefix(line, "//"); }

// A listed entry for a file that is not there: its path and nothing read.
std::shared_ptr<CID3v2Tag> missingFile(const std::string& path) {
  auto tag = std::make_shared<CID3v2Tag>();
  tag->path = path;
  tag->changed = false;
  return tag;
}

}  // namespace

std::string singerText(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n' && c != '<' && c != '>') clean += c;
  }
  return clean;
}

void TagCacheDirectory::initFromPlaylist() {
  clear(false);
  std::string ruleFile, groupValue;
  const std::string ext = lastFourLower(path);
  if (ext == ".spl" || smartListGroup(path, &ruleFile, &groupValue)) initFromSmartList();
  else if (ext == ".m3u" || ext == "m3u8") readM3u(ext == "m3u8");
  // A .wpl list is read by the main program's own playlist window; here it lists nothing.
  changed = false;
  if (stopRequested) {
    stopRequested = false;
    return;
  }
  filled = true;
  progress = 1;
}

void TagCacheDirectory::readM3u(bool utf8Only) {
  // A FIFO or a device never stalls the reader; an oversized list lists nothing.
  const std::optional<std::string> read = readRegularFileToString(path, kTagCacheMaxPlaylistBytes);
  if (!read) return;
  const std::string& text = *read;
  std::vector<std::string> lines = split(text, "\n");
  if (lines.size() <= 1) lines = split(replaceAll(text, "\n", ""), "\r");
  const std::string folder = getFolderPath(path);
  std::string remark;
  const size_t n = lines.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string line = trim(replaceAll(lines[i], "\r", ""));
    if (line.find('\\') != std::string::npos) backslashPaths = true;
    if (hasPrefix(line, "#")) {
      if (remark.size() + line.size() < kMaxRemark) remark += line;
    } else if (line.size() >= PATH_MAX) {
      remark.clear();  // longer than any path: names no file
    } else if (!line.empty()) {
      addListedFile(replaceAll(line, "\\", "/"), folder, remark, utf8Only);
      remark.clear();
    }
    progress = static_cast<double>(i) / static_cast<double>(n);
    if (stopRequested) break;
  }
}

void TagCacheDirectory::addListedFile(const std::string& line, const std::string& folder, const std::string& remark,
                                      bool utf8Only) {
  if (isNetworkPath(line)) {
    addTag(missingFile(line));
    return;
  }
  std::string file = resolveAgainst(folder, line);
  bool exists = false;
  // Lists from older programs hold Windows-1252 bytes (a .m3u8 is UTF-8 by its name); paths
  // here are UTF-8, so such a line names the file of its converted form.
  if (!utf8Only && !isValidUtf8(line)) {
    const std::string legacy = resolveAgainst(folder, windows1252ToUtf8(line));
    if (fileOrFolderExists(legacy)) {
      file = legacy;
      exists = true;
    }
  }
  if (!exists) exists = fileOrFolderExists(file);
  int mediaKind = 0;
  if (!isMediaFile(file, &mediaKind)) {
    if (exists) addFile(file, true, false);
    else addTag(missingFile(file));
    return;
  }
  std::shared_ptr<CID3v2Tag> tag;
  if (!exists) tag = missingFile(file);
  if (tag == nullptr && tagCache != nullptr) tag = tagCache->getTag(file);
  if (tag == nullptr) tag = getTagFromDB("", file, true, "", nullptr);
  if (tag == nullptr) {
    addFile(file, true, false);
    return;
  }
  addTag(tag);
  if (remark.empty()) return;
  std::string lower;
  const std::string singer = singerText(getXmlValueOr(remark, lower, "singer", ""));
  const int64_t lastPlay = toInt64(getXmlValueOr(remark, lower, "lastplaytime", ""));
  std::lock_guard guard(lock);
  PlaylistEntry& entry = entries.back();
  if (!singer.empty()) entry.singer = singer;
  entry.lastPlayTime = lastPlay;
}

bool TagCacheDirectory::writePlaylist(const std::string& target, bool relativePaths) {
  if (!changed && target == path) return true;
  std::string text;
  const std::string folder = getFolderPath(target);
  {
    std::lock_guard guard(lock);
    for (size_t i = 0; i < tags.size(); ++i) {
      const PlaylistEntry entry = i < entries.size() ? entries[i] : PlaylistEntry{};
      std::string elements;
      const std::string singer = singerText(entry.singer.value_or(std::string()));
      if (!singer.empty()) elements += "<singer>" + singer + "</singer>";
      if (entry.lastPlayTime > 0) elements += "<lastplaytime>" + int64ToString(entry.lastPlayTime) + "</lastplaytime>";
      if (!elements.empty()) text += "#EXTTNV: " + elements + "\n";
      // Relative to the list's own folder; a path elsewhere stays absolute (on this system the
      // form relative to the root is the absolute path itself). Paths are exact: a folder that
      // differs in case is another folder.
      std::string line = tags[i]->path;
      if (relativePaths && !folder.empty() && hasPrefix(line, folder)) line = line.substr(folder.size());
      if (backslashPaths) line = replaceAll(line, "/", "\\");
      text += line + "\n";
    }
  }
  // Through a temporary file renamed over the list: a failed write leaves the old list whole.
  if (!writeFileAtomically(target, text)) return false;
  if (target == path) changed = false;
  return true;
}

}  // namespace deckcore
