// The MediaNet catalogue: a track search whose XML reply becomes one tag per track.
#include <curl/curl.h>

#include <memory>

#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/sources/online_catalogues.h"
#include "library/sources/online_settings.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "utils/http_get.h"
#include "utils/md5.h"
#include "utils/numbers.h"
#include "utils/paths.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {
namespace {

void logLine(TagCacheDirectory* folder, const std::string& text) {
  if (folder->tagCache && folder->tagCache->logEnabled) folder->tagCache->writeLog(text + "\n");
}

// The value of the first <name> element inside `text` (raw bytes, no entity decoding).
std::string elementValue(const std::string& text, std::string& lower, const char* name) {
  // `lower` must be the lower-case copy of this same `text`. Each search starts at 0, so the calls
  // can come in any order.
  int end = 0;
  return getXmlValue(text, lower, name, 0, end);
}

// Builds a tag from the inside of one track element. The artist and album elements are cut out
// first and searched on their own, so that their "name" and "title" are not mixed up with other
// elements of the track.
std::shared_ptr<CID3v2Tag> mediaNetTrack(const std::string& text) {
  std::string lower = toLower(text);
  auto tag = std::make_shared<CID3v2Tag>();
  tag->path = "medianet:" + elementValue(text, lower, "mnetid") + ":";
  tag->setFrame("TIT2", elementValue(text, lower, "title"), 3);
  const std::string artist = elementValue(text, lower, "artist");
  std::string artistLower = toLower(artist);
  tag->setFrame("TPE1", elementValue(artist, artistLower, "name"), 3);
  const std::string artistPicture = elementValue(artist, artistLower, "artist180x80");
  tag->setFrame("TCON", elementValue(text, lower, "genre"), 3);
  const std::vector<std::string> date = split(elementValue(text, lower, "releasedate"), "-");
  // The date's parts are reordered with the last one first: "03-15-2009" becomes "2009-03-15". A
  // date without exactly three parts sets no frame.
  if (date.size() == 3) tag->setFrame("TDRC", date[2] + "-" + date[0] + "-" + date[1], 3);
  tag->setFrame("TRCK", elementValue(text, lower, "tracknumber"), 3);
  tag->setFrame("TPOS", elementValue(text, lower, "discnumber"), 3);
  const std::string album = elementValue(text, lower, "album");
  std::string albumLower = toLower(album);
  tag->setFrame("TALB", elementValue(album, albumLower, "title"), 3);
  tag->setFrame("TPUB", elementValue(album, albumLower, "label"), 3);
  const std::string albumPicture = elementValue(album, albumLower, "album150x150");
  const std::string trackCount = elementValue(album, albumLower, "numberoftracks");
  // Extends the track number set above, so it has to come after it: "4" with 12 tracks becomes
  // "4/12".
  if (!trackCount.empty()) tag->setFrame("TRCK", tag->getFrameText("TRCK") + "/" + trackCount, 3);
  if (!albumPicture.empty()) tag->setPictureLink("", albumPicture, 3);
  else if (!artistPicture.empty()) tag->setPictureLink("", artistPicture, 13);
  const std::vector<std::string> duration = split(elementValue(text, lower, "duration"), ":");
  // "3:25" gives 3 * 60000 + 25 * 1000 = 205000 milliseconds. A duration with any other number of
  // parts leaves the length unset.
  if (duration.size() == 2) tag->setFrame("TLEN", intToString(toInt(duration[0]) * 60000 + toInt(duration[1]) * 1000), 3);
  const std::string ranking = elementValue(text, lower, "popularityranking");
  // The rank is padded with zeros, so 42 is stored as "#00042".
  if (!ranking.empty()) tag->setFrame("COMM", "#" + padLeft(intToString(toInt(ranking)), "0", 5), 3);
  return tag;
}

}  // namespace

// Called by libcurl for each chunk during the transfer. Returning fewer bytes than were offered
// makes libcurl end the transfer with an error, which is how a stop request or a reply over the
// size limit cuts it short. The download fills the first 0.7 of the progress: 100000 of 250000
// expected bytes show as 0.28.
size_t downloadWriteCallback(char* data, size_t size, size_t count, void* target) {
  auto* folder = static_cast<TagCacheDirectory*>(target);
  const size_t n = size * count;
  if (folder->stopRequested.load()) return 0;
  if (folder->downloadText.size() + n > catalogueTransferLimits().maxBytes) return 0;
  folder->downloadText.append(data, n);
  const double expected = folder->expectedDownloadSize > 0 ? double(folder->expectedDownloadSize) : 1.0;
  folder->progress.store(std::min(0.7, double(folder->downloadText.size()) * 0.7 / expected), std::memory_order_release);
  return n;
}

// One object for the whole process, handed out by reference, so a changed limit also applies to
// the chunks still to come.
TransferLimits& catalogueTransferLimits() {
  static TransferLimits limits;
  return limits;
}

