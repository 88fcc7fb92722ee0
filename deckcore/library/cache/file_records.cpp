// Records the tag cache keeps per file besides its tag: stored waveforms, stored copies of
// tags, plays; rows that follow files the program renames or deletes; and the cleanup.
//
// Files are found by their exact path: "a_b.mp3" never matches "axb.mp3".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Mount points of the system, from the kernel's table (octal escapes of blanks undone).
std::vector<std::string> mountPoints() {
  std::vector<std::string> points;
  std::ifstream table("/proc/self/mounts");
  std::string device, point, rest;
  // Only the first two fields of a line are used, and getline takes the rest so that the next read
  // starts at a device name. If the table cannot be opened the list stays empty, and each path
  // under a media root then counts as absent, which keeps its rows.
  while (table >> device >> point) {
    std::getline(table, rest);
    std::string decoded;
    for (size_t i = 0; i < point.size(); ++i) {
      // An escape is a backslash and three octal digits: "/media/My\040Disk" gives 040, which is
      // 32, a blank. Adding 3 here and 1 in the loop steps over all four characters.
      if (point[i] == '\\' && i + 3 < point.size()) {
        decoded += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        decoded += point[i];
      }
    }
    points.push_back(decoded);
  }
  return points;
}

// True for a path on removable media whose drive is not mounted now: its rows are kept, since
// the files come back with the drive.
bool onAbsentDrive(const std::string& path, const std::vector<std::string>& mounts) {
  static constexpr const char* kMediaRoots[] = {"/run/media/", "/media/", "/mnt/"};
  for (const char* root : kMediaRoots) {
    const std::string_view base(root);
    if (!hasPrefix(path, base)) continue;
    for (const std::string& point : mounts) {
      // The added slash keeps a drive at "/media/usb" from vouching for "/media/usb2/x.mp3". Mount
      // points shorter than the root, such as "/", do not count as a drive.
      if (point.size() >= base.size() && hasPrefix(path, point + "/")) return false;
    }
    return true;
  }
  return false;
}

std::string withoutTrailingSlash(const std::string& path) {
  // The size test keeps "/" itself from becoming an empty path.
  return path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
}

// The other three tables refer to a file by its ID, so they are emptied along with its row. IDs
// belong to one database: `id` must have been read from the same `db`.
void deleteFileRecords(SQLDatabase* db, int64_t id) {
  db->exec("DELETE FROM files WHERE ID=?", {id});
  db->exec("DELETE FROM frames WHERE file=?", {id});
  db->exec("DELETE FROM waveforms WHERE file=?", {id});
  db->exec("DELETE FROM storedtags WHERE file=?", {id});
}

}  // namespace

uint8_t TagCache::stripeByte(double fraction) {
  // Non-finite values become 0 before the clamp, which would let NaN through to the integer cast.
  // Results run from 1 to 255, with 0.5 giving 0.5 * 254 + 1 = 128, so a stripe is never stored as
  // 0.
  const double clamped = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
  return static_cast<uint8_t>(clamped * 254 + 1);
}

void TagCache::setWaveForm(const WaveForm& waveForm, const std::string& path, int stripes) {
  // Kept in the database of the file's path, where getWaveForm looks (a drive's files keep
  // theirs on the drive).
  SQLDatabase* db = getDatabaseForPath(path);
  const std::string id = db->getValue("SELECT ID FROM files WHERE name=?", {path});
  if (id.empty()) return;
  const int64_t file = toInt64(id);
  // Only the row with the same stripe count is replaced. The new row gets a new ID, which matters
  // to getWaveForm when it takes the first row by ID.
  db->exec("DELETE FROM waveforms WHERE file=? AND nbStripes=?", {file, stripes});
  db->exec(
      "INSERT INTO waveforms (file, waveform, maxheight, incomplete, nbStripes, wf_low, wf_mid, wf_high) VALUES "
      "(?, ?, ?, 1, ?, ?, ?, ?)",
      {file, SqlBlob{waveForm.heights}, doubleToString(waveForm.maxHeight), stripes, SqlBlob{waveForm.low},
       SqlBlob{waveForm.mid}, SqlBlob{waveForm.high}});
}

