// The background worker's network tasks: a URL fetched into a file, and the two song stores'
// purchases (MediaNet: a cart, then a purchase; VidNest: a purchase whose reply names the file,
// then its download).
//
// Every transfer is the engine's shared libcurl set-up (http and https only, certificates
// checked, no redirects, bounded in time and size, ended when the worker is asked to stop).
// A download is written to a hidden temporary name beside its target and renamed at the end
// without ever replacing a file; a server's file name is reduced to a plain base name. Card
// data travel only in POST bodies over https, and every message, log line and saved text has
// them cut out.
//
// Threads: the worker thread only; the callbacks run on it inside the transfer.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "frontend/background_worker.h"
#include "library/folders/tag_cache_directory.h"
#include "library/sources/online_catalogues.h"
#include "library/sources/online_settings.h"
#include "library/sources/online_transfer.h"
#include "skin/xml_escape.h"
#include "utils/files.h"
#include "utils/http_get.h"
#include "utils/paths.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {

namespace {

// What the MediaNet service is told about the reseller (constants of this build).
constexpr const char* kMediaNetNamespace = "http://schemas.medianet.example/api/2011";
constexpr const char* kResellerDomain = "turnova.example";
constexpr const char* kClientAddress = "127.0.0.1";
constexpr const char* kVidNestPurchasePath = "/linkpoint/zorblinkpoint.pl";
// The limit for a reply kept in memory, such as the VidNest purchase answer; onReply ends the
// transfer beyond it.
constexpr size_t kMaxReplyBytes = 256 * 1024;
// With the leading dot and ".part-XXXXXX" a name of 200 bytes makes a temporary name of 213,
// within the 255 that common file systems allow.
constexpr size_t kMaxFileNameBytes = 200;

// Decodes percent escapes byte by byte. A percent sign without two hex digits after it is copied
// as it stands: "a%20b" gives "a b", while "50%" and "%zz" stay unchanged. A plus sign is not
// turned into a blank.
std::string fromHex(const std::string& text) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '%' && k + 2 < text.size() + 0 && isxdigit(static_cast<unsigned char>(text[k + 1])) &&
        isxdigit(static_cast<unsigned char>(text[k + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(k + 1, 2), nullptr, 16));
      k += 2;
    } else {
      out += text[k];
    }
  }
  return out;
}

// Only the 2xx range counts, so a redirect, which is not followed, is a failure like any error
// status.
bool successful(long status) { return status >= 200 && status <= 299; }

// A card or phone number without the dashes, slashes, dots and brackets people write into it.
std::string cardNumberAsSent(const std::string& number) {
  std::string out;
  for (char c : number)
    if (c != '-' && c != '/' && c != '.' && c != '(' && c != ')') out += c;
  return out;
}

}  // namespace

// The last element of a name a server (or an address) gives, with no folder, no control
// character and no leading dot; empty when nothing usable is left.
std::string safeDownloadName(const std::string& name) {
  // Backslashes become slashes first, so that a Windows path such as "C:\music\a.mp3" is reduced
  // to "a.mp3" too.
  std::string text = replaceAll(name, "\\", "/");
  const size_t slash = text.rfind('/');
  if (slash != std::string::npos) text.erase(0, slash + 1);
  std::string out;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
  out = trim(out);
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(0, 1);
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  // The front is cut, not the end, so that the extension survives.
  if (out.size() > kMaxFileNameBytes) out.erase(0, out.size() - kMaxFileNameBytes);
  return out;
}

