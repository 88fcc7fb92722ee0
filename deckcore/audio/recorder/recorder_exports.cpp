/*
 * Starts, stops and queries the mix recorder and the broadcast recorder for callers outside the
 * engine. A start builds a Recorder, checks failed(), and only then releases it into the engine's
 * feed slot, where the queries find it. While a slot is filled, a further start creates nothing.
 * Exceptions are caught here and become return values.
 */
#include "deckcore/recorder.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "audio/mixer/engine_state.h"
#include "audio/recorder/recorder.h"
#include "utils/encoding.h"

namespace deckcore {
namespace {

// A null path gives an empty string, which makes the recorder pick a new working file; a negative
// length means the text ends at its zero.
std::string pathText(const char16_t* path, int length) {
  if (!path) return {};
  if (length < 0) length = static_cast<int>(std::char_traits<char16_t>::length(path));
  return wideToUtf8(std::u16string_view(path, static_cast<size_t>(length)));
}

void logFailure(const Recorder& r) { std::fprintf(stderr, "Recorder: %s\n", r.failure().c_str()); }

// Copies text into a caller's buffer of capacity units, cut at a whole character.
void copyText(const std::string& text, char16_t* buffer, int capacity) {
  if (!buffer || capacity <= 0) return;
  std::u16string wide = utf8ToWide(text);
  size_t n = std::min(wide.size(), static_cast<size_t>(capacity - 1));
  // A cut must not split a surrogate pair. With capacity 3 and "a" plus an emoji (3 units), n is 2
  // and ends on the high half, so it drops to 1.
  if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] < 0xDC00) --n;
  std::copy_n(wide.begin(), n, buffer);
  buffer[n] = 0;
}

}  // namespace
}  // namespace deckcore

using namespace deckcore;

DECKCORE_API int dsp_asio_initRecorder(int format, const char16_t* path, int pathLength, int sampleRate,
                                       float quality, int sourceLeft, int sourceRight) {
  try {
    // Set before the running check, so a call that returns 1 still changes the source.
    setRecordSource(sourceLeft, sourceRight);
    if (getRecorderFeed()) return 1;
    auto recorder = std::make_unique<Recorder>(format, sampleRate, pathText(path, pathLength), 2, quality);
    if (recorder->failed()) {
      logFailure(*recorder);
      return -1;
    }
    setRecorderFeed(recorder.release());
    return 0;
  } catch (...) {
    return -1;
  }
}

DECKCORE_API void dsp_asio_closeRecorder() {
  try {
    // Clearing the slot destroys the recorder, which drains its rings and finishes the file.
    setRecorderFeed(nullptr);
  } catch (...) {
  }
}

DECKCORE_API int dsp_asio_getRecorderFailure(char16_t* text, int capacity) {
  try {
    copyText({}, text, capacity);
    Recorder* r = getRecorderFeed();
    // The error is read before the reason, because the recorder publishes it only after the reason
    // is written.
    const int error = r ? static_cast<int>(r->getParameter(kRecorderError)) : kNoRecorderError;
    if (error != kNoRecorderError) copyText(r->stopReason(), text, capacity);
    return error;
  } catch (...) {
    return 0;
  }
}

DECKCORE_API intptr_t dsp_asio_initShouter(int format, int sampleRate, intptr_t parentWindow) {
  try {
    // The running broadcast is returned whatever format was asked for.
    if (Recorder* running = getBroadcastFeed()) return reinterpret_cast<intptr_t>(running);
    if (format < kBroadcastFirst || format > kBroadcastLast) return 0;
    auto recorder = std::make_unique<Recorder>(format, sampleRate, std::string(), 2, 0.0f, parentWindow);
    if (recorder->failed()) {
      logFailure(*recorder);
      return 0;
    }
    Recorder* r = recorder.release();
    setBroadcastFeed(r);
    return reinterpret_cast<intptr_t>(r);
  } catch (...) {
    return 0;
  }
}

DECKCORE_API int dsp_asio_getShouterState(char16_t* text, int capacity) {
  try {
    copyText({}, text, capacity);
    Recorder* r = getBroadcastFeed();
    // -1 also comes from a plug-in that does not report its state.
    if (!r) return -1;
    std::string why;
    const int state = r->broadcastState(&why);
    copyText(why, text, capacity);
    return state;
  } catch (...) {
    return -1;
  }
}

DECKCORE_API void dsp_asio_closeShouter() {
  try {
    setBroadcastFeed(nullptr);
  } catch (...) {
  }
}
