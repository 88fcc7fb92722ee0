/*
 * Both rings share one index, which marks the oldest pair and also the slot the next pair will
 * take. Keeping a single index is what holds the two channels in step. Wrapping compares with
 * length_ instead of masking, so the length need not be a power of two.
 */
#include "effects/timecode/dual_ring_buffer.h"

#include <algorithm>

namespace deckcore::timecode {

DualRingBuffer::DualRingBuffer(int length, const float* a, const float* b)
    : length_(length), a_(new float[length]()), b_(new float[length]()) {
  if (a) std::copy(a, a + length, a_.get());
  if (b) std::copy(b, b + length, b_.get());
}

int DualRingBuffer::read(float* outA, float* outB, int count, int offset) const {
  count = std::min(count, length_);
  // With length 4, position 3 and offset 2, p starts at 5 and wraps to 1.
  int p = position_ + offset;
  while (p >= length_) p -= length_;
  for (int i = 0; i < count; ++i) {
    outA[i] = a_[p];
    outB[i] = b_[p];
    if (++p == length_) p = 0;
  }
  return count;
}

int DualRingBuffer::load(const float* a, const float* b, int count) {
  if (count != length_) return -1;
  std::copy(a, a + count, a_.get());
  std::copy(b, b + count, b_.get());
  position_ = 0;
  return 0;
}

// The write position is kept, whereas load rewinds it.
int DualRingBuffer::clear() {
  std::fill(a_.get(), a_.get() + length_, 0.0f);
  std::fill(b_.get(), b_.get() + length_, 0.0f);
  return 0;
}

void DualRingBuffer::exchange(const float* inA, const float* inB, float* outA, float* outB, int count) {
  for (int i = 0; i < count; ++i) {
    // The outputs must not alias the inputs: each output is written before its input is stored.
    outA[i] = a_[position_];
    outB[i] = b_[position_];
    a_[position_] = inA[i];
    b_[position_] = inB[i];
    if (++position_ == length_) position_ = 0;
  }
}

int DualRingBuffer::write(const float* inA, const float* inB, int count) {
  for (int i = 0; i < count; ++i) {
    a_[position_] = inA[i];
    b_[position_] = inB[i];
    if (++position_ == length_) position_ = 0;
  }
  return position_;
}

}  // namespace deckcore::timecode
