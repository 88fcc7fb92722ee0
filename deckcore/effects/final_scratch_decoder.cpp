/*
 * Turns a two-channel timecode signal into speed, direction and position. processSample feeds two
 * peak trackers: peaks of the filtered one give direction and speed, peaks of the other are sorted
 * into strong and weak by classify, after which decodeWord is asked for a word that acceptPosition
 * looks up and checks. Between accepted codes the position moves on by counted peaks. Other
 * threads set and read single values; a reset or capture is only requested by them and carried out
 * in processSample. An optional trace passes through a ring that flushTrace writes to disk.
 */
#include "effects/final_scratch_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "effects/timecode_code_tables.h"
#include "platform/system/file_writer.h"
#include "utils/paths.h"

namespace deckcore {
namespace {

struct CodeTypeFacts {
  double samplesPerPeak;  // at 44100 Hz
  double msPerPeak;
  double codeLength;      // ms (the longer section for types 2 and 6)
  double shortSection;    // ms, types 2 and 6
  double leadIn;          // ms
};

CodeTypeFacts factsOf(int type) {
  switch (type) {
    case 0: return {18.375, 0.4166666666666667, 885000, 885000, 20000};
    case 1: return {21.0, 0.47619047619047616, 710000, 710000, 0};
    case 2: return {22.05, 0.5, 883000, 600000, 3900};
    case 4: return {16.96153846153846, 0.38461538461538464, 999999, 999999, 0};
    case 5: return {17.143875, 0.4231292517006803, 999999, 999999, 0};
    case 6: return {11.025, 0.25, 948000, 703200, 3900};
    default: return {18.375, 0.4166666666666667, 999999, 999999, 0};
  }
}

// Where the second section of types 2 and 6 begins, in position units; positionMs counts 48 of
// them to a millisecond, which makes this 1200000 ms.
constexpr double kSection = 57600000.0;

// Saturating conversion for the capture: NaN gives 0.
std::int16_t toInt16(float v) {
  // NaN and the limits are dealt with before the cast, because converting an out-of-range float to
  // an integer is undefined.
  if (!(v == v)) return 0;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(v);
}

}  // namespace

void FinalScratchDecoder::PeakTracker::clear() {
  std::memset(value, 0, sizeof value);
  std::memset(time, 0, sizeof time);
  write[0] = write[1] = 0;
  threshold = 500;
  minimum = maximum = 0.0f;
  count = 0;
  amplitude = 0.0f;
  newPeak = false;
}

FinalScratchDecoder::FinalScratchDecoder(double sampleRate)
    : lowPass_(sampleRate),
      highPass_(sampleRate),
      unfiltered_(std::make_unique<PeakTracker>()),
      filtered_(std::make_unique<PeakTracker>()) {
  const double rate = sampleRate > 4000 ? sampleRate : 44100.0;
  sampleRate_ = rate;
  rateRatio_ = rate / 44100.0;
  msPerSample_ = 1000.0 / rate;
  // A mix of -1 gives the fully filtered output; a positive mix would turn these two into shelves.
  for (filter* f : {&lowPass_, &highPass_}) {
    f->setQ(2.0);
    f->setMix(-1.0);
  }
  lowPass_.setType(4);
  lowPass_.setCutoff(7500);
  highPass_.setType(5);
  highPass_.setCutoff(130);
  clearState();
}

// One writer (the audio thread) and one reader (flushTrace) share the ring without a lock. written
// and taken only grow: their difference is the number of bytes waiting, and their low 16 bits give
// the place in the ring.
struct FinalScratchDecoder::Trace {
  static constexpr std::uint64_t kBytes = 1 << 16;  // a power of two
  FILE* file = nullptr;
  char ring[kBytes];
  std::atomic<std::uint64_t> written{0}, taken{0};
  std::atomic<long long> dropped{0};
  ~Trace() {
    if (file) std::fclose(file);
  }
};

// Waiting bytes go out first, since deleting the trace closes its file.
FinalScratchDecoder::~FinalScratchDecoder() {
  flushTrace();
  delete trace_.exchange(nullptr);
}

// Forgets the peaks and the position but keeps direction, polarity and history_. Once samples are
// running, only the audio thread may call it, because it alone works on the trackers.
void FinalScratchDecoder::clearState() {
  unfiltered_->clear();
  filtered_->clear();
  std::memset(symbols_, 0, sizeof symbols_);
  std::memset(bits_, 0, sizeof bits_);
  peaksSinceCode_ = 0;
  codePosition_ = 0.0;
}

// Type 0 at 48000 Hz: 18.375 * 48000 / 44100 = 20 samples.
double FinalScratchDecoder::getSamplesPerPeak() const { return factsOf(codeType_).samplesPerPeak * rateRatio_; }
double FinalScratchDecoder::getMsPerPeak() const { return factsOf(codeType_).msPerPeak; }

// Positions above kSection raise sectionVote_ and those below lower it, so a negative vote means
// the shorter section; 0 counts as the longer one.
double FinalScratchDecoder::codeLength() {
  const int type = codeType_;
  const CodeTypeFacts f = factsOf(type);
  if ((type == 2 || type == 6) && sectionVote_ < 0) return f.shortSection;
  return f.codeLength;
}

double FinalScratchDecoder::positionMs() { return codePosition_ / 48.0; }

// Takes the last code plus the peaks counted since. For type 0 with codePosition_ 4800000 (100000
// ms), 24 peaks (10 ms), scale 1 and no offset, 100010 - 20000 = 80010 ms. Inside the lead-in the
// result is negative.
double FinalScratchDecoder::getPositionMs() {
  const int type = codeType_;
  const CodeTypeFacts f = factsOf(type);
  const double unit = type == 5 ? 44.1 : 48.0;
  return (f.msPerPeak * peaksSinceCode_ + codePosition_ / unit) * speedScale_ - positionOffset_ - f.leadIn;
}

void FinalScratchDecoder::setSampleRate(double rate) {
  if (!(rate > 4000)) return;
  sampleRate_ = rate;
  rateRatio_ = rate / 44100.0;
  msPerSample_ = 1000.0 / rate;
  lowPass_.setSampleRate(rate);
  highPass_.setSampleRate(rate);
}

void FinalScratchDecoder::setParameter(int id, double value) {
  // Casting NaN or a value outside the range of int would be undefined.
  auto whole = [](double v) {
    if (!(v == v)) return 0;
    return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
  };
  switch (id) {
    case 11: peakWindow_ = value; break;
    case 14: mode_ = value < 0.5 ? 0 : value < 1.5 ? 1 : 2; break;
    case 16: speedScale_ = value; break;
    case 17: positionOffset_ = value; break;
    case 18: resetRequest_.store(true, std::memory_order_release); break;
    case 19: inputGain_ = static_cast<float>(value); break;
    case 20: codeType_ = whole(value); break;
    case 21: minThreshold_ = whole(value); break;
    case 22: maxThreshold_ = whole(value); break;
    case 23:
      // The count is cleared before the release store, so processSample, which loads the flag with
      // acquire, starts at entry 0.
      captureCount_.store(0, std::memory_order_relaxed);
      captureArmed_.store(true, std::memory_order_release);
      break;
    case 24: filtersOn_ = value > 0.5; break;
    case 25: throttle_ = value > 0.5; break;
    case 27: speedMethod_ = whole(value); break;
    default: break;
  }
}

double FinalScratchDecoder::getParameter(int id, int index) {
  switch (id) {
    case 0: return speed_;
    case 1: return getPositionMs();
    case 2: return direction_;
    case 3: return w1_;
    case 4: return w2_;
    case 5: return static_cast<double>(codeTime_.load());
    case 6: return static_cast<double>(static_cast<std::uint64_t>(counter_.load()));
    case 7: return peaksSinceCode_;
    case 8: return runningAmplitude_ < minThreshold_ ? 0.0 : unfilteredAmplitude_.load();
    case 9: return takeSpeedUpdate() ? 1.0 : 0.0;
    case 10: return takePositionUpdate() ? 1.0 : 0.0;
    case 11: return peakWindow_;
    case 12: return acceptedPositions_;
    case 13: return runningAmplitude_;
    case 14: return mode_;
    case 15: return decodedWords_;
    case 16: return speedScale_;
    case 19: return inputGain_;
    case 20: return codeType_;
    case 21: return minThreshold_;
    case 22: return maxThreshold_;
    case 23:
      return index >= 0 && index < kCapture ? capture_[static_cast<std::size_t>(index)].load(std::memory_order_relaxed) : 0.0;
    case 25: return throttle_ ? 1.0 : 0.0;
    // Reports the run-out: the last code lies past the end of its section while peaks still
    // arrive, the latest within ten peak lengths (183.75 samples for type 0 at 44100 Hz).
    case 28: {
      const double recent = 10.0 * getSamplesPerPeak();
      return positionMs() > codeLength() && static_cast<double>(counter_ - latestFilteredPeak_) < recent ? 1.0 : 0.0;
    }
    default: return 0.0;
  }
}

// ---- audio thread ----------------------------------------------------------------------------

void FinalScratchDecoder::processSample(float left, float right) {
  // Cleared here so that no other thread touches the trackers while they are in use. 320 lies
  // above the throttle's 128, so decoding resumes at once.
  if (resetRequest_.exchange(false, std::memory_order_acquire)) {
    clearState();
    peaksSinceAccepted_ = 320;
  }
  const float gain = inputGain_;
  if (gain != 1.0f) {
    left *= gain;
    right *= gain;
  }
  if (captureArmed_.load(std::memory_order_acquire)) {
    int n = captureCount_.load(std::memory_order_relaxed);
    for (float v : {left, right})
      if (n < kCapture) capture_[static_cast<std::size_t>(n++)].store(toInt16(v), std::memory_order_relaxed);
    captureCount_.store(n, std::memory_order_relaxed);
    if (n >= kCapture) captureArmed_.store(false, std::memory_order_relaxed);
  }
  counter_ = counter_ + 1;
  const bool filters = filtersOn_;
  // Both trackers see the low-passed signal; the unfiltered one merely goes without the high-pass.
  if (filters) lowPass_.processStereo(left, right);
  const int type = codeType_;
  const bool throttle = throttle_ && type != 2;
  PeakTracker& raw = *unfiltered_;
  PeakTracker& clean = *filtered_;
  const bool invert = invert_.load(std::memory_order_relaxed);
  for (int c = 0; c < 2; ++c) {
    float x = c == 0 ? left : right;
    if (invert) x = -x;
    track(raw, true, c, x);
    if (filters) {
      highPass_.processChannel(x, c);
      track(clean, false, c, x);
    } else if (raw.newPeak) {
      // With the filters off the whole tracker is copied, newPeak included, so the branch below
      // runs for this peak as well.
      clean = raw;
    }
    if (clean.newPeak) {
      clean.newPeak = false;
      latestFilteredPeak_ = counter_.load();
      if (throttle) ++peaksSinceAccepted_;
      if (c == 1) countDirection();
      measureSpeed(c);
    }
    if (raw.newPeak) {
      raw.newPeak = false;
      // With the throttle on, decoding rests after an accepted position until 128 filtered peaks,
      // counted over both channels, have passed; speed and direction above keep running.
      if (throttle && peaksSinceAccepted_ < 128) return;
      classify(c);
      if (c == 0) writeTrace();
      if (c == 1) {
        const int r = decodeWord();
        if (r > 0) acceptPosition(r);
      }
      correctPolarity();
    }
  }
}

void FinalScratchDecoder::track(PeakTracker& t, bool unfiltered, int c, float x) {
  t.count += 1;
  if (x > t.maximum)
    t.maximum = x;
  else if (x < t.minimum)
    t.minimum = x;
  // Counts calls, two per sample (one for each channel), so the level is renewed about every 1440
  // samples. Dividing by the gain gives the level of the input; the threshold multiplies it back
  // in to match x. A span of 10000 at gain 1 asks for 1200, within the set limits.
  if (t.count > 2880) {
    const float gain = inputGain_;
    t.amplitude = (t.maximum - t.minimum) / (gain != 0.0f ? gain : 1.0f);
    if (unfiltered) {
      runningAmplitude_ = static_cast<int>(std::clamp((runningAmplitude_ + t.amplitude) * 0.5, -2e9, 2e9));
      unfilteredAmplitude_ = t.amplitude;
    }
    t.minimum = t.maximum = 0.0f;
    t.count = 0;
    const double level = std::clamp(static_cast<double>(gain) * t.amplitude * 0.12, -2e9, 2e9);
    // The upper bound is raised to the minimum if need be, as std::clamp is undefined when its
    // bounds are swapped.
    t.threshold = std::clamp(static_cast<int>(level), static_cast<int>(minThreshold_), std::max<int>(minThreshold_, maxThreshold_));
  }
  const int w = t.write[c];
  const float cur = t.value[c][w];
  const float prev = t.at(c, -1);
  // Slot w holds the extreme that is still growing. It is finished when the signal turns back by
  // more than the threshold: after a maximum of 3000 with threshold 500, 2600 changes nothing and
  // 2499 opens the next slot. Smaller ripples do not become peaks.
  if ((x > prev && x > cur) || (x < prev && x < cur)) {
    t.value[c][w] = x;
    t.time[c][w] = counter_;
    return;
  }
  if ((cur > prev && x < cur - t.threshold) || (cur < prev && x > cur + t.threshold)) {
    const int next = (w + 1) % kRing;
    t.write[c] = next;
    t.value[c][next] = x;
    t.time[c][next] = counter_;
    t.newPeak = true;
  }
}

// Judges direction by which extreme of channel 0 follows each recent maximum of channel 1: a
// maximum votes +1, a minimum -1. Sums from -3 to 3 keep the old direction, so a few bad peaks do
// not flip it. It runs on channel 1's peaks, so those are what peaksSinceCode_ counts.
void FinalScratchDecoder::countDirection() {
  const PeakTracker& t = *filtered_;
  int vote = 0;
  for (int f = -16; f <= -2; ++f) {
    if (!t.isMaximum(1, f)) continue;
    const std::int64_t when = t.timeAt(1, f);
    for (int g = -15; g <= -2; ++g) {
      if (t.timeAt(0, g) > when) {
        vote += t.isMaximum(0, g) ? 1 : -1;
        break;
      }
    }
  }
  if (vote >= 4)
    direction_ = 1;
  else if (vote <= -4)
    direction_ = -1;
  int state;
  if (t.isMaximum(1, -1))
    state = t.at(0, -1) < t.at(1, -2) ? 1 : -1;
  else
    state = t.at(0, -1) > t.at(0, -2) ? 1 : -1;
  // The newest phases can overrule direction_ before the vote has turned: two -1 states running
  // count down, three +1 states count up, and otherwise direction_ decides.
  int count = peaksSinceCode_;
  if (state == -1 && phase1_ == -1)
    count -= 1;
  else if (state == 1 && phase1_ == 1 && phase2_ == 1)
    count += 1;
  else
    count += direction_;
  peaksSinceCode_ = count;
  phase2_ = phase1_;
  phase1_ = state;
}

// Returns speed minus one from the peaks of one channel and sign. For s = -1 and a threshold of
// -6000, h is 3000 and only peaks below -3000 qualify. dir signs the span: nominal speed backwards
// gives -2, which the + 1 in measureSpeed turns into -1.
double FinalScratchDecoder::quarterEstimate(int c, int s, double threshold, double spp, int dir) const {
  const PeakTracker& t = *filtered_;
  const double h = s * threshold * 0.5;
  auto qualifies = [&](int k) { return s * t.at(c, k) > h; };
  const double window = peakWindow_, msPerSample = msPerSample_;
  int end = -1;
  for (int k = -1; k >= -7; --k)
    if (qualifies(k)) {
      end = k;
      break;
    }
  // The newest qualifying peak whose span to the end exceeds the window (spans only grow
  // towards older peaks, so the search runs from the end).
  int start = end - 3;
  for (int i = end - 3; i >= 2 - kRing; --i) {
    if (qualifies(i) && static_cast<double>(t.timeAt(c, end) - t.timeAt(c, i)) * msPerSample > window) {
      start = i;
      break;
    }
  }
  // 20 peaks of 18.375 samples in a span of 350 give 367.5 / 350 - 1 = 0.05. A zero span, as in a
  // cleared ring, gives 0 instead of a division by zero.
  auto estimate = [&](int from) {
    const double span = static_cast<double>(t.timeAt(c, end) - t.timeAt(c, from)) * dir;
    return span != 0.0 ? spp * (end - from) / span - 1.0 : 0.0;
  };
  // Reaches further back while the speed was steady, since a longer span dilutes the whole-sample
  // rounding of the times. An estimate between 0.004 and 0.005 off is still taken but ends the
  // search.
  const double g = estimate(start);
  double last = g;
  for (int k = start - 1; k >= 2 - kRing; --k) {
    if (!qualifies(k)) continue;
    if (!(std::fabs(last - g) < 0.004)) break;
    last = estimate(k);
    if (std::fabs(last - g) < 0.005) start = k;
  }
  return estimate(start);
}

void FinalScratchDecoder::measureSpeed(int c) {
  const PeakTracker& t = *filtered_;
  const double spp = getSamplesPerPeak();
  const int dir = direction_;
  const double scale = speedScale_;
  const int method = speedMethod_;
  if (method == 0 || method == 1) {
    const double window = peakWindow_, msPerSample = msPerSample_;
    int n = 5;
    // Walks down from the longest span and ends with the largest number of peaks that fits the
    // window; n stays 5 when even the longest span fits.
    for (int m = kRing - 2; m >= 4; --m) {
      if (static_cast<double>(t.timeAt(0, -1) - t.timeAt(0, -1 - m)) * msPerSample > window)
        n = m - 1;
      else
        break;
    }
    auto estimate = [&](int channel, int peaks) {
      const double span = static_cast<double>(t.timeAt(channel, -1) - t.timeAt(channel, -1 - peaks)) * dir;
      return span != 0.0 ? spp * peaks / span - 1.0 : 0.0;
    };
    if (method == 1) {
      const double g = estimate(0, n);
      for (int m = n + 1; m < kRing - 2; ++m) {
        if (!(std::fabs(estimate(0, m) - g) < 0.004)) break;
        n = m;
      }
    }
    const double g0 = estimate(0, n), g1 = estimate(1, n);
    // Channels that disagree by a speed of 1 or more leave the old speed standing and raise no
    // update.
    if (std::fabs(g0 - g1) < 1) {
      speed_ = ((g0 + g1) * 0.5 + 1) * scale;
      speedUpdate_.store(true, std::memory_order_relaxed);
    }
    return;
  }
  quarter_[c] = quarterEstimate(c, -1, lowerThreshold_, spp, dir);
  quarter_[c + 2] = quarterEstimate(c, 1, upperThreshold_, spp, dir);
  int bestI = 0, bestJ = 1;
  // The closest pair guards against an outlier: 0.01, 0.012, 0.05 and 0.2 give 1.011 for the pair
  // and 1.068 for all four, and the one nearer to the present speed wins.
  double best = std::fabs(quarter_[0] - quarter_[1]);
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const double d = std::fabs(quarter_[i] - quarter_[j]);
      if (d < best) {
        best = d;
        bestI = i;
        bestJ = j;
      }
    }
  const double a = (quarter_[bestI] + quarter_[bestJ]) * 0.5 + 1;
  const double b = (quarter_[0] + quarter_[1] + quarter_[2] + quarter_[3]) * 0.25 + 1;
  const double now = speed_;
  speed_ = scale * (std::fabs(a - now) <= std::fabs(b - now) ? a : b);
  speedUpdate_.store(true, std::memory_order_relaxed);
}