bool TagCache::getWaveForm(int stripes, const std::string& path, WaveForm* out) {
  SQLDatabase* db = getDatabaseForPath(path);
  const std::string folder = db->getValue("SELECT ID FROM folders WHERE path=?", {getFolderPath(path)});
  if (!folder.empty()) {
    std::string sql =
        "SELECT waveforms.waveform, waveforms.maxheight, waveforms.incomplete, waveforms.wf_low, waveforms.wf_mid, "
        "waveforms.wf_high FROM waveforms, files WHERE files.ID = waveforms.file AND files.folder=? AND "
        "files.name=?";
    SqlArgs args = {toInt64(folder), path};
    // A count of 0 or less accepts any stored stripe count, and the lowest row ID then wins.
    if (stripes > 0) {
      sql += " AND waveforms.nbStripes=?";
      args.emplace_back(stripes);
    }
    const auto rows = db->allRows(sql + " ORDER BY waveforms.ID LIMIT 1", args);
    if (!rows.empty() && rows[0].size() >= 6) {
      const auto& row = rows[0];
      out->heights = row[0];
      out->maxHeight = toDouble(row[1]);
      out->incomplete = toInt(row[2]);
      out->low = row[3];
      out->mid = row[4];
      out->high = row[5];
      return true;
    }
  }
  // The file's rows are made in the background, so a later store finds them.
  getFolder(getFolderPath(path), true, false, false, 1);
  return false;
}

void TagCache::storeTag(CID3v2Tag* tag) {
  SQLDatabase* db = getDatabaseForPath(tag->path);
  const auto stored = db->allRows("SELECT ID, file FROM storedtags WHERE filename=?", {tag->path});
  std::string fileId;
  if (stored.empty()) {
    fileId = db->getValue("SELECT ID FROM files WHERE name=?", {tag->path});
    // -1 marks a tag whose file has no row at this point. It is still found later, because stored
    // tags are read and deleted by file name.
    if (fileId.empty()) fileId = "-1";
  }
  // Lookup 2 returns the folder object without queueing it for the worker, so storing a tag does
  // not set off a folder scan.
  if (TagCacheDirectory* folder = getFolder(getFolderPath(tag->path), true, false, false, 2)) {
    folder->insertInDB(tag, "", true, folder->database);
  }
  const std::string xml = tag->toXml();
  if (!stored.empty() && stored[0].size() >= 2) {
    // Only the tag changes here: updatedate keeps the modification time from the first store.
    db->exec("UPDATE storedtags SET tag=? WHERE ID=?", {SqlBlob{xml}, toInt64(stored[0][0])});
  } else {
    db->exec("INSERT INTO storedtags (tag, file, filename, updatedate) VALUES (?, ?, ?, ?)",
             {SqlBlob{xml}, toInt64(fileId), tag->path, int64ToString(tag->modifiedTime)});
  }
}

bool TagCache::getStoredTag(const std::string& path, CID3v2Tag& into) {
  const std::string xml = getDatabaseForPath(path)->getValue("SELECT tag FROM storedtags WHERE filename=?", {path});
  // A missing row and an empty tag look the same here, and both leave `into` untouched.
  if (xml.empty()) return false;
  into.fromXml(xml);
  return true;
}

void TagCache::deleteStoredTag(const std::string& path) {
  getDatabaseForPath(path)->exec("DELETE FROM storedtags WHERE filename=?", {path});
}

void TagCache::logPlay(const std::string& path, int64_t time) {
  if (TagCacheDirectory* folder = getFolder(getFolderPath(path), true, false, false, 2)) folder->logPlay(path, time);
}

void TagCache::renameFile(const std::string& newPath, const std::string& oldPath) {
  SQLDatabase* db = getDatabaseForPath(oldPath);
  const std::string id = db->getValue("SELECT ID FROM files WHERE name=?", {oldPath});
  if (id.empty()) return;
  TagCacheDirectory* target = findLoadedFolder(getFolderPath(newPath));
  TagCacheDirectory* source = findLoadedFolder(getFolderPath(oldPath));
  // The target is needed even when it is not loaded, since its folderId goes into the row. The
  // source only matters if it is loaded, because otherwise no list in memory names the old file.
  if (target == nullptr) target = getFolder(getFolderPath(newPath), true, true, false, 2);
  if (target == nullptr) return;
  // A file renamed over another takes its place: the replaced file's rows go first, as the pair
  // of folder and name is unique.
  const std::string replaced = db->getValue("SELECT ID FROM files WHERE folder=? AND name=? AND ID<>?",
                                            {toInt64(target->folderId), newPath, toInt64(id)});
  if (!replaced.empty()) deleteFileRecords(db, toInt64(replaced));
  // The row keeps its ID, so frames and waveforms follow without being touched. Stored tags also
  // carry the path itself and are updated separately below.
  db->exec("UPDATE files SET folder=?, name=? WHERE ID=?", {toInt64(target->folderId), newPath, toInt64(id)});
  if (source != nullptr) source->removeEntry(oldPath, -1);
  db->exec("UPDATE storedtags SET filename=? WHERE filename=?", {newPath, oldPath});
}

