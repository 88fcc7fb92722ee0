// Any bytes as the reply of a web server: a local listener sends them to the fetch and closes;
// status line, headers, chunking and the size cap are handled by the fetch and its library.
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "utils/fuzz_reply_server.h"
#include "utils/http_get.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const deckcore::fuzz::ReplyServer server;
  std::thread serving([&] { server.serveOnce(data, size); });
  deckcore::HttpLimits limits;
  limits.connectTimeoutMs = 2000;
  limits.totalTimeoutMs = 3000;
  limits.maxBodyBytes = 4096;
  const deckcore::HttpResult r = deckcore::httpGet(server.base() + "/", limits);
  serving.join();
  if (r.body.size() > limits.maxBodyBytes) __builtin_trap();
  if (r.ok && (r.status < 200 || r.status > 299)) __builtin_trap();
  return 0;
}