void FinalScratchDecoder::pushHistory(int bit) {
  const int size = historySize();
  std::memmove(history_, history_ + 1, sizeof(int) * static_cast<std::size_t>(size - 1));
  history_[size - 1] = bit;
}

int FinalScratchDecoder::historySize() const { return codeType_ == 2 ? 82 : kHistory; }

// Tells strong peaks (2, -2) from weak ones (1, -1) by the midpoint between the extremes of the
// last 20: maxima from 4000 to 8000 put the limit at 6000. Maxima that are all equal count as
// weak, because the test is strict.
void FinalScratchDecoder::classify(int c) {
  const PeakTracker& t = *unfiltered_;
  float largestMax = -80000, smallestMax = 80000, largestMin = -80000, smallestMin = 80000;
  for (int k = -20; k <= -1; ++k) {
    const float v = t.at(c, k);
    if (t.isMaximum(c, k)) {
      largestMax = std::max(largestMax, v);
      smallestMax = std::min(smallestMax, v);
    } else {
      largestMin = std::max(largestMin, v);
      smallestMin = std::min(smallestMin, v);
    }
  }
  largestMax_ = largestMax, smallestMax_ = smallestMax, largestMin_ = largestMin, smallestMin_ = smallestMin;
  upperThreshold_ = (largestMax + smallestMax) / 2;
  lowerThreshold_ = (smallestMin + largestMin) / 2;
  const float upper = upperThreshold_, lower = lowerThreshold_;
  auto symbolOf = [&](int k) {
    const float v = t.at(c, k);
    if (t.isMaximum(c, k)) return v > upper ? 2 : 1;
    return v < lower ? -2 : -1;
  };
  // These types redo the whole row each time, because the limits may have moved with the new peak.
  // Index k + kRing puts the newest peak at kRing - 1.
  const int type = codeType_;
  if (type == 0 || type == 1 || type == 4) {
    // One pass along the ring from the oldest peak, each compared with the one before it.
    int at = t.slot(c, 1 - kRing);
    float before = t.value[c][at];
    for (int k = 2 - kRing; k <= -1; ++k) {
      at = at + 1 == kRing ? 0 : at + 1;
      const float v = t.value[c][at];
      const int s = v > before ? (v > upper ? 2 : 1) : (v < lower ? -2 : -1);
      before = v;
      symbols_[c][k + kRing] = s;
      bits_[c][k + kRing] = s == 2 || s == -2 ? 1 : 0;
    }
  } else if (type == 2) {
    const float maxSpread = largestMax - smallestMax, minSpread = largestMin - smallestMin;
    // For type 2 only minima are pushed as bits below. If the maxima vary over 1.5 times as much
    // as the minima, the signal looks upside down and this votes for inverting it.
    if (maxSpread > 1.5f * minSpread)
      polarity_ += 1;
    else if (minSpread > 1.5f * maxSpread)
      polarity_ -= 1;
    // The tenth newest peak has ten older and nine newer ones among the 20 behind the limits, so
    // it is judged with both sides known. That delay is also why one bit at most is pushed per
    // call.
    if (t.at(c, -10) < t.at(c, -11)) {
      const int s = t.at(c, -10) < lower ? -2 : -1;
      symbols_[c][kRing - 10] = s;
      pushHistory(s == -2 ? 1 : 0);
    }
  } else if (type == 5 || type == 6) {
    const int s = symbolOf(-10);
    symbols_[c][kRing - 10] = s;
    pushHistory(s == 2 || s == -2 ? 1 : 0);
  }
}

