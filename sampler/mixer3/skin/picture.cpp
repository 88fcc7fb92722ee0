/*
 * Holds one picture of the engine library and creates, loads, scales and writes it through a
 * single table of engine functions. An operation that makes a picture frees the old one first,
 * then hands the new handle to adopt, which takes it over and reads back its device context and
 * size. Loads from a file check the size in its header before decoding, and scaling follows once
 * the unscaled picture is there. A load that fails leaves an empty picture, with pic null and
 * right and bottom 0, so callers test for that instead of a result.
 */
#include "skin/picture.h"

#include <QFile>
#include <QImageReader>

#include <cstdio>
#include <utility>

#include "platform/system/file_writer.h"
#include "shell/deckcore_binding.h"
#include "skin/skin_numbers.h"

TNV_DECKCORE_IMPORT(cpic_create)
TNV_DECKCORE_IMPORT(cpic_loadW)
TNV_DECKCORE_IMPORT(cpic_loadmem)
TNV_DECKCORE_IMPORT(cpic_destroy)
TNV_DECKCORE_IMPORT(cpic_resize)
TNV_DECKCORE_IMPORT(cpic_resizebest)
TNV_DECKCORE_IMPORT(cpic_getHDC)
TNV_DECKCORE_IMPORT(cpic_getWidth)
TNV_DECKCORE_IMPORT(cpic_getHeight)
TNV_DECKCORE_IMPORT(cpic_getTransparencyMode)
TNV_DECKCORE_IMPORT(cpic_setTransparencyMode)
TNV_DECKCORE_IMPORT(cpic_bitblt)
TNV_DECKCORE_IMPORT(cpic_storeBMPW)

