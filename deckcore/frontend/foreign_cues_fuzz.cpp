// Any bytes as another program's cue data: the first byte chooses the reader (even: a PEUC
// chunk, odd: a "Serato Markers_" object), the rest is what it reads. Every record must lie
// inside the bytes and hold a usable position.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "frontend/foreign_cues.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<deckcore::CuePointRecord> cues, loops;
  if (data[0] % 2 == 0)
    cues = deckcore::readTraktorCues(bytes);
  else
    deckcore::readSeratoMarkers(bytes, cues, loops);
  for (const auto& c : cues)
    if (!std::isfinite(c.start) || c.start < 0 || c.kind != 0) std::abort();
  for (const auto& l : loops)
    if (!(l.end > l.start) || l.kind != 1) std::abort();
  return 0;
}
