#pragma once
// Fetching a URL into memory through libcurl. Only http and https are fetched, redirects are
// not followed, certificates are checked, and every transfer is bounded in time and size.
// Callers run it on worker threads: it blocks until the transfer ends or a limit is hit.
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

typedef void CURL;

namespace deckcore {

struct HttpLimits {
  long connectTimeoutMs = 10000;
  long totalTimeoutMs = 60000;
  size_t maxBodyBytes = size_t(32) << 20;
  long lowSpeedBytesPerSecond = 16;  // slower than this for lowSpeedSeconds ends the transfer
  long lowSpeedSeconds = 20;
  const std::atomic<bool>* stop = nullptr;  // ends the transfer at once when it turns true
};

// The one set-up of every libcurl transfer of the engine: libcurl started once per process,
// http and https only, no redirects, certificates checked, no signals, bounded in time
// (connect, stalled transfer, whole transfer) and in size, and ended at once when `stop` turns
// true. A new easy handle, or null when libcurl cannot start; endTransfer frees it.
CURL* newTransfer(const HttpLimits& limits);
void endTransfer(CURL* handle);

struct HttpResult {
  bool ok = false;      // transfer complete with a 2xx status
  long status = 0;      // HTTP status, 0 when none was received
  std::string body;     // the whole body when ok; what arrived (possibly an error page) otherwise
  std::string error;    // why it failed, for the log
};

HttpResult httpGet(std::string_view url, const HttpLimits& limits = {});

// The body of a successful fetch into `body` (cleared on failure); false on any failure:
// no connection, a time-out, a body over the size cap, a non-2xx status or a refused scheme.
bool httpGetString(std::string_view url, std::string& body, const HttpLimits& limits = {});

// Sets up libcurl's global state the first time (once per process, never torn down); false
// when the library cannot start. Every user of libcurl calls it before its first handle.
bool ensureCurl();

// Percent-encodes a value for a query string, so outside text cannot change the URL.
std::string urlEscape(std::string_view value);

}  // namespace deckcore
