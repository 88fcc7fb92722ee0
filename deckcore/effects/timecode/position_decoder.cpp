/*
 * Turns stereo audio into record positions, one sub-block at a time. The resampled signal goes
 * through one decimator into the ring and through a second into the correlators, whose power
 * outputs feed the peak trackers. When the left tracker completes a period, readFrame goes back
 * into the ring for the frame at the peak and decodes it. lag_ ties the two paths together by
 * counting ring pairs the correlators have not yet taken. An accepted word sets the position, and
 * sub-blocks without one advance it by the measured speed.
 */
#include "effects/timecode/position_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace deckcore::timecode {

namespace {

// A shift by 32 is undefined for a 32-bit value, so full width is a case of its own; lowBits(5) is
// 31.
uint32_t lowBits(int n) { return n >= 32 ? 0xffffffffu : (1u << n) - 1; }

}  // namespace

PositionDecoder::PositionDecoder(int frameLength, const float* window, const float* cosKernel,
                                 const float* sinKernel, int maxSubBlock, double minSpeed, double maxSpeed,
                                 int constellation, int codeType, int tailSymbols, int codeBits, int historyLength,
                                 int binCount, const int32_t* bins, double referenceRate)
    : historyLength_(historyLength),
      ring_((historyLength + 8) * kFftLength),
      correlatorL_(cosKernel, sinKernel),
      correlatorR_(cosKernel, sinKernel),
      trackerL_(historyLength),
      trackerR_(historyLength),
      frameLength_(frameLength > 0 ? frameLength : 512),
      frameScale_(static_cast<double>(kFftLength) / frameLength_),
      maxSubBlock_(maxSubBlock),
      minSpeed_(minSpeed),
      maxSpeed_(maxSpeed),
      tailSymbols_(tailSymbols),
      codeBits_(codeBits),
      resampleCapacity_(static_cast<int>(std::ceil(maxSpeed * maxSubBlock))),
      referenceRate_(referenceRate) {
  std::copy(window, window + kFftLength, window_);
  setCode(constellation, codeType);
  // One spare: the resampler may still emit the sample its phase lands on.
  resampledL_.reset(new float[resampleCapacity_ + 1]);
  resampledR_.reset(new float[resampleCapacity_ + 1]);
  setBins(binCount, bins);
  reset();
}

// The trellis metrics, the direction and the last reported peaks stay as they are; processBlock
// handles the direction itself.
void PositionDecoder::reset() {
  ring_.clear();
  correlatorL_.reset();
  correlatorR_.reset();
  trackerL_.reset();
  trackerR_.reset();
  resampler_.reset();
  decimatorA_.reset();
  decimatorB_.reset();
  codeSmoother_.reset();
  lag_ = 0;
}

void PositionDecoder::setThreshold(double value, int index) {
  if (index == 0) acceptThreshold_ = value;
  else if (index == 1) holdThreshold_ = value;
}

void PositionDecoder::setBins(int count, const int32_t* bins) {
  if (count < 1 || count > kMaxBins) return;
  // The whole list is checked before the copy, so a bad one leaves the old bins in use. readFrame
  // needs the mirror bin 256 - k: for bin 0 it would lie past the spectrum, and bin 128 would be
  // its own mirror.
  for (int i = 0; i < count; ++i)
    if (bins[i] < 1 || bins[i] >= kFftLength / 2) return;
  std::copy(bins, bins + count, bins_);
  binCount_ = count;
}

void PositionDecoder::setCode(int constellation, int codeType) {
  constellation_ = constellation;
  codeType_ = codeType;
  codec_ = nullptr;
  if (constellation == 8 && codeType == 3) codec_ = &tcm8Psk3_;
  else if (constellation == 8 && codeType == 4) codec_ = &tcm8Psk4_;
  else if (constellation == 16 && codeType == 4) codec_ = &tcm16Qam_;
  // Path metrics and survivors belong to one trellis and mean nothing to another, so they start
  // again at zero.
  std::fill(std::begin(metrics_), std::end(metrics_), 0.0);
  std::fill(std::begin(survivors_), std::end(survivors_), 0);
}

void PositionDecoder::setFrameLength(int n) {
  if (n <= 0) return;
  frameLength_ = n;
  frameScale_ = static_cast<double>(kFftLength) / n;
}

