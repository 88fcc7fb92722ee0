/*
 * Reads one deck's parameters and waveform data, and turns levels into clipped pixels. A DeckView
 * fixes its source when built, either a player or a line input, and the drawing code then asks it
 * for numbers by id. Positions worked out as doubles pass through the two conversion helpers
 * before they become pixels or store indexes. The colour helpers turn band levels into one packed
 * colour, which the line, bar and ring helpers write into a Picture after cutting the shape to its
 * bounds.
 */
#include "drawing/deck_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <limits>

#include "audio/loading/waveform_store.h"
#include "audio/mixer/engine_state.h"
#include "audio/player/player.h"
#include "deckcore/deck.h"
#include "utils/imaging/picture.h"

namespace deckcore {

using tnv::gdi::Colour;

DeckView::DeckView(int deck, int kind) : deck_(deck), kind_(kind), player_(kind == 0 ? getPlayerByIndex(deck) : nullptr) {}

double DeckView::param(int id, int index) const {
  // The slot is range-checked here because a line input has no player pointer whose null could
  // stand for a missing deck.
  if (kind_ == 4) return deck_ >= 0 && deck_ < kDeckSlots ? dsp_asio_getPlayerParameter(deck_, id, 4, index) : 0.0;
  return player_ ? player_->getParameter(id, index) : 0.0;
}

bool DeckView::bandFlag(int id) const { return kind_ == 0 && player_ && player_->getParameter(id, 0) > 0.5; }

WaveformStore* DeckView::store() const {
  if (kind_ == 4) return getInputWaveform(deck_);
  return player_ ? &player_->waveformStore() : nullptr;
}

int truncInt(double v) {
  // NaN must go first: it fails both range tests below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

// NaN fails both comparisons and so gives -1 as well.
int storeIndex(double v) { return v > -2147483648.0 && v < 2147483648.0 ? static_cast<int>(v) : -1; }

Colour bandColour(float low, float mid, float high) {
  // Scaling by the loudest band keeps the hue and drops the loudness: 0.2, 0.4, 0.1 become 127,
  // 255, 63, packed as 0x7FFF3F.
  float m = std::max({low, mid, high});
  if (m == 0.0f) {
    low = mid = high = 0.5f;
    m = 1.0f;
  }
  auto part = [m](float v) { return static_cast<Colour>(truncInt(v * 255.0 / m)) & 0xFF; };
  return part(low) << 16 | part(mid) << 8 | part(high);
}

Colour blockBandColour(const WaveformStore& store, int block) {
  float l = 0.0f, m = 0.0f, h = 0.0f;
  store.getBlockBands(block, &l, &m, &h);
  return bandColour(l, m, h);
}

Colour stripeBandColour(const WaveformStore& store, int stripe) {
  float l = 0.0f, m = 0.0f, h = 0.0f;
  store.getStripeBands(stripe, &l, &m, &h);
  return bandColour(l, m, h);
}

void clippedLine(Picture& picture, int x1, int y1, int x2, int y2, Colour colour) {
  const int w = picture.width, h = picture.height;
  if (picture.empty() || w <= 0 || h <= 0) return;
  auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h; };
  if (inside(x1, y1) && inside(x2, y2)) {
    picture.drawLine(x1, y1, x2, y2, colour);
    return;
  }
  // Liang-Barsky against the picture's pixel centres.
  const double dx = double(x2) - x1, dy = double(y2) - y1;
  // The visible part runs from t0 to t1 as fractions of the line. With width 100, a level line
  // from x -50 to 150 enters at 0.25 and leaves at 0.745, giving x 0 and 99.
  double t0 = 0.0, t1 = 1.0;
  auto edge = [&](double p, double q) {
    if (p == 0.0) return q >= 0.0;
    const double r = q / p;
    if (p < 0.0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
    return true;
  };
  if (!edge(-dx, x1 - 0.0) || !edge(dx, (w - 1.0) - x1) || !edge(-dy, y1 - 0.0) || !edge(dy, (h - 1.0) - y1)) return;
  const int ax = std::clamp(truncInt(std::lround(x1 + t0 * dx)), 0, w - 1);
  const int ay = std::clamp(truncInt(std::lround(y1 + t0 * dy)), 0, h - 1);
  const int bx = std::clamp(truncInt(std::lround(x1 + t1 * dx)), 0, w - 1);
  const int by = std::clamp(truncInt(std::lround(y1 + t1 * dy)), 0, h - 1);
  picture.drawLine(ax, ay, bx, by, colour);
}

void fillAcross(Picture& picture, bool vertical, int along, int a, int b, Colour colour) {
  // Saturated coordinates arrive here as the largest int, and along + 1 below would overflow.
  if (along == std::numeric_limits<int>::max()) return;  // off every picture
  if (vertical) {
    picture.fillRectangle(a, along, b, along + 1, colour);
    return;
  }
  // A column one pixel wide, stored pixel by pixel: the same opaque pixels fillRectangle
  // writes, without a copy call per row (columns are most of what a waveform costs).
  if (picture.empty() || along < 0 || along >= picture.width) return;
  if (b < a) std::swap(a, b);
  a = std::max(a, 0);
  b = std::min(b, picture.height);
  // Bytes are stored blue, green, red, alpha, so the top colour byte goes first.
  const std::uint8_t pixel[4] = {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                                 static_cast<std::uint8_t>(colour), 255};
  std::uint32_t value;
  std::memcpy(&value, pixel, 4);
  const std::size_t stride = static_cast<std::size_t>(picture.width) * 4;
  std::uint8_t* q = picture.pixelAt(along, a);
  for (int y = a; y < b; ++y, q += stride) std::memcpy(q, &value, 4);
}

RingBox ringBox(int left, int top, int width, int height) {
  const long long larger = std::max(width, height);
  // A ring larger than any picture is clipped anyway: its segment count stays bounded.
  const int segments = larger > 0 ? static_cast<int>(std::min(5 * larger, 1LL << 20)) : 0;
  return {left + width * 0.5, top + height * 0.5, width * 0.5, height * 0.5, segments};
}

void ringLine(Picture& picture, const RingBox& box, double angle, double v, Colour colour) {
  const float c = std::cos(static_cast<float>(angle)), s = std::sin(static_cast<float>(angle));
  // Level 0 leaves a single point at 0.7 of the radii; level 1 spans 0.4 to 1.0.
  const double inner = 0.7 - 0.3 * v, outer = 0.7 + 0.3 * v;
  clippedLine(picture, truncInt(box.cx + c * box.rx * inner), truncInt(box.cy + s * box.ry * inner),
              truncInt(box.cx + c * box.rx * outer), truncInt(box.cy + s * box.ry * outer), colour);
}

}  // namespace deckcore
