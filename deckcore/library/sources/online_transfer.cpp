/*
 * Turns a source's limits into a libcurl handle and runs GET requests on it, collecting each reply
 * in a capped text. The handle can serve several requests, since performGet sets the address and
 * the reply's destination anew each time.
 */
#include "library/sources/online_transfer.h"

#include <curl/curl.h>

#include "utils/http_get.h"

namespace deckcore {

// Returned by reference, so a change applies to handles made afterwards.
TransferLimits& cddbTransferLimits() {
  static TransferLimits limits{10000, 10000, 16, 10, size_t(1) << 20};
  return limits;
}

CURL* newTransfer(const TransferLimits& limits, const std::atomic<bool>* stop) {
  HttpLimits shared;
  shared.connectTimeoutMs = limits.connectTimeoutMs;
  shared.totalTimeoutMs = limits.totalTimeoutMs;
  shared.lowSpeedBytesPerSecond = limits.lowSpeedBytesPerSecond;
  shared.lowSpeedSeconds = limits.lowSpeedSeconds;
  shared.maxBodyBytes = limits.maxBytes;
  shared.stop = stop;
  return newTransfer(shared);
}

size_t appendReply(char* data, size_t size, size_t count, void* reply) {
  auto* r = static_cast<ReplyText*>(reply);
  const size_t n = size * count;
  // Returning less than was offered makes libcurl end the transfer with a write error.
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
  // libcurl counts a 404 as a completed transfer, so the status needs its own check.
  if (status < 200 || status > 299) {
    *error = "HTTP status " + std::to_string(status);
    return false;
  }
  return true;
}

}  // namespace deckcore