void PositionDecoder::setSpeedRange(double minSpeed, double maxSpeed) {
  minSpeed_ = minSpeed;
  // Resampling n inputs at step 1 / v gives about n * v outputs. With sub-blocks of 256 and room
  // for 640 the limit is 640 / 256 = 2.5.
  maxSpeed_ = std::min(maxSpeed, static_cast<double>(resampleCapacity_) / maxSubBlock_);
}

void PositionDecoder::setKernels(const float* cosKernel, const float* sinKernel) {
  correlatorL_.setKernels(cosKernel, sinKernel);
  correlatorR_.setKernels(cosKernel, sinKernel);
}

// Ten values per stage: 0 to 3 hold the A branches, 4 to 7 the B branches, 8 and 9 the held pair.
// With one possible stage the count in use lands at index 10. loadDecimatorState reads the same
// layout.
void PositionDecoder::saveDecimatorState(double* values) const {
  for (int k = 0; k < decimatorA_.maxStages(); ++k) {
    double* v = values + k * kDecimatorStageValues;
    decimatorA_.getStateA(k, v, v + 2);
    decimatorA_.getStateB(k, v + 4, v + 6);
    v[8] = decimatorA_.getHeldA(k);
    v[9] = decimatorA_.getHeldB(k);
  }
  values[decimatorA_.maxStages() * kDecimatorStageValues] = decimatorA_.getStages();
}

void PositionDecoder::loadDecimatorState(const double* values) {
  for (int k = 0; k < decimatorA_.maxStages(); ++k) {
    const double* v = values + k * kDecimatorStageValues;
    decimatorA_.setStateA(k, v, v + 2);
    decimatorA_.setStateB(k, v + 4, v + 6);
    decimatorA_.setHeld(k, v[8], v[9]);
  }
  // A stage count the decimator cannot have is refused by it and leaves the one in use.
  decimatorA_.setStages(static_cast<int>(values[decimatorA_.maxStages() * kDecimatorStageValues]));
}

int PositionDecoder::processBlock(const float* left, const float* right, int sampleCount, const double* speeds,
                                  const int32_t* spreads, int subBlockCount, int subBlockLength, int hop,
                                  int symbolRows, double* symbolsI, double* symbolsQ, int& decodedFrames,
                                  int32_t* codes, double* metricsOut, double* positions, int& subBlocksOut,
                                  double sampleRate) {
  // Converts a speed at the input rate to one at the reference rate: with a 44100 Hz reference and
  // 48000 Hz input it is 0.91875.
  const double scale = referenceRate_ / sampleRate;
  subBlockLength = std::min(subBlockLength, maxSubBlock_);
  // The product is taken in 64 bits so that large counts cannot overflow. The last sub-block may
  // be shorter than the rest.
  if (subBlockLength <= 0 || static_cast<long long>(subBlockCount) * subBlockLength < sampleCount) return -1;
  int consumed = 0, sub = 0, frames = 0;
  for (; consumed < sampleCount && sub < subBlockCount; ++sub) {
    const int n = std::min(sampleCount - consumed, subBlockLength);
    // Comes to n / frameLength_, the frames passed at speed 1: 128 samples of a 512-sample frame
    // make 0.25.
    const double advance = n * kSampleStep * frameScale_;
    const double v = std::fabs(scale * speeds[sub]);
    const bool forward = speeds[sub] >= 0;
    bool decodedHere = false;
    // Outside the speed range, or with a widely spread carrier, nothing is decoded. The filters
    // are cleared on the first such sub-block only, so that audio from before the gap does not mix
    // with what follows.
    if (!(v >= minSpeed_ && v <= maxSpeed_) || spreads[sub] > 2) {
      if (direction_ != 0) reset();
      direction_ = 0;
      consumed += n;
    } else {
      // After a turn the buffered signal runs the other way and cannot share a frame with the new
      // one. The next lines then restart the direction count at 1 or -1.
      if ((direction_ > 0 && !forward) || (direction_ < 0 && forward)) reset();
      if (forward) direction_ = std::max(direction_, 1);
      else direction_ = std::min(direction_, -1);

      int taken = n, produced = resampleCapacity_;
      resampler_.process(left + consumed, right + consumed, resampledL_.get(), resampledR_.get(), taken, produced,
                         1.0 / v);
      consumed += taken;
      float* l = resampledL_.get();
      float* r = resampledR_.get();
      int m = 0;
      decimatorA_.process(l, r, l, r, produced, m);
      // Must come before the second decimator, which overwrites l and r in place.
      ring_.write(l, r, m);
      lag_ += m;
      int c = 0;
      decimatorB_.process(l, r, l, r, m, c);

      for (int at = 0; at < c;) {
        int takenL = c - at, takenR = c - at;
        // hop counts ring pairs, and the correlators run at half the ring's rate, hence hop / 2.
        // For the same reason each sample they take lowers lag_ by 2.
        correlatorL_.push(l + at, takenL, hop / 2);
        const bool ready = correlatorR_.push(r + at, takenR, hop / 2);
        at += takenR;
        lag_ -= 2 * takenR;
        if (!ready) continue;
        const bool period = trackerL_.push(correlatorL_.power(), peakIndexL_, peakValueL_, fractionL_);
        // Fed before the period test, so the right channel also gets the outputs that complete no
        // period.
        trackerR_.push(correlatorR_.power(), peakIndexR_, peakValueR_, fractionR_);
        if (!period) continue;
        // Counts periods in one direction up to 3 either way. From a fresh start at 1 the first
        // period gives 2 and the second gives 3, so the second is the first to be decoded.
        direction_ = forward ? std::min(direction_ + 1, 3) : std::max(direction_ - 1, -3);
        if (std::abs(direction_) != 3 || !codec_) continue;

        // The frame is read at the louder channel's peak, and its phase in the frame must come
        // from the same peak: near a period's edge the two channels can find their peaks in
        // neighbouring frames.
        const bool fromLeft = peakValueL_[0] > peakValueR_[0];
        const int peak = fromLeft ? peakIndexL_[0] : peakIndexR_[0];
        frameFraction_ = fromLeft ? fractionL_[0] : fractionR_[0];
        const int row = std::min(frames, symbolRows - 1);
        int32_t code = 0;
        double metric = 0.0;
        const bool accepted = readFrame(peak, hop, forward, symbolsI + row * binCount_, symbolsQ + row * binCount_,
                                        code, metric);
        ++frames;
        metricsOut[sub] = metric;
        codes[sub] = code;
        decodedHere = decodedHere || accepted;
      }
    }
    // The tracker's speed is relative to the input rate; positions count frames at the
    // reference rate.
    if (!decodedHere && framePosition_ >= 0) framePosition_ += advance * scale * speeds[sub];
    // A position that has run back below zero is reported as -1 and stays put until a word is
    // accepted again.
    positions[sub] = framePosition_ >= 0 ? framePosition_ : -1.0;
    // Replaces what a refused frame wrote when the sub-block had no accepted one.
    if (!decodedHere) {
      codes[sub] = -32767;
      metricsOut[sub] = 10000.0;
    }
  }
  decodedFrames = frames;
  subBlocksOut = sub;
  return 0;
}