bool isLoopbackHost(std::string_view address) {
  const size_t scheme = address.find("://");
  if (scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
  std::string_view host = address.substr(0, address.find_first_of("/?#"));
  if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (!host.empty() && host[0] == '[') {
    // A bracketed IPv6 host has colons of its own, so it is cut at the bracket and not at the
    // first colon.
    host = host.substr(1, host.find(']') == std::string_view::npos ? std::string_view::npos : host.find(']') - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host == "::1" || toLower(std::string(host)) == "localhost") return true;
  // 127.0.0.0/8, written as four decimal parts.
  int parts = 0;
  size_t from = 0;
  // `from` may equal the size so that a trailing dot yields an empty part and fails: "127.0.0." is
  // refused. The bound of 5 lets a fifth part be counted, which makes the final test for exactly
  // four fail.
  while (from <= host.size() && parts < 5) {
    const size_t dot = std::min(host.find('.', from), host.size());
    const std::string_view part = host.substr(from, dot - from);
    // The limit of three digits also keeps std::stoi below from overflowing.
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (std::stoi(std::string(part)) > 255 || (parts == 0 && part != "127")) return false;
    ++parts;
    from = dot + 1;
  }
  return parts == 4;
}

std::string mediaNetAddress(const OnlineSettings& settings, const std::string& query, bool secure, bool signing) {
  // The setting may carry its scheme. The key never crosses the network in clear: a request
  // that carries it goes over https, unless the server is this machine's own loopback.
  std::string address = settings.mediaNetServer;
  const size_t scheme = address.find("://");
  if (scheme != std::string::npos) address.erase(0, scheme + 3);
  const bool overTls = secure || hasPrefixNoCase(settings.mediaNetServer, "https://") ||
                       (!query.empty() && !isLoopbackHost(address));
  address = (overTls ? "https://" : "http://") + address;
  if (!query.empty()) {
    const std::string signedText = query + "&ApiKey=" + settings.mediaNetApiKey;
    address += "?" + signedText;
    // The signature covers the query and key exactly as sent, so it is added last and is not part
    // of the text it signs.
    if (signing) address += "&signature=" + hmacMd5Hex(signedText, settings.mediaNetSecret);
  }
  return address;
}

std::string mediaNetRequest(const std::string& body, TagCacheDirectory* folder, CURL* handle, const std::string& query,
                            bool secure, bool signing) {
  // The write callback only appends, so text of an earlier request has to go first.
  folder->downloadText.clear();
  OnlineSettings settings;
  std::string error;
  if (!loadOnlineSettings(&settings, &error) || settings.mediaNetServer.empty()) {
    logLine(folder, "MediaNet not asked: " + (error.empty() ? "no medianet_server in " + onlineSettingsPath() : error));
    return {};
  }
  const std::string address = mediaNetAddress(settings, query, secure, signing);
  curl_slist* header = curl_slist_append(nullptr, "Content-Type: application/xml");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header);
  curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
  if (body.empty()) {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    // The size must be set before the body, because libcurl copies that many bytes as soon as it
    // is given COPYPOSTFIELDS.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, downloadWriteCallback);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, folder);
  const CURLcode code = curl_easy_perform(handle);
  // libcurl keeps only a pointer to the header list. The list must live through the transfer and
  // be taken off the handle before it is freed, as the caller goes on owning the handle.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(header);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK || status < 200 || status > 299) {
    // The address carries the key and the signature: only the reason is logged.
    logLine(folder, "MediaNet request failed: " + std::string(code != CURLE_OK ? curl_easy_strerror(code)
                                                                                : ("HTTP status " + intToString(int(status))).c_str()));
    return {};
  }
  if (folder->stopRequested.load()) return {};
  return folder->downloadText;
}

void TagCacheDirectory::fillMediaNet() {
  clear(false);
  downloadText.clear();
  if (tagCache) {
    const std::string folder = getFolderPath(tagCache->databasePath) + "medianet";
    if (!pathExists(folder)) createFolder(folder);
  }
  std::string keyword;
  // "medianet:" takes nine characters, so "medianet:Abba" searches for "abba". A path with a slash
  // in it, or with nothing after the prefix, searches with an empty keyword.
  if (path.size() > 9 && path.back() != '/' && path.find('/') == std::string::npos) keyword = toLower(path.substr(9));
  // An estimate that only scales the progress shown; the size limit is separate.
  expectedDownloadSize = 250000;
  downloadText.clear();
  if (CURL* handle = newTransfer(catalogueTransferLimits(), &stopRequested)) {
    // `secure` is false, yet the non-empty query already forces https for any server that is not
    // loopback.
    mediaNetRequest("", this, handle,
                    "method=Search.GetTracks&format=xml&name=&keyword=" + urlEscape(keyword) + "&page=1&pageSize=100",
                    false, true);
    endTransfer(handle);
  }
  std::string lower = toLower(downloadText);
  int end = 0;
  std::string track = getXmlValue(downloadText, lower, "track", 0, end);
  // Each search resumes at the `end` of the previous one. The loop ends when no track is left, at
  // an empty track element, or on a stop request, which keeps the tags added so far.
  while (!track.empty() && !stopRequested.load()) {
    addTag(mediaNetTrack(track));
    // Parsing takes the progress from 0.7 to 0.99: halfway through the text it stands at 0.845.
    // The text cannot be empty here, since a track was found in it.
    progress.store(0.7 + 0.29 * double(end) / double(downloadText.size()), std::memory_order_release);
    track = getXmlValue(downloadText, lower, "track", end, end);
  }
  endCatalogueFill();
}

}  // namespace deckcore