// The file name of a Content-Disposition value (RFC 6266): filename* (charset'language'
// percent-encoded) before filename (a quoted string or a token); empty when there is none.
std::string contentDispositionName(const std::string& value) {
  // Positions found in the lower-case copy are used on the original, so both must have the same
  // length.
  const std::string lower = toLower(value);
  size_t at = lower.find("filename*=");
  if (at != std::string::npos) {
    std::string v = value.substr(at + 10);
    const size_t end = v.find(';');
    if (end != std::string::npos) v.resize(end);
    v = trim(v);
    // The name starts after the second quote: UTF-8''My%20Song.mp3 gives "My Song.mp3". The
    // charset is dropped and the decoded bytes are kept as they are. With fewer than two quotes
    // the plain filename is tried instead.
    const size_t first = v.find('\''), second = first == std::string::npos ? first : v.find('\'', first + 1);
    if (second != std::string::npos) return fromHex(v.substr(second + 1));
  }
  for (size_t from = 0; (at = lower.find("filename=", from)) != std::string::npos; from = at + 9) {
    // "filename=" inside "filename*=" was handled above.
    if (at > 0 && lower[at - 1] == '*') continue;
    std::string v = value.substr(at + 9);
    size_t k = 0;
    while (k < v.size() && v[k] == ' ') ++k;
    std::string out;
    if (k < v.size() && v[k] == '"') {
      for (++k; k < v.size() && v[k] != '"'; ++k) {
        // A backslash in a quoted string is skipped and the character after it taken literally, so
        // an escaped quote does not end the name.
        if (v[k] == '\\' && k + 1 < v.size()) ++k;
        out += v[k];
      }
    } else {
      for (; k < v.size() && v[k] != ';' && v[k] != ' ' && v[k] != '\r' && v[k] != '\n'; ++k) out += v[k];
    }
    return out;
  }
  return {};
}

std::string BackgroundTask::withoutSecrets(std::string text) const {
  // Empty entries are skipped: checkPurchaseDetails leaves one for each form that does not apply,
  // and an empty search text has nothing to replace.
  for (const std::string& secret : secrets_)
    if (!secret.empty()) text = replaceAll(text, secret, "****");
  return text;
}

void BackgroundTask::failWithoutSecrets(const std::string& text) { fail(withoutSecrets(text)); }

// Opens the output at the first body byte: by then every header is in.
bool BackgroundTask::openOutput() {
  const std::string destination = getDestination();
  if (destination.empty()) return false;
  std::error_code error;
  std::string target = destination;
  // A trailing slash marks a folder even when it does not exist yet; it is then created below.
  const bool intoFolder = destination.back() == '/' || std::filesystem::is_directory(destination, error);
  if (intoFolder) {
    std::string name = safeDownloadName(serverFileName_);
    if (name.empty()) {
      std::string path = source;
      // Without a usable name from the server the address supplies it: a path ending in
      // /a/My%20Song.mp3?x=1 gives "My Song.mp3". The query goes first, since it may contain
      // slashes of its own.
      const size_t query = path.find_first_of("?#");
      if (query != std::string::npos) path.resize(query);
      // A slash is required after the host, or the host would be taken for the file name.
      // safeDownloadName runs after the decoding, so an encoded slash cannot bring a folder back
      // in.
      const size_t scheme = path.find("://");
      if (scheme != std::string::npos && path.find('/', scheme + 3) != std::string::npos)
        name = safeDownloadName(fromHex(path.substr(path.rfind('/') + 1)));
    }
    if (name.empty()) name = "download";
    std::string folder = destination;
    if (folder.back() != '/') folder += '/';
    createFolder(folder);
    target = folder + name;
    // From here on the destination is the file itself, which later messages name.
    setDestination(target);
  }
  const std::string name = getFileName(target);
  // This early check spares a download that could not be kept. The file may still appear during
  // the transfer, so the move in fetchToFile checks again.
  if (fileOrFolderExists(target)) {
    setStatus("Error: File already exists (" + name + ")");
    fail("Error: File already exists (" + name + ")");
    return false;
  }
  // The temporary file lies in the target's own folder, so the final move stays within one file
  // system.
  std::string pattern = getFolderPath(target) + "." + name + ".part-XXXXXX";
  // mkstemp creates the file and writes its real name into pattern, which is why pattern can be
  // kept as outputTemporary below.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    fail("Error writing output file " + target);
    return false;
  }
  // On success the stream owns the descriptor and fclose closes both; on failure the descriptor is
  // still ours to close.
  outputFile = fdopen(fd, "wb");
  if (!outputFile) {
    ::close(fd);
    ::unlink(pattern.c_str());
    fail("Error writing output file " + target);
    return false;
  }
  // Set only once the file is open, so fetchToFile never unlinks a name that was not created here.
  outputTemporary = pattern;
  outputFinal = target;
  setStatus("Downloading " + name);
  return true;
}

