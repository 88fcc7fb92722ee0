// The block renderer of a player: one render-lock try per block, then frame after frame as the
// player defines them, with the frames where nothing but the position moves (no fade,
// crossfade, speed ramp, gain ramp, loop or splice due) taken as a steady run in one tight
// loop that keeps the same arithmetic per frame.
//
// Threads: the audio thread only (renderBlock, renderAt), with the render lock tried, never
// waited for. Values the control threads write between blocks are read once per run; what
// the frames themselves change (position, counters) is written back when the run ends.
#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/loading/track_loading.h"
#include "audio/player/player.h"

namespace deckcore {

namespace {

// Names the calling thread as the player's renderer while it renders a block.
struct RenderingScope {
  explicit RenderingScope(std::atomic<std::thread::id>& thread) : thread_(thread) {
    thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  ~RenderingScope() { thread_.store(std::thread::id(), std::memory_order_relaxed); }
  std::atomic<std::thread::id>& thread_;
};

}  // namespace

void Player::readFrame(Resample& resampler, double position, float& left, float& right) {
  const double m = mapPosition(position);
  if (m < 0.0) {
    left = right = 0.0f;
    return;
  }
  resampler.interpolateFrame(m, left, right);
}

void Player::renderBlock(float* left, float* right, int frames) {
  if (frames <= 0) return;
  std::fill(left, left + frames, 0.0f);
  std::fill(right, right + frames, 0.0f);
  if (!renderLock_.try_lock()) {
    busyBlocks_.store(busyBlocks_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return;
  }
  std::lock_guard<std::mutex> guard(renderLock_, std::adopt_lock);
  if (!buffer_.load() || !loaded_ || closing_) return;
  RenderingScope scope(renderingThread_);
  for (int i = 0; i < frames;) {
    i += renderSteady(left + i, right + i, frames - i);
    if (i < frames) {
      renderOne(left[i], right[i]);
      ++i;
    }
  }
  renderPasses_.store(renderPasses_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// Frames the steady loop may take before the loading pace has something to do: until then
// each frame only counts.
int Player::framesBeforePacing(int most) const {
  if (framesLoaded_ >= length_ && !isStreaming()) return most;
  const int32_t check = checkCounter_;
  if (check >= 8191) return 0;
  most = std::min(most, 8191 - check);
  if (!trackLoadingRuns()) most = std::min(most, std::max(0, loadInterval_ - 1 - batchCounter_));
  return most;
}

void Player::countPacing(int frames) {
  if (frames <= 0 || (framesLoaded_ >= length_ && !isStreaming())) return;
  checkCounter_ += frames;
  if (!trackLoadingRuns()) batchCounter_ += frames;
}

bool Player::steadySpan(double, const Resample&, double& low, double& high, int64_t& shift) {
  low = -std::numeric_limits<double>::infinity();
  high = std::numeric_limits<double>::infinity();
  shift = 0;
  return true;
}

int Player::renderSteady(float* left, float* right, int most) {
  // A block of one (renderFrame) always takes the general way: it is the per-frame reference
  // the block path is checked against.
  if (most < 2 || playState_ != kPlaying || rampLength_ > 0.5 || loopOn_ ||
      crossfadeCounter_ > 0 || pauseFadeCounter_ != 0 || fadeInCounter_ != 0 ||
      speedGain_.getGain() != speedGain_.getTarget())
    return 0;
  const int limit = framesBeforePacing(most);
  if (limit <= 0) return 0;
  Resample& resampler = *current_.load();
  const double rate = keyLockRate_;
  const bool keyLock = rate >= 0.01;
  double low, high;
  int64_t shift;
  if (!steadySpan(keyLock ? readPosition_.load() : playPosition_.load(), resampler, low, high, shift)) return 0;
  const double step = step_, end = static_cast<double>(length_.load());
  const double gainLeft = speedGain_.getLeftGain(), gainRight = speedGain_.getRightGain();
  const int32_t mute = directionMute_;
  const double speed = speed_;
  const bool muted = (mute == 1 && speed < 0.0) || (mute == 2 && speed > 0.0);
  const double splice = nextSplice_, window = spliceWindow_;
  double p = playPosition_, q = readPosition_, sinceSplice = framesSinceSplice_;
  double rendered = renderedFrames_;
  // First the positions (they depend on no sample), then every frame's read in one call.
  double at[kSteadyRun];
  int k = 0;
  const int run = std::min(limit, kSteadyRun);
  // A frame that splices, ends the track or leaves the earliest position goes the general way,
  // as does one whose read or next play position is outside the span (the streaming player
  // maps positions inside it without side effects).
  if (keyLock) {
    for (; k < run; ++k) {
      if ((splice > 0.0 && p > splice) || std::fabs(q - p) > window) break;
      const double next = p + step;
      if (!(next < end) || next < kEarliestPosition) break;
      if (!(q >= low && q < high && next >= low && next < high)) break;
      at[k] = q;
      sinceSplice += 1.0;
      q += rate;
      p = next;
      rendered += 1.0;
    }
  } else if (p >= low && p < high) {
    // A frame reads at its play position, the previous frame's next one, checked there: only
    // the next position is checked, against the nearer of both limits on each side.
    const double top = std::min(end, high), bottom = std::max(kEarliestPosition, low);
    for (; k < run; ++k) {
      const double next = p + step;
      if (!(next < top && next >= bottom)) break;
      at[k] = p;
      p = next;
      rendered += 1.0;
    }
  }
  resampler.interpolateFrames(at, k, left, right, shift);
  if (muted) {
    std::fill(left, left + k, 0.0f);
    std::fill(right, right + k, 0.0f);
  } else {
    for (int i = 0; i < k; ++i) {
      left[i] = static_cast<float>(static_cast<double>(left[i]) * gainLeft);
      right[i] = static_cast<float>(static_cast<double>(right[i]) * gainRight);
    }
  }
  if (k == 0) return 0;
  playPosition_ = p;
  renderedFrames_ = rendered;
  if (keyLock) {
    readPosition_ = q;
    framesSinceSplice_ = sinceSplice;
  }
  countPacing(k);
  return k;
}

void Player::renderOne(float& left, float& right) {
  left = right = 0.0f;
  if (rampLength_ > 0.5) setSpeed(rampTarget_, -1);
  const int32_t state = playState_;
  if (state == kPlaying) {
    if (keyLockRate_ >= 0.01)
      keyLockRead(left, right);
    else
      readFrame(*current_.load(), playPosition_, left, right);
    setPosition(playPosition_ + step_);
    speedGain_.processStereo(left, right);
    renderedFrames_ += 1.0;
    postProcess(left, right);
  } else if (state == kAuditionAfter || state == kAuditionBefore) {
    renderAudition(left, right);
    postProcess(left, right);
  } else {
    readPosition_ = playPosition_.load();
    postProcess(left, right);
  }
}

void Player::postProcess(float& left, float& right) {
  pacedLoading();

  if (crossfadeCounter_ > 0) {
    const double kl = keyLockRate_, s = step_;
    const double cp = crossfadePosition_;
    if (mapFrame(static_cast<int64_t>(std::floor(cp))) < 1) {
      crossfadePosition_ = cp + s;
    } else {
      float fl, fr;
      readFrame(*current_.load(), cp, fl, fr);
      crossfadePosition_ = cp + (kl > 0.01 ? kl : s);
      speedGain_.processStereo(fl, fr);
      double w = crossfadeCounter_ / static_cast<double>(crossfadeLength_);
      if (kl > 0.01 && kl < s) w = w * w * w;
      left = static_cast<float>(left * (1.0 - w) + fl * w);
      right = static_cast<float>(right * (1.0 - w) + fr * w);
    }
    crossfadeCounter_ -= 1;
  }

  if (pauseFadeCounter_ > 0) {
    const int32_t c = pauseFadeCounter_ - 1;
    pauseFadeCounter_ = c;
    const double g = c / static_cast<double>(kFadeFrames);
    left = static_cast<float>(left * g);
    right = static_cast<float>(right * g);
    if (c == 0) {
      setPosition(pausePosition_);
      const double pending = pendingPosition_;
      if (pending >= 0.0) {
        if (keyLockRate_ > 0.099) readPosition_ = pending;
        setPosition(pending);
        pendingPosition_ = -1.0;
      }
      playState_ = kStopped;
    }
  }

  if (fadeInCounter_ > 0) {
    const int32_t c = fadeInCounter_ - 1;
    fadeInCounter_ = c;
    const double g = 1.0 - c / static_cast<double>(kFadeFrames);
    left = static_cast<float>(left * g);
    right = static_cast<float>(right * g);
  }

  const int32_t mute = directionMute_;
  if ((mute == 1 && speed_ < 0.0) || (mute == 2 && speed_ > 0.0)) left = right = 0.0f;
}

void Player::renderAudition(float& left, float& right) {
  const double w = fileRate_ / 5.0;
  const double advance = keyLockRate_ > 0.01 ? keyLockRate_.load() : step_.load();
  double read = readPosition_;
  double b;
  if (playState_ == kAuditionBefore) {
    double start = playPosition_ - w;
    if (read < start) read = start;
    if (read > playPosition_) {
      const double pending = pendingPosition_;
      if (pending >= 0.0) {
        playPosition_ = pending;
        pendingPosition_ = -1.0;
      }
      start = playPosition_ - w;
      read = start;
    }
    readFrame(resamplers_[2], read, left, right);
    b = (read - start) / w;
    double g = 1.0;
    if (b < 5.0 / 18.0)
      g = b / (5.0 / 18.0);
    else if (b > 17.0 / 18.0)
      g = 1.0 - (b - 17.0 / 18.0) / (1.0 / 18.0);
    left = static_cast<float>(left * g);
    right = static_cast<float>(right * g);
  } else {
    if (read < playPosition_) read = playPosition_;
    if (read > playPosition_ + w) {
      const double pending = pendingPosition_;
      if (pending >= 0.0) {
        playPosition_ = pending;
        pendingPosition_ = -1.0;
      }
      read = playPosition_;
    }
    readFrame(resamplers_[2], read, left, right);
    b = (read - playPosition_) / w;
    double g = 1.0;
    if (b >= 8.0 / 9.0)
      g = 0.0;
    else if (b < 1.0 / 9.0)
      g = b / (1.0 / 9.0);
    else if (b > 5.0 / 9.0)
      g = 1.0 - (b - 5.0 / 9.0) / (1.0 / 3.0);
    left = static_cast<float>(left * g);
    right = static_cast<float>(right * g);
  }
  readPosition_ = read + advance;
}

void Player::renderAt(RenderCursor& cursor, float* values, int count) {
  if (!renderLock_.try_lock()) {
    std::fill(values, values + count, 0.0f);
    return;
  }
  std::lock_guard<std::mutex> guard(renderLock_, std::adopt_lock);
  if (!loaded_ || closing_ || playState_ != kPlaying || !buffer_.load()) {
    std::fill(values, values + count, 0.0f);
    return;
  }
  if (cursor.step == -1000.0) cursor.step = step_;
  const int64_t f = mapFrame(static_cast<int64_t>(std::floor(cursor.position)));
  for (int i = 0; i < count; ++i)
    values[i] = f < 0 ? 0.0f : current_.load()->interpolate(static_cast<double>(f), channels_ == 1 ? 0 : i & 1);
  cursor.position += cursor.step;
}

}  // namespace deckcore
