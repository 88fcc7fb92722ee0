#pragma once
// The decoder of the table-based timecodes (code types 0 FinalScratch, 1 VirtualDJ, 2 Serato,
// 5 MixVibes, 6 Traktor Scratch) and of the system's own timecode (type 4); type 3 reads speed
// and direction only. The timecode is a carrier on both channels, one channel's peaks falling
// between the other's, with the peak heights (big or small) carrying bits: peak spacing gives
// the speed, the order of the two channels' peaks the direction, and the bits code words that
// give the position (computed for type 4, looked up in the shared code tables otherwise).
//
// Threads: processSample and the getters of FinalScratch run on the owner's audio thread (a
// deck input, an effect chain, the song analyser's thread); they never block, allocate or
// free. setParameter/getParameter may come from control threads at the same time: every value
// they share is an atomic, a reset is a request the next processSample carries out, and no
// read changes anything. Sample times are 64-bit, so no difference wraps in a long set.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "effects/filter.h"
#include "effects/timecode_decoder.h"
#include "utils/relaxed.h"

namespace deckcore {

class FinalScratchDecoder final : public FinalScratch {
 public:
  static constexpr int kRing = 130;       // peaks per channel the decoder looks back on (L)
  static constexpr int kSlots = 250;      // room in the trackers and symbol arrays
  static constexpr int kCapture = 2048;

  explicit FinalScratchDecoder(double sampleRate);
  ~FinalScratchDecoder() override;

  double codeLength() override;
  double positionMs() override;
  void setParameter(int id, double value) override;
  double getParameter(int id) override { return getParameter(id, 0); }
  double getParameter(int id, int index) override;
  void setSampleRate(double rate) override;
  void processSample(float left, float right) override;

  bool takeSpeedUpdate() override { return speedUpdate_.exchange(false, std::memory_order_relaxed); }
  bool takePositionUpdate() override { return positionUpdate_.exchange(false, std::memory_order_relaxed); }
  bool takePitchUpdate() override { return pitchUpdate_.exchange(false, std::memory_order_relaxed); }
  double getSpeed() override { return speed_; }
  double getPositionMs() override;
  double getPitch() override { return codeSpeed_; }
  int getMode() override { return mode_; }

  double getSamplesPerPeak() const override;
  double getMsPerPeak() const;

  // Opens the trace of decoded bits, "ts_code" in the log folder (created when missing), for
  // writing; an existing link there is not followed. 0, or -1 when it cannot be opened. Called
  // before the decoder processes samples.
  int openTrace();
  // Writes out what processSample put in the trace's ring since the last call (the thread that
  // owns the trace, never the audio thread). Bits that found the ring full are dropped.
  void flushTrace();
  long long droppedTraceBytes() const;
  // The log folder the trace goes to: $XDG_DATA_HOME/Turnova/logs.
  static std::string traceFolder();

  // For tests of long sets: the sample counter jumps to `samples` (control thread, before
  // processing starts).
  void presetSampleCounter(std::int64_t samples) { counter_ = samples; }
  // Whether the input is being negated (a signal of reversed polarity was recognised).
  bool isInverted() const { return invert_.load(std::memory_order_relaxed); }

 private:
  struct PeakTracker {
    float value[2][kSlots];
    std::int64_t time[2][kSlots];
    int write[2];
    int threshold;
    float minimum, maximum;
    int count;
    float amplitude;
    bool newPeak;
    void clear();
    // Ring slot of offset k (k = -1 the newest closed peak; the decoder looks back at most
    // kRing peaks and ahead at most to the peak still forming).
    int slot(int channel, int k) const {
      const int i = write[channel] + k;
      return i < 0 ? i + kRing : i >= kRing ? i - kRing : i;
    }
    float at(int channel, int k) const { return value[channel][slot(channel, k)]; }
    std::int64_t timeAt(int channel, int k) const { return time[channel][slot(channel, k)]; }
    bool isMaximum(int channel, int k) const { return at(channel, k) > at(channel, k - 1); }
  };

