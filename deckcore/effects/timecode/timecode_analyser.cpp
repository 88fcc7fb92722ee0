/*
 * Turns each stereo block into speeds, qualities and positions by running two stages over the same
 * audio. Control calls leave their values in atomics, and tcaProcess picks these up first,
 * applying a table row when a mode was asked for. The tracker then filters a scratch copy of the
 * block, after which the same scratch buffers are refilled from the look-ahead delay and handed to
 * the decoder together with the tracker's speeds. The results stay in the object for the getters
 * to read.
 */
#include "effects/timecode/timecode_analyser.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "effects/timecode/dual_ring_buffer.h"
#include "effects/timecode/hann_window.h"
#include "effects/timecode/position_decoder.h"
#include "effects/timecode/timecode_speed_tracker.h"

namespace deckcore::timecode {

namespace {

constexpr double kTwoPi = 6.28318530717958;
constexpr double kReferenceRate = 44100.0;
constexpr int kHop = 32;
constexpr int kSymbolRows = 64;
constexpr int kNoMode = -1;

// One row holds what applyMode hands to the delay, the tracker and the decoder. trackerHop shifted
// left by trackerStages is the sub-block in input samples, and it comes to 32 in each row: 16 << 1
// or 32 << 0.
struct Medium {
  int delay;
  int trackerStages, trackerHop, smootherKind;
  bool useMedian;
  double speedFactor;
  double highpassHz;
  int carrierBin;
  int binCount;
  int32_t bins[PositionDecoder::kMaxBins];
  bool reverseBits, invert;
  int tailSymbols, codeBits, constellation, codeType;
  bool alternateRatio, parity;
  int decimatorStages, frameLength;
  double accept, hold;
  double minSpeed, maxSpeed;
};

constexpr int32_t kGen1Bins[] = {17, 20, 23, 26, 29, 32, 35, 38, 41, 44};
// Indexed directly by the mode number, so the order of the rows matters. Rows 3, 4 and 6 differ
// only in reverseBits and invert.
constexpr Medium kMedia[7] = {
    {256, 1, 16, 5, true, 0.125, 80.0, 17, 10, {17, 20, 23, 26, 29, 32, 35, 38, 41, 44}, false, false, 3, 17, 8, 3,
     false, false, 1, 512, 0.2, 0.6, 0.25, 2.5},
    {256, 1, 16, 5, true, 0.1111111111111111, 80.0, 18, 10, {18, 21, 24, 27, 30, 33, 36, 39, 42, 45}, true, false, 3,
     17, 8, 3, false, false, 1, 512, 0.2, 0.6, 0.25, 2.5},
    {256, 1, 16, 3, true, 0.08333333333333333, 200.0, 16, 10, {2, 5, 8, 16, 19, 22, 25, 28, 31, 34}, false, false, 3,
     17, 8, 3, false, false, 1, 512, 0.2, 0.6, 0.25, 2.5},
    {128, 0, 32, 3, false, 0.14285714285714285, 400.0, 20, 11, {2, 5, 8, 11, 17, 20, 23, 26, 30, 33, 36}, false,
     false, 2, 18, 8, 4, false, true, 1, 512, 0.35, 0.9, 0.25, 2.5},
    {128, 0, 32, 3, false, 0.14285714285714285, 400.0, 20, 11, {2, 5, 8, 11, 17, 20, 23, 26, 30, 33, 36}, true,
     false, 2, 18, 8, 4, false, true, 1, 512, 0.35, 0.9, 0.25, 2.5},
    {128, 0, 32, 5, false, 0.07142857142857142, 200.0, 23, 8, {2, 5, 8, 11, 17, 20, 23, 26}, false, true, 2, 20, 16,
     4, true, true, 0, 256, 0.2, 0.6, 0.4, 2.0},
    {128, 0, 32, 3, false, 0.14285714285714285, 400.0, 20, 11, {2, 5, 8, 11, 17, 20, 23, 26, 30, 33, 36}, false,
     true, 2, 18, 8, 4, false, true, 1, 512, 0.35, 0.9, 0.25, 2.5},
};

// The correlators' kernels for carrier bin k of a 128-point analysis, Hann-weighted.
void carrierKernels(int k, const float* hann128, float* cosKernel, float* sinKernel) {
  // Phase step per sample: bin 17 turns 17 full cycles over the 128 samples.
  const double theta = kTwoPi * k / 128;
  for (int j = 0; j < 128; ++j) {
    cosKernel[j] = static_cast<float>(std::cos(j * theta) * hann128[j] / 128);
    sinKernel[j] = static_cast<float>(std::sin(j * theta) * hann128[j] / 128);
  }
}

}  // namespace

struct TimecodeAnalyser {
  TimecodeAnalyser(int blockCapacity, double rate);