void FinalScratchDecoder::acceptPosition(int r) {
  const int a = w1_, b = w2_;
  // A pair that is still the last one handled must not be counted or voted on again.
  if (a == lastPair1_ && b == lastPair2_) return;
  lastPair1_ = a;
  lastPair2_ = b;
  const int type = codeType_;
  double t = 0.0;
  switch (type) {
    case 0: t = TimecodeCodeTables::lookupFinalScratchCode(static_cast<int>(static_cast<std::uint32_t>(b) * 65536u + static_cast<std::uint32_t>(a))); break;
    case 1: t = TimecodeCodeTables::lookupVirtualDjCode(a, b); break;
    case 2: {
      t = TimecodeCodeTables::lookupSslCode(a);
      const double x = TimecodeCodeTables::lookupSslCode(b), y = TimecodeCodeTables::lookupSslCode(w3_);
      // Three words must rise by less than 150 units each: 800, 900, 1000 passes, 800, 960, 1000
      // does not. From here on 0 means no position.
      if (!(t > x && t - x < 150 && y < x && x - y < 150)) t = 0.0;
      break;
    }
    // A word counts groups of 16 peaks: 100 is 615.4 ms, then times 48 units.
    case 4: t = getMsPerPeak() * a * 16 * 48; break;
    case 5: t = TimecodeCodeTables::lookupMixVibesCode(a); break;
    case 6: {
      t = TimecodeCodeTables::lookupTraktorCode(a, b);
      const double y = TimecodeCodeTables::lookupTraktorCode(w3_, w4_);
      if (!(t > y && t - y < 150)) t = 0.0;
      break;
    }
    default: break;
  }
  // Stray words from the other section are dropped until enough agree: from a vote of -10, nine
  // positions above kSection are refused, and the tenth brings the vote to 0 and passes.
  if ((type == 2 || type == 6) && t != 0.0) {
    int vote = sectionVote_;
    if (t > kSection) {
      vote = std::min(vote + 1, 10);
      if (vote < 0) t = 0.0;
    } else if (t > 0.0) {
      vote = std::max(vote - 1, -10);
      if (vote > 0) t = 0.0;
    } else {
      t = 0.0;
    }
    sectionVote_ = vote;
  }
  decodedWords_ = decodedWords_ >= 1000000 ? 0 : decodedWords_ + 1;
  if (t == 0.0) return;
  const int dir = direction_;
  const double previous = previousPosition_;
  // Remembered even when refused, so after a jump the next word is measured from the new place:
  // moving forwards from 1000000, 5000000 is refused and 5001920 then accepted. Type 2 takes any
  // change, having compared three words above.
  previousPosition_ = t;
  const bool accepted = (dir > 0 && t > previous && t - previous < 4000) ||
                        (dir < 0 && t < previous && t - previous > -4000) || (type == 2 && t != previous);
  if (!accepted) return;
  acceptedPositions_ = acceptedPositions_ >= 1000000 ? 0 : acceptedPositions_ + 1;
  peaksSinceAccepted_ = 0;
  // The section a position lies in is taken off here, once, on the audio thread: reading the
  // position never changes it.
  codePosition_ = (type == 2 || type == 6) && t >= kSection ? t - kSection : t;
  // Not 0: the reference peak r lies back in the ring, and the peaks since then already belong to
  // the position.
  peaksSinceCode_ = kRing - r + 1;
  positionUpdate_.store(true, std::memory_order_relaxed);
  // The speed over the 16 peaks from the code's reference peak; a reference among the newest
  // 16 peaks (backward codes) measures the 16 peaks that end with the newest.
  const PeakTracker& tr = *unfiltered_;
  const int channel = type == 4 ? 0 : 1;
  const int from = std::min(r - kRing, -17);
  const double span = static_cast<double>(tr.timeAt(channel, from + 16) - tr.timeAt(channel, from)) * dir;
  // 16 peaks of 18.375 samples are 294; a span of 280 gives 1.05.
  if (span != 0.0) codeSpeed_ = getSamplesPerPeak() * 16 / span * speedScale_;
  speedUpdate_.store(true, std::memory_order_relaxed);
  pitchUpdate_.store(true, std::memory_order_relaxed);
}

