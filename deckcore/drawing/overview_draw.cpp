// The overview of a whole track: a ring, bars with markers, loop and loading progress, or
// level cells that light up as the track plays.
#include <algorithm>
#include <cstdint>
#include <numbers>

#include "audio/loading/waveform_store.h"
#include "deckcore/draw.h"
#include "deckcore/waveform_draw.h"
#include "drawing/deck_view.h"
#include "utils/graphics/guarded.h"
#include "utils/imaging/picture.h"

namespace deckcore {
namespace {

using tnv::gdi::Colour;

constexpr Colour kWhite = 0xFFFFFF;
constexpr double kTurn = 2 * std::numbers::pi;

struct Overview {
  const DeckView& view;
  WaveformStore& store;
  bool lineIn;
  double rate, lengthMs;
};

// The track starts at twelve o'clock and runs clockwise; no loop, marker or fade colours.
void drawRing(Picture& window, const Overview& o, int left, int top, int width, int height, Colour colour) {
  const RingBox box = ringBox(left, top, width, height);
  const double stripes = o.lineIn ? o.store.getStripeCount() : o.view.param(51);
  const bool bands = !o.lineIn && o.view.bandFlag(47);
  for (int k = 0; k < box.segments; ++k) {
    const double stripe = stripes * k / box.segments;
    const double v = o.view.param(10, storeIndex(stripe));
    double angle = kTurn * k / box.segments - std::numbers::pi / 2;
    while (angle > kTurn) angle -= kTurn;
    ringLine(window, box, angle, v, bands ? stripeBandColour(o.store, storeIndex(stripe)) : colour);
  }
}

void drawBars(Picture& object, const Overview& o, bool vertical, int longSide, int shortSide, Colour first,
              const WaveformMarkerList* markers, bool trackSource) {
  double loaded = 1.0;
  if (trackSource) {
    const double length = o.view.param(2);
    if (length > 0.0) loaded = o.view.param(7) / length;
  }
  const int stripes = o.store.getStripeCount();
  const float overviewMax = o.store.getOverviewMax();
  const bool bands = !o.lineIn && o.view.bandFlag(46);
  const bool loop = o.view.player() && o.rate > 0.0 && o.view.param(16) > 0.5;
  const double loopIn = loop ? o.view.param(13) / o.rate : 0.0, loopOut = loop ? o.view.param(15) / o.rate : 0.0;
  int marker = 0;
  for (int i = 0; i < longSide; ++i) {
    const double f = static_cast<double>(i) / longSide;
    const double ms = f * o.lengthMs;
    Colour colour = bands ? stripeBandColour(o.store, storeIndex(stripes * f)) : first;
    const bool notLoaded = trackSource && f > loaded;
    if (notLoaded) colour = getColorMix(colour, 0, 0.5f);
    if (loop && loopIn < ms / 1000.0 && ms / 1000.0 < loopOut) colour = getColorMix(colour, kWhite, bands ? 0.8f : 0.5f);
    if (markers && marker < 20 && ms >= markers->ms[marker] && markers->ms[marker] > 0.0) {
      colour = kWhite;
      ++marker;  // at most one marker a column: the next one shows on the next column
    }
    if (!(overviewMax > 0.0f)) continue;  // nothing stored yet to scale bars by
    double a = o.store.getOverviewValue(storeIndex((stripes - 1) * f)) * shortSide / (2.0 * overviewMax);
    if (a == 0.0 && notLoaded) a = shortSide * 0.25;
    a = std::max(a, 0.5);
    fillAcross(object, vertical, i, truncInt(shortSide * 0.5 - a), truncInt(shortSide * 0.5 + a), colour);
  }
}

// Cells cell - 1 pixels square with a one-pixel gap, stacked up from the bottom edge and
// stepping along x whatever the direction; those the play position has passed take the second
// colour. A short side below 5 pixels leaves no room for a cell: none is drawn.
void drawCells(Picture& object, const Overview& o, int longSide, int shortSide, int height, Colour first,
               Colour second, bool trackSource) {
  const int cell = shortSide / 5;
  if (cell < 1) return;
  const int stripes = o.store.getStripeCount();
  const double playedMs = !o.lineIn && o.rate > 0.0 ? o.view.param(1) / o.rate * 1000.0 : -1.0;
  for (int64_t x = 0; x <= int64_t{longSide} - cell + 1; x += cell) {
    const int level = trackSource ? truncInt(1 + 4.5 * o.view.param(10, storeIndex(double((stripes - 1) * x / longSide))))
                                  : 5;
    const bool played = playedMs >= 0.0 && playedMs >= x * o.lengthMs / longSide;
    for (int n = 1; n <= 5 && level >= n; ++n)
      object.fillRectangle(static_cast<int>(x), height - n * cell + 1, static_cast<int>(x + cell - 1),
                           height - (n - 1) * cell, played ? second : first);
  }
}

}  // namespace
}  // namespace deckcore

using namespace deckcore;

DECKCORE_API void cskinDrawWaveFormComplete(CpicHandle windowHandle, CpicHandle objectHandle, int32_t deck,
                                            int32_t left, int32_t top, int32_t width, int32_t height,
                                            int32_t drawType, int32_t vertical, int32_t firstColour,
                                            int32_t secondColour, const WaveformMarkerList* markers,
                                            int32_t source) {
  guardedVoid([&] {
    auto* window = static_cast<Picture*>(windowHandle);
    auto* object = static_cast<Picture*>(objectHandle);
    const bool lineIn = source == 2;
    const DeckView view(deck, lineIn ? 4 : 0);
    WaveformStore* store = view.store();
    if (!store || !window) return;  // no player (or line-input store): nothing at all, not even the background
    const double rate = view.param(4);
    double lengthMs = store->getLength();
    if (view.player()) lengthMs = rate > 0.0 ? store->getLength() / (rate / 1000.0) : 0.0;
    const Overview o{view, *store, lineIn, rate, lengthMs};
    if (drawType == 5) {
      drawRing(*window, o, left, top, width, height, firstColour);
      return;
    }
    if (!object || width <= 0 || height <= 0) return;
    window->blitTo(object, 0, 0, width, height, left, top);
    const bool vert = vertical != 0;
    const int longSide = vert ? height : width, shortSide = vert ? width : height;
    const bool trackSource = source == 0 || source == 1;
    if (drawType >= 0 && drawType <= 3)
      drawBars(*object, o, vert, longSide, shortSide, firstColour, markers, source == 0);
    else if (drawType == 4)
      drawCells(*object, o, longSide, shortSide, height, firstColour, secondColour, trackSource);
  });
}
