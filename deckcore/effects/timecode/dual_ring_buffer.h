#pragma once
// Two float rings of one length with a shared write position: a two-channel delay line and
// history store. Single-threaded; only the constructor allocates.
#include <memory>

namespace deckcore::timecode {

class DualRingBuffer {
 public:
  // Contents copied from a and b (length entries each), or zero when they are null.
  explicit DualRingBuffer(int length, const float* a = nullptr, const float* b = nullptr);

  int length() const { return length_; }
  int position() const { return position_; }
  void setPosition(int position) { position_ = position; }

  // Reads up to length entries starting `offset` (>= 0) past the write position, wrapping;
  // offset 0 starts with the oldest. Returns the count read.
  int read(float* outA, float* outB, int count, int offset) const;
  // Replaces both rings and rewinds; -1 (nothing changed) unless count is the length.
  int load(const float* a, const float* b, int count);
  int clear();
  // Hands out the entries at the write position and stores the inputs in their place: a delay
  // of `length` samples.
  void exchange(const float* inA, const float* inB, float* outA, float* outB, int count);
  // Appends; returns the new write position.
  int write(const float* inA, const float* inB, int count);

 private:
  int length_;
  int position_ = 0;
  std::unique_ptr<float[]> a_;
  std::unique_ptr<float[]> b_;
};

}  // namespace deckcore::timecode
