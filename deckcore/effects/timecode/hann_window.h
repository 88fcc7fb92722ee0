#pragma once
// Handles to the process-wide periodic Hann windows w[i] = 0.5 (1 - cos(2 pi i / N)) of 256 and
// 128 points; the table lives as long as any handle of its size.
#include <memory>

namespace deckcore::timecode {

template <int N>
class HannWindow {
 public:
  HannWindow();
  const float* table() const { return table_->values; }
  int length() const { return N; }

  struct Table {
    float values[N];
    Table();
  };

 private:
  std::shared_ptr<const Table> table_;
};

using HannWindow256 = HannWindow<256>;
using HannWindow128 = HannWindow<128>;

extern template class HannWindow<256>;
extern template class HannWindow<128>;

}  // namespace deckcore::timecode