bool PositionDecoder::readFrame(int peak, int hop, bool forward, double* symbolsI, double* symbolsQ,
                                int32_t& code, double& metric) {
  const int length = ring_.length();
  // Counts back from the newest pair: the lag, the hops since the peak, then one spectrum length.
  // With a ring of 4096, 8 history values, peak 3, hop 32 and no lag this is 4096 - 4 * 32 - 256 =
  // 3712.
  int offset = length - (historyLength_ - peak - 1) * hop - lag_ - kFftLength;
  while (offset < 0) offset += length;
  ring_.read(ringL_, ringR_, kFftLength, offset);

  // Left goes in as the real part and right as the imaginary part, so one complex transform serves
  // both channels.
  for (int i = 0; i < kFftLength; ++i) {
    fftBuffer_[2 * i] = ringL_[i] * window_[i];
    fftBuffer_[2 * i + 1] = ringR_[i] * window_[i];
  }
  frameFft_.forward(fftBuffer_);
  for (int i = 0; i < kFftLength; ++i) {
    spectrumRe_[i] = fftBuffer_[2 * i];
    spectrumIm_[i] = fftBuffer_[2 * i + 1];
  }

  for (int w = 0; w < binCount_; ++w) {
    const int k = bins_[binCount_ - 1 - w];
    const int mirror = kFftLength - k;
    // The spectrum of a real signal is conjugate symmetric, so sums and differences with the
    // mirror bin separate the channels: a and d are twice the left's real and imaginary parts, c
    // and -b twice the right's.
    const double a = spectrumRe_[k] + spectrumRe_[mirror];
    const double b = spectrumRe_[k] - spectrumRe_[mirror];
    const double c = spectrumIm_[k] + spectrumIm_[mirror];
    const double d = spectrumIm_[k] - spectrumIm_[mirror];
    // Four times the cross-spectrum of left against right at bin k.
    const double I = c * a - d * b;
    const double Q = d * c + b * a;
    double gain = 1.0;
    // With 16 points the symbol's length carries the amplitude ratio. A left channel twice as
    // strong as the right gives 2, or 0.5 at odd symbols when the ratio alternates.
    if (constellation_ == 16) {
      const double leftPower = d * d + a * a, rightPower = c * c + b * b;
      const bool inverse = alternateRatio_ && (w & 1);
      gain = inverse ? std::sqrt(rightPower / (leftPower + 1e-30)) : std::sqrt(leftPower / (rightPower + 1e-30));
    }
    // Scales the symbol to length gain; the small term turns a silent bin into zero instead of a
    // division by zero.
    const double f = gain / (std::sqrt(I * I + Q * Q) + 1e-16);
    symbolsI[w] = I * f;
    // Playing backwards conjugates the cross-spectrum, so Q changes sign to give the symbols of
    // forward play.
    symbolsQ[w] = forward ? Q * f : -Q * f;
  }

  uint32_t word = codec_->decode(symbolsI, symbolsQ, binCount_, tailSymbols_, metrics_, survivors_);
  // This also sets the bits above codeBits_, which deinterleaveBits drops when it rebuilds the
  // word.
  if (invert_) word = ~word;
  deinterleaveBits(&word, &word, 1, codeBits_);
  if (reverseBits_) reverseBitOrder(&word, &word, 1, codeBits_);
  uint32_t bad = 0;
  if (parity_) {
    // The check bit is bit 0 and counts towards the parity, so it is shifted out only afterwards.
    parityOf(&word, &bad, 1, codeBits_);
    word >>= 1;
  }

  const double e = metrics_[0];
  metric = e;
  // Updated before any test, so refused frames count in the average too.
  errorAverage_ = 0.9 * errorAverage_ + 0.1 * e;
  code = static_cast<int32_t>(word);
  auto place = [&](uint32_t cw) {
    // Forward, the frame has just been passed, so the position is past its end; backward, it is
    // before its start. Word 100 with fraction 0.25 gives 101.25 or 99.75.
    framePosition_ = forward ? cw + 1.0 + frameFraction_ : cw - frameFraction_;
  };
  // Leaves before the smoother, so a word with bad parity cannot influence the median.
  if (bad) return false;
  int32_t median = 0;
  if (e <= acceptThreshold_) {
    // A good word is used directly but still enters the median, where it supports later doubtful
    // ones.
    codeSmoother_.process(&code, &median, nullptr, 1);
    place(word);
    return true;
  }
  if (e <= holdThreshold_) {
    codeSmoother_.process(&code, &median, nullptr, 1);
    code = median;
    // Until three words have been seen, a doubtful one cannot set the position. After 100 and 101,
    // a stray 250 yields 101.
    if (codeSmoother_.seenCount() >= 3) {
      place(static_cast<uint32_t>(median));
      return true;
    }
  }
  return false;
}

