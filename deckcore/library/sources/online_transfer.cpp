#include "library/sources/online_transfer.h"

#include <curl/curl.h>

#include "utils/http_get.h"

namespace deckcore {
namespace {

int stopProgress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return stop && static_cast<const std::atomic<bool>*>(stop)->load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

TransferLimits& cddbTransferLimits() {
  static TransferLimits limits{10000, 10000, 16, 10, size_t(1) << 20};
  return limits;
}

CURL* newTransfer(const TransferLimits& limits, const std::atomic<bool>* stop) {
  if (!ensureCurl()) return nullptr;
  CURL* h = curl_easy_init();
  if (!h) return nullptr;
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, stopProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop));
  return h;
}

void endTransfer(CURL* handle) {
  if (handle) curl_easy_cleanup(handle);
}

size_t appendReply(char* data, size_t size, size_t count, void* reply) {
  auto* r = static_cast<ReplyText*>(reply);
  const size_t n = size * count;
  if (r->text.size() + n > r->cap) return 0;
  r->text.append(data, n);
  return n;
}

bool performGet(CURL* handle, const std::string& url, ReplyText* reply, std::string* error) {
  reply->text.clear();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendReply);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, reply);
  const CURLcode code = curl_easy_perform(handle);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) {
    *error = curl_easy_strerror(code);
    return false;
  }
  if (status < 200 || status > 299) {
    *error = "HTTP status " + std::to_string(status);
    return false;
  }
  return true;
}

}  // namespace deckcore
