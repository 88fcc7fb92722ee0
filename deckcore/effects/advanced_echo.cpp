/*
 * Runs a stereo echo over a circular line of interleaved frames. The delayed frames are filtered,
 * scaled and added to the dry signal, and the limited sum goes back into the line, so echoes feed
 * later echoes. Setters only store values or ramp targets, and a new delay or playing direction
 * takes effect when the next processing call begins. Blocks are cut into runs short enough to work
 * stage by stage, while a negative speed goes frame by frame and replaces the output with an
 * interpolated backward read. The single-frame and run paths repeat the same steps, so a change to
 * one belongs in the other.
 */
#include "effects/advanced_echo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/dsp_float.h"
#include "utils/vector_forms.h"

namespace deckcore {
namespace {

// The line's length in floats, two per frame. The write position counts floats and moves in twos,
// while the backward read position counts frames.
constexpr int kFloats = 2 * AdvancedEcho::kFrames;

// Any frame count, however large or negative, as a delay inside the line.
int wrapFrames(double value) {
  const std::int64_t n = truncToInt(value);
  // The second remainder brings negative counts into range: -1 becomes kFrames - 1.
  return static_cast<int>(((n % AdvancedEcho::kFrames) + AdvancedEcho::kFrames) % AdvancedEcho::kFrames);
}

// kFloats is even, so wrapping keeps an even index even and a left sample is not taken for a right
// one.
int wrapFloats(std::int64_t index) { return static_cast<int>(((index % kFloats) + kFloats) % kFloats); }

// A run's plain loops: the echo added to both channels, denormals flushed, the frames written
// into the line as pairs.
inline __attribute__((always_inline)) void addEchoBody(float* left, float* right, const float* echoLeft,
                                                       const float* echoRight, int n) {
  for (int i = 0; i < n; ++i) {
    left[i] += echoLeft[i];
    right[i] += echoRight[i];
  }
}
inline __attribute__((always_inline)) void flushBody(float* left, float* right, int n) {
  for (int i = 0; i < n; ++i) {
    left[i] = flushDenormal(left[i]);
    right[i] = flushDenormal(right[i]);
  }
}
inline __attribute__((always_inline)) void interleaveBody(float* to, const float* left, const float* right, int n) {
  for (int k = 0; k < n; ++k) {
    to[2 * k] = left[k];
    to[2 * k + 1] = right[k];
  }
}

// The loop bodies are forced inline so that each wrapper compiles them for its own instruction
// set. A plain call from the AVX2 wrappers would run code built for the baseline.
void addEchoBaseline(float* left, float* right, const float* echoLeft, const float* echoRight, int n) {
  addEchoBody(left, right, echoLeft, echoRight, n);
}
void flushBaseline(float* left, float* right, int n) { flushBody(left, right, n); }
void interleaveBaseline(float* to, const float* left, const float* right, int n) { interleaveBody(to, left, right, n); }

#ifdef TNV_EFFECTS_AVX2
__attribute__((target("avx2,fma"))) void addEchoAvx2(float* left, float* right, const float* echoLeft,
                                                     const float* echoRight, int n) {
  addEchoBody(left, right, echoLeft, echoRight, n);
}
__attribute__((target("avx2,fma"))) void flushAvx2(float* left, float* right, int n) { flushBody(left, right, n); }
__attribute__((target("avx2,fma"))) void interleaveAvx2(float* to, const float* left, const float* right, int n) {
  interleaveBody(to, left, right, n);
}
// Decided once, when the program's globals are set up. The AVX2 forms must be reached only through
// this test, as the processor may lack them.
const bool useAvx2 = vectorFormsRun();
void addEcho(float* left, float* right, const float* echoLeft, const float* echoRight, int n) {
  (useAvx2 ? addEchoAvx2 : addEchoBaseline)(left, right, echoLeft, echoRight, n);
}
void flushBoth(float* left, float* right, int n) { (useAvx2 ? flushAvx2 : flushBaseline)(left, right, n); }
void interleave(float* to, const float* left, const float* right, int n) {
  (useAvx2 ? interleaveAvx2 : interleaveBaseline)(to, left, right, n);
}
#else
constexpr auto addEcho = addEchoBaseline;
constexpr auto flushBoth = flushBaseline;
constexpr auto interleave = interleaveBaseline;
#endif

}  // namespace

AdvancedEcho::AdvancedEcho(double sampleRate)
    : line_(new float[kFloats]()),
      echo_(sampleRate),
      dry_(sampleRate),
      send_(sampleRate),
      lowCut_(sampleRate),
      highCut_(sampleRate),
      limiter_(sampleRate),
      scratch_(new float[6 * kRun]()) {
  dry_.setTarget(1.0);
  lowCut_.setType(0);
  lowCut_.setMix(-24);
  // 5 and 20000 are the cutoffs at which the filters count as off: processing uses the low cut
  // only above 5 and the high cut only below 20000.
  lowCut_.setCutoff(5);
  highCut_.setType(1);
  highCut_.setMix(-24);
  highCut_.setCutoff(20000);
}

// Delays are held in frames and are not converted: 22050 frames last half a second at 44100 but
// less at a higher rate.
void AdvancedEcho::setSampleRate(double rate) {
  limiter_.setSampleRate(rate);
  lowCut_.setSampleRate(rate);
  highCut_.setSampleRate(rate);
  echo_.setSampleRate(rate);
  dry_.setSampleRate(rate);
  send_.setSampleRate(rate);
}

void AdvancedEcho::setParameter(int n, double value) {
  switch (n) {
    case 0: {
      // A value that is not finite becomes 0. Limiting the rest to one line length per frame means
      // that a single wrap in processFrame is enough to bring the read position back.
      const double v = std::isfinite(value) ? std::fmax(-kFrames, std::fmin(kFrames, value)) : 0.0;
      // Leaving a positive speed asks for the read position to be moved to the write point. The
      // flag is stored before the release of the speed, so a reader that acquires the new speed
      // also sees the flag.
      if (speed_.load(std::memory_order_relaxed) > 0.0) readFromWrite_.store(true, std::memory_order_relaxed);
      speed_.store(v, std::memory_order_release);
      break;
    }
    case 1: delay_ = wrapFrames(value); break;
    case 2: echo_.setTarget(static_cast<float>(value)); break;
    case 3: dry_.setTarget(static_cast<float>(value)); break;
    case 4: highCut_.setCutoff(static_cast<float>(value)); break;
    case 5: lowCut_.setCutoff(static_cast<float>(value)); break;
    case 6: freeze_ = static_cast<float>(value); break;
    case 7: leftExtra_ = wrapFrames(value); break;
    case 8: swap_ = static_cast<float>(value); break;
    case 9: send_.setTarget(value); break;
    default: break;
  }
}

double AdvancedEcho::getParameter(int n) {
  switch (n) {
    case 0: {
      // Reading this value changes state: it returns the distance played backwards since the last
      // read. With 900 travelled and 400 reported it gives 500, and a second read straight after
      // gives 0.
      const double total = travelled_;
      const double since = total - reported_;
      reported_ = total;
      return since;
    }
    case 1: return delay_;
    case 2: return echo_.getTarget();
    case 3: return dry_.getTarget();
    case 4: return highCut_.getParameter(0);
    case 5: return lowCut_.getParameter(0);
    case 6: return freeze_;
    case 7: return leftExtra_;
    case 8: return swap_;
    case 9: return send_.getTarget();
    default: return 0.0;
  }
}

void AdvancedEcho::takeRequests() {
  const int delay = delay_;
  if (delay != appliedDelay_) {
    // A shorter delay moves the write point back so the right channel's read point stays.
    if (delay < appliedDelay_) write_ = wrapFloats(std::int64_t(write_) - 2 * std::int64_t(appliedDelay_ - delay));
    appliedDelay_ = delay;
  }
}

float AdvancedEcho::readReversed(int channel, double position, Interpolation& cache) const {
  // The position must not be negative, since the cast drops the fraction towards zero. The
  // polynomial depends only on the whole frame, so slow reads that stay within a frame reuse the
  // cached coefficients.
  const int i = static_cast<int>(position);
  if (i != cache.index) {
    // Neighbours wrap round the line, so frame -1 is read as the last one.
    auto y = [&](int frame) { return double(line_[2 * (((frame % kFrames) + kFrames) % kFrames) + channel]); };
    const double ym1 = y(i - 1), y0 = y(i), y1 = y(i + 1), y2 = y(i + 2);
    const double even1 = y1 + y0, odd1 = y1 - y0, even2 = y2 + ym1, odd2 = y2 - ym1;
    cache.c[0] = even1 * 0.4656725512077849 + even2 * 0.03432729708429672;
    cache.c[1] = odd1 * 0.5374383075356016 + odd2 * 0.1542946255730746;
    cache.c[2] = even2 * 0.2519474493593906 - even1 * 0.25194210134021744;
    cache.c[3] = odd2 * 0.15578800670302476 - odd1 * 0.46896069955075126;
    cache.c[4] = even1 * 0.00986988334359864 - even2 * 0.00989340017126506;
    cache.index = i;
  }
  // Measured from the middle between two frames: position 10.25 gives -0.25.
  const double z = (position - i) - 0.5;
  const double* c = cache.c;
  return static_cast<float>((((c[4] * z + c[3]) * z + c[2]) * z + c[1]) * z + c[0]);
}

double AdvancedEcho::beginCall() {
  takeRequests();
  const double speed = speed_.load(std::memory_order_acquire);
  // The exchange clears the request as it reads it, so the jump happens once. Halving turns the
  // float index into a frame.
  if (readFromWrite_.exchange(false, std::memory_order_relaxed)) read_ = write_ / 2;
  return speed;
}

void AdvancedEcho::processStereo(float& left, float& right) { processFrame(left, right, beginCall()); }

void AdvancedEcho::processFrame(float& left, float& right, double speed) {
  // Kept from before the dry gain, so the send can feed the line even when the dry signal is
  // turned down.
  const float inL = left, inR = right;
  dry_.processStereo(left, right);

  const bool freeze = freeze_ > 0.5f;
  float rawL = 0, rawR = 0;
  if (echo_.getGain() > 0.0 || freeze) {
    const int delay = appliedDelay_;
    // With a total delay of 0 this is the slot about to be overwritten, so the sample read is a
    // whole line old.
    rawL = line_[wrapFloats(std::int64_t(write_) - 2 * (std::int64_t(delay) + leftExtra_))];
    rawR = line_[wrapFloats(std::int64_t(write_) - 2 * std::int64_t(delay)) + 1];
    // The filters work on copies, because a freeze writes the raw samples back.
    float dL = rawL, dR = rawR;
    if (lowCut_.getParameter(0) > 5.0) lowCut_.processStereo(dL, dR);
    if (highCut_.getParameter(0) < 20000.0) highCut_.processStereo(dL, dR);
    echo_.processStereo(dL, dR);
    if (swap_ > 0.5f) {
      left += dR;
      right += dL;
    } else {
      left += dL;
      right += dR;
    }
  } else {
    // The ramp has to move on even while silent, or a gain rising from 0 would never get going.
    echo_.step();
  }
  left = flushDenormal(left);
  right = flushDenormal(right);
  limiter_.processStereo(left, right);

  if (freeze) {
    // The delayed frames are written back unfiltered and without the new input, so the same
    // stretch keeps repeating at its own level.
    line_[write_] = flushDenormal(rawL);
    line_[write_ + 1] = flushDenormal(rawR);
  } else if (send_.getGain() > 0.0) {
    float sL = inL, sR = inR;
    send_.processStereo(sL, sR);
    // The send goes into the line only, so it is first heard when the delay brings it back.
    line_[write_] = left + sL;
    line_[write_ + 1] = right + sR;
  } else {
    send_.step();
    line_[write_] = left;
    line_[write_ + 1] = right;
  }
  write_ += 2;
  if (write_ >= kFloats) write_ = 0;

  // This comes after the line is written, so the line goes on recording the forward signal while
  // the output plays backwards.
  if (speed < 0.0) {
    read_ += speed;
    travelled_ = travelled_ - speed;
    if (read_ < 0.0) read_ += kFrames;
    left = readReversed(0, read_, cacheLeft_);
    right = readReversed(1, read_, cacheRight_);
  }
}

// A ramp resting at or below zero is never applied, and its steps change nothing.
bool AdvancedEcho::atRestWithout(const VolumeRamp& ramp) {
  return ramp.getGain() <= 0.0 && ramp.getGain() == ramp.getTarget();
}

void AdvancedEcho::processBlock(float* left, float* right, int count) {
  const double speed = beginCall();
  // Played backwards, each frame reads back what the frames before it wrote: frame by frame.
  if (speed < 0.0) {
    for (int i = 0; i < count; ++i) processFrame(left[i], right[i], speed);
    return;
  }
  // A returning echo reads the frames written `delay` (right) and `delay` plus the left's extra
  // (left) frames earlier: runs stay shorter than either, so every read lies before the run.
  Run run;
  run.freeze = freeze_ > 0.5f;
  run.echoes = run.freeze || !atRestWithout(echo_);
  run.rightBack = appliedDelay_;
  run.leftBack = static_cast<int>((std::int64_t(run.rightBack) + leftExtra_) % kFrames);
  // With 3 frames of delay, a run has at most 3. A distance of 0 sets no limit, since it means a
  // whole line back.
  int longest = kRun;
  if (run.echoes)
    for (int back : {run.rightBack, run.leftBack})
      if (back > 0) longest = std::min(longest, back);
  for (int done = 0; done < count;) {
    const int n = std::min(longest, count - done);
    processRun(left + done, right + done, n, run);
    done += n;
  }
}

// processFrame stage by stage over n frames whose line reads all lie before the run.
void AdvancedEcho::processRun(float* left, float* right, int n, const Run& run) {
  // Six slices of kRun floats share one allocation, so n must not exceed kRun.
  float* inL = scratch_.get();
  float* inR = inL + kRun;
  float* rawL = inR + kRun;
  float* rawR = rawL + kRun;
  float* dL = rawR + kRun;
  float* dR = dL + kRun;
  const bool freeze = run.freeze;
  // The dry frames are kept only for a send that feeds the line (nothing below moves the send).
  const bool sends = !freeze && !atRestWithout(send_);
  if (sends) {
    std::copy(left, left + n, inL);
    std::copy(right, right + n, inR);
  }
  dry_.processBlock(left, n, right);

  const double echoGain = echo_.getGain();
  if (run.echoes) {
    int l = wrapFloats(std::int64_t(write_) - 2 * std::int64_t(run.leftBack));
    int r = wrapFloats(std::int64_t(write_) - 2 * std::int64_t(run.rightBack)) + 1;
    for (int i = 0; i < n; ++i) {
      rawL[i] = line_[l];
      rawR[i] = line_[r];
      // Left indexes are even and right ones odd, so they wrap to 0 and 1.
      if ((l += 2) >= kFloats) l = 0;
      if ((r += 2) >= kFloats) r = 1;
    }
    const bool swap = swap_ > 0.5f;
    // Swapping only changes which buffer is added to which side, so each filter channel goes on
    // seeing its own signal.
    float* toL = swap ? dR : dL;
    float* toR = swap ? dL : dR;
    if (freeze || (echoGain > 0.0 && echoGain == echo_.getTarget())) {
      // Every frame of the run takes the echo.
      std::copy(rawL, rawL + n, dL);
      std::copy(rawR, rawR + n, dR);
      if (lowCut_.getParameter(0) > 5.0) lowCut_.processStereoBlock(dL, dR, n);
      if (highCut_.getParameter(0) < 20000.0) highCut_.processStereoBlock(dL, dR, n);
      echo_.processBlock(dL, n, dR);
      addEcho(left, right, toL, toR, n);
    } else {
      // The echo gain glides through silence: whether a frame takes the echo depends on the
      // gain before its step.
      const bool lowCut = lowCut_.getParameter(0) > 5.0, highCut = highCut_.getParameter(0) < 20000.0;
      // Frames at zero gain skip the filters as well, just as in processFrame, so the filters'
      // state stays the same on both paths.
      for (int i = 0; i < n; ++i) {
        if (echo_.getGain() > 0.0) {
          dL[i] = rawL[i];
          dR[i] = rawR[i];
          if (lowCut) lowCut_.processStereo(dL[i], dR[i]);
          if (highCut) highCut_.processStereo(dL[i], dR[i]);
          echo_.processStereo(dL[i], dR[i]);
          left[i] += toL[i];
          right[i] += toR[i];
        } else {
          echo_.step();
        }
      }
    }
  }
  flushBoth(left, right, n);
  limiter_.processBlock(left, right, n);

  int w = write_;
  if (freeze) {
    for (int i = 0; i < n; ++i) {
      // The raw buffers are filled here, because a freeze always sets run.echoes.
      line_[w] = flushDenormal(rawL[i]);
      line_[w + 1] = flushDenormal(rawR[i]);
      if ((w += 2) >= kFloats) w = 0;
    }
  } else if (sends) {
    for (int i = 0; i < n; ++i) {
      // Tested for each frame, as the send may rise from or fall to silence within the run.
      if (send_.getGain() > 0.0) {
        float sL = inL[i], sR = inR[i];
        send_.processStereo(sL, sR);
        line_[w] = left[i] + sL;
        line_[w + 1] = right[i] + sR;
      } else {
        send_.step();
        line_[w] = left[i];
        line_[w + 1] = right[i];
      }
      if ((w += 2) >= kFloats) w = 0;
    }
  } else {
    // Up to the line's end, then on from its start.
    for (int i = 0; i < n;) {
      // With 3 frames left before the end and 10 to write, the stretches are 3 and 7.
      const int stretch = std::min(n - i, (kFloats - w) / 2);
      interleave(&line_[w], left + i, right + i, stretch);
      i += stretch;
      w += 2 * stretch;
      if (w >= kFloats) w = 0;
    }
  }
  write_ = w;
}

}  // namespace deckcore
