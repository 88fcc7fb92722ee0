/*
 * Walks the frame event by event from the byte behind the format and cuts out the first one whose
 * time matches.
 */
#include "skin/etco_removal.h"

namespace turnova {

std::string removeETCOEvent(const std::string& data, std::int32_t time) {
  if (data.size() < 2 || static_cast<unsigned char>(data[0]) != 2) return data;
  const std::size_t n = data.size();
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
  std::size_t pos = 1;
  while (pos + 1 < n) {
    // Marks the place before any 255 bytes, so the cut takes them along with their event.
    const std::size_t start = pos;
    while (pos < n && at(pos) == 255) ++pos;
    // The type byte and four time bytes must all be there.
    if (pos + 5 > n) return data;
    const std::size_t t = pos + 1;
    // Keeps the assembled time from turning negative.
    if (at(t) >= 128) return data;
    const std::int32_t eventTime =
        static_cast<std::int32_t>(std::uint32_t(at(t)) << 24 | std::uint32_t(at(t + 1)) << 16 |
                                  std::uint32_t(at(t + 2)) << 8 | std::uint32_t(at(t + 3)));
    const std::size_t end = t + 4;
    if (eventTime == time) return data.substr(0, start) + data.substr(end);
    pos = end;
  }
  return data;
}

}  // namespace turnova
