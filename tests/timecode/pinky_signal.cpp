/*
 * Turns a record position into stereo samples. Rendering steps the position by speed and computes
 * each sample from it; entering another frame first rebuilds the tone list, from the frame's
 * number through its code word and the trellis encoder. That list and the position are the state
 * kept between calls, so a later render carries on where the last one stopped.
 */
#include "pinky_signal.h"

#include <cmath>
#include <memory>

#include "effects/timecode/tcm_codecs.h"

namespace tnv::timecode {

namespace {

// Rows with fewer than 11 bins leave the rest of bins zero, so loops must stop at binCount.
// frameLength counts samples at 44100 Hz.
struct Layout {
  int binCount;
  int bins[11];
  int codeBits, tailSymbols, constellation, codeType;
  bool reverseBits, invert, parity;
  int frameLength;
  double carrierCycles;  // the speed tracker's carrier, cycles a frame
};

// Written from the media's definitions, apart from the analyser's own table.
const Layout kLayouts[7] = {
    {10, {17, 20, 23, 26, 29, 32, 35, 38, 41, 44}, 17, 3, 8, 3, false, false, false, 512, 8},
    {10, {18, 21, 24, 27, 30, 33, 36, 39, 42, 45}, 17, 3, 8, 3, true, false, false, 512, 9},
    {10, {2, 5, 8, 16, 19, 22, 25, 28, 31, 34}, 17, 3, 8, 3, false, false, false, 512, 12},
    {11, {2, 5, 8, 11, 17, 20, 23, 26, 30, 33, 36}, 18, 2, 8, 4, false, false, true, 512, 14},
    {11, {2, 5, 8, 11, 17, 20, 23, 26, 30, 33, 36}, 18, 2, 8, 4, true, false, true, 512, 14},
    {8, {2, 5, 8, 11, 17, 20, 23, 26}, 20, 2, 16, 4, false, true, true, 256, 14},
    {11, {2, 5, 8, 11, 17, 20, 23, 26, 30, 33, 36}, 18, 2, 8, 4, false, true, true, 512, 14},
};

constexpr double kTwoPi = 6.283185307179586;

// Shifting a 32-bit value by 32 is undefined, hence the separate case.
std::uint32_t mask(int bits) { return bits >= 32 ? 0xffffffffu : (1u << bits) - 1; }

}  // namespace

PinkySignal::PinkySignal(int mode, double sampleRate, double symbolLevel, double carrierLevel)
    : mode_(mode),
      sampleRate_(sampleRate),
      symbolLevel_(symbolLevel),
      carrierLevel_(carrierLevel),
      frameLength_(kLayouts[mode].frameLength),
      carrierCycles_(kLayouts[mode].carrierCycles) {}

// The order matters: parity goes in first, so a medium that also reverses carries it in the top
// bit. With parity, number 1 becomes binary 11 and number 5 becomes 1010.
std::uint32_t PinkySignal::wordOf(std::uint32_t number) const {
  const Layout& c = kLayouts[mode_];
  const int n = c.codeBits;
  std::uint32_t w = number;
  if (c.parity) {
    w = (w << 1) | (__builtin_popcount(w & mask(n - 1)) & 1u);
    if (parityFault_) w ^= 1u;
  }
  w &= mask(n);
  if (c.reverseBits) {
    std::uint32_t r = 0;
    for (int b = 0; b < n; ++b) r |= ((w >> b) & 1u) << (n - 1 - b);
    w = r;
  }
  // The decoder moves even bits to the low half and odd bits to the high half; put them back.
  const int half = (n + 1) / 2;
  // With 17 bits half is 9, so bit 1 is taken from bit 9 and bit 2 from bit 1.
  std::uint32_t y = 0;
  for (int b = 0; b < n; ++b) {
    const int from = (b & 1) ? half + b / 2 : b / 2;
    y |= ((w >> from) & 1u) << b;
  }
  if (c.invert) y = ~y & mask(n);
  return y;
}

// Runs the encoder once per frame rather than once per sample.
void PinkySignal::prepareFrame(std::int64_t frame) {
  if (frame == preparedFrame_) return;
  preparedFrame_ = frame;
  const Layout& c = kLayouts[mode_];
  std::unique_ptr<deckcore::timecode::TrellisCodec> codec;
  if (c.constellation == 16) codec = std::make_unique<deckcore::timecode::Tcm16Qam>(c.codeType);
  else codec = std::make_unique<deckcore::timecode::Tcm8Psk>(c.codeType);
  double I[11] = {}, Q[11] = {};
  // The trellis starts from state 0 in every frame, so frames can be prepared in any order, as
  // backward play needs.
  int state = 0;
  // Numbers wrap: 18 code bits with parity leave 17, so frame 131072 carries 0 again.
  const std::uint32_t number = static_cast<std::uint32_t>(frame) & mask(c.codeBits - (c.parity ? 1 : 0));
  codec->encode(wordOf(number), I, Q, state, c.codeBits, c.tailSymbols);
  toneCount_ = c.binCount;
  for (int w = 0; w < c.binCount; ++w) {
    Tone& t = tones_[w];
    t.cycles = c.bins[c.binCount - 1 - w];
    t.phase = std::atan2(Q[w], I[w]);
    t.left = t.right = symbolLevel_;
    if (c.constellation == 16) {
      // The decoder reads left over right at even places and right over left at odd ones.
      const double m = std::hypot(I[w], Q[w]);
      // Left over right becomes m at even places without either level passing symbolLevel_: at
      // 1200, m = 2 gives 1200 and 600, m = 0.5 gives 600 and 1200.
      double& louder = (w & 1) ? t.right : t.left;
      double& quieter = (w & 1) ? t.left : t.right;
      if (m >= 1) quieter = symbolLevel_ / m;
      else louder = symbolLevel_ * m;
    }
  }
}

void PinkySignal::sample(double position, float& left, float& right) {
  const double frame = std::floor(position);
  prepareFrame(static_cast<std::int64_t>(frame));
  const double u = position - frame;
  // Zero at both frame ends, which hides the jump in tone phases between frames.
  const double envelope = 0.5 * (1.0 - std::cos(kTwoPi * u));
  double l = 0.0, r = 0.0;
  for (int w = 0; w < toneCount_; ++w) {
    const Tone& t = tones_[w];
    const double angle = kTwoPi * t.cycles * u;
    l += t.left * std::cos(angle + t.phase);
    r += t.right * std::cos(angle);
  }
  // Dropping multiples of 1024 frames removes whole turns, as carrierCycles_ is a whole number,
  // and keeps the angle small enough to stay precise.
  const double carrier = kTwoPi * carrierCycles_ * (position - std::floor(position / 1024.0) * 1024.0);
  left = static_cast<float>(envelope * l + carrierLevel_ * std::cos(carrier));
  right = static_cast<float>(envelope * r + carrierLevel_ * std::sin(carrier));
}

void PinkySignal::render(float* left, float* right, int n, double speed) {
  // At 48000 Hz and speed 1, a 512-sample frame spreads over about 557.3 output samples.
  const double step = speed * 44100.0 / sampleRate_ / frameLength_;
  for (int i = 0; i < n; ++i) {
    sample(position_, left[i], right[i]);
    position_ += step;
  }
}

void PinkySignal::renderInterleaved(float* frames, int n, double speed) {
  const double step = speed * 44100.0 / sampleRate_ / frameLength_;
  for (int i = 0; i < n; ++i) {
    sample(position_, frames[2 * i], frames[2 * i + 1]);
    position_ += step;
  }
}

std::vector<float> PinkySignal::renderInterleaved(int n, double speed) {
  std::vector<float> out(2 * static_cast<std::size_t>(n));
  renderInterleaved(out.data(), n, speed);
  return out;
}

}  // namespace tnv::timecode
