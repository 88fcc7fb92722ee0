#include "effects/advanced_echo.h"

#include <cmath>
#include <cstdint>

#include "effects/dsp_float.h"

namespace deckcore {
namespace {

constexpr int kFloats = 2 * AdvancedEcho::kFrames;

// Any frame count, however large or negative, as a delay inside the line.
int wrapFrames(double value) {
  const std::int64_t n = truncToInt(value);
  return static_cast<int>(((n % AdvancedEcho::kFrames) + AdvancedEcho::kFrames) % AdvancedEcho::kFrames);
}

int wrapFloats(std::int64_t index) { return static_cast<int>(((index % kFloats) + kFloats) % kFloats); }

}  // namespace

AdvancedEcho::AdvancedEcho(double sampleRate)
    : line_(new float[kFloats]()),
      echo_(sampleRate),
      dry_(sampleRate),
      send_(sampleRate),
      lowCut_(sampleRate),
      highCut_(sampleRate),
      limiter_(sampleRate) {
  dry_.setTarget(1.0);
  lowCut_.setType(0);
  lowCut_.setMix(-24);
  lowCut_.setCutoff(5);
  highCut_.setType(1);
  highCut_.setMix(-24);
  highCut_.setCutoff(20000);
}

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
      const double v = std::isfinite(value) ? std::fmax(-kFrames, std::fmin(kFrames, value)) : 0.0;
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
  const int i = static_cast<int>(position);
  if (i != cache.index) {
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
  const double z = (position - i) - 0.5;
  const double* c = cache.c;
  return static_cast<float>((((c[4] * z + c[3]) * z + c[2]) * z + c[1]) * z + c[0]);
}

void AdvancedEcho::processStereo(float& left, float& right) {
  takeRequests();
  const double speed = speed_.load(std::memory_order_acquire);
  if (readFromWrite_.exchange(false, std::memory_order_relaxed)) read_ = write_ / 2;
  const float inL = left, inR = right;
  dry_.processStereo(left, right);

  const bool freeze = freeze_ > 0.5f;
  float rawL = 0, rawR = 0;
  if (echo_.getGain() > 0.0 || freeze) {
    const int delay = appliedDelay_;
    rawL = line_[wrapFloats(std::int64_t(write_) - 2 * (std::int64_t(delay) + leftExtra_))];
    rawR = line_[wrapFloats(std::int64_t(write_) - 2 * std::int64_t(delay)) + 1];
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
    echo_.step();
  }
  left = flushDenormal(left);
  right = flushDenormal(right);
  limiter_.processStereo(left, right);

  if (freeze) {
    line_[write_] = flushDenormal(rawL);
    line_[write_ + 1] = flushDenormal(rawR);
  } else if (send_.getGain() > 0.0) {
    float sL = inL, sR = inR;
    send_.processStereo(sL, sR);
    line_[write_] = left + sL;
    line_[write_ + 1] = right + sR;
  } else {
    send_.step();
    line_[write_] = left;
    line_[write_ + 1] = right;
  }
  write_ += 2;
  if (write_ >= kFloats) write_ = 0;

  if (speed < 0.0) {
    read_ += speed;
    travelled_ = travelled_ - speed;
    if (read_ < 0.0) read_ += kFrames;
    left = readReversed(0, read_, cacheLeft_);
    right = readReversed(1, read_, cacheRight_);
  }
}

}  // namespace deckcore
