// The cpic_ exports: each converts its arguments and calls the Picture operation; none lets an
// exception through. Zero handles do nothing (and read as an empty picture).
#include <new>

#include "deckcore/picture.h"
#include "utils/encoding.h"
#include "utils/imaging/picture.h"

using deckcore::Picture;

namespace {

// Only turns the handle's void pointer back into a Picture. Nothing here checks it, so callers
// test for null first, and a handle already destroyed must not come this way.
Picture* pic(CpicHandle h) { return static_cast<Picture*>(h); }

// Creates the Picture first, then lets fill work on it in place. The fill lambdas drop the result
// of their call, so a load that fails still yields a handle, to an empty picture; null comes back
// only when something throws.
template <typename F>
CpicHandle newPicture(F&& fill) {
  try {
    auto* p = new Picture;
    fill(*p);
    return p;
  } catch (...) {
    return nullptr;
  }
}

// For operations that make a new picture. The source is only read and stays the caller's; the
// result is a second handle to be destroyed separately.
template <typename F>
CpicHandle derived(CpicHandle source, F&& make) {
  if (!source) return nullptr;
  try {
    // This release() belongs to the smart pointer: it gives up ownership, so the picture outlives
    // the call until cpic_destroy.
    return make(*pic(source)).release();
  } catch (...) {
    return nullptr;
  }
}

// Turns an outcome into 1 or 0; a zero handle, a false result and an exception all read as 0. The
// picture is passed non-const because saving may change it.
template <typename F>
int32_t store(CpicHandle h, F&& save) {
  if (!h) return 0;
  try {
    return save(*pic(h)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

DECKCORE_API CpicHandle cpic_create(int32_t width, int32_t height) {
  return newPicture([&](Picture& p) { p.allocate(width, height); });
}

DECKCORE_API CpicHandle cpic_load(const char* path) {
  return newPicture([&](Picture& p) { p.loadFile(path ? path : ""); });
}

DECKCORE_API CpicHandle cpic_loadW(const char16_t* path, int32_t length) {
  return newPicture([&](Picture& p) { p.loadFile(deckcore::wideBufferToUtf8(path, length)); });
}

// The type is compared without case and only JPEG names decode. Another type, null bytes or a
// count of 0 or less leave an empty picture behind a valid handle.
DECKCORE_API CpicHandle cpic_loadmem(const char* type, const uint8_t* bytes, int32_t count) {
  return newPicture([&](Picture& p) { p.loadFromMemory(type ? type : "", bytes, count); });
}

DECKCORE_API void cpic_destroy(CpicHandle picture) {
  if (!picture) return;
  pic(picture)->release();
  delete pic(picture);
}

DECKCORE_API CpicHandle cpic_resize(CpicHandle picture, int32_t width, int32_t height, int32_t filter) {
  return derived(picture, [&](const Picture& p) { return p.resized(width, height, filter, false); });
}

DECKCORE_API CpicHandle cpic_resizebest(CpicHandle picture, int32_t width, int32_t height, int32_t filter) {
  return derived(picture, [&](const Picture& p) { return p.resizedBest(width, height, filter); });
}

DECKCORE_API CpicHandle cpic_rotate90(CpicHandle picture, int32_t orientation) {
  return derived(picture, [&](const Picture& p) { return p.rotate90(orientation); });
}

// Draws into a target that must already exist and returns nothing. The source comes first here,
// while cpic_bitblt takes the target first.
DECKCORE_API void cpic_rotate(CpicHandle source, CpicHandle target, double angle, int32_t circleOnly) {
  if (source && target) pic(source)->rotateInto(pic(target), angle, circleOnly);
}

DECKCORE_API void* cpic_getHDC(CpicHandle picture) { return picture ? pic(picture)->deviceContext : nullptr; }

DECKCORE_API int32_t cpic_getWidth(CpicHandle picture) { return picture ? pic(picture)->width : 0; }

DECKCORE_API int32_t cpic_getHeight(CpicHandle picture) { return picture ? pic(picture)->height : 0; }

DECKCORE_API int32_t cpic_getTransparencyMode(CpicHandle picture) {
  return picture ? pic(picture)->transparencyMode : 0;
}

// Changes the number alone and converts no pixels, so they must already suit the new mode. Saving
// as BMP depends on it too: mode 0 writes 24 bits, others 32.
DECKCORE_API void cpic_setTransparencyMode(CpicHandle picture, int32_t mode) {
  if (picture) pic(picture)->transparencyMode = mode;
}

DECKCORE_API void cpic_bitblt(CpicHandle target, int32_t x, int32_t y, int32_t width, int32_t height,
                              CpicHandle source, int32_t sourceX, int32_t sourceY) {
  if (source && target) pic(source)->blitTo(pic(target), x, y, width, height, sourceX, sourceY);
}

DECKCORE_API void cpic_fillRectangle(CpicHandle picture, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                     int32_t colour) {
  if (picture) pic(picture)->fillRectangle(x1, y1, x2, y2, static_cast<uint32_t>(colour));
}

DECKCORE_API void cpic_fillTransparent(CpicHandle picture, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                       int32_t colour, int32_t opacity) {
  if (picture) pic(picture)->fillTransparent(x1, y1, x2, y2, static_cast<uint32_t>(colour), opacity);
}

// Saving a premultiplied picture converts its own pixels to straight alpha, and they stay so after
// the call.
DECKCORE_API int32_t cpic_storeBMP(CpicHandle picture, const char* path) {
  return store(picture, [&](Picture& p) { return p.saveBmp(path ? path : ""); });
}

DECKCORE_API int32_t cpic_storeBMPW(CpicHandle picture, const char16_t* path, int32_t length) {
  return store(picture, [&](Picture& p) { return p.saveBmp(deckcore::wideBufferToUtf8(path, length)); });
}

DECKCORE_API int32_t cpic_storeJPGW(CpicHandle picture, const char16_t* path, int32_t length, int32_t quality,
                                    const uint8_t* app1, int32_t app1Count) {
  return store(picture, [&](Picture& p) {
    // The bytes are copied with their count, so zeros inside survive and the caller's buffer is
    // free afterwards. The test for a positive count comes before the cast, which would make a
    // negative one huge. Without a block the old one is cleared, or it would go into this JPEG as
    // well.
    if (app1 && app1Count > 0) p.app1Block.assign(reinterpret_cast<const char*>(app1), static_cast<size_t>(app1Count));
    else p.app1Block.clear();
    return p.saveJpeg(deckcore::wideBufferToUtf8(path, length), quality);
  });
}
