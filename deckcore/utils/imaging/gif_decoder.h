#pragma once
// Reads a GIF stream (GIF87a/GIF89a): the logical screen size, every image's descriptor and
// colour table with the graphic control that applies to it, and the first image's pixels as
// colour indices (the only image anything uses). Outside data is bounded everywhere: the
// string table stops at 4096 entries, pixels stop at width x height, indices outside the
// colour table are not looked up.
#include <cstdint>
#include <string>
#include <vector>

namespace deckcore {

struct GifColour {
  uint8_t red = 0, green = 0, blue = 0;
};

struct GifGraphicControl {
  int disposal = 0;
  uint16_t delay = 0;  // hundredths of a second
  bool userInput = false;
  bool transparency = false;
  uint8_t transparentIndex = 0;
  // The transparent colour as the image's table holds it after decoding.
  uint8_t transparentRed = 0, transparentGreen = 0, transparentBlue = 0;
};

struct GifImage {
  uint16_t width = 0, height = 0;
  bool localTable = false;
  bool interlaced = false;
  std::vector<GifColour> colours;  // the local table, or the global one
  std::vector<uint8_t> indices;    // width x height, top row first (first image only)
};

class GifDecoder {
 public:
  explicit GifDecoder(const std::string& path);
  explicit GifDecoder(std::vector<uint8_t> bytes);

  int32_t screenWidth() const { return screenWidth_; }
  int32_t screenHeight() const { return screenHeight_; }
  const std::vector<GifImage>& images() const { return images_; }
  const std::vector<GifGraphicControl>& controls() const { return controls_; }
  // The stream's length, which bounds the screen a caller may allocate for it.
  size_t byteCount() const { return data_.size(); }

 private:
  void decodeStream();
  void readImage();
  void decodePixels(GifImage& image);
  void skipSubBlocks();
  bool read(void* out, size_t n);
  int readByte();

  std::vector<uint8_t> data_;
  size_t pos_ = 0;
  std::vector<GifImage> images_;
  std::vector<GifGraphicControl> controls_;
  std::vector<GifGraphicControl> pending_;
  std::vector<GifColour> globalColours_;
  int32_t screenWidth_ = 0, screenHeight_ = 0;
};

}  // namespace deckcore