// libcurl's write callback for downloads. Returning fewer bytes than were given ends the transfer
// with an error, so each return of 0 below is a stop, with the reason set by fail where one is
// known.
size_t BackgroundTask::onBody(char* data, size_t size, size_t count, void* user) {
  auto* task = static_cast<BackgroundTask*>(user);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(task->transfer_, CURLINFO_RESPONSE_CODE, &status);
  // The bytes are reported as taken, so the transfer runs to its end and the HTTP status, not a
  // write error, becomes the message.
  if (!successful(status)) return n;  // an error page is never saved
  if (!task->outputFile && !task->openOutput()) return 0;
  const uint64_t received = uint64_t(task->bytesReceived.load()) + n;
  // Checked with this piece included and before writing, so the file never grows beyond the limit,
  // even when the server announced no length.
  if (received > task->worker->options().maxDownloadBytes) {
    task->fail("Failed to download " + task->source + " (larger than the limit)");
    return 0;
  }
  if (std::fwrite(data, 1, n, task->outputFile) != n) {
    task->fail("Error writing output file " + task->getDestination());
    return 0;
  }
  task->bytesReceived.store(static_cast<uint32_t>(std::min<uint64_t>(received, UINT32_MAX)));
  const uint32_t expected = task->bytesExpected.load();
  // Progress moves only while the announced length is known and not exceeded, so it stays at or
  // below 1.
  if (expected >= received && expected > 0) task->progress.store(double(received) / expected);
  return n;
}

// libcurl hands over one complete header line at a time, line end included. Names are compared in
// lower case because HTTP ignores their case; the offsets 20 and 15 are the lengths of the two
// prefixes with their colons.
size_t BackgroundTask::onHeader(char* data, size_t size, size_t count, void* user) {
  auto* task = static_cast<BackgroundTask*>(user);
  const size_t n = size * count;
  const std::string line(data, n);
  const std::string lower = toLower(line);
  if (lower.starts_with("content-disposition:")) {
    task->serverFileName_ = contentDispositionName(line.substr(20));
  } else if (lower.starts_with("content-length:") && task->bytesExpected.load() == 0) {
    const long long value = std::atoll(trim(line.substr(15)).c_str());
    // A missing, unreadable or zero length leaves 0, which means unknown; a length beyond 32 bits
    // is held at the maximum instead of wrapping.
    if (value > 0) task->bytesExpected.store(static_cast<uint32_t>(std::min<long long>(value, UINT32_MAX)));
  }
  return n;
}

int BackgroundTask::onProgress(void* user, int64_t, int64_t, int64_t, int64_t) {
  auto* task = static_cast<BackgroundTask*>(user);
  // A value other than 0 makes libcurl abort, so a stop request takes effect during the transfer;
  // fetchToFile and purchaseVidNest then mark the task interrupted.
  return task->worker->stopRequested() ? 1 : 0;
}

size_t BackgroundTask::onReply(char* data, size_t size, size_t count, void* user) {
  auto* task = static_cast<BackgroundTask*>(user);
  const size_t n = size * count;
  // An overlong reply fails the transfer instead of being cut short, so a partial answer is never
  // read as an address.
  if (task->reply.size() + n > kMaxReplyBytes) return 0;
  task->reply.append(data, n);
  return n;
}