// Enough votes flip the sign of the input and start a new count. The floors keep a long good run
// from delaying a later flip without limit: type 2 needs 6501 net votes from -5000.
void FinalScratchDecoder::correctPolarity() {
  if (codeType_ == 2) {
    if (polarity_ > 1500) {
      invert_.store(!invert_.load(std::memory_order_relaxed), std::memory_order_relaxed);
      polarity_ = 0;
    } else if (polarity_ < -5000) {
      polarity_ = -5000;
    }
    return;
  }
  if (polarity_ > 150) {
    invert_.store(!invert_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    polarity_ = 0;
  } else if (polarity_ < -1000) {
    polarity_ = -500;
  }
}

// Needs an open trace, which writeTrace checks. A text that does not fit is dropped whole and
// counted, so the audio thread does not wait. The release store follows the bytes, so flushTrace
// cannot read unwritten ones.
void FinalScratchDecoder::traceText(const char* text, int length) {
  Trace* t = trace_.load(std::memory_order_acquire);
  const std::uint64_t w = t->written.load(std::memory_order_relaxed);
  if (w + length - t->taken.load(std::memory_order_acquire) > Trace::kBytes) {
    t->dropped.fetch_add(length, std::memory_order_relaxed);
    return;
  }
  for (int i = 0; i < length; ++i) t->ring[(w + i) & (Trace::kBytes - 1)] = text[i];
  t->written.store(w + length, std::memory_order_release);
}

void FinalScratchDecoder::traceNumber(long long value) {
  char digits[24];
  int at = sizeof digits;
  // Negating as unsigned also works for the smallest long long, whose magnitude has no signed
  // form.
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0) digits[--at] = '-';
  traceText(digits + at, static_cast<int>(sizeof digits) - at);
}

