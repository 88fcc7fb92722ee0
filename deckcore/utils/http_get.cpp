/*
 * Performs blocking GET requests with libcurl. httpGet checks the scheme, gets a configured handle
 * from newTransfer, lets collect gather the reply in the result and then sorts the outcome into ok
 * or an error text. httpGetString reduces that to a body and a bool. Code that takes a handle from
 * newTransfer itself must give it back to endTransfer.
 */
#include "utils/http_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace deckcore {

// libcurl's global state is set up once for the process and never torn down while threads
// may still use it.
bool ensureCurl() {
  static std::once_flag once;
  static bool ready = false;
  // Threads arriving during the first call wait for it, so ready is set before it is read. A
  // failed start is remembered, not retried.
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK; });
  return ready;
}

namespace {

struct Sink {
  std::string* body;
  size_t cap;
  bool overflow = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // Checked before appending, so the body stays within the cap: with 4000 of 4096 bytes held, a
  // chunk of 100 is refused whole.
  if (sink->body->size() + n > sink->cap) {
    sink->overflow = true;
    return 0;  // aborts the transfer
  }
  sink->body->append(data, n);
  return n;
}

bool schemeAllowed(std::string_view url) {
  const size_t colon = url.find("://");
  // An address without a scheme is refused here, so libcurl does not get to guess one.
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
  return scheme == "http" || scheme == "https";
}

int stopProgress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return stop && static_cast<const std::atomic<bool>*>(stop)->load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

CURL* newTransfer(const HttpLimits& limits) {
  if (!ensureCurl()) return nullptr;
  CURL* h = curl_easy_init();
  if (!h) return nullptr;
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Time-outs must not rely on signals, because transfers run on worker threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
  // Larger values would not reliably fit the signed curl_off_t. This option acts on sizes known to
  // libcurl; collect also counts what actually arrives.
  if (limits.maxBodyBytes < (size_t(1) << 62))
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
  // Without this libcurl does not call stopProgress, and the stop flag would have no effect.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, stopProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(limits.stop));
  return h;
}

void endTransfer(CURL* handle) {
  if (handle) curl_easy_cleanup(handle);
}

HttpResult httpGet(std::string_view url, const HttpLimits& limits) {
  HttpResult r;
  if (!schemeAllowed(url)) {
    r.error = "only http and https addresses are fetched";
    return r;
  }
  if (!ensureCurl()) {
    r.error = "the HTTP library could not start";
    return r;
  }
  std::unique_ptr<CURL, void (*)(CURL*)> curl(newTransfer(limits), endTransfer);
  if (!curl) {
    r.error = "the HTTP library could not start";
    return r;
  }
  // A string_view need not be zero-terminated, but libcurl needs a C string.
  const std::string address(url);
  Sink sink{&r.body, limits.maxBodyBytes};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
  // Tested first, because the abort by collect also makes code an error, with a less helpful text.
  if (sink.overflow) {
    r.error = "the reply is larger than the limit";
  } else if (code != CURLE_OK) {
    r.error = curl_easy_strerror(code);
  } else if (r.status < 200 || r.status > 299) {
    r.error = "HTTP status " + std::to_string(r.status);
  } else {
    r.ok = true;
  }
  return r;
}

bool httpGetString(std::string_view url, std::string& body, const HttpLimits& limits) {
  HttpResult r = httpGet(url, limits);
  if (r.ok) {
    body = std::move(r.body);
  } else {
    body.clear();
  }
  return r.ok;
}

std::string urlEscape(std::string_view value) {
  // Empty input must return here: curl_easy_escape takes length 0 as a request to measure the
  // string itself.
  if (value.empty() || !ensureCurl()) return {};
  char* escaped = curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size()));
  if (!escaped) return {};
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

}  // namespace deckcore
