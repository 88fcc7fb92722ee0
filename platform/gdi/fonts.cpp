// Font creation by height rules, screen resolution and the desktop's smoothing default.
#include <fontconfig/fontconfig.h>

#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/gdi/gdi_objects.h"

namespace tnv::gdi {

namespace {
// Relaxed ordering is enough, since the number stands alone and no other data is published through
// it.
std::atomic<int> fontsAlive{0};
}

Font::Font() : GdiObject(Kind::Font) { fontsAlive.fetch_add(1, std::memory_order_relaxed); }
Font::~Font() { fontsAlive.fetch_sub(1, std::memory_order_relaxed); }

int liveFontCount() { return fontsAlive.load(std::memory_order_relaxed); }

HFONT CreateFontA(int height, int /*width*/, int escapement, int orientation, int weight, bool italic, bool underline,
                  bool strikeOut, std::uint32_t /*charSet*/, std::uint32_t /*outPrecision*/,
                  std::uint32_t /*clipPrecision*/, std::uint32_t quality, std::uint32_t /*pitchAndFamily*/,
                  const char* face) {
  LogFont request;
  request.height = height;
  request.weight = weight;
  request.italic = italic;
  request.underline = underline;
  request.strikeOut = strikeOut;
  request.escapement = escapement;
  request.orientation = orientation;
  request.quality = static_cast<std::uint8_t>(quality);
  if (face && *face) {
    // At most 63 bytes are copied, and strncpy adds no terminator when the name fills them, hence
    // the next line. It pads shorter names with zeros, so nothing of the default name remains; a
    // null or empty face keeps that default.
    std::strncpy(request.faceName, face, sizeof request.faceName - 1);
    request.faceName[sizeof request.faceName - 1] = '\0';
  }
  return CreateFontIndirect(&request);
}

int GetDeviceCaps(HDC, int index) {
  // Any index but the two resolutions yields 0.
  if (index != LOGPIXELSX && index != LOGPIXELSY) return 0;
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  QScreen* screen = app ? QGuiApplication::primaryScreen() : nullptr;
  if (!screen) return 96;
  const double dpi = index == LOGPIXELSY ? screen->logicalDotsPerInchY() : screen->logicalDotsPerInchX();
  return dpi > 0 ? static_cast<int>(std::lround(dpi)) : 96;
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  // Widened before multiplying, so the product of two ints cannot overflow.
  const std::int64_t product = std::int64_t(number) * numerator;
  // Rounds on absolute values and restores the sign afterwards, which makes halves go away from
  // zero: 3 * 1 / 2 is (3 + 1) / 2 = 2, and -3 * 1 / 2 is -2.
  std::int64_t magnitude = (std::llabs(product) + std::llabs(std::int64_t(denominator)) / 2) /
                           std::llabs(std::int64_t(denominator));
  if ((product < 0) != (denominator < 0)) magnitude = -magnitude;
  if (magnitude > std::numeric_limits<int>::max() || magnitude < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(magnitude);
}

bool desktopUsesSubpixelText() {
  if (!FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  // The empty pattern has to go through both substitutions first; they fill in the configured and
  // default values that the lookup reads.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  int rgba = FC_RGBA_UNKNOWN;
  const bool found = FcPatternGetInteger(pattern, FC_RGBA, 0, &rgba) == FcResultMatch;
  FcPatternDestroy(pattern);
  // An unknown or "none" order counts as no sub-pixel smoothing, as does a missing value. The
  // pattern can be destroyed before this because rgba is a plain copy.
  return found && (rgba == FC_RGBA_RGB || rgba == FC_RGBA_BGR || rgba == FC_RGBA_VRGB || rgba == FC_RGBA_VBGR);
}

}  // namespace tnv::gdi