// Runs inside processSample: formats into the ring, never calls the C library's output.
void FinalScratchDecoder::writeTrace() {
  if (!trace_.load(std::memory_order_acquire)) return;
  const int type = codeType_;
  const int size = historySize();
  if (type != 2 && type != 5 && type != 6) return;
  if (history_[size - 1] != history_[size - 2]) return;
  if (type == 2) {
    if (traceLine_ == 0) {
      traceText(" ", 1);
      traceNumber(counter_.load());
      traceText(" \n", 2);
    }
    traceLine_ = traceLine_ >= 29 ? 0 : traceLine_ + 1;
  } else {
    traceLine_ = traceLine_ + 1 >= 46 ? 0 : traceLine_ + 1;
  }
  traceNumber(history_[size - 1]);
}

void FinalScratchDecoder::flushTrace() {
  Trace* t = trace_.load(std::memory_order_acquire);
  if (!t) return;
  std::uint64_t r = t->taken.load(std::memory_order_relaxed);
  const std::uint64_t w = t->written.load(std::memory_order_acquire);
  while (r < w) {
    const std::uint64_t at = r & (Trace::kBytes - 1);
    // At most two runs: with 65530 taken and 65546 written, 6 bytes up to the end of the ring,
    // then 10 from its start.
    const std::uint64_t run = std::min(w - r, Trace::kBytes - at);
    std::fwrite(t->ring + at, 1, run, t->file);
    r += run;
  }
  // Only now may the writer reuse the space; released earlier, bytes could be overwritten while
  // fwrite still reads them.
  t->taken.store(r, std::memory_order_release);
  std::fflush(t->file);
}