namespace turnova {

// The table is built at the first call and handed out by reference, so an entry replaced by a
// caller is used by the picture calls that follow.
PictureExports& pictureExports() {
  static PictureExports exports{
      [](int32_t w, int32_t h) { return dc::cpic_create(w, h); },
      [](const char16_t* path, int32_t n) { return dc::cpic_loadW(path, n); },
      [](const char* type, const uint8_t* bytes, int32_t n) { return dc::cpic_loadmem(type, bytes, n); },
      [](CpicHandle p) { dc::cpic_destroy(p); },
      [](CpicHandle p, int32_t w, int32_t h, int32_t f) { return dc::cpic_resize(p, w, h, f); },
      [](CpicHandle p, int32_t w, int32_t h, int32_t f) { return dc::cpic_resizebest(p, w, h, f); },
      [](CpicHandle p) { return dc::cpic_getHDC(p); },
      [](CpicHandle p) { return dc::cpic_getWidth(p); },
      [](CpicHandle p) { return dc::cpic_getHeight(p); },
      [](CpicHandle p) { return dc::cpic_getTransparencyMode(p); },
      [](CpicHandle p, int32_t m) { dc::cpic_setTransparencyMode(p, m); },
      [](CpicHandle t, int32_t x, int32_t y, int32_t w, int32_t h, CpicHandle s, int32_t sx, int32_t sy) {
        dc::cpic_bitblt(t, x, y, w, h, s, sx, sy);
      },
      [](CpicHandle p, const char16_t* path, int32_t n) { return dc::cpic_storeBMPW(p, path, n); },
  };
  return exports;
}

namespace {

// The pointer leads into the string's own buffer, so the string must outlive the engine call
// unchanged. Callers pass a named string, with its length in UTF-16 units beside it.
const char16_t* units(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

// A picture the engine made for us, freed on every path out.
struct OwnedPicture {
  CpicHandle handle = nullptr;
  explicit OwnedPicture(CpicHandle h) : handle(h) {}
  ~OwnedPicture() {
    if (handle) pictureExports().destroy(handle);
  }
  // Gives the handle away and leaves null behind, so the destructor does not free a picture that
  // adopt has taken over.
  CpicHandle release() { return std::exchange(handle, nullptr); }
  OwnedPicture(const OwnedPicture&) = delete;
  OwnedPicture& operator=(const OwnedPicture&) = delete;
};

// A file whose header cannot be read counts as not too large and goes on to the engine's loader.
bool tooLarge(const QString& file) {
  int w = 0, h = 0;
  // Widened before multiplying, since 65536 x 65536 does not fit in an int. The limit itself
  // passes: 8192 x 8192 is exactly 64 << 20 pixels.
  return pictureFileSize(file, w, h) && std::int64_t(w) * h > kMaxPicturePixels;
}

}  // namespace

bool pictureFileSize(const QString& file, int& width, int& height) {
  QImageReader reader(file);
  // Goes by the file's bytes instead of its extension, so a JPEG named .png still gives a size.
  reader.setDecideFormatFromContent(true);
  const QSize size = reader.size();
  if (!size.isValid()) return false;
  width = size.width();
  height = size.height();
  return true;
}

CPicture::~CPicture() { closePic(); }

// Overwrites pic without freeing it, so the old picture must be closed or moved out first. A null
// handle gives an empty picture.
void CPicture::adopt(CpicHandle picture) {
  pic = picture;
  hdc = pic ? pictureExports().getHDC(pic) : nullptr;
  right = pic ? pictureExports().getWidth(pic) : 0;
  bottom = pic ? pictureExports().getHeight(pic) : 0;
  left = top = 0;
}

void CPicture::createPicture(int width, int height) {
  closePic();
  if (width < 1 || height < 1) return;
  adopt(pictureExports().create(width, height));
}

void CPicture::closePic() {
  right = bottom = 0;
  if (pic) {
    pictureExports().destroy(pic);
    pic = nullptr;
    hdc = nullptr;
  }
}

void CPicture::sizeLoaded(double resizeFactor, bool highQualityResize) {
  if (resizeFactor == 1.0 || !pic || right < 1 || bottom < 1) return;
  // Worked out before the handle changes hands, so a size that does not fit raises while this
  // picture still owns the unscaled one. Halves go to the even number: 5 pixels at 0.5 make 2, 7
  // make 4.
  const int32_t w = toInt32(right * resizeFactor);
  const int32_t h = toInt32(bottom * resizeFactor);
  // The old picture now belongs to unscaled, which frees it at return, also when the resize yields
  // null and this picture ends up empty.
  OwnedPicture unscaled(pic);
  pic = nullptr;
  adopt(pictureExports().resizebest(unscaled.handle, w, h, highQualityResize ? kFilterSpline36 : kFilterBilinear));
}

void CPicture::loadPicMem(const QByteArray& data, const QString& mimetype, double resizeFactor,
                          bool highQualityResize) {
  closePic();
  filename = QStringLiteral("memory");
  // The whole buffer: a JPEG cut short loses its end marker.
  const QByteArray type = mimetype.toUtf8();
  adopt(pictureExports().loadmem(type.constData(), reinterpret_cast<const uint8_t*>(data.constData()),
                                 static_cast<int32_t>(data.size())));
  sizeLoaded(resizeFactor, highQualityResize);
}

void CPicture::loadPic(const QString& file, double resizeFactor, bool highQualityResize) {
  closePic();
  // Set before the checks, so the name is kept even when nothing loads. The engine gets the path
  // in its original case.
  filename = file.toLower();
  if (tooLarge(file)) return;
  adopt(pictureExports().loadW(units(file), static_cast<int32_t>(file.size())));
  sizeLoaded(resizeFactor, highQualityResize);
}

void CPicture::loadImageStrip(const QString& file, int srcWidth, int srcHeight, double resizeFactor) {
  closePic();
  filename = file.toLower();
  if (tooLarge(file)) return;
  PictureExports& e = pictureExports();
  OwnedPicture whole(e.loadW(units(file), static_cast<int32_t>(file.size())));
  if (!whole.handle) return;
  const int32_t width = e.getWidth(whole.handle), height = e.getHeight(whole.handle);
  if (resizeFactor == 1.0 || width < 1 || height < 1 || srcWidth < 1 || srcHeight < 1) {
    adopt(whole.release());
    if (resizeFactor != 1.0) sizeLoaded(resizeFactor, true);
    return;
  }
  const int32_t targetW = toInt32(width * resizeFactor), targetH = toInt32(height * resizeFactor);
  // True exactly when neither row nor column holds below. A 40 x 80 strip of 40 x 40 frames gets
  // no frame pass, so this resize is final and uses Spline36; a 40 x 400 strip is drawn over frame
  // by frame.
  const bool atMostTwoFrames = srcHeight * 2 >= height && srcWidth * 2 >= width;
  OwnedPicture scaled(e.resizebest(whole.handle, targetW, targetH, atMostTwoFrames ? kFilterSpline36 : kFilterBilinear));
  if (!scaled.handle) return;

  const bool row = srcWidth * 2 < width;
  const bool column = !row && srcHeight * 2 < height;
  if (row || column) {
    const int32_t mode = e.getTransparencyMode(scaled.handle);
    const int32_t sourceMode = e.getTransparencyMode(whole.handle);
    const int32_t frameW = toInt32(resizeFactor * srcWidth), frameH = toInt32(resizeFactor * srcHeight);
    const int frames = toInt32(double(row ? width : height) / (row ? srcWidth : srcHeight));
    // The frame's own pixels are copied out, whatever the strip's transparency mode.
    e.setTransparencyMode(whole.handle, 0);
    for (int i = 0; i < frames; ++i) {
      OwnedPicture frame(e.create(srcWidth, srcHeight));
      // A frame that cannot be made keeps the pixels of the whole-strip resize.
      if (!frame.handle) continue;
      e.bitblt(frame.handle, 0, 0, srcWidth, srcHeight, whole.handle, row ? srcWidth * i : 0,
               row ? 0 : srcHeight * i);
      e.setTransparencyMode(frame.handle, mode);
      OwnedPicture frameScaled(e.resize(frame.handle, frameW, frameH, kFilterSpline36));
      if (!frameScaled.handle) continue;
      e.setTransparencyMode(frameScaled.handle, mode);
      // Rounded once from the full product, so errors do not add up: 25-pixel frames at 0.5 are 12
      // wide, yet frame 10 starts at 125, not 120.
      const int32_t at = toInt32(resizeFactor * (row ? srcWidth : srcHeight) * i);
      e.bitblt(scaled.handle, row ? at : 0, row ? 0 : at, frameW, frameH, frameScaled.handle, 0, 0);
    }
    e.setTransparencyMode(whole.handle, sourceMode);
  }
  adopt(scaled.release());
}

void CPicture::resamplePicBest(const CPicture& src, int resampleQuality) {
  // Read before closePic, which sets both to 0.
  const int32_t w = right, h = bottom;
  closePic();
  if (!src.pic) return;
  adopt(pictureExports().resizebest(src.pic, w, h, resampleQuality));
}

void CPicture::resamplePic(const CPicture& src, int resampleQuality) {
  const int32_t w = right, h = bottom;
  closePic();
  if (!src.pic) return;
  adopt(pictureExports().resize(src.pic, w, h, resampleQuality));
}

bool CPicture::WriteBMP(const QString& file) {
  if (!pic) return false;
  // Written beside the real file a link names, and only over a regular file.
  std::string why;
  const auto target = tnv::platform::writeTarget(QFile::encodeName(file).toStdString(), &why);
  if (!target) {
    tnv::platform::logRefusedWrite(QFile::encodeName(file).toStdString(), why);
    return false;
  }
  const QString real = QFile::decodeName(target->c_str());
  // In the same folder as the target, so the rename below stays within one file system and
  // replaces the old file in one step.
  const QString partial = real + QStringLiteral(".part");
  if (!pictureExports().storeBMPW(pic, units(partial), static_cast<int32_t>(partial.size()))) {
    QFile::remove(partial);
    return false;
  }
  if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(real).constData()) != 0) {
    QFile::remove(partial);
    return false;
  }
  return true;
}

}  // namespace turnova
