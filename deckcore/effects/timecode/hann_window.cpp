/*
 * Builds each window table in its constructor and lets every HannWindow of one size hold shared
 * ownership of the same floats.
 */
#include "effects/timecode/hann_window.h"

#include <cmath>

#include "effects/timecode/process_shared.h"

namespace deckcore::timecode {

template <int N>
HannWindow<N>::Table::Table() {
  for (int i = 0; i < N; ++i) values[i] = static_cast<float>(0.5 * (1.0 - std::cos(6.28318530717958 * i / N)));
}

template <int N>
HannWindow<N>::HannWindow() : table_(acquireProcessShared<Table>()) {}

template class HannWindow<256>;
template class HannWindow<128>;

}  // namespace deckcore::timecode