long long FinalScratchDecoder::droppedTraceBytes() const {
  const Trace* t = trace_.load(std::memory_order_acquire);
  return t ? t->dropped.load(std::memory_order_relaxed) : 0;
}

std::string FinalScratchDecoder::traceFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data && *data == '/')
    base = data;
  else if (const char* home = std::getenv("HOME"))
    base = joinPath(home, ".local/share");
  return joinPath(joinPath(base, "Turnova"), "logs");
}

int FinalScratchDecoder::openTrace() {
  flushTrace();
  delete trace_.exchange(nullptr);
  const std::string folder = traceFolder();
  // The folder and its parents, as far as they are missing.
  for (std::size_t at = 1; at != std::string::npos;) {
    // On the last round find returns npos and substr gives the whole path. Results of mkdir are
    // ignored, as existing folders report an error too; a real failure shows when the file is
    // opened.
    at = folder.find('/', at + 1);
    ::mkdir(folder.substr(0, at).c_str(), 0755);
  }
  const int fd = tnv::platform::openFileForWriting(joinPath(folder, "ts_code"), tnv::platform::WriteOpen::Truncate, 0644);
  if (fd < 0) return -1;
  // Only a successful fdopen takes over the descriptor, so on failure it has to be closed here.
  FILE* f = ::fdopen(fd, "w");
  if (!f) {
    ::close(fd);
    return -1;
  }
  auto trace = std::make_unique<Trace>();
  trace->file = f;
  traceLine_ = 0;
  // Published last, with release, because processSample may use the trace at once.
  trace_.store(trace.release(), std::memory_order_release);
  return 0;
}

}  // namespace deckcore

