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
#include <cstring>
#include <limits>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

namespace {

// Positions p, p + step, p + step + step, ... each sum rounded as the frame-by-frame loop rounds
// it, into at[0..run] (at has room for run + 2), stopping before the first frame whose next position is outside
// [bottom, top); returns the frames taken (at[k] is then the next play position).
// Inside one binade [2^(x-1), 2^x) every double is a whole multiple of its spacing u, so the
// rounded sum of such a position and step is the position plus step rounded to a multiple of u
// (s, the same for every frame) unless step lies exactly halfway (a tie, rounded to even); the
// positions are then p + k x s, each product and sum exact. A run that leaves the binade or
// meets a tie takes the serial sums, whose one long chain of additions the closed form avoids.
int steadyPositions(double p, double step, int run, double top, double bottom, double* at) {
  int k = 0;
  int binade = 0;
  if (p > 0.0 && std::isfinite(p) && std::isfinite(step) && run > 0) std::frexp(p, &binade);
  const double floor = binade ? std::ldexp(1.0, binade - 1) : 0.0;
  const double ceiling = 2.0 * floor;
  const double first = p + step, s = first - p;
  const double last = p + static_cast<double>(run) * s;
  if (binade && first > floor && first < ceiling && last > floor && last < ceiling &&
      std::fabs(static_cast<double>(run) * s) < floor &&
      std::fabs(step - s) != std::ldexp(1.0, binade - 54)) {
    // Two positions a step (their indices are whole doubles, so exact). They move one way,
    // so once the first next position is inside, the next positions inside are the run's first
    // ones: the frames taken are their count.
    int b = 0;
#if defined(__x86_64__)
    const __m128d from = _mm_set1_pd(p), by = _mm_set1_pd(s);
    const __m128d above = _mm_set1_pd(bottom), below = _mm_set1_pd(top);
    __m128i index = _mm_setr_epi32(0, 1, 0, 0);  // whole numbers: no chain of rounded sums
    __m128i inside = _mm_setzero_si128();  // minus the positions inside
    for (; b <= run; b += 2) {
      const __m128d v = _mm_add_pd(from, _mm_mul_pd(_mm_cvtepi32_pd(index), by));
      _mm_storeu_pd(at + b, v);
      inside = _mm_add_epi64(inside, _mm_castpd_si128(_mm_and_pd(_mm_cmpge_pd(v, above), _mm_cmplt_pd(v, below))));
      index = _mm_add_epi32(index, _mm_setr_epi32(2, 2, 0, 0));
    }
    alignas(16) int64_t counts[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(counts), inside);
    k = static_cast<int>(-(counts[0] + counts[1]));
#else
    for (; b <= run; ++b) {
      at[b] = p + static_cast<double>(b) * s;
      k += at[b] < top && at[b] >= bottom;
    }
#endif
    const auto in = [&](int j) { return at[j] < top && at[j] >= bottom; };
    if (!in(1)) return 0;
    // The count over at[1..run]: the current position and the ones past the run are taken out.
    k -= in(0);
    for (int j = run + 1; j < b; ++j) k -= in(j);
    return k;
  }
  for (; k < run; ++k) {
    const double next = p + step;
    if (!(next < top && next >= bottom)) break;
    at[k] = p;
    p = next;
  }
  at[k] = p;
  return k;
}

// rendered + 1.0, k times: one sum where every partial sum is a whole number below 2^53.
double addFrames(double rendered, int k) {
  if (rendered >= 0.0 && rendered < 4503599627370496.0 && rendered == std::floor(rendered))
    return rendered + static_cast<double>(k);
  for (int i = 0; i < k; ++i) rendered += 1.0;
  return rendered;
}

}  // namespace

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
  double at[kSteadyRun + 2];  // the positions two at a time, and the next one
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
    k = steadyPositions(p, step, run, top, bottom, at);
    if (k > 0) p = at[k];
    rendered = addFrames(rendered, k);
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
