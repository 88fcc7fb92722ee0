// The crossfader-curve graph and the master spectrum.
#include "skin/graph_renderers.h"

#include <algorithm>
#include <cmath>

#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/mixer_state.h"
#include "shell/settings.h"
#include "skin/renderer_support.h"
#include "skin/skin_renderers.h"

namespace turnova {
namespace {

using namespace renderer;

// A side's gain as a height in the graph: cut to the height, nothing for negatives and NaN.
double gainHeight(bool side, float f, int kind, int height) {
  const double g = static_cast<double>(GetCrossfaderGain(side, f, kind)) * height;
  // Written as a negation because every comparison with NaN is false; g <= 0 would let it through.
  if (!(g > 0)) return 0;
  return std::min<double>(g, height);
}

}  // namespace

// The background and both curves are kept in the state's picture and redrawn only when the
// steepness or the curve number changes. The frames and the position line go straight onto the
// target afterwards, so they can move without touching that picture.
void skinDrawCrossfaderCurve(CPicture& target, CSkinObject& obj, int instance) {
  const CExtendedRect& p = *obj.position;
  const int w = p.Width, h = p.Height;
  // A graph of one column has no slope to draw; none of zero size either.
  if (w < 2 || h < 1) return;
  CSkinObjectStateData& state = obj.getStateInfo(instance);
  const float c = static_cast<float>(crossfaderSteepness);
  if (!state.pic || state.param != c) {
    state.pic = std::make_shared<CPicture>();
    state.pic->createPicture(w, h);
    // Resets the key, so that a newly made picture is filled below even if the state still held
    // this steepness.
    state.param = -1;
  }
  CPicture& cache = *state.pic;
  const double specified = leadingNumber(obj.valueSpecifier);
  int k = roundInt(specified);
  if (k < 0) k = settings.crossfaderCurve;
  if (state.param != c || state.param2 != k) {
    // Takes the background from the target, which must therefore be painted under the graph before
    // this call.
    blit(cache, 0, 0, w, h, target, p.left, p.top);
    double a0 = 0, b0 = 0;
    for (int i = 0; i < w; ++i) {
      // Dividing by w - 1 puts the last column at exactly 1; the width check above keeps the
      // divisor from being 0.
      const float f = static_cast<float>(i) / static_cast<float>(w - 1);
      const double a = gainHeight(false, f, k, h), b = gainHeight(true, f, k, h);
      if (i == 0) a0 = a, b0 = b;
      // Each column reaches from the previous height to the present one, so steep parts stay
      // connected. With h = 40 and heights 10 then 25 it fills rows 15 to 30; the added 1 keeps a
      // level stretch one pixel thick.
      fill(cache, i, roundInt(h - std::max(a, a0)), i + 1, roundInt(h - std::min(a, a0) + 1),
           static_cast<std::uint32_t>(obj.color2));
      fill(cache, i, roundInt(h - std::max(b, b0)), i + 1, roundInt(h - std::min(b, b0) + 1),
           static_cast<std::uint32_t>(obj.color3));
      a0 = a, b0 = b;
    }
    state.param = c;
    state.param2 = k;
  }
  blit(target, p.left, p.top, w, h, cache, 0, 0);
  const auto colour = static_cast<std::uint32_t>(obj.color);
  // Compares the number as written, whereas the position line below goes by k: an object with -1
  // follows the chosen curve and shows the line, but gets no frame for it.
  if (specified == settings.crossfaderCurve) outline(target, p.left - 3, p.top - 3, p.right + 3, p.bottom + 3, colour, 2);
  if (k == settings.crossfaderCurve) {
    const int x = roundInt(w * crossfaderPos);
    fill(target, p.left + x, p.top, p.left + x + 1, p.bottom, colour);
  }
  if ((!obj.leftButtonAction.isEmpty() || !obj.rightButtonAction.isEmpty()) && obj.getStateInfo(instance).mouseover)
    outline(target, p.left - 3, p.top - 3, p.right + 3, p.bottom + 3, colour, 1);
}

// The bars follow the summed levels as they are, unsmoothed: the peaks already fall slowly,
// and a smoothed bar would lag the peaks it is drawn under.
void skinDrawMasterSpectrum(CPicture& target, CSkinObject& obj) {
  if (deckEngine().dsp_getEffectState(0, 1) != 1) return;
  MasterSpectrumState& m = masterSpectrum;
  for (int i = 0; i < kMasterSpectrumBands; ++i) {
    float s = 0;
    for (int d = 0; d < 4; ++d)
      if (!IsStopped(d)) s += deckSpectrum[static_cast<std::size_t>(d)].bands[i] * players[static_cast<std::size_t>(d)].mainGain;
    const auto b = static_cast<std::size_t>(i);
    m.levels[b] = s;
    if (m.levels[b] > m.peaks[b]) m.peaks[b] = m.levels[b];
    // Falls by 3 per cent at each drawing, not by time: after a level of 1.0 and then silence the
    // peak goes 0.97, 0.94, 0.91.
    m.peaks[b] *= 0.97f;
    if (m.levels[b] > m.maxLevel) m.maxLevel = m.levels[b];
  }
  const CExtendedRect& p = *obj.position;
  // The loudest level seen fills this height, which leaves 15 pixels free above it.
  const double h = p.Height - 15;
  const double w = (p.Width - 4) / static_cast<double>(kMasterSpectrumBands);
  // Before any sound the scale is 0 and the divisions below would have no result.
  if (m.maxLevel > 0) {
    for (int i = 0; i < kMasterSpectrumBands; ++i) {
      const auto b = static_cast<std::size_t>(i);
      // Leaves two pixels between bars: with w = 10 and left = 0 the first spans 3 to 11 and the
      // second starts at 13.
      const int x1 = roundInt(i * w + p.left + 2 + 1);
      const int x2 = roundInt(x1 + w - 2);
      fill(target, x1, roundInt(p.bottom - m.levels[b] / m.maxLevel * h), x2, p.bottom,
           static_cast<std::uint32_t>(obj.color));
      const int yp = roundInt(p.bottom - h * m.peaks[b] / m.maxLevel);
      fill(target, x1, yp - 1, x2, yp, static_cast<std::uint32_t>(obj.color2));
    }
  }
  // Lets the scale shrink slowly, so that quiet music fills the height again some time after a
  // loud passage.
  m.maxLevel *= 0.999f;
}

}  // namespace turnova