void PositionDecoder::deinterleaveBits(const uint32_t* src, uint32_t* dst, int count, int n) {
  // The low half takes the extra bit when n is odd. For n = 5, bits 0, 2, 4 go to 0, 1, 2 and bits
  // 1, 3 to 3, 4, so 01010 becomes 11000.
  const int half = (n + 1) / 2;
  for (int i = 0; i < count; ++i) {
    const uint32_t x = src[i];
    uint32_t y = 0;
    for (int b = 0; b < n; ++b) {
      const uint32_t bit = (x >> b) & 1u;
      y |= bit << ((b & 1) ? half + b / 2 : b / 2);
    }
    dst[i] = y;
  }
}

void PositionDecoder::reverseBitOrder(const uint32_t* src, uint32_t* dst, int count, int n) {
  for (int i = 0; i < count; ++i) {
    // Each word is read whole before its result is stored, so src and dst may be the same array,
    // as in readFrame. For n = 4, 0011 becomes 1100.
    const uint32_t x = src[i] & lowBits(n);
    uint32_t y = 0;
    for (int b = 0; b < n; ++b) y |= ((x >> b) & 1u) << (n - 1 - b);
    dst[i] = y;
  }
}

void PositionDecoder::parityOf(const uint32_t* src, uint32_t* dst, int count, int n) {
  // Bits above n are masked off first; the word 0111 has three ones and gives 1.
  for (int i = 0; i < count; ++i) dst[i] = static_cast<uint32_t>(__builtin_popcount(src[i] & lowBits(n)) & 1);
}

}  // namespace deckcore::timecode
