#pragma once
// CPicture: the main program's holder of one engine picture (skin bitmaps, back buffers,
// covers). It creates, loads, scales and writes pictures through the engine's picture exports
// and keeps the picture's device context and size at hand for drawing. It owns its engine
// picture; holders share it through std::shared_ptr.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

#include "deckcore/picture.h"

namespace turnova {

// The engine's picture exports as this unit calls them. They default to the exports of
// libdeckcore.so, bound by name; tests wrap them to count calls.
struct PictureExports {
  std::function<CpicHandle(int32_t, int32_t)> create;
  std::function<CpicHandle(const char16_t*, int32_t)> loadW;
  std::function<CpicHandle(const char*, const uint8_t*, int32_t)> loadmem;
  std::function<void(CpicHandle)> destroy;
  std::function<CpicHandle(CpicHandle, int32_t, int32_t, int32_t)> resize;
  std::function<CpicHandle(CpicHandle, int32_t, int32_t, int32_t)> resizebest;
  std::function<void*(CpicHandle)> getHDC;
  std::function<int32_t(CpicHandle)> getWidth;
  std::function<int32_t(CpicHandle)> getHeight;
  std::function<int32_t(CpicHandle)> getTransparencyMode;
  std::function<void(CpicHandle, int32_t)> setTransparencyMode;
  std::function<void(CpicHandle, int32_t, int32_t, int32_t, int32_t, CpicHandle, int32_t, int32_t)> bitblt;
  std::function<int32_t(CpicHandle, const char16_t*, int32_t)> storeBMPW;
};
PictureExports& pictureExports();

// Resize filters of the engine.
enum PictureFilter : int32_t { kFilterBox = 0, kFilterBilinear = 1, kFilterSpline36 = 2, kFilterLanczos = 3 };

// Pictures whose header announces more pixels than this load as empty, before any decoding.
constexpr std::int64_t kMaxPicturePixels = std::int64_t(64) << 20;

class CPicture {
 public:
  CPicture() = default;
  ~CPicture();
  CPicture(const CPicture&) = delete;
  CPicture& operator=(const CPicture&) = delete;

  CpicHandle pic = nullptr;
  void* hdc = nullptr;
  std::int32_t left = 0, top = 0;
  std::int32_t right = 0;   // width, 0 when empty
  std::int32_t bottom = 0;  // height, 0 when empty
  QString filename;         // lower-cased path, or "memory"

  // A blank picture; a size below 1 leaves it empty without an engine picture.
  void createPicture(int width, int height);
  void closePic();
  // Decodes JPEG bytes (the engine decodes no other type from memory), then sizes as loadPic.
  void loadPicMem(const QByteArray& data, const QString& mimetype, double resizeFactor, bool highQualityResize);
  // Loads a file; a factor other than exactly 1 scales it (halves-to-even sizes), with
  // Spline36 for high quality, else bilinear. A file that cannot be decoded gives an empty
  // picture. Raises OverflowError when the scaled size does not fit.
  void loadPic(const QString& file, double resizeFactor, bool highQualityResize);
  // Loads a row or column of equal srcWidth x srcHeight frames and scales each frame by
  // itself, so no frame bleeds into its neighbour.
  void loadImageStrip(const QString& file, int srcWidth, int srcHeight, double resizeFactor);
  // This picture's current size is the target; becomes a resized copy of src.
  void resamplePicBest(const CPicture& src, int resampleQuality);
  void resamplePic(const CPicture& src, int resampleQuality);
  // Writes a BMP file, replacing an existing one only once the new one is complete.
  bool WriteBMP(const QString& file);

 private:
  void adopt(CpicHandle picture);
  void sizeLoaded(double resizeFactor, bool highQualityResize);
};

// Pixel size announced by a picture file's header; false when it cannot be read.
bool pictureFileSize(const QString& file, int& width, int& height);

}  // namespace turnova
