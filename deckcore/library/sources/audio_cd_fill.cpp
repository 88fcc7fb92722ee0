// An audio CD's folder: its tracks from the table of contents, named from the CD database's
// record (asked once per disc and kept in the cddb cache folder), else from the disc's CD-TEXT.
#include <memory>

#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/sources/cd_toc.h"
#include "library/sources/cd_track_tags.h"
#include "library/sources/online_settings.h"
#include "library/sources/online_transfer.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "utils/http_get.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// The hello part names no one: the database is a third party reached over plain http.
constexpr const char* kCddbHello = "&hello=user%20localhost%20Turnova%200.97b&proto=6";

// 3 becomes "03"; the track paths, default titles and the matching of record lines to tracks all
// rely on this width.
std::string twoDigits(int n) { return padLeft(intToString(n), "0", 2); }

// Every word of the command escaped on its own, so a server's reply cannot add parameters.
std::string cddbAddress(const std::string& server, const std::vector<std::string>& words) {
  // Trailing slashes are dropped because the path added below starts with its own.
  std::string url = server;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/~cddb/cddb.cgi?cmd=";
  // The joining space is already written as %20 and stays outside urlEscape, which would otherwise
  // escape its percent sign again.
  for (size_t i = 0; i < words.size(); ++i) url += (i ? "%20" : "") + urlEscape(words[i]);
  return url + kCddbHello;
}

void logLine(TagCacheDirectory* folder, const std::string& text) {
  if (folder->tagCache && folder->tagCache->logEnabled) folder->tagCache->writeLog(text + "\n");
}

// The record of the disc, from the cache file or else from the database (then cached).
std::string cddbRecord(TagCacheDirectory* folder, const std::vector<std::string>& query, const std::string& recordFile) {
  // A kept record answers without reading the settings or opening a connection.
  if (!recordFile.empty() && fileOrFolderExists(recordFile)) return readFileToString(recordFile);
  OnlineSettings settings;
  std::string error;
  // The empty record returned here is no failure of the fill: the caller goes on to the CD-TEXT.
  if (!loadOnlineSettings(&settings, &error) || settings.cddbServer.empty()) {
    logLine(folder, "CD database not asked: " + (error.empty() ? "no cddb_server in " + onlineSettingsPath() : error));
    return {};
  }
  const TransferLimits limits = cddbTransferLimits();
  // The transfer gets the address of the folder's stop flag, so the folder has to outlive the
  // handle, which is released before this function returns.
  CURL* handle = newTransfer(limits, &folder->stopRequested);
  if (!handle) return {};
  ReplyText reply;
  reply.cap = limits.maxBytes;
  std::string category;
  std::string serverId;
  if (performGet(handle, cddbAddress(settings.cddbServer, query), &reply, &error)) {
    for (const std::string& line : split(reply.text, "\r\n")) {
      // Only an exact match counts. "200 rock 0b029c03 Band / Album" gives the category "rock" and
      // the id "0b029c03"; a 211 reply with close matches leaves both empty, and no read follows.
      if (!hasPrefix(line, "200")) continue;
      const std::vector<std::string> pieces = split(line, " ");
      if (pieces.size() >= 3) {
        category = pieces[1];
        serverId = pieces[2];
      }
    }
  } else {
    logLine(folder, "CD database query failed: " + error);
  }
  folder->progress.store(0.6, std::memory_order_release);
  std::string record;
  if (!serverId.empty()) {
    if (performGet(handle, cddbAddress(settings.cddbServer, {"cddb", "read", category, serverId}), &reply, &error)) {
      record = reply.text;
      // Kept only after a successful read, so a disc without a match or with a failed request is
      // asked about again on the next fill.
      if (!recordFile.empty()) writeFileAtomically(recordFile, record);
    } else {
      logLine(folder, "CD database read failed: " + error);
    }
  }
  endTransfer(handle);
  return record;
}

}  // namespace