  void clearState();
  void track(PeakTracker& t, bool unfiltered, int channel, float x);
  void countDirection();
  void measureSpeed(int channel);
  double quarterEstimate(int channel, int sign, double threshold, double spp, int direction) const;
  void classify(int channel);
  void acceptPosition(int r);
  void correctPolarity();
  void writeTrace();
  void pushHistory(int bit);
  int historySize() const;

  // Word decoders, one per code type: the symbol index of the frame's reference peak, or 0.
  int decodeWord();
  int decodeFinalScratchWord();
  int decodeVirtualDjWord();
  int decodeSslWord();
  int decodeOwnWord();
  int decodeMixVibesWord();
  int decodeTraktorWord();
  bool readBitPairs(int from, int step, int& first, int& second) const;
  bool syncAt(int channel, int i, const int (&pattern)[4]) const;
  // The channel-`other` ring index n of the peak that comes next after (before, when
  // `before`) the given peak of `channel`, 0 when none.
  int neighbourPeak(int channel, int j, int other, bool before) const;

  // Settings (any thread).
  Relaxed<double> sampleRate_, rateRatio_, msPerSample_;
  Relaxed<double> peakWindow_{7.0};
  Relaxed<int> mode_{0};
  Relaxed<double> speedScale_{1.0};
  Relaxed<double> positionOffset_{2000.0};
  Relaxed<float> inputGain_{1.0f};
  Relaxed<int> codeType_{0};
  Relaxed<int> minThreshold_{350}, maxThreshold_{4000};
  Relaxed<bool> filtersOn_{true}, throttle_{false};
  Relaxed<int> speedMethod_{2};
  std::atomic<bool> resetRequest_{false};

  // Results the getters read (written on the audio thread).
  Relaxed<double> speed_{0.0}, codeSpeed_{0.0};
  Relaxed<int> direction_{1};
  Relaxed<int> peaksSinceCode_{0};
  Relaxed<int> w1_{0}, w2_{0}, w3_{0}, w4_{0};
  Relaxed<double> codePosition_{0.0};
  Relaxed<std::int64_t> codeTime_{0};
  Relaxed<std::int64_t> counter_{0}, latestFilteredPeak_{0};
  Relaxed<int> acceptedPositions_{0}, decodedWords_{0};
  Relaxed<int> runningAmplitude_{0};
  Relaxed<float> unfilteredAmplitude_{0.0f};
  Relaxed<int> sectionVote_{0};
  std::atomic<bool> speedUpdate_{false}, positionUpdate_{false}, pitchUpdate_{false};
  std::array<std::atomic<std::int16_t>, kCapture> capture_{};
  std::atomic<int> captureCount_{0};
  std::atomic<bool> captureArmed_{false};

  // Audio-thread state.
  filter lowPass_, highPass_;
  std::unique_ptr<PeakTracker> unfiltered_, filtered_;
  int symbols_[2][kSlots] = {};
  int bits_[2][kSlots] = {};
  static constexpr int kHistory = 152;
  int history_[kHistory] = {};
  int phase1_ = 1, phase2_ = 1;
  int peaksSinceAccepted_ = 320;
  int lastPair1_ = 0, lastPair2_ = 0;
  double previousPosition_ = 0.0;
  int polarity_ = 0;
  std::atomic<bool> invert_{false};
  float largestMax_ = 0, smallestMax_ = 0, largestMin_ = 0, smallestMin_ = 0;
  float upperThreshold_ = 0, lowerThreshold_ = 0;
  double quarter_[4] = {};

  // The trace: processSample formats into a single-producer single-consumer ring, flushTrace
  // writes it to the file.
  struct Trace;
  void traceText(const char* text, int length);
  void traceNumber(long long value);
  std::atomic<Trace*> trace_{nullptr};
  int traceLine_ = 0;
};

}  // namespace deckcore
