// The decks' summed spectrum for the skin's spectrum displays.
//
// Threads: the main thread. The decks' analysers are fed on their audio threads; a spectrum
// read while one refreshes mixes old and new values for one refresh, which a meter may show.
#include <algorithm>
#include <chrono>

#include "effects/effect_group.h"
#include "frontend/turnova.h"
#include "frontend/turnova_player.h"
#include "utils/spectrum/fft.h"

namespace deckcore {

namespace {

constexpr double kRefreshMs = 10.0;
constexpr float kDecay = 0.99998f;
constexpr float kFloor = 0.00001f, kCeiling = 999999.0f;

}  // namespace

const TurnovaMeters& Turnova::updateMeters() {
  const double now = clock ? clock()
                           : std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now().time_since_epoch()).count();
  TurnovaMeters& m = meters_;
  if (m.lastRefresh != 0 && now - m.lastRefresh < kRefreshMs) return m;
  m.lastRefresh = now;
  std::fill(std::begin(m.wide), std::end(m.wide), 0.0f);
  std::fill(std::begin(m.narrow), std::end(m.narrow), 0.0f);
  const double position = getCrossfader(false);
  for (int i = 0; i < 4; ++i) {
    TurnovaPlayer* deck = players[i];
    if (!deck) continue;
    float* s = deckSpectra_[i];
    if (deckSpectrum) {
      deckSpectrum(i, s);
    } else if (deck->effects) {
      // The analyser hands out 16 narrow bands and 32 wide ones; -1: no new frame, the last stays.
      deck->effects->getSpectrum()->getBandsAt(s + 32, 48, 0, s);
    }
    const int side = deck->crossfaderSide;
    const double gain = deck->volume * (side == 1 || side == 2 ? getCrossfaderGain(position, -1, side) : 1.0);
    for (int j = 0; j < 32; ++j) m.wide[j] += static_cast<float>(s[j] * gain);
    for (int j = 0; j < 16; ++j) m.narrow[j] += static_cast<float>(s[32 + j] * gain);
  }
  m.narrowMaximum *= kDecay;
  m.wideMaximum *= kDecay;
  // A peak only raises the maximum when it rises itself, so the maximum of one burst decays.
  for (int j = 0; j < 16; ++j)
    if (m.narrow[j] > m.narrowPeaks[j]) {
      m.narrowPeaks[j] = m.narrow[j];
      m.narrowMaximum = std::max(m.narrowMaximum, m.narrowPeaks[j]);
    }
  for (int j = 0; j < 32; ++j) m.wideMaximum = std::max(m.wideMaximum, m.wide[j]);
  m.narrowMaximum = std::clamp(m.narrowMaximum, kFloor, kCeiling);
  m.wideMaximum = std::clamp(m.wideMaximum, kFloor, kCeiling);
  return m;
}

}  // namespace deckcore