// Creates a transfer with the worker's limits and the stop check, or returns null. The caller owns
// the handle and must give it to endTransfer on every path.
void* BackgroundTask::newTaskTransfer() {
  const auto& o = worker->options();
  TransferLimits limits;
  limits.connectTimeoutMs = o.connectTimeoutMs;
  limits.totalTimeoutMs = o.totalTimeoutMs;
  limits.lowSpeedSeconds = o.lowSpeedSeconds;
  limits.maxBytes = static_cast<size_t>(o.maxDownloadBytes);
  CURL* handle = newTransfer(limits, nullptr);
  if (!handle) return nullptr;
  if (!o.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, o.caFile.c_str());
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &BackgroundTask::onProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
  return handle;
}

// Fetches the address into the destination (a file, or a folder the server names the file
// in). False with the task failed; nothing is left behind then.
bool BackgroundTask::fetchToFile(void* handle, const std::string& address, std::string* error) {
  CURL* h = static_cast<CURL*>(handle);
  transfer_ = h;
  // The counts and the server's file name must not carry over from an earlier transfer: onHeader
  // takes a length only while bytesExpected is 0.
  bytesReceived.store(0);
  bytesExpected.store(0);
  serverFileName_.clear();
  outputFile = nullptr;
  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  // This also turns a handle that has just posted back to GET, so the purchase form with its card
  // data is not sent again to the download address.
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &BackgroundTask::onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &BackgroundTask::onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, nullptr);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
  transfer_ = nullptr;
  // A callback may have failed the task itself, so the flag counts along with libcurl's result and
  // the status.
  bool ok = code == CURLE_OK && successful(status) && !failed;
  if (ok && !outputFile) ok = openOutput();  // an empty body is still a file
  if (outputFile) {
    // Buffered bytes are written only here, so a full disk may show up first in fclose; the file
    // is then not moved to its final name.
    if (std::fclose(outputFile) != 0) ok = false;
    outputFile = nullptr;
  }
  // The move refuses an existing target, which covers a file that appeared during the transfer;
  // the temporary file is then removed below.
  if (ok && !moveFile(outputTemporary, outputFinal)) {
    fail("Error: File already exists (" + getFileName(outputFinal) + ")");
    ok = false;
  }
  if (!ok) {
    if (!outputTemporary.empty()) ::unlink(outputTemporary.c_str());
    if (worker->stopRequested()) interrupted = true;
    *error = code != CURLE_OK ? std::to_string(int(code)) : "HTTP status " + std::to_string(status);
  }
  // Cleared on success as well, so a later failure cannot unlink a name from this transfer.
  outputTemporary.clear();
  return ok;
}

void BackgroundTask::downloadFile() {
  setStatus("Downloading " + source);
  CURL* handle = static_cast<CURL*>(newTaskTransfer());
  if (!handle) {
    fail("Failed to download " + source + " (Err: no transfer)");
    return;
  }
  // The general message is for failures not yet explained: a task that already failed keeps its
  // more exact text, and an interrupted one is not reported as failed.
  std::string error;
  if (!fetchToFile(handle, source, &error) && !interrupted && !failed)
    fail("Failed to download " + source + " (Err: " + error + ")");
  endTransfer(handle);
}

// The buyer's details of a purchase task; card data are remembered as secrets to cut from
// every message, and the settings lose them once the purchase has run.
struct PurchaseDetails {
  std::string firstName, lastName, email, address1, address2, city, state, zip, country, phone;
  std::string cardNumber, cardCode, month, year;
};

