/*
 * Exposes a WavoAnalyser through flat functions on an opaque handle, so no C++ exception crosses
 * the boundary. The caller owns the handle from create until destroy; the calls in between cast it
 * back and forward to the object. Where a call takes a handle and returns a value, a null handle
 * and a caught exception give the same result.
 */
#include <new>
#include <string_view>

#include "audio/analysis/WavoAnalyser.h"
#include "deckcore/wavo_analyser.h"
#include "utils/encoding.h"

using deckcore::WavoAnalyser;

namespace {
WavoAnalyser* asAnalyser(WavoAnalyserHandle handle) { return static_cast<WavoAnalyser*>(handle); }
}  // namespace

DECKCORE_API WavoAnalyserHandle wavoAnalyser_create() {
  try {
    return new WavoAnalyser();
  } catch (...) {
    return nullptr;
  }
}

DECKCORE_API void wavoAnalyser_destroy(WavoAnalyserHandle analyser) {
  try {
    delete asAnalyser(analyser);
  } catch (...) {
  }
}

// count is in char16_t units, so path needs no terminator. A null path or a count of zero or less
// still reaches loadSong, as an empty string.
DECKCORE_API int32_t wavoAnalyser_loadSong(WavoAnalyserHandle analyser, const char16_t* path, int32_t count) {
  if (!analyser) return -1;
  try {
    const std::u16string_view text = path && count > 0 ? std::u16string_view(path, count) : std::u16string_view();
    return asAnalyser(analyser)->loadSong(deckcore::wideToUtf8(text));
  } catch (...) {
    return -1;
  }
}

DECKCORE_API void wavoAnalyser_closeSong(WavoAnalyserHandle analyser) {
  if (!analyser) return;
  try {
    asAnalyser(analyser)->closeSong();
  } catch (...) {
  }
}

DECKCORE_API double wavoAnalyser_getParameter(WavoAnalyserHandle analyser, int32_t id, int32_t index) {
  if (!analyser) return 0;
  try {
    return asAnalyser(analyser)->getParameter(id, index);
  } catch (...) {
    return 0;
  }
}

// The unnamed third argument is ignored. Failure is reported by returning id itself, not -1.
DECKCORE_API int32_t wavoAnalyser_setParameter(WavoAnalyserHandle analyser, int32_t id, double, double value) {
  if (!analyser) return id;
  try {
    return asAnalyser(analyser)->setParameter(id, value);
  } catch (...) {
    return id;
  }
}

DECKCORE_API int32_t wavoAnalyser_process(WavoAnalyserHandle analyser) {
  if (!analyser) return -1;
  try {
    return asAnalyser(analyser)->process();
  } catch (...) {
    return -1;
  }
}
