/*
 * Decodes CD+G packets into a picture and, beside it, a colour index for each pixel. decodePacket
 * masks the command bytes and hands the packet's data to fill, tile or loadColours; fill and tile
 * both write through setPixel, which keeps index and picture in step. Colours are looked up when a
 * pixel is drawn, so loading the table changes later drawing and leaves pixels already on the
 * screen as they are.
 */
#include "audio/video/cdg_screen.h"

namespace deckcore {

namespace {
constexpr int kTileWidth = 6;
constexpr int kTileHeight = 12;
constexpr int kTileColumns = CdgScreen::kWidth / kTileWidth;   // 50
constexpr int kTileRows = CdgScreen::kHeight / kTileHeight;    // 18
constexpr int kGraphicsCommand = 9;

enum Instruction : int {
  kMemoryPreset = 1,
  kBorderPreset = 2,
  kTileBlock = 6,
  kColoursLow = 30,
  kColoursHigh = 31,
  kTileBlockXor = 38,
};
}  // namespace

CdgScreen::CdgScreen() {
  screen_.allocate(kWidth, kHeight);
  reset();
}

void CdgScreen::reset() {
  // Four bytes of 255 make opaque white. The table is all black and index 255 has no entry, so
  // this white comes from here and not from a lookup.
  if (!screen_.empty()) std::fill(screen_.pixels, screen_.pixels + screen_.byteCount(), uint8_t{255});
  index_.fill(255);
  colours_.fill(0);
}

void CdgScreen::setPixel(int x, int y, int index) {
  // The index is stored even if the picture could not be allocated, so XOR tiles still find the
  // right value.
  index_[y * kWidth + x] = static_cast<uint8_t>(index);
  if (screen_.empty()) return;
  const uint32_t c = index < 16 ? colours_[index] : 0;
  uint8_t* p = screen_.pixelAt(x, y);
  p[0] = static_cast<uint8_t>(c >> 16);  // blue
  p[1] = static_cast<uint8_t>(c >> 8);   // green
  p[2] = static_cast<uint8_t>(c);        // red
  p[3] = 255;
}

// The right and bottom edges are exclusive. Nothing is clipped, so callers must pass a rectangle
// inside the screen.
void CdgScreen::fill(int x1, int y1, int x2, int y2, int colour) {
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x) setPixel(x, y, colour);
}

void CdgScreen::tile(const uint8_t* d, bool exclusiveOr) {
  const int colour0 = d[0] & 0x0F, colour1 = d[1] & 0x0F;
  const int row = d[2] & 0x1F, column = d[3] & 0x3F;
  // Rows and columns past the screen's 18 x 50 tiles are no tiles at all.
  if (row >= kTileRows || column >= kTileColumns) return;
  const int left = column * kTileWidth, top = row * kTileHeight;
  for (int k = 0; k < kTileHeight; ++k) {
    // Six pixels a row: the top two bits of the byte are never looked at. Bit 5 is the leftmost
    // pixel, so 0x20 sets only the first one to colour1.
    const int bits = d[4 + k];
    for (int i = 0; i < kTileWidth; ++i) {
      const int colour = (bits >> (kTileWidth - 1 - i)) & 1 ? colour1 : colour0;
      const int x = left + i, y = top + k;
      // XOR with a four-bit colour keeps a table index within 0 to 15, while the initial 255 stays
      // at 240 or above and so remains without a colour until a fill or plain tile replaces it.
      setPixel(x, y, exclusiveOr ? (index_[y * kWidth + x] ^ colour) : colour);
    }
  }
}

// Entry n takes two bytes: 4 bits each of red, green (split across the pair) and blue.
void CdgScreen::loadColours(const uint8_t* d, int first) {
  for (int n = 0; n < 8; ++n) {
    const int a = d[2 * n], b = d[2 * n + 1];
    // Bytes 0x39 and 0x23 give red 14, green 4 | 2 = 6 and blue 3, stored as 0x003366EE.
    const uint32_t red = (a >> 2) & 0x0F, green = ((a & 0x03) << 2) | ((b >> 4) & 0x03), blue = b & 0x0F;
    // 4 bits to 8 by 17, so 15 is full intensity (255, not 240).
    colours_[first + n] = (red * 17) | (green * 17) << 8 | (blue * 17) << 16;
  }
}

void CdgScreen::decodePacket(const uint8_t* packet) {
  if ((packet[0] & 0x3F) != kGraphicsCommand) return;
  // The data starts at byte 4. Tiles and colour tables both read up to d[15], so the last four
  // bytes of a packet are never used.
  const uint8_t* d = packet + 4;
  switch (packet[1] & 0x3F) {
    case kMemoryPreset:
      // A nonzero repeat number marks a repetition of a fill already done, so it is skipped.
      if ((d[1] & 0x0F) == 0) fill(0, 0, kWidth, kHeight, d[0] & 0x0F);
      break;
    case kBorderPreset: {
      const int c = d[0] & 0x0F;
      // The side strips leave out the top and bottom ones, so each border pixel is set once: 12
      // rows above and below, 6 columns left and right.
      fill(0, 0, kWidth, kTileHeight, c);
      fill(0, kHeight - kTileHeight, kWidth, kHeight, c);
      fill(0, kTileHeight, kTileWidth, kHeight - kTileHeight, c);
      fill(kWidth - kTileWidth, kTileHeight, kWidth, kHeight - kTileHeight, c);
      break;
    }
    case kTileBlock: tile(d, false); break;
    case kTileBlockXor: tile(d, true); break;
    case kColoursLow: loadColours(d, 0); break;
    case kColoursHigh: loadColours(d, 8); break;
    default: break;  // scrolling and the transparent colour change nothing here
  }
}

}  // namespace deckcore