// Reads the details from the settings text and brings country, month and year into the form both
// shops are sent. Missing values are not refused here; checkPurchaseDetails does that.
static PurchaseDetails readPurchaseDetails(const std::string& settings) {
  PurchaseDetails d;
  d.firstName = taskSetting(settings, "purchase_firstname");
  d.lastName = taskSetting(settings, "purchase_lastname");
  d.email = taskSetting(settings, "purchase_email");
  d.address1 = taskSetting(settings, "purchase_address1");
  d.address2 = taskSetting(settings, "purchase_address2");
  d.city = taskSetting(settings, "purchase_city");
  d.state = taskSetting(settings, "purchase_state");
  d.zip = taskSetting(settings, "purchase_zipcode");
  d.country = taskSetting(settings, "purchase_country");
  d.phone = taskSetting(settings, "purchase_phonenumber");
  d.cardNumber = taskSetting(settings, "purchase_creditcardnumber");
  d.cardCode = taskSetting(settings, "purchase_ccv");
  d.month = taskSetting(settings, "purchase_creditexpiremonth");
  d.year = taskSetting(settings, "purchase_creditexpireyear");
  // The country comes as a name and a code joined by "++": "United States++US" gives "US", the
  // form purchaseMediaNet compares with. Without "++" the whole text is used.
  const size_t cut = d.country.find("++");
  if (cut != std::string::npos) d.country = d.country.substr(cut + 2);
  d.country = trim(d.country);
  // The year becomes two digits: "2031" gives "31" and "7" gives "07". An empty year stays empty
  // and is refused later.
  if (d.year.size() > 2) d.year = d.year.substr(d.year.size() - 2);
  if (d.year.size() == 1) d.year = "0" + d.year;
  d.month = trim(d.month);
  if (d.month.size() == 1) d.month = "0" + d.month;
  return d;
}

// Collects the ids to buy from the id elements in source, in their order. Each is cut at its first
// colon, so "123:abc" gives "123", and one with nothing before the colon is dropped.
std::vector<std::string> BackgroundTask::purchaseIds() const {
  std::string text = source, lower = toLower(source);
  std::vector<std::string> ids;
  std::string value;
  // takeXmlValue must take the found element out of both texts, or the loop would find the same
  // one for ever.
  while (!(value = takeXmlValue(text, lower, "id")).empty()) {
    const size_t colon = value.find(':');
    if (colon != std::string::npos) value.resize(colon);
    if (!value.empty()) ids.push_back(value);
  }
  return ids;
}

// Card data leave the task's settings once its purchase has run (or failed).
void BackgroundTask::forgetCardData() {
  std::lock_guard hold(worker->lock);
  // The loop needs no body: the call itself takes the value out, and repeating it until nothing is
  // found also removes a name that occurs twice.
  for (const char* name : {"purchase_creditcardnumber", "purchase_ccv", "purchase_creditexpiremonth",
                           "purchase_creditexpireyear"})
    while (!findXmlValue(settings, name, true).empty()) {
    }
}

// Returns false with the task failed when the country, the year or the card number is missing. The
// secrets are set before the first check, so messages after this call can have them cut out.
bool BackgroundTask::checkPurchaseDetails(const PurchaseDetails& d) {
  // The card's number as entered, as sent, and as digits alone; its code when it is not too
  // short to be told from other text.
  const std::string withBlanks = cardNumberAsSent(d.cardNumber);
  std::string digits;
  for (char c : d.cardNumber)
    if (isdigit(static_cast<unsigned char>(c))) digits += c;
  // The number is listed in each form it may come back in: "12-34 56" is sent as "1234 56" and is
  // "123456" in digits alone, and the encoded forms are those the requests carry.
  secrets_ = {d.cardNumber, withBlanks, encodeValue(d.cardNumber, true), urlEscape(withBlanks), urlEscape(d.cardNumber),
              digits, d.cardCode.size() >= 3 ? d.cardCode : std::string()};
  if (d.country.empty()) {
    fail("Failed download song " + source + " (Country not selected)");
    return false;
  }
  // Blanks survive cardNumberAsSent, so the trim is needed to recognise a number made only of
  // blanks and separators.
  if (d.year.empty() || trim(cardNumberAsSent(d.cardNumber)).empty()) {
    fail("Failed download song " + source + " (Credit card details incomplete)");
    return false;
  }
  return true;
}

