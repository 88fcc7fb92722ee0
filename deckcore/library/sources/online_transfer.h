#pragma once
// What every request of the online sources (CD database, MediaNet, VidNest) shares: the engine's
// one libcurl set-up (utils/http_get.h), with the source's limits and the caller's stop flag.
#include <atomic>
#include <cstddef>
#include <string>

#include "utils/http_get.h"

namespace deckcore {

struct TransferLimits {
  long connectTimeoutMs = 10000;
  long totalTimeoutMs = 60000;
  long lowSpeedBytesPerSecond = 16;  // slower than this for lowSpeedSeconds ends the transfer
  long lowSpeedSeconds = 20;
  size_t maxBytes = size_t(16) << 20;
};

// The CD database's requests: 10 seconds each (tests shorten it).
TransferLimits& cddbTransferLimits();

// A new easy handle of the shared set-up; null when libcurl cannot start.
CURL* newTransfer(const TransferLimits& limits, const std::atomic<bool>* stop);

// Collects a reply into a text, refusing (and so ending the transfer) past `cap` bytes.
struct ReplyText {
  std::string text;
  size_t cap = size_t(16) << 20;
};
size_t appendReply(char* data, size_t size, size_t count, void* reply);

// Runs the transfer of `url` into `reply` (emptied first); false on any failure, `error` then
// saying why without the address (which may carry a key).
bool performGet(CURL* handle, const std::string& url, ReplyText* reply, std::string* error);

}  // namespace deckcore
