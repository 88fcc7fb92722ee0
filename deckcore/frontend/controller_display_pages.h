#pragma once
// The pages a controller with a screen shows of a deck, as 65-byte HID output reports: the cover
// as a JPEG in 58-byte chunks, the overview in 60-byte chunks, and the cue points.
//
// Threads: none of their own (the window thread calls them).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace deckcore {

class WaveformStore;

using ControllerReport = std::array<std::uint8_t, 65>;

// The cover page of a JPEG: its length (high byte first) and bytes cut into 58-byte chunks; an
// empty JPEG gives the one report of a page without picture.
std::vector<ControllerReport> coverPageReports(const std::uint8_t* jpeg, std::size_t size);
// The overview page: columns bars of at most `height` (100 x 15 base 0 for a "cdj900" screen,
// else 400 x 26 base 2) in 60-byte chunks. A store whose maximum is 0 gives bars of height 0.
std::vector<ControllerReport> overviewPageReports(const WaveformStore& store, bool cdj900);

}  // namespace deckcore