// Buys in two requests over one handle: the first puts the ids into a cart, the second pays for
// the cart whose id the first answer gave. A failure at the cart stops before any card data are
// sent.
void BackgroundTask::purchaseMediaNet() {
  setStatus("Downloading song " + source);
  const PurchaseDetails d = readPurchaseDetails(settings);
  const bool ready = checkPurchaseDetails(d);
  // Before the check of ready, so a refused purchase loses its card data too; the request works
  // from the copy in d.
  forgetCardData();
  if (!ready) return;
  const std::vector<std::string> ids = purchaseIds();
  if (ids.empty()) {
    fail("Failed download song " + source + " (nothing to buy)");
    return;
  }
  CURL* handle = static_cast<CURL*>(newTaskTransfer());
  if (!handle) {
    fail("Failed to create cart (no transfer)");
    return;
  }
  TagCacheDirectory requests("", nullptr, worker->tagCache(), false, false, 2);
  std::string cart = std::string("<AddItems xmlns=\"") + kMediaNetNamespace + "\"><Items>";
  // The ids come from the source text, so they are escaped like the buyer's details and cannot
  // break the XML.
  for (const std::string& id : ids)
    cart += "<LineItem><MnetId>" + xmlEscape(id) + "</MnetId><ItemType>Track</ItemType><Format>MP3</Format>"
            "<Price>0.99</Price></LineItem>";
  cart += "</Items></AddItems>";
  std::string answer = mediaNetRequest(cart, &requests, handle, "method=cart.addItems&format=XML", false, true);
  std::string lower = toLower(answer);
  // An answer without a success element, or an empty one, counts as a refusal.
  if (getXmlValueOr(answer, lower, "success", "false") != "true") {
    // The answer is quoted in part and may repeat what was sent, so it goes through the cutting of
    // secrets.
    failWithoutSecrets("Failed to create cart (" + answer.substr(0, 2000) + ")");
    endTransfer(handle);
    return;
  }
  const std::string cartId = getXmlValueOr(answer, lower, "cartid", "false");
  // For a country other than US the entered state is replaced by the fixed "FL".
  const std::string state = d.country == "US" ? d.state : "FL";
  const std::string purchase =
      std::string("<Purchase xmlns=\"") + kMediaNetNamespace + "\"><User><FirstName>" + xmlEscape(d.firstName) +
      "</FirstName><LastName>" + xmlEscape(d.lastName) + "</LastName><EmailAddress>" + xmlEscape(d.email) +
      "</EmailAddress><BillingAddress><AddressLine1>" + xmlEscape(d.address1) + "</AddressLine1><AddressLine2>" +
      xmlEscape(d.address2) + "</AddressLine2><City>" + xmlEscape(d.city) + "</City><State>" + xmlEscape(state) +
      "</State><PostalCode>" + xmlEscape(d.zip) + "</PostalCode><Country>" + xmlEscape(d.country) +
      "</Country> </BillingAddress><CreditCard><FirstName>" + xmlEscape(d.firstName) + "</FirstName><LastName>" +
      xmlEscape(d.lastName) + "</LastName><Number>" + xmlEscape(encodeValue(d.cardNumber, true)) +
      "</Number><CVV>" + xmlEscape(d.cardCode) + "</CVV><CardType>Visa</CardType><ExpirationMonth>" +
      xmlEscape(d.month) + "</ExpirationMonth><ExpirationYear>20" + xmlEscape(d.year) +
      "</ExpirationYear> </CreditCard></User></Purchase>";
  const std::string query = "method=cart.purchase&CartId=" + urlEscape(cartId) + "&userDomain=" +
                            urlEscape(kResellerDomain) + "&userIp=" + urlEscape(kClientAddress) + "&format=XML";
  answer = mediaNetRequest(purchase, &requests, handle, query, true, true);
  lower = toLower(answer);
  if (getXmlValueOr(answer, lower, "success", "false") != "true")
    failWithoutSecrets("Failed to purchase (" + answer.substr(0, 2000) + ")");
  endTransfer(handle);
}

