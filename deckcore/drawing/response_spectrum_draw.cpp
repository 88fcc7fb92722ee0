// The frequency response of a deck's equaliser or filter, and the sixteen-band spectrum.
#include <algorithm>
#include <cstdint>

#include "audio/mixer/effect_exports.h"
#include "deckcore/draw.h"
#include "deckcore/waveform_draw.h"
#include "drawing/deck_view.h"
#include "utils/graphics/guarded.h"
#include "utils/imaging/picture.h"

using namespace deckcore;
using tnv::gdi::HDC;

// The equaliser's 512 gains are reshaped first, then the background is copied, then the curve is
// drawn one column at a time from column 1. Each column looks up a single gain, so several peaks
// between two columns do not show.
DECKCORE_API void cskinDrawSpecialEqualizerResponse(HDC target, HDC background, int32_t deck, int32_t effect,
                                                    int32_t x, int32_t y, int32_t width, int32_t height,
                                                    double lowestHz, double highestHz, int32_t colour, int32_t curve,
                                                    int32_t barsFlag) {
  guardedVoid([&] {
    float response[512];
    equalizerResponse(deck, response, effect);
    // Boosts compressed eightfold, cuts lifted a little so that a kill stays visible.
    for (float& r : response) {
      // A gain of 9 becomes 2, the top edge. A gain of 0 becomes 0.0475, which at height 80 lands
      // on row 78.
      if (r > 1.0f)
        r = (r - 1.0f) * 0.125f + 1.0f;
      else if (r < 1.0f)
        r = (r + 0.05f) * 0.95f;
    }
    tnv::gdi::BitBlt(target, 0, 0, width, height, background, x, y, tnv::gdi::SRCCOPY);
    // This comes after the copy, so a picture one pixel wide still gets its background.
    if (width < 2) return;
    auto yOf = [&](float r) { return truncInt(height - r * height * 0.5); };  // 1 at half height, 2 at the top
    int previous = yOf(response[1]);
    for (int px = 1; px < width; ++px) {
      const double o = static_cast<double>(px) / width;
      // Both curves give low frequencies more room. Halfway across 20 to 20000, the square reaches
      // 5015 (index 116) and the cube 2517.5.
      const double g = curve == 1 ? o * o * o : o * o;
      const double at = (g * (highestHz - lowestHz) + lowestHz) * 512.0 / 22050.0;
      const int index = at >= 511.0 ? 511 : at <= 1.0 ? 1 : static_cast<int>(at);  // NaN falls to 1
      const int py = yOf(response[index]);
      if (barsFlag != 0)
        vLineStraightSimple(target, px, py, px + 1, height, colour);
      else
        vLinesAdv(target, px - 1, previous, px, py, colour, 0, 0, 0, 0, 1, 0);
      previous = py;
    }
  });
}

DECKCORE_API void cskinDrawPlayerSpectrum(CpicHandle picture, int32_t left, int32_t top, int32_t width,
                                          int32_t height, int32_t colour, DeckSpectrumRecord* record) {
  guardedVoid([&] {
    auto* p = static_cast<Picture*>(picture);
    if (!p || !record) return;
    // The peak sinks a little with each call, so the scale recovers slowly after a loud passage.
    float peak = record->peak * 0.9998f;
    if (peak > 999999.0f) peak = 999999.0f;
    const int64_t bottom = int64_t{top} + height;
    const int w = std::max(truncInt(width * 0.0625 - 0.5), 1);
    for (int i = 0; i < 16; ++i) {
      const float v = record->bands[i];
      // Values of 999999 or more cannot set the scale, and the lower floor keeps the division
      // below away from zero.
      if (v > peak && v < 999999.0f)
        peak = v;  // the loudest band is drawn at full height
      else if (peak < 0.00001f)
        peak = 0.00001f;
      // The added 1 leaves a one-pixel gap: with left 8 and w 23, the first bar runs from 9 to 31.
      const int64_t x1 = int64_t{left} + int64_t{i} * w + 1, x2 = int64_t{left} + int64_t{i + 1} * w;
      p->fillRectangle(truncInt(double(x1)), truncInt(bottom - double(v) / peak * height), truncInt(double(x2)),
                       truncInt(double(bottom)), colour);
    }
    record->peak = peak;
  });
}
