#pragma once
// Second stage of the timecode analysis: reads absolute record positions out of a trellis-coded
// timecode. Each sub-block is resampled to nominal speed, the frames are found by the power peak
// of a carrier tone that comes once a frame, and at every frame a 256-point spectrum gives one
// constellation symbol per configured bin (the phase of left against right, for 16 points also
// their amplitude ratio). The row of symbols is decoded through the trellis codec, the word's bit
// order undone and its parity checked; accepted words set the position, and between them it
// advances with the measured speed.
//
// Threads: one caller thread (the analyser's, the audio thread). processBlock allocates nothing,
// and neither does any setter: every codec, the bin list and the buffers are sized at
// construction for every configuration a medium uses, so a reconfiguration may run on the audio
// thread between blocks. Nothing here may run while processBlock runs.
#include <cstdint>
#include <memory>

#include "effects/timecode/dual_ring_buffer.h"
#include "effects/timecode/fft256.h"
#include "effects/timecode/halfband_decimator.h"
#include "effects/timecode/linear_resampler.h"
#include "effects/timecode/peak_phase_tracker.h"
#include "effects/timecode/smoothers.h"
#include "effects/timecode/tcm_codecs.h"
#include "effects/timecode/tone_correlator.h"

namespace deckcore::timecode {

class PositionDecoder {
 public:
  static constexpr int kMaxBins = 11;
  static constexpr int kFftLength = Fft256::kSize;

  // window: 256 floats; cosKernel, sinKernel: the carrier's 128-float correlator kernels; bins:
  // binCount spectrum bins, read from the end (the last carries symbol 0).
  PositionDecoder(int frameLength, const float* window, const float* cosKernel, const float* sinKernel,
                  int maxSubBlock, double minSpeed, double maxSpeed, int constellation, int codeType,
                  int tailSymbols, int codeBits, int historyLength, int binCount, const int32_t* bins,
                  double referenceRate);
  PositionDecoder(const PositionDecoder&) = delete;
  PositionDecoder& operator=(const PositionDecoder&) = delete;

  // Clears the ring and the state of every filter, correlator and tracker; keeps the position.
  void reset();

  // Decodes one block. speeds and spreads: the speed tracker's entries for it (signed speed at
  // sampleRate, spread of the carrier's peak bin), one per sub-block. symbolsI/Q: symbolRows
  // rows of binCount symbols, one row per frame read in this call (the last row is reused when
  // more frames come). codes, metricsOut, positions: one entry per sub-block. Returns 0, or -1
  // (nothing changed) when the sub-blocks do not cover sampleCount.
  int processBlock(const float* left, const float* right, int sampleCount, const double* speeds,
                   const int32_t* spreads, int subBlockCount, int subBlockLength, int hop, int symbolRows,
                   double* symbolsI, double* symbolsQ, int& decodedFrames, int32_t* codes, double* metricsOut,
                   double* positions, int& subBlocksOut, double sampleRate);

  // -1 until the first accepted frame; in frames (the word's number + the phase in the frame).
  double getPosition() const { return framePosition_; }
  // Running average of the decode metric; -1 until the first decode.
  double getErrorAverage() const { return errorAverage_; }
  int getDirection() const { return direction_; }
  void setDirection(int direction) { direction_ = direction; }

