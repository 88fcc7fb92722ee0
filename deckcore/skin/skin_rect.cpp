/*
 * Turns a position text into a rectangle. The starts and sizes are read first; then each axis
 * derives its far edge from its size, or its size from the far edge, and the direction and percent
 * forms follow. One reader serves all the numbers and gathers in a single flag whether some value
 * had to be dropped.
 */
#include "skin/skin_rect.h"

#include <cmath>
#include <utility>

#include "utils/numbers.h"
#include "utils/tag_reader.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Beyond this a coordinate or a percentage means nothing on any screen; such a value is taken as
// absent, so float arithmetic never meets an infinity or a NaN.
constexpr double kLargestUsable = 1e6;

struct PositionReader {
  const std::string& text;
  std::string& lower;
  bool unusable = false;

  bool has(std::string_view key) {
    int end = 0;
    return !getXmlValue(text, lower, key, 0, end).empty();
  }
  float whole(std::string_view key, float absent) {
    int end = 0;
    const std::string value = getXmlValue(text, lower, key, 0, end);
    if (value.empty()) return absent;
    const int v = toInt(value);
    // Widened to double first, because the absolute value of the smallest int does not fit an int.
    if (std::abs(static_cast<double>(v)) > kLargestUsable) {
      unusable = true;
      return absent;
    }
    return static_cast<float>(v);
  }
  float fraction(std::string_view key) {
    int end = 0;
    const std::string value = getXmlValue(text, lower, key, 0, end);
    // Negative marks the form as not in use; a given 50 is returned as 0.5.
    if (value.empty()) return -1.0f / 100;
    const double v = toDouble(value);
    if (!std::isfinite(v) || std::abs(v) > kLargestUsable) {
      unusable = true;
      return -1.0f / 100;
    }
    return static_cast<float>(v / 100);
  }
};

}  // namespace

SkinRect SkinRect::fromPosition(const std::string& position, bool* unusable) {
  std::string lower = toLower(position);
  PositionReader read{position, lower};
  SkinRect r;
  r.left = read.whole("x", 0);
  r.top = read.whole("y", 0);
  r.width = read.whole("width", 0);
  r.height = read.whole("height", 0);
  const auto edges = [&](float& start, float& end, float& size, std::string_view endKey) {
    // A size wins over the far edge: x 10 with width 37 gives right 47, and x2 is not read.
    // Without a size, x 50 and x2 20 are swapped into left 20, right 50, width 30.
    if (size != 0) {
      end = start + size;
      return;
    }
    end = read.whole(endKey, -1);
    if (end < 0) {
      end = start;
      return;
    }
    if (start > end) std::swap(start, end);
    size = end - start;
  };
  edges(r.left, r.right, r.width, "x2");
  edges(r.top, r.bottom, r.height, "y2");
  int end = 0;
  const std::string direction = getXmlValue(lower, lower, "direction", 0, end);
  if (!direction.empty())
    r.vertical = direction != "horizontal";
  else
    r.vertical = !(r.width > r.height);
  r.widthPercent = read.fraction("widthprcnt");
  r.heightPercent = read.fraction("heightprcnt");
  r.xPercent = read.fraction("xprcnt");
  r.yPercent = read.fraction("yprcnt");
  // Copied before the clamp below, so a width of -20 survives in definedWidth while width becomes
  // 0.
  r.definedX = r.left;
  r.definedWidth = r.width;
  r.definedY = r.top;
  r.definedHeight = r.height;
  if (r.width < 0) r.width = 0;
  if (r.height < 0) r.height = 0;
  if (unusable) *unusable = read.unusable;
  return r;
}

void SkinRect::copyTo(SkinRect& target) const {
  const bool keep = target.vertical;
  target = *this;
  target.vertical = keep;
}

void SkinRect::scale(float factor) {
  for (float* v : {&left, &right, &top, &bottom, &width, &height, &definedX, &definedY, &definedWidth, &definedHeight})
    *v *= factor;
}

}  // namespace deckcore