// Lists the tracks from the table of contents, or the folder's files when there is none. Both ways
// set filled before storing progress 1.0 with release order, so a thread that sees 1.0 through an
// acquire load also sees the finished list.
void TagCacheDirectory::fillAudioCd() {
  clear(true);
  std::string discId;
  std::vector<CdTocEntry> table;
  const int n = readCdToc(path, discId, &table);
  progress.store(0.3, std::memory_order_release);

  if (n < 1) {
    std::vector<std::string> names;
    {
      // The names are copied under the lock so that the slow reading of files happens without
      // holding it.
      std::lock_guard guard(lock);
      names = files;
    }
    for (size_t i = 0; i < names.size(); ++i) {
      auto tag = std::make_shared<CID3v2Tag>();
      tag->readFromFile(path + names[i]);
      addTag(std::move(tag));
      progress.store(double(i) / double(names.size()), std::memory_order_release);
    }
    stopRequested = false;
    filled = true;
    progress.store(1.0, std::memory_order_release);
    return;
  }

  // The tracks are named before they are listed, so no reader sees a tag change under it.
  std::vector<std::shared_ptr<CID3v2Tag>> tracks;
  for (int t = 1; t <= n; ++t) {
    auto tag = std::make_shared<CID3v2Tag>();
    tag->path = path + discId + "_Track" + twoDigits(t) + ".cda";
    const CdTocEntry& start = table[size_t(t - 1)];
    // The table holds one entry more than there are tracks: entry n is the end of the disc and
    // closes the last track.
    const CdTocEntry& end = table[size_t(t)];
    // Whole seconds only; the frames are ignored. A track from 0:02 to 3:30 gives 210 - 2 = 208,
    // stored as 208000 milliseconds.
    const int seconds = (end.minute * 60 + end.second) - (start.minute * 60 + start.second);
    tag->setFrame("TIT2", "Track " + twoDigits(t), 3);
    tag->setFrame("TLEN", intToString(seconds * 1000), 3);
    tag->setFrame("TRCK", twoDigits(t), 3);
    // These frames are generated, so the tag must not count as edited and waiting to be written.
    tag->changed = false;
    tracks.push_back(std::move(tag));
  }

  // The query carries the disc id, the track count, each track's start offset and the disc's
  // length in seconds, in that order.
  std::vector<std::string> query = {"cddb", "query", discId, intToString(n)};
  for (int t = 0; t < n; ++t) query.push_back(intToString(table[size_t(t)].offset));
  query.push_back(intToString(table[size_t(n)].minute * 60 + table[size_t(n)].second));

  std::string recordFile;
  if (tagCache) {
    const std::string folder = getFolderPath(tagCache->databasePath) + "cddb/";
    if (!pathExists(folder)) createFolder(folder);
    setCddbCacheFolder(folder);
    // Without a tag cache this name stays empty, and the record is neither looked up on disk nor
    // kept.
    recordFile = folder + discId + "_" + intToString(n) + ".txt";
  }
  const std::string record = cddbRecord(this, query, recordFile);

  progress.store(0.9, std::memory_order_release);
  const std::vector<std::string> lines = split(record, "\r\n");
  CddbDisc disc;
  for (const std::string& line : lines) {
    std::string title;
    // The disc collects what earlier lines gave, so the artist and album are there when a title
    // line follows. The result is the track index from 0, or negative for a line that names no
    // track.
    const int k = readCddbLine(line, disc, &title);
    if (k < 0) continue;
    const std::string wanted = twoDigits(k + 1);
    for (const auto& tag : tracks) {
      // The track number is the two characters before ".cda", six from the end. Index 0 looks for
      // "01"; the size test keeps the subtraction from wrapping.
      if (tag->path.size() >= 6 && tag->path.compare(tag->path.size() - 6, 2, wanted) == 0) {
        setCddbTitleFrames(*tag, title, disc);
        tag->changed = false;
        break;
      }
    }
  }
  // An empty record may split into nothing or into one empty line. Any other record rules out the
  // CD-TEXT, and tracks it does not name keep their "Track NN" title.
  if (lines.empty() || (lines.size() == 1 && lines[0].empty())) {
    for (const auto& tag : tracks) readCdTextTrackTag(tag->path, *tag);
  }
  for (auto& tag : tracks) addTag(std::move(tag));
  stopRequested = false;
  filled = true;
  progress.store(1.0, std::memory_order_release);
}

}  // namespace deckcore
