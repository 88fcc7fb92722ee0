// The track preview on sampler slot 7 (the named commands pl_previewtrack...): heard in the
// headphones, or with an external mixer on the output of the first idle configured deck.
//
// Threads: the window thread; the sampler guards its slots itself.
#include <cmath>

#include "audio/sampler/sampler.h"
#include "frontend/turnova.h"

namespace deckcore {

namespace {
constexpr int kPreviewSlot = 7;
}

void Turnova::previewTrack(const std::string& path) {
  if (!sampler || path.empty()) return;
  Sampler& s = *sampler;
  const bool same = s.sourceFile(kPreviewSlot) == path;
  if (same && s.getParameter(kPreviewSlot, 0, 0) > 0.5) {
    s.setParameter(kPreviewSlot, 0, 0, 0);
    return;
  }
  s.setParameter(kPreviewSlot, 0, 0, 0);
  if (!same) s.loadSample(kPreviewSlot, path);
  s.setParameter(kPreviewSlot, 0, 1, 0);
  if (!useExternalMixer) {
    s.setMainVolume(kPreviewSlot, 0);
    s.setCueVolume(kPreviewSlot, 1.0);
    return;
  }
  s.setCueVolume(kPreviewSlot, 0);
  s.setMainVolume(kPreviewSlot, 0);
  for (int d = 3; d >= 0; --d) {
    TurnovaPlayer* deck = players[d];
    if (audioRouting[d].outputChannels[0] < 0 || !deck || deck->getEngineParameter(0) > 0.5) continue;
    s.setVolume(kPreviewSlot, d, 1.0);
    return;
  }
}

void Turnova::stopPreview() {
  if (sampler) sampler->setParameter(kPreviewSlot, 0, 0, 0);
}

void Turnova::skipPreview(double seconds) {
  if (!sampler || sampler->sourceFile(kPreviewSlot).empty()) return;
  Sampler& s = *sampler;
  const double rate = s.getParameter(kPreviewSlot, 4, 0);
  const double length = s.getParameter(kPreviewSlot, 2, 0);
  double q = s.getParameter(kPreviewSlot, 1, 0) + seconds * rate;
  if (q >= length) q = length - std::fabs(seconds) * rate;
  if (q < 0) q = 0;
  s.setParameter(kPreviewSlot, 1, q, 0);
}

}  // namespace deckcore
