// The VidNest catalogue: the genre list and each genre's song list, downloaded into a cache
// folder beside the tag-cache database and used while young enough (5 days, 47 hours).
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <memory>

#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/sources/online_catalogues.h"
#include "library/sources/online_settings.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "utils/md5.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Both limits are in seconds and are compared with a cache file's age in download(): 5 * 86400 =
// 432000, and 47 * 3600 = 169200 below.
constexpr int64_t kGenreListSeconds = 432000;
constexpr int64_t kSongListSeconds = 169200;

bool httpAddress(const std::string& address) {
  return hasPrefixNoCase(address, "http://") || hasPrefixNoCase(address, "https://");
}

// A cache file's bytes and age; the file is opened without following a link, so nothing
// planted in the cache folder is read through it.
bool readCacheFile(const std::string& file, std::string* text, int64_t* modified) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (regular) {
    char chunk[65536];
    ssize_t got = 0;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) text->append(chunk, size_t(got));
    *modified = info.st_mtime;
  }
  ::close(fd);
  return regular;
}

// Fills the folder's downloadText from the cache file when it is young enough, else from the
// address, writing the cache file after a complete transfer.
void download(TagCacheDirectory* folder, const std::string& file, const std::string& address, int64_t maxAge) {
  std::string cached;
  int64_t modified = 0;
  if (readCacheFile(file, &cached, &modified)) {
    // The age must be below the limit: a genre list written 431999 seconds ago is used, one of
    // 432000 seconds is fetched again. A stale copy still gives its size as the expected size of
    // the new transfer.
    if (int64_t(std::time(nullptr)) - modified < maxAge) folder->downloadText = cached;
    folder->expectedDownloadSize = int64_t(cached.size());
  }
  // Text already present counts as a cache hit, so callers must clear downloadText before the
  // call. An empty cache file does not count and leads to a new transfer.
  if (!folder->downloadText.empty() || !httpAddress(address)) return;
  CURL* handle = newTransfer(catalogueTransferLimits(), &folder->stopRequested);
  if (!handle) return;
  curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, downloadWriteCallback);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, folder);
  const CURLcode code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  endTransfer(handle);
  // By default curl reports CURLE_OK for a 404 page as well, so without the status test an error
  // page could be kept as the list until it reached its age limit. A stopped transfer is not
  // written either.
  if (code == CURLE_OK && status >= 200 && status <= 299 && !folder->stopRequested.load()) {
    writeFileAtomically(file, folder->downloadText);
  } else if (folder->tagCache && folder->tagCache->logEnabled) {
    folder->tagCache->writeLog("VidNest download failed: " + address + ": " +
                               (code != CURLE_OK ? curl_easy_strerror(code) : "HTTP status " + intToString(int(status))) + "\n");
  }
}

// No slash is added at the join, so the path from getFolderPath must end in one. Without a tag
// cache the result is empty.
std::string cacheFolder(TagCacheDirectory* folder) {
  return folder->tagCache ? getFolderPath(folder->tagCache->databasePath) + "vidnest/" : std::string();
}

std::shared_ptr<CID3v2Tag> vidNestSong(const std::string& text) {
  std::string lower = toLower(text);
  auto value = [&](const char* name) {
    int end = 0;
    return getXmlValue(text, lower, name, 0, end);
  };
  auto tag = std::make_shared<CID3v2Tag>();
  tag->path = "vidnest:" + value("prod_id") + ":" + value("preview");
  tag->setFrame("TIT2", value("title") + "  [" + value("provider") + "]", 3);
  tag->setFrame("TPE1", value("artist"), 3);
  tag->setFrame("TBPM", value("bpm"), 3);
  tag->setFrame("TCON", value("genre"), 3);
  // Minutes * 100 + seconds; a server's huge figure must not overflow the milliseconds.
  const int64_t n = toInt(value("length"));
  // A length of 345 means 3 minutes 45 seconds: 345 - 40 * 3 = 225, stored as 225000 milliseconds.
  tag->setFrame("TLEN", int64ToString((n - 40 * (n / 100)) * 1000), 3);
  return tag;
}

std::string genreValue(const std::string& genre, const char* name) {
  std::string lower = toLower(genre);
  int end = 0;
  return getXmlValue(genre, lower, name, 0, end);
}

}  // namespace