void TagCache::removeFile(const std::string& path) {
  // The same path can have rows in more than one database, so all are searched instead of just the
  // one that getDatabaseForPath picks.
  for (SQLDatabase* db : databaseList()) {
    const std::string id = db->getValue("SELECT ID FROM files WHERE name=?", {path});
    if (id.empty()) continue;
    TagCacheDirectory* folder = findLoadedFolder(getFolderPath(path));
    deleteFileRecords(db, toInt64(id));
    if (folder != nullptr) folder->removeEntry(path, -1);
  }
}

void TagCache::cleanup() {
  // getProgress reports this value only while its folder queue mark is zero. The steps repeat for
  // each database, so with several of them the value drops back before it reaches 1.0 at the end.
  progress = 0.05;
  writeLog("*** Starting tag database cleanup");
  int filesRemoved = 0;
  int foldersRemoved = 0;
  int tempoFixes = 0;
  const std::vector<std::string> mounts = mountPoints();
  std::vector<std::string> prefixes;
  {
    // The prefixes are copied so that the lock is not held during the long disk checks and deletes
    // below.
    std::lock_guard shared(tagCacheLock());
    prefixes = prefixes_;
  }
  const std::vector<SQLDatabase*> databases = databaseList();
  for (size_t d = 0; d < databases.size(); ++d) {
    SQLDatabase* db = databases[d];
    // A drive whose mount point is absent keeps its rows: its files come back with it.
    const std::string& prefix = d < prefixes.size() ? prefixes[d] : std::string();
    // A database with an empty prefix is not tied to a drive and is always checked.
    const bool driveAbsent = !prefix.empty() && !pathExists(withoutTrailingSlash(prefix));
    if (!driveAbsent) {
      // Vanished folders go first, together with their files. The pass over the files table then
      // finds single files missing from folders that still exist.
      for (const auto& folder : db->allRows("SELECT ID, path FROM folders")) {
        if (folder.size() < 2) continue;
        const std::string path = withoutTrailingSlash(folder[1]);
        // Paths that do not start with a slash, such as "search:abc", are not places on the disk
        // and are left alone.
        if (path.empty() || path[0] != '/' || pathExists(path) || onAbsentDrive(path, mounts)) continue;
        const int64_t folderRow = toInt64(folder[0]);
        for (const auto& file : db->allRows("SELECT ID, name FROM files WHERE folder=?", {folderRow})) {
          if (file.empty()) continue;
          deleteFileRecords(db, toInt64(file[0]));
          ++filesRemoved;
        }
        db->exec("DELETE FROM folders WHERE ID=?", {folderRow});
        ++foldersRemoved;
      }
      progress = 0.3;
      for (const auto& file : db->allRows("SELECT ID, name, folder FROM files")) {
        if (file.size() < 2 || fileOrFolderExists(file[1]) || onAbsentDrive(file[1], mounts)) continue;
        deleteFileRecords(db, toInt64(file[0]));
        ++filesRemoved;
      }
    }
    // From here on the work needs only the database, not the drive's files, so it is done for
    // absent drives too.
    progress = 0.6;
    // Blobs order above every number, so this returns every tempo and the test below decides.
    for (const auto& frame : db->allRows("SELECT ID, value FROM frames WHERE name='TBPM' AND value>450")) {
      if (frame.size() < 2) continue;
      double bpm = toDouble(frame[1]);
      // Written as a negation so that NaN is skipped as well.
      if (!(bpm > 450)) continue;
      while (bpm > 450) bpm /= 10;
      // 1280 becomes 128.00 after one division and 4600 becomes 46.00 after two, while exactly 450
      // stays as it is.
      db->exec("UPDATE frames SET value=? WHERE ID=?", {SqlBlob{doubleToStringFixed(bpm, 2)}, toInt64(frame[0])});
      ++tempoFixes;
    }
    progress = 0.9;
    // Deleted rows leave free pages in the file, and VACUUM rewrites it without them. SQLite
    // refuses this inside an open transaction.
    db->exec("VACUUM");
  }
  writeLog(intToString(filesRemoved) + " files removed, " + intToString(foldersRemoved) + " folders removed, " +
           intToString(tempoFixes) + " bpms updates.");
  writeLog("*** Tag database cleanup finished");
  progress = 1.0;
}

}  // namespace deckcore
