/*
 * Each input shifts the history by one, and a sorted copy yields the median and spread, so the
 * history itself keeps its arrival order.
 */
#include "effects/timecode/smoothers.h"

#include <algorithm>

namespace deckcore::timecode {

template <class T, int L>
void MedianFilter<T, L>::process(const T* in, T* out, T* spread, int n) {
  // A fresh length-3 filter given 5 sorts {0, 0, 5} and outputs 0 with spread 5; a following 7
  // sorts {0, 5, 7} and outputs 5 with spread 7.
  for (int i = 0; i < n; ++i) {
    for (int k = L - 1; k > 0; --k) held_[k] = held_[k - 1];
    held_[0] = in[i];
    T sorted[L];
    std::copy(held_, held_ + L, sorted);
    std::sort(sorted, sorted + L);
    out[i] = sorted[L / 2];
    if (spread) spread[i] = sorted[L - 1] - sorted[0];
    if (seen_ < L) ++seen_;
  }
}

template <class T, int L>
void MedianFilter<T, L>::setState(const T* values) {
  std::copy(values, values + L, held_);
}

template <class T, int L>
void MedianFilter<T, L>::getState(T* values) const {
  std::copy(held_, held_ + L, values);
}

template <class T, int L>
void MedianFilter<T, L>::reset() {
  std::fill(held_, held_ + L, T{});
  seen_ = 0;
}

template <class T, int L>
T MedianFilter<T, L>::maximum() const {
  return *std::max_element(held_, held_ + L);
}

template class MedianFilter<int32_t, 3>;
template class MedianFilter<int32_t, 5>;
template class MedianFilter<double, 3>;
template class MedianFilter<double, 5>;

}  // namespace deckcore::timecode
