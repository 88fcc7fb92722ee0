#pragma once
// The master spectrum's running state, shared by every master-spectrum object: the band levels
// of the last draw, the falling peaks and the falling scale. User-interface thread only.
#include <array>

namespace turnova {

// The deck spectrum records carry 16 bands, so the master spectrum shows 16 bars.
inline constexpr int kMasterSpectrumBands = 16;

struct MasterSpectrumState {
  std::array<float, kMasterSpectrumBands> levels{};
  std::array<float, kMasterSpectrumBands> peaks{};
  float maxLevel = 0;
};
inline MasterSpectrumState masterSpectrum;

}  // namespace turnova