// "Drum and Bass" gives "Drum and Bass.xml". A name with any other character, such as "R&B" or
// "../x", an empty name or one over 100 bytes gives "genre_" and its MD5 digest, so no slash or
// dot from the name reaches the path.
std::string vidNestListFileName(const std::string& genre) {
  bool plain = !genre.empty() && genre.size() <= 100;
  for (char c : genre) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                      c == '_' || c == '-';
    plain = plain && safe;
  }
  return (plain ? genre : "genre_" + md5Digest(genre, true)) + ".xml";
}

// Fills vidNestGenres with one XML fragment per genre, from which genreValue() later picks fields.
// A filled list is kept; an empty one is asked for again on the next call. downloadText must be
// empty on entry and may hold the genre XML afterwards.
void TagCacheDirectory::loadVidNestGenres() {
  if (!vidNestGenres.empty()) return;
  OnlineSettings settings;
  std::string error;
  std::string address;
  if (loadOnlineSettings(&settings, &error) && !settings.vidNestServer.empty()) {
    address = settings.vidNestServer;
    if (address.find("://") == std::string::npos) address = "http://" + address;
    while (!address.empty() && address.back() == '/') address.pop_back();
    address += "/xml/genres.xml";
  } else if (tagCache && tagCache->logEnabled) {
    tagCache->writeLog("VidNest not asked: " + (error.empty() ? "no vidnest_server in " + onlineSettingsPath() : error) + "\n");
  }
  // The address may still be empty here; a young cached genre list is then used without any
  // server.
  const std::string folder = cacheFolder(this);
  download(this, folder.empty() ? std::string() : folder + "genres.xml", address, kGenreListSeconds);
  std::string lower = toLower(downloadText);
  int end = 0;
  // Passing end as both start and result moves the search past the genre just read; the first
  // empty value ends the list.
  for (std::string genre = getXmlValue(downloadText, lower, "genre", 0, end); !genre.empty();
       genre = getXmlValue(downloadText, lower, "genre", end, end)) {
    vidNestGenres.push_back(genre);
  }
}

// The path picks one of two views. With a slash after the first 8 characters, as in
// "vidnest:House/deep", it lists the songs of genre "House" whose XML contains "deep" in any case.
// Without one, or when no list address is found for the genre, it gives the genre names as
// subfolders.
void TagCacheDirectory::fillVidNest() {
  clear(false);
  downloadText.clear();
  const std::string folder = cacheFolder(this);
  if (!folder.empty() && !pathExists(folder)) createFolder(folder);
  loadVidNestGenres();
  downloadText.clear();
  std::string listAddress;
  std::string search;
  std::string listFile;
  if (path.size() > 8 && path.find('/', 8) != std::string::npos) {
    const std::vector<std::string> pieces = split(std::string_view(path).substr(8), "/");
    if (pieces.size() > 1 && !pieces[1].empty()) search = toLower(pieces[1]);
    if (!folder.empty()) listFile = folder + vidNestListFileName(pieces[0]);
    for (const std::string& genre : vidNestGenres) {
      if (!pieces[0].empty() && genreValue(genre, "name") == pieces[0]) {
        listAddress = genreValue(genre, "listurl");
        break;
      }
    }
  }
  // An estimate for a list that has no cache file yet; download() replaces it when one exists.
  expectedDownloadSize = 2000000;
  if (!listAddress.empty()) {
    downloadText.clear();
    download(this, listFile, listAddress, kSongListSeconds);
    std::string lower = toLower(downloadText);
    int end = 0;
    for (std::string song = getXmlValue(downloadText, lower, "song", 0, end); !song.empty();
         song = getXmlValue(downloadText, lower, "song", end, end)) {
      if (stopRequested.load()) break;
      if (search.empty() || toLower(song).find(search) != std::string::npos) addTag(vidNestSong(song));
      // Runs from 0.70 to 0.99, so halfway through the text gives 0.845. The divisor is not zero,
      // since a song was found in the text.
      progress.store(0.7 + 0.29 * double(end) / double(downloadText.size()), std::memory_order_release);
    }
  } else {
    std::vector<std::string> names;
    for (const std::string& genre : vidNestGenres) names.push_back(genreValue(genre, "name"));
    std::lock_guard guard(lock);
    subFolders.swap(names);
  }
  endCatalogueFill();
}

}  // namespace deckcore