  // Index 0: the metric a word is accepted below; 1: the metric below which it still counts
  // through the median of the last three. Other indexes are ignored.
  void setThreshold(double value, int index);
  int getBinCount() const { return binCount_; }
  // Ignored unless 1 <= count <= kMaxBins and every bin lies in 1 .. 127.
  void setBins(int count, const int32_t* bins);
  void setTailSymbols(int count) { tailSymbols_ = count; }
  // (8, 3), (8, 4) and (16, 4) pick a codec; any other pair leaves none, so nothing decodes.
  void setCode(int constellation, int codeType);
  void setCodeBits(int bits) { codeBits_ = bits; }
  bool getReverseBits() const { return reverseBits_; }
  void setReverseBits(bool on) { reverseBits_ = on; }
  bool getInvert() const { return invert_; }
  void setInvert(bool on) { invert_ = on; }
  void setParity(bool on) { parity_ = on; }
  bool getAlternateRatio() const { return alternateRatio_; }
  void setAlternateRatio(bool on) { alternateRatio_ = on; }
  // Frame length in resampled input samples (512, or 256 for the CD); ignored unless > 0.
  void setFrameLength(int n);
  void setDecimatorStages(int n) { decimatorA_.setStages(n); }
  double getMinSpeed() const { return minSpeed_; }
  double getMaxSpeed() const { return maxSpeed_; }
  // The maximum is held to what the resample buffers were built for.
  void setSpeedRange(double minSpeed, double maxSpeed);
  void setKernels(const float* cosKernel, const float* sinKernel);
  void getKernels(float* cosKernel, float* sinKernel) const { correlatorL_.getKernels(cosKernel, sinKernel); }
  double getResamplerPhase() const { return resampler_.getPhase(); }
  void setResamplerPhase(double phase) { resampler_.setPhase(phase); }
  // The resampler's (previous, current) input sample of each channel; -1 when count < 2, else 2.
  int getResamplerStateL(float* values, int count) const { return resampler_.getStateL(values, count); }
  int getResamplerStateR(float* values, int count) const { return resampler_.getStateR(values, count); }
  int setResamplerStateL(const float* values, int count) { return resampler_.setStateL(values, count); }
  int setResamplerStateR(const float* values, int count) { return resampler_.setStateR(values, count); }
  // The first decimator's state as decimatorStateSize() doubles: per stage it can have, the two
  // channels' A and B branch states and the held pair, then the stage count in use.
  int decimatorStateSize() const { return decimatorA_.maxStages() * kDecimatorStageValues + 1; }
  void saveDecimatorState(double* values) const;
  void loadDecimatorState(const double* values);
  // The left tracker's history (historyLength values) and its place in the period.
  void getTrackerState(double* values, int& position) const { trackerL_.getState(values, position); }
  void setTrackerState(const double* values, int position) { trackerL_.setState(values, position); }
  int ringLength() const { return ring_.length(); }
  // The whole ring, oldest first; loading rewinds the ring's write position.
  void readRing(float* left, float* right) const { ring_.read(left, right, ring_.length(), 0); }
  void loadRing(const float* left, const float* right) { ring_.load(left, right, ring_.length()); }

  // The word transforms, on count words of n bits: even bits to the low half and odd bits to
  // the high half; bit order reversed; the even-parity check (0: even).
  static void deinterleaveBits(const uint32_t* src, uint32_t* dst, int count, int n);
  static void reverseBitOrder(const uint32_t* src, uint32_t* dst, int count, int n);
  static void parityOf(const uint32_t* src, uint32_t* dst, int count, int n);

 private:
  // Spectrum, symbols, decode and acceptance of the frame that ends at correlator output `peak`.
  bool readFrame(int peak, int hop, bool forward, double* symbolsI, double* symbolsQ, int32_t& code,
                 double& metric);

  static constexpr int kDecimatorStageValues = 10;

  Fft256 frameFft_;
  alignas(16) float fftBuffer_[2 * kFftLength];
  int historyLength_;
  DualRingBuffer ring_;
  ToneCorrelator correlatorL_;
  ToneCorrelator correlatorR_;
  PeakPhaseTracker trackerL_;
  PeakPhaseTracker trackerR_;
  Tcm8Psk tcm8Psk3_{3};
  Tcm8Psk tcm8Psk4_{4};
  Tcm16Qam tcm16Qam_{4};
  TrellisCodec* codec_ = nullptr;
  LinearResampler resampler_;
  HalfbandDecimator decimatorA_{1};
  HalfbandDecimator decimatorB_{1};
  Median3Int codeSmoother_;
  float window_[kFftLength];

  int frameLength_;
  double frameScale_;
  int maxSubBlock_;
  double minSpeed_;
  double maxSpeed_;
  int constellation_ = 0;
  int codeType_ = 0;
  int tailSymbols_;
  int codeBits_;
  int resampleCapacity_;
  int direction_ = 0;
  double framePosition_ = -1.0;
  double errorAverage_ = -1.0;
  double peakValueL_[2] = {};
  double peakValueR_[2] = {};
  // Newest and previous phase in the frame of each channel's peak, and the one of the frame
  // being read.
  double fractionL_[2] = {};
  double fractionR_[2] = {};
  double frameFraction_ = 0.0;
  int peakIndexL_[2] = {};
  int peakIndexR_[2] = {};
  int lag_ = 0;
  static constexpr double kSampleStep = 1.0 / 256;

  int survivors_[TrellisCodec::kMaxStates] = {};
  double metrics_[TrellisCodec::kMaxStates] = {};
  float ringL_[kFftLength];
  float ringR_[kFftLength];
  float spectrumRe_[kFftLength];
  float spectrumIm_[kFftLength];
  std::unique_ptr<float[]> resampledL_;
  std::unique_ptr<float[]> resampledR_;
  double acceptThreshold_ = 0.2;
  double holdThreshold_ = 1.0;
  int32_t bins_[kMaxBins] = {};
  int binCount_ = 0;
  bool reverseBits_ = false;
  bool parity_ = false;
  bool invert_ = false;
  bool alternateRatio_ = false;
  double referenceRate_;
};

}  // namespace deckcore::timecode