// ---- class-level code-table loaders ----------------------------------------------------------

namespace deckcore {
namespace {

// A file is tried once a process, unless its header or count did not fit (then a later call
// tries again).
bool loadOnce(std::atomic<bool>& tried, const std::string& path, int kind, int version) {
  // After a finished try no file is read again, not even from another path; the call only reports
  // whether the table has entries.
  if (tried.load(std::memory_order_acquire)) return TimecodeCodeTables::publishedCount(kind) > 0;
  using Result = TimecodeCodeTables::LoadResult;
  const Result r = TimecodeCodeTables::loadFile(path, kind, version);
  if (r == Result::Loaded || r == Result::Missing) tried.store(true, std::memory_order_release);
  return r == Result::Loaded;
}

std::atomic<bool> finalScratchTried{false}, virtualDjTried{false}, sslTried{false}, traktorTried{false};

}  // namespace

// The kinds 0, 1, 2 and 6 equal the code types for which acceptPosition consults these tables.
bool FinalScratch::loadFinalScratchCodes(const std::string& path) { return loadOnce(finalScratchTried, path, 0, 456); }
bool FinalScratch::loadVirtualDjCodes(const std::string& path) { return loadOnce(virtualDjTried, path, 1, 456); }
bool FinalScratch::loadSslCodes(const std::string& path) { return loadOnce(sslTried, path, 2, 457); }
bool FinalScratch::loadTraktorCodes(const std::string& path) { return loadOnce(traktorTried, path, 6, 456); }

}  // namespace deckcore