  void applyMode(int m);
  void takeRequests();

  // Audio-thread state.
  HannWindow128 hann128;
  std::unique_ptr<TimecodeSpeedTracker> tracker;
  std::unique_ptr<PositionDecoder> decoder;
  // The two look-ahead lengths the media use; `delay` points at the one in use.
  DualRingBuffer shortDelay{128};
  DualRingBuffer longDelay{256};
  // Points into this object, so the object must stay where it was built.
  DualRingBuffer* delay = &shortDelay;
  int capacity;
  int entryRoom;
  std::unique_ptr<double[]> speeds, qualities, trackerSpreads;
  std::unique_ptr<int32_t[]> spreads;
  std::unique_ptr<float[]> left, right;
  std::unique_ptr<double[]> symbolsI, symbolsQ;
  std::unique_ptr<int32_t[]> codes;
  std::unique_ptr<double[]> metrics, positions;
  float cosKernel[128], sinKernel[128];
  bool decoding = true;
  double sampleRate;
  std::atomic<int> mode{0};

  // Requests from other threads, taken over at the start of a block.
  std::atomic<int> requestedMode{kNoMode};
  std::atomic<double> requestedRate;
  std::atomic<double> thresholdDb{-30.0};
  std::atomic<double> slope{2.0};
  std::atomic<bool> enabled{true};
};

TimecodeAnalyser::TimecodeAnalyser(int blockCapacity, double rate)
    : capacity(std::max(blockCapacity, 2048)), sampleRate(rate), requestedRate(rate) {
  HannWindow256 hann256;
  carrierKernels(17, hann128.table(), cosKernel, sinKernel);
  decoder = std::make_unique<PositionDecoder>(512, hann256.table(), cosKernel, sinKernel, 768, 0.25, 2.5, 8, 3, 3,
                                              17, 8, 10, kGen1Bins, kReferenceRate);
  decoder->setThreshold(0.2, 0);
  decoder->setThreshold(0.6, 1);
  decoder->setReverseBits(true);
  // The third argument is also the highest stage count configure will accept later. The media use
  // 0 or 1; a row with 2 would be ignored by the tracker unless this grew too.
  tracker = std::make_unique<TimecodeSpeedTracker>(kReferenceRate, kHop, 1, true, 0.125);
  tracker->setFilterMix(0.0001);
  tracker->setHighpassCutoff(60.0);
  tracker->setThresholdDb(-30.0);
  tracker->setSlope(2.0);
  // Sub-blocks are never shorter than 16 input samples in any configuration; one spare entry
  // for the repeated last one.
  entryRoom = capacity / 16 + 2;
  // With the least capacity of 2048, entryRoom is 130. At 32 samples per entry a full block gives
  // at most 65 entries, 66 with the repeated one. The arrays start zeroed, so the getters read 0
  // before the first block.
  speeds.reset(new double[entryRoom + 1]());
  qualities.reset(new double[entryRoom + 1]());
  trackerSpreads.reset(new double[entryRoom + 1]());
  spreads.reset(new int32_t[entryRoom + 1]());
  codes.reset(new int32_t[entryRoom + 1]());
  metrics.reset(new double[entryRoom + 1]());
  positions.reset(new double[entryRoom + 1]());
  left.reset(new float[capacity]());
  right.reset(new float[capacity]());
  symbolsI.reset(new double[kSymbolRows * PositionDecoder::kMaxBins]());
  symbolsQ.reset(new double[kSymbolRows * PositionDecoder::kMaxBins]());
}

// Runs between blocks, from takeRequests. m must be a valid row index, which tcaSetMode has
// checked. Asking for the current mode again still clears the delay and resets the tracker.
void TimecodeAnalyser::applyMode(int m) {
  const Medium& c = kMedia[m];
  mode.store(m, std::memory_order_relaxed);
  delay = c.delay == 256 ? &longDelay : &shortDelay;
  // Samples of the old medium would otherwise reach the decoder under the new settings.
  delay->clear();
  delay->setPosition(0);
  // Has to come before setHighpassCutoff, which works out its coefficient from the stage count set
  // here: with one stage, 80 Hz is taken against 22050 Hz.
  tracker->configure(c.trackerStages, c.trackerHop, c.smootherKind, c.useMedian);
  tracker->setSpeedFactor(c.speedFactor);
  tracker->setHighpassCutoff(c.highpassHz);
  tracker->reset();
  carrierKernels(c.carrierBin, hann128.table(), cosKernel, sinKernel);
  decoder->setKernels(cosKernel, sinKernel);
  decoder->setReverseBits(c.reverseBits);
  decoder->setInvert(c.invert);
  decoder->setBins(c.binCount, c.bins);
  decoder->setTailSymbols(c.tailSymbols);
  decoder->setCodeBits(c.codeBits);
  if (c.alternateRatio) decoder->setAlternateRatio(true);
  decoder->setCode(c.constellation, c.codeType);
  decoder->setParity(c.parity);
  decoder->setDecimatorStages(c.decimatorStages);
  decoder->setFrameLength(c.frameLength);
  decoder->setThreshold(c.accept, 0);
  decoder->setThreshold(c.hold, 1);
  decoder->setSpeedRange(c.minSpeed, c.maxSpeed);
}

void TimecodeAnalyser::takeRequests() {
  // The exchange empties the slot, so a request is applied once, and of several made between two
  // blocks only the last counts.
  const int m = requestedMode.exchange(kNoMode, std::memory_order_acq_rel);
  if (m != kNoMode) applyMode(m);
  sampleRate = requestedRate.load(std::memory_order_relaxed);
  tracker->setThresholdDb(thresholdDb.load(std::memory_order_relaxed));
  tracker->setSlope(slope.load(std::memory_order_relaxed));
  decoding = enabled.load(std::memory_order_relaxed);
}

TimecodeAnalyser* tcaCreate(int blockCapacity, double sampleRate) {
  return new TimecodeAnalyser(blockCapacity, sampleRate);
}

void tcaDestroy(TimecodeAnalyser* analyser) { delete analyser; }

void tcaSetSampleRate(TimecodeAnalyser* analyser, double rate) {
  // The comparison turns away NaN as well as zero and negative rates.
  if (rate > 0) analyser->requestedRate.store(rate, std::memory_order_relaxed);
}

void tcaProcess(TimecodeAnalyser* a, const float* left, const float* right, int n, double* speedsOut,
                double* qualitiesOut, double* positionsOut, int* count) {
  // Refused before takeRequests, so a pending mode change waits for the next accepted block.
  if (n < 0 || n > a->capacity) {
    *count = 0;
    return;
  }
  a->takeRequests();
  // The tracker decimates and filters in place, so it gets a copy; the delay still needs the
  // caller's samples unfiltered.
  std::copy(left, left + n, a->left.get());
  std::copy(right, right + n, a->right.get());
  int entries = 0;
  a->tracker->process(a->left.get(), a->right.get(), n, a->speeds.get(), a->qualities.get(),
                      a->trackerSpreads.get(), entries, a->sampleRate);
  // A short block may complete no spectrum. Slot 0 then still holds an earlier block's first
  // entry, or the initial zero, and that is reported again.
  if (entries == 0) entries = 1;
  const int room = std::min(entries, *count);
  *count = std::max(room, 0);
  // Overwrites what the tracker left in the scratch buffers, so it must follow process. It also
  // runs with decoding off, which keeps the delay line continuous until decoding resumes.
  a->delay->exchange(left, right, a->left.get(), a->right.get(), n);

  if (a->decoding && *count > 0) {
    // The extra entry is for the decoder only, since *count is already fixed: speeds 1.0, 1.1 are
    // passed on as 1.0, 1.1, 1.1.
    a->speeds[entries] = a->speeds[entries - 1];
    a->trackerSpreads[entries] = a->trackerSpreads[entries - 1];
    ++entries;
    for (int i = 0; i < entries; ++i) a->spreads[i] = static_cast<int32_t>(a->trackerSpreads[i]);
    const int subBlockLength = a->tracker->getHop() << a->tracker->getStages();
    int frames = 0, handled = 0;
    a->decoder->processBlock(a->left.get(), a->right.get(), n, a->speeds.get(), a->spreads.get(), entries,
                             subBlockLength, kHop, kSymbolRows, a->symbolsI.get(), a->symbolsQ.get(), frames,
                             a->codes.get(), a->metrics.get(), a->positions.get(), handled, a->sampleRate);
    // Where the decoder handled fewer entries than are reported, its last position fills the rest:
    // with *count 3 and handled 2, entries 0, 1, 1 are used.
    for (int i = 0; i < *count; ++i) positionsOut[i] = handled > 0 ? a->positions[std::min(i, handled - 1)] : -1.0;
  } else {
    for (int i = 0; i < *count; ++i) positionsOut[i] = -1.0;
  }
  for (int i = 0; i < *count; ++i) {
    speedsOut[i] = a->speeds[i];
    qualitiesOut[i] = a->qualities[i];
  }
}

void tcaSetThreshold(TimecodeAnalyser* a, double thresholdDb) {
  a->thresholdDb.store(thresholdDb, std::memory_order_relaxed);
}

void tcaSetSlope(TimecodeAnalyser* a, double slope) { a->slope.store(slope, std::memory_order_relaxed); }

void tcaSetEnabled(TimecodeAnalyser* a, bool enabled) { a->enabled.store(enabled, std::memory_order_relaxed); }

double tcaGetErrorMetric(TimecodeAnalyser* a) {
  if (!a->decoder || !a->enabled.load(std::memory_order_relaxed)) return -1.0;
  const double e = a->decoder->getErrorAverage();
  // The negated comparison also catches NaN, which e >= 2.49 would let through.
  if (a->mode.load(std::memory_order_relaxed) == 5 && !(e < 2.49)) return 2.49;
  return e;
}

double tcaGetSpeed(TimecodeAnalyser* a) { return a->speeds[0]; }

double tcaGetQuality(TimecodeAnalyser* a) { return a->qualities[0]; }

double tcaGetPosition(TimecodeAnalyser* a) {
  if (!a->decoder || !a->enabled.load(std::memory_order_relaxed)) return -1.0;
  return a->decoder->getPosition();
}

void tcaSetMode(TimecodeAnalyser* a, int mode) {
  if (mode < 0 || mode > 6) return;
  // The release pairs with the acquire in takeRequests. The range check above also keeps out
  // kNoMode, which would wipe a request still waiting.
  a->requestedMode.store(mode, std::memory_order_release);
}

int tcaGetMode(TimecodeAnalyser* a) { return a->mode.load(std::memory_order_relaxed); }

int tcaGetDelay(TimecodeAnalyser* a) { return a->delay->length(); }

int tcaGetDirection(TimecodeAnalyser* a) { return a->decoder->getDirection(); }

}  // namespace deckcore::timecode
