#pragma once
// The engine's in-memory picture: a zeroed, top-down, 32-bit BGRA buffer with no row filler,
// which is also a drawing surface of the platform's device contexts. Skins, displays, video
// frames and cover art are all pictures; the main program holds them as opaque handles.
//
// No lock: the caller keeps one picture from being used by two threads at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace deckcore {

// How a picture is drawn onto another; the drawn picture's mode decides, never the target's.
enum TransparencyMode : int32_t {
  kModeCopy = 0,           // replace all four bytes
  kModeColourKey = 1,      // alpha 0 leaves the target alone, other pixels replace its colour
  kModeAlpha = 2,          // straight alpha
  kModePremultiplied = 3,  // colour scaled by opacity, alpha byte holds 255 - opacity
};

enum PictureFilter : int32_t { kFilterBox = 0, kFilterBilinear = 1, kFilterSpline36 = 2, kFilterLanczos = 3 };

// Largest side a picture may have; outside files asking for more load nothing.
constexpr int32_t kMaxPictureSide = 16384;

class Picture {
 public:
  Picture();
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // Fresh all-zero buffer; sizes below 1 become 1. Returns false (picture empty) when a side
  // exceeds kMaxPictureSide or memory cannot be had.
  bool allocate(int32_t width, int32_t height);
  // Frees pixels and device context; path and app1Block stay.
  void release();
  bool empty() const { return pixels == nullptr; }

  // Copies a rectangle of this picture onto target by this picture's transparencyMode,
  // clipped to both pictures.
  void blitTo(Picture* target, int32_t targetX, int32_t targetY, int32_t copyWidth, int32_t copyHeight,
              int32_t sourceX, int32_t sourceY) const;
  // Copies the whole picture onto target's rectangle, scaled to it (each target pixel takes the
  // source pixel under its centre), clipped to the target.
  void scaledTo(Picture* target, int32_t targetX, int32_t targetY, int32_t toWidth, int32_t toHeight) const;
  // Colours are 0x00BBGGRR; right and bottom edges are exclusive.
  void fillRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
  void fillTransparent(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t opacity);
  // One-pixel opaque line, both end points included; points outside the picture are skipped.
  void drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);

  // Loading (picture_files.cpp). A failed load leaves the picture empty.
  void loadFile(const std::string& path);
  void loadFromMemory(const std::string& type, const uint8_t* bytes, int64_t count);
  bool loadJpeg(const std::string& path);
  bool loadJpegFromMemory(const uint8_t* bytes, int64_t count);
  bool loadBmp(const std::string& path);
  bool loadGif(const std::string& path);
  bool loadPng(const std::string& path);

  // Saving (picture_files.cpp): false when the file cannot be opened or written.
  bool saveBmp(const std::string& path);
  bool saveJpeg(const std::string& path, int quality);
  // The whole JPEG at quality 85 (with app1Block); empty on failure.
  std::vector<uint8_t> jpegBytes(int quality = 85) const;
  // Encodes at quality 85 into the caller's buffer (capacity in *size, bytes written out).
  // Returns false with *size 0 when the JPEG does not fit, never a cut-off file.
  bool saveJpegToMemory(uint8_t* buffer, size_t* size) const;

  // Resampling and turning (picture_resample.cpp). New pictures belong to the caller.
  std::unique_ptr<Picture> resized(int32_t width, int32_t height, int32_t filter, bool keepAspect) const;
  std::unique_ptr<Picture> resizedBest(int32_t width, int32_t height, int32_t filter) const;
  void resampleInto(Picture* target, int32_t filter) const;
  std::unique_ptr<Picture> rotate90(int32_t orientation) const;
  void rotateInto(Picture* target, double angle, int32_t circleOnly) const;

  uint8_t* pixelAt(int32_t x, int32_t y) const { return pixels + 4 * (static_cast<size_t>(y) * width + x); }
  size_t byteCount() const { return static_cast<size_t>(width) * height * 4; }

  std::string path;          // UTF-8 path the picture was loaded from
  tnv::gdi::HDC deviceContext = nullptr;  // memory context holding bitmap
  tnv::gdi::HBITMAP bitmap = nullptr;     // owns the pixel memory
  uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t transparencyMode = kModeCopy;
  std::string app1Block;     // APP1 payload the JPEG writers put into the file

 private:
  // Alpha rule for sources with alpha: partial alpha gives mode 2, only 0 and 255 give 1.
  void applyAlphaRule(const uint8_t* row, int32_t count);

 public:
  // Straight alpha (mode 2) to premultiplied (mode 3) and back; other modes are left alone.
  void premultiply();
  void unpremultiply();
};

bool isPictureFile(const std::string& path);

}  // namespace deckcore