// Posts the buyer's form and expects the address of the bought file as the whole reply, then
// downloads it over the same handle. Another reply is taken as the shop's error text.
void BackgroundTask::purchaseVidNest() {
  setStatus("Downloading song " + source);
  const PurchaseDetails d = readPurchaseDetails(settings);
  const bool ready = checkPurchaseDetails(d);
  forgetCardData();
  if (!ready) return;
  const std::vector<std::string> ids = purchaseIds();
  OnlineSettings online;
  std::string error;
  if (!loadOnlineSettings(&online, &error) || online.vidNestServer.empty()) {
    fail("Failed to purchase song. The VidNest server is not set.");
    return;
  }
  // Card data only ever go over https, whatever scheme the setting names.
  std::string host = online.vidNestServer;
  // Scheme and trailing slashes are dropped, leaving the bare host to which https and the fixed
  // path, which starts with a slash, are joined.
  const size_t scheme = host.find("://");
  if (scheme != std::string::npos) host.erase(0, scheme + 3);
  while (!host.empty() && host.back() == '/') host.pop_back();
  const std::string endpoint = "https://" + host + kVidNestPurchasePath;
  // Each value is escaped by itself, so an ampersand or equals sign in a name or address cannot
  // start another form field.
  const std::string body =
      "fn=" + urlEscape(d.firstName) + "&ln=" + urlEscape(d.lastName) + "&ad=" + urlEscape(d.address1) +
      "&ad2=" + urlEscape(d.address2) + "&cy=" + urlEscape(d.city) + "&st=" + urlEscape(d.state) +
      "&zip=" + urlEscape(d.zip) + "&ctry=" + urlEscape(d.country) + "&ph=" + urlEscape(cardNumberAsSent(d.phone)) +
      "&em=" + urlEscape(d.email) + "&ccnum=" + urlEscape(cardNumberAsSent(d.cardNumber)) +
      "&mth=" + urlEscape(d.month) + "&yr=" + urlEscape(d.year) + "&ccv=" + urlEscape(d.cardCode) +
      "&pid=" + urlEscape(ids.empty() ? std::string() : ids.front());

  CURL* handle = static_cast<CURL*>(newTaskTransfer());
  if (!handle) {
    fail("Failed to purchase song. Your credit card details may be incorrect.");
    return;
  }
  setFailed(false);
  bytesReceived.store(0);
  bytesExpected.store(0);
  outputFile = nullptr;
  std::string folder = getDestination();
  if (!folder.empty() && !fileOrFolderExists(folder)) createFolder(folder);
  setStatus("Downloading song to " + getFileName(folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder));
  // onReply appends, so text from an earlier request would otherwise stand in front of the
  // address.
  reply.clear();
  curl_easy_setopt(handle, CURLOPT_URL, endpoint.c_str());
  // The size must be set before the body: CURLOPT_COPYPOSTFIELDS copies at once and uses the size
  // known by then. It also makes the request a POST.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, long(body.size()));
  curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &BackgroundTask::onReply);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
  const CURLcode code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK || !successful(status)) {
    // A stop request ends the transfer with an error too, so it is noted here to tell an
    // interruption from a refusal.
    if (worker->stopRequested()) interrupted = true;
    fail("Failed to purchase song. Your credit card details may be incorrect.");
    endTransfer(handle);
    return;
  }
  // The line end that may follow the address would otherwise become part of it.
  const std::string address = trim(reply);
  if (!hasPrefixNoCase(address, "http")) {
    failWithoutSecrets("Failed to purchase song. " + address.substr(0, 2000) + " - Request URL:" + endpoint);
    endTransfer(handle);
    return;
  }
  if (folder.empty()) folder = ".";
  // With the trailing slash openOutput takes the destination as a folder and names the file from
  // the download's header or address.
  if (folder.back() != '/') folder += '/';
  setDestination(folder);
  if (!fetchToFile(handle, address, &error) && !interrupted)
    failWithoutSecrets("Failed to download song " + source + " from " + address + " (Err: " + error + ")");
  endTransfer(handle);
}

}  // namespace deckcore
