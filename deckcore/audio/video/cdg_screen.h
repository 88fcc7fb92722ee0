#pragma once
// The CD+G graphics screen: 300 x 216 pixels in 50 x 18 tiles of 6 x 12, built up packet by
// packet from a karaoke track's .cdg stream. Besides the visible pixels it keeps each pixel's
// colour index (for XOR tiles) and the 16-entry colour table.
//
// Packets come from outside files: every field is masked and every tile position checked, so no
// packet can write outside the screen. Indexes with no table entry (the initial 255 after an XOR
// tile) show black. No lock: the owner serialises use.
#include <array>
#include <cstdint>

#include "utils/imaging/picture.h"

namespace deckcore {

class CdgScreen {
 public:
  static constexpr int kWidth = 300;
  static constexpr int kHeight = 216;
  static constexpr int kPacketBytes = 24;
  // 75 sectors a second, four packets each.
  static constexpr int kBytesPerSector = 4 * kPacketBytes;
  static constexpr int kSectorsPerSecond = 75;

  CdgScreen();
  // The state before the stream's first packet: white pixels, every index 255, black colours.
  void reset();
  // One 24-byte packet; anything but a graphics packet is ignored.
  void decodePacket(const uint8_t* packet);

  const Picture& picture() const { return screen_; }
  uint8_t indexAt(int x, int y) const { return index_[y * kWidth + x]; }
  // 0x00BBGGRR.
  uint32_t colour(int n) const { return colours_[n]; }

 private:
  void fill(int x1, int y1, int x2, int y2, int colour);
  void tile(const uint8_t* d, bool exclusiveOr);
  void loadColours(const uint8_t* d, int first);
  void setPixel(int x, int y, int index);

  Picture screen_;
  std::array<uint8_t, kWidth * kHeight> index_{};
  std::array<uint32_t, 16> colours_{};
};

}  // namespace deckcore
