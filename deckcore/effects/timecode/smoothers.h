#pragma once
// Running medians over the last 3 or 5 values, each with the spread (largest minus smallest)
// of what it holds. The history starts at zero, so the first outputs include those zeros.
// Single-threaded; no allocation.
#include <cstdint>

namespace deckcore::timecode {

// The family's interface; the base itself holds nothing.
template <class T>
class Smoother {
 public:
  virtual ~Smoother() = default;
  // One output per input; spread may be null.
  virtual void process(const T* in, T* out, T* spread, int n) = 0;
  // The held values, newest first.
  virtual void setState(const T*) {}
  virtual void getState(T*) const {}
  virtual void reset() {}
  virtual int length() const { return 0; }
};

template <class T, int L>
class MedianFilter final : public Smoother<T> {
 public:
  void process(const T* in, T* out, T* spread, int n) override;
  void setState(const T* values) override;
  void getState(T* values) const override;
  void reset() override;
  int length() const override { return L; }
  // The largest held value.
  T maximum() const;
  // Inputs seen since the reset, at most L.
  int seenCount() const { return seen_; }

 private:
  T held_[L] = {};  // newest first
  int seen_ = 0;
};

using Median3Int = MedianFilter<int32_t, 3>;
using Median5Int = MedianFilter<int32_t, 5>;
using Median3 = MedianFilter<double, 3>;
using Median5 = MedianFilter<double, 5>;

extern template class MedianFilter<int32_t, 3>;
extern template class MedianFilter<int32_t, 5>;
extern template class MedianFilter<double, 3>;
extern template class MedianFilter<double, 5>;

}  // namespace deckcore::timecode
