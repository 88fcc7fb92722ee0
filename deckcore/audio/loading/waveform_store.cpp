/*
 * Accumulates a track's loudness as its frames are played or loaded, at two resolutions (fine
 * blocks per second and a fixed number of stripes over the whole length), along with band levels,
 * beat marks and a list of skippable passages. Writers change this state under one mutex, and the
 * per-frame ones only try the lock. Array getters take no lock: they pin the current generation of
 * arrays, and growth publishes a new generation and retires the old one until no getter is
 * counted. Beat marks sit in slots ordered roughly by time, which the numbering, the beat grid and
 * the skip search's tempo build on.
 */
#include "audio/loading/waveform_store.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "audio/player/player.h"
#include "effects/filter.h"

namespace deckcore {
namespace {

// Adds a half and drops the fraction, so 2.4 gives 2 and 2.5 gives 3.
int64_t nearest(double x) { return static_cast<int64_t>(x + 0.5); }

// In C++ the remainder keeps the sign of n, so 8 is added before the second remainder: -1 becomes
// 7 and the result stays within 0 to 7.
int wrap8(int64_t n) { return static_cast<int>(((n % 8) + 8) % 8); }

void zero(const std::unique_ptr<Relaxed<float>[]>& cells, int count) {
  for (int i = 0; i < count; ++i) cells[i] = 0.0f;
}

// Holds at least one cell, so the empty generation made by the constructor still has real arrays
// behind it.
std::unique_ptr<Relaxed<float>[]> zeroedCells(int count) {
  return std::make_unique<Relaxed<float>[]>(static_cast<size_t>(std::max(count, 1)));
}

// The 6-point, 5th-order optimal-2x polynomial interpolator in z-form, single precision:
// y holds the points -2 .. 3 around the position, z is the offset from their centre.
float sixPointValue(const float* y, float z) {
  // Points are paired symmetrically about the centre: sums feed the even powers of z and
  // differences the odd ones. An offset of -0.5 lies on y[2] and +0.5 on y[3].
  const float e1 = y[3] + y[2], o1 = y[3] - y[2];
  const float e2 = y[4] + y[1], o2 = y[4] - y[1];
  const float e3 = y[5] + y[0], o3 = y[5] - y[0];
  const float c0 = e1 * 0.42685983409379380f + e2 * 0.07238123511170030f + e3 * 0.00075893079450573f;
  const float c1 = o1 * 0.35831772348893259f + o2 * 0.20451644554758297f + o3 * 0.00562658797241955f;
  const float c2 = e1 * -0.217009177221292431f + e2 * 0.20051376594086157f + e3 * 0.01649541128040211f;
  const float c3 = o1 * -0.25112715343740988f + o2 * 0.04223025992200458f + o3 * 0.02488727472995134f;
  const float c4 = e1 * 0.04166946673533273f + e2 * -0.06250420114356986f + e3 * 0.02083473440841799f;
  const float c5 = o1 * 0.08349799235675044f + o2 * -0.04174912841630993f + o3 * 0.00834987866042734f;
  return ((((c5 * z + c4) * z + c3) * z + c2) * z + c1) * z + c0;
}

// The frame and ratio mean something only when found is true; the early returns leave both at
// zero.
struct Onset {
  double frame = 0.0;
  float ratio = 0.0f;
  bool found = false;
};

// The strongest onset of the kick band (50 to 250 Hz) within 0.6 of a beat either side of a
// frame: block means of 3 ms, each block's rise over the four before, weighted toward the centre.
// It counts only when it stands more than 3 times above the mean rise. Reads the owner's loaded
// frames inside the track only; no allocation and no waiting, so it may run on the render path.
Onset strongestOnset(Player& owner, double position, double tempo, double length) {
  Onset best;
  const double rate = owner.fileRate();
  // At 44100 frames per second this is 132 frames. A rate too low for one whole frame per block is
  // turned away next, before block is used as a divisor.
  const int block = static_cast<int>(rate * 3.0 / 1000.0);
  if (block < 1 || !(length > 0.0)) return best;
  // At 44100 and 120 beats per minute a beat is 22050 frames, so the reach is 13230 frames and the
  // whole window about 200 blocks.
  const double reach = rate * 60.0 / tempo * 0.6;
  const int64_t from = std::max<int64_t>(0, static_cast<int64_t>(position - reach));
  const int64_t to = std::min(static_cast<int64_t>(position + reach), static_cast<int64_t>(length));
  const int64_t blocks = (to - from) / block;
  // Ten blocks is the least that leaves one block with four neighbours on each side inside the
  // limits below, and it keeps the divisor blocks - 9 at 1 or more.
  if (blocks < 10) return best;

  // Fresh filters, so one mark's window never rings into the next: they reach their settings on
  // silence, then run in on the audio just before the window so a steady sound has no start.
  filter lowPass(rate), highPass(rate);
  lowPass.setType(4), lowPass.setCutoff(250), lowPass.setMix(-1);
  highPass.setType(5), highPass.setCutoff(50), highPass.setMix(-1);
  auto band = [&](float x) {
    lowPass.processMono(x);
    highPass.processMono(x);
    return x;
  };
  for (int i = 0; i < 512; ++i) band(0.0f);
  for (int64_t f = std::max<int64_t>(0, from - 2048); f < from; ++f) band(static_cast<float>(owner.getSample(f, 0)));

  double means[9] = {};  // the last nine block means
  double sum = 0.0, strongest = 0.0;
  int64_t strongestBlock = -1;
  const double middle = static_cast<double>(blocks) / 2.0;
  for (int64_t b = 0; b < blocks; ++b) {
    double s = 0.0;
    for (int i = 0; i < block; ++i) s += std::fabs(band(static_cast<float>(owner.getSample(from + b * block + i, 0))));
    // The ring of nine holds blocks b - 8 to b at this point, which is k - 4 to k + 4 for the k
    // below.
    means[b % 9] = s / block;
    const int64_t k = b - 4;  // the onset at k needs blocks k - 4 .. k + 4
    // The blocks that pass run from 4 to blocks - 6, which makes blocks - 9 of them, the count the
    // mean is taken over.
    if (k < 4 || k > blocks - 6) continue;
    double after = 0.0, before = 0.0;
    for (int j = 1; j <= 4; ++j) after += means[(k + j) % 9], before += means[(k - j) % 9];
    // A fall in level counts as no onset instead of lowering the mean.
    const double onset = std::max(0.0, (after - before) / 4.0);
    // The weight runs from 0.5 at the window's edges to 1 in its middle: with 200 blocks, k = 100
    // gives 1.0 and k = 50 gives 0.75. Near the ends of the track the window is clipped, so its
    // middle is then not the requested position.
    const double weight = 0.5 + 0.5 * (middle - std::fabs(middle - static_cast<double>(k))) / (blocks * 0.5);
    sum += onset;
    if (onset * weight > strongest) strongest = onset * weight, strongestBlock = k;
  }
  const double mean = sum / static_cast<double>(blocks - 9);
  // The weighted peak is compared with the unweighted mean, so an onset near the edge must stand
  // about 6 times above the mean to pass. Silence has a mean of zero and is rejected before the
  // division.
  if (mean > 0.0 && strongest / mean > 3.0 && strongestBlock >= 0) {
    best.frame = static_cast<double>(from + strongestBlock * block);
    best.ratio = static_cast<float>(strongest / mean);
    best.found = true;
  }
  return best;
}

}  // namespace

// The capacities are kept beside the cells because a getter may have pinned an older generation
// while the store's counts already describe a newer one; getters check against both.
WaveformStore::Arrays::Arrays(int blocks, int stripes)
    : blockCapacity(blocks), stripeCapacity(stripes) {
  level = zeroedCells(blocks);
  smoothed = zeroedCells(blocks);
  overview = zeroedCells(stripes);
  cachedOverview = zeroedCells(stripes);
  for (int b = 0; b < 3; ++b) {
    band[b] = zeroedCells(blocks);
    stripeBand[b] = zeroedCells(stripes);
    cachedStripeBand[b] = zeroedCells(stripes);
  }
}

// The count goes up before the generation is read and down after: a writer that retired a
// generation and then sees no reader knows that no getter can still be inside it (every
// getter that counts itself in later reads the new generation).
WaveformStore::ReadScope::ReadScope(const WaveformStore& s) : store_(s) {
  s.readers_.fetch_add(1, std::memory_order_seq_cst);
  // A getter must take its arrays from this one pointer for as long as the scope lives. Loading
  // arrays_ again could give another generation with other capacities.
  arrays_ = s.arrays_.load(std::memory_order_seq_cst);
}

WaveformStore::ReadScope::~ReadScope() { store_.readers_.fetch_sub(1, std::memory_order_seq_cst); }

WaveformStore::WaveformStore(double rate, double length, Player* owner) : owner_(owner) {
  // An empty block generation is published before the reset, so that arrays_ points at something
  // from the start.
  current_ = std::make_unique<Arrays>(0, stripeCount_);
  arrays_.store(current_.get(), std::memory_order_seq_cst);
  reset(rate, length);
}

WaveformStore::~WaveformStore() = default;

void WaveformStore::reset(double rate, double length) {
  // Declared before the guard, so it is destroyed after the lock is released: the old arrays are
  // freed without making other threads wait. The other callers of takeFreeableLocked keep the same
  // order.
  Retired freeable;
  std::lock_guard<std::mutex> guard(lock_);
  resetLocked(rate, length);
  freeable = takeFreeableLocked();
}

// Needs lock_ held. Arrays only grow, and the contents are not carried over, so the caller has to
// reset afterwards. Growing one dimension keeps at least the old capacity of the other.
void WaveformStore::reserveLocked(int blocks, int stripes) {
  const Arrays& old = *current_;
  if (blocks <= old.blockCapacity && stripes <= old.stripeCapacity) return;
  // Room for some growth, so that a run of slightly longer tracks does not replace every time.
  const int newBlocks = blocks <= old.blockCapacity
                            ? old.blockCapacity
                            : std::max(blocks, old.blockCapacity + old.blockCapacity / 2);
  const int newStripes = std::max(stripes, old.stripeCapacity);
  auto fresh = std::make_unique<Arrays>(newBlocks, newStripes);
  // The new generation is published before the old one is retired, so a getter arriving from now
  // on can't pick up the retired pointer. The old arrays stay alive in retired_ for getters
  // already inside.
  arrays_.store(fresh.get(), std::memory_order_seq_cst);
  retired_.push_back(std::move(current_));
  current_ = std::move(fresh);
}

// Hands over the waiting generations only when no getter is counted; otherwise they stay in
// retired_ for a later call.
WaveformStore::Retired WaveformStore::takeFreeableLocked() {
  Retired freeable;
  if (retired_.empty()) return freeable;
  // Getters are short: when several generations wait, wait for the getters to leave (this
  // runs on control and loading threads only; the audio thread never grows a store).
  while (retired_.size() > 4 && readers_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  if (readers_.load(std::memory_order_seq_cst) == 0) freeable.swap(retired_);
  return freeable;
}

int WaveformStore::retiredGenerations() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(retired_.size());
}

// Needs lock_ held. Clears the levels, marks, cached values and maxima, and sizes the arrays for
// the new length.
void WaveformStore::resetLocked(double rate, double length) {
  rate_ = rate;
  length_ = length;
  skipBuilt_ = false;
  peak_ = 0.0f;
  detailIndex_ = 0;
  detailMax_ = 0.0f;
  smoothedMax_ = 0.0f;
  sumA_ = sumB_ = sumC_ = 0.0;
  const int stripes = stripeCount_;
  if (length > 0.0 && rate > 0.0) {
    // The cap of 2^28 keeps the conversion to int in range. A track of 300 seconds at 150 blocks
    // per second gets 45000 blocks.
    const int blocks = static_cast<int>(std::min<double>(length / rate * blocksPerSecond_, 1 << 28));
    // Counts drop before the arrays change and rise after, so lock-free readers stay inside.
    blocks_ = std::min<int>(blocks_, blocks);
    reserveLocked(blocks + 1, stripes);
    Arrays& a = cells();
    zero(a.level, blocks);
    zero(a.smoothed, blocks);
    for (auto& band : a.band) zero(band, blocks);
    // Eight slots per second of track plus one, so 300 seconds give 2401 slots.
    const int slots = 1 + static_cast<int>(8.0 * length / rate);
    slots_ = std::min<int>(slots_, slots);
    // The vector only grows; slots_ tells how many entries are in use.
    if (marks_.size() < static_cast<size_t>(slots)) marks_.resize(slots);
    for (int i = 0; i < slots; ++i) marks_[i] = BeatMark{0.0, 0.0, kFree, 0.0f, 0.0f, 0};
    slots_ = slots;
    blocks_ = blocks;
    tempoConfidence_ = 0.0;
    // A tempo of 50 with confidence 0 is a starting value that a mark with any positive confidence
    // replaces.
    tempo_ = 50.0;
    strongMarks_ = 0;
    manualMarks_ = 0;
    anchor_ = 0;
    renumber_ = false;
    blockScale_ = blocks / length;
    stripeScale_ = stripes / length;
  } else {
    // Without a usable length both counts fall to zero, so the block getters and the mark methods
    // find nothing to read.
    blocks_ = 0;
    slots_ = 0;
    blockScale_ = 0.0;
    stripeScale_ = 0.0;
  }
  // Does nothing after the branch above, but makes sure the stripe arrays fit when there is no
  // length.
  reserveLocked(0, stripes);
  Arrays& a = cells();
  zero(a.overview, stripes);
  zero(a.cachedOverview, stripes);
  lastStripe_ = 0;
  lastFrame_ = 0;
  overviewMax_ = 0.0f;
  for (int b = 0; b < 3; ++b) {
    bandMax_[b] = 0.0f;
    zero(a.stripeBand[b], stripes);
    zero(a.cachedStripeBand[b], stripes);
    stripeBandMax_[b] = 0.0f;
  }
  // No stripe has this number, so the first setBands call starts its sum afresh instead of adding
  // to it.
  lastBandStripe_ = -1;
}

// A real change discards everything gathered so far, marks included, because it goes through a
// full reset.
void WaveformStore::setBlocksPerSecond(int n) {
  if (n <= 0 || n == blocksPerSecond_) return;
  Retired freeable;
  std::lock_guard<std::mutex> guard(lock_);
  blocksPerSecond_ = n;
  resetLocked(rate_, length_);
  freeable = takeFreeableLocked();
}

void WaveformStore::setStripeCount(int n) {
  if (n <= 0 || n == stripeCount_) return;
  Retired freeable;
  std::lock_guard<std::mutex> guard(lock_);
  // The arrays grow to the new count before readers may index that far.
  reserveLocked(0, n);
  stripeCount_ = n;
  resetLocked(rate_, length_);
  freeable = takeFreeableLocked();
}

// Stretches or squeezes the overview to fit a corrected track length. With the length going from
// 200 to 150 seconds, b is 0.75 and stripe 80 takes the value of old stripe 60.
void WaveformStore::setLength(double x) {
  const double length = length_;
  if (length <= 0.0 || x <= 0.0) return;
  const double b = x / length;
  const int stripes = stripeCount_;
  // A correction that moves the far end by less than 1.5 stripes is ignored.
  if (std::fabs(stripes - stripes * b) < 1.5) return;
  std::lock_guard<std::mutex> guard(lock_);
  // Stripe i takes old stripe b*i: walking away from the side the sources lie on reads each
  // source before it is overwritten, without a copy.
  Arrays& a = cells();
  auto move = [&](int i) {
    const int j = static_cast<int>(b * i);
    // Stripe values are sums over frames, so they scale with the number of frames a stripe now
    // covers.
    if (j < stripes) a.overview[i] = a.overview[j] * static_cast<float>(b);
  };
  if (b < 1.0)
    for (int i = stripes - 1; i >= 0; --i) move(i);
  else
    for (int i = 0; i < stripes; ++i) move(i);
  overviewMax_ = overviewMax_ * static_cast<float>(b);
  if (x < length) {
    length_ = x;
    stripeScale_ = stripes / x;
  }
}

// Never waits for the lock. False means the frame was not counted and it is up to the caller to
// offer it again.
bool WaveformStore::addPeak(int64_t frame, float left, float right, bool resume) {
  std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
  if (!guard.owns_lock()) return false;
  addPeakLocked(frame, left, right, resume);
  return true;
}

// Takes a run of interleaved frames from a ring under a single lock, so either the whole run is
// offered or none of it. The index counts frames, not samples, and returns to 0 at capacity.
bool WaveformStore::addPeaks(int64_t frame, const int16_t* ring, int64_t capacity, int64_t index,
                             int channels, int count, bool resume) {
  std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
  if (!guard.owns_lock()) return false;
  // With one channel the first and last samples are the same, so mono counts on both sides like
  // stereo with equal channels.
  const int last = channels - 1;
  for (int i = 0; i < count; ++i) {
    const int16_t* f = ring + index * channels;
    addPeakLocked(frame + i, f[0], f[last], resume);
    if (++index >= capacity) index = 0;
  }
  return true;
}

// The caller owns the lock for as long as it keeps the returned object. The mutex is not
// recursive, so the holder must release it before calling the methods here that lock.
std::unique_lock<std::mutex> WaveformStore::hold() { return std::unique_lock<std::mutex>(lock_); }

// Needs lock_ held. Expects frames in order, because the end of a block is noticed by comparing
// the block of this frame with that of the one before.
void WaveformStore::addPeakLocked(int64_t frame, float left, float right, bool resume) {
  lastFrame_ = frame;
  if (frame < 0 || frame >= length_) return;
  const float s = std::fabs(left) + std::fabs(right);
  Arrays& a = cells();

  const int stripes = stripeCount_;
  const int h = static_cast<int>(stripeScale_ * frame);
  // When resuming, a stripe may still hold the sum of an earlier pass, so it is cleared on entry.
  // After setResume, frames are dropped entirely until the stripe changes, which keeps a partly
  // filled stripe from being counted twice.
  if (resume) {
    if (h != lastStripe_) {
      if (h < stripes) a.overview[h] = 0.0f;
      resume_ = false;
    } else if (resume_) {
      return;
    }
  }
  lastStripe_ = h;
  if (h < stripes) {
    a.overview[h] += s;
    overviewMax_ = std::max<float>(overviewMax_, a.overview[h]);
  }
  peak_ = std::max<float>({peak_, left, right});

  const int blocks = blocks_;
  const double blockScale = blockScale_;
  const int g = static_cast<int>(blockScale * frame);
  // Blocks are cleared on entry in the same way. After a jump of more than 10 blocks the running
  // sums describe another part of the track, so they start again from zero.
  if (resume && g != detailIndex_) {
    if (g < blocks) a.level[g] = 0.0f;
    if (std::abs(g - detailIndex_) > 10) sumA_ = sumB_ = sumC_ = 0.0;
  }
  detailIndex_ = g;
  if (g < blocks) {
    a.level[g] += s;
    detailMax_ = std::max<float>(detailMax_, a.level[g]);
  }

  // The block of the previous frame; it differs from g only on the first frame of a new block.
  const int k = static_cast<int>(blockScale * (frame - 1));
  if (k != g && k >= 0 && k < blocks) {
    // Block k is complete: slide the sums over blocks k-199..k-100 (A), k-99..k (B) and
    // k-109..k-90 (C) by one block.
    auto lv = [&](int i) { return i >= 0 ? static_cast<double>(a.level[i]) : 0.0; };
    sumA_ += lv(k - 100) - lv(k - 200);
    sumB_ += lv(k) - lv(k - 100);
    sumC_ += lv(k - 90) - lv(k - 110);
    if (k >= 100) {
      // Keep the 100-block sum from the side that better matches the level around k - 100:
      // the level stays flat up to an edge instead of smearing across it.
      const double u = 5.0 * sumC_;
      const double v = std::fabs(sumA_ - u) < std::fabs(sumB_ - u) ? sumA_ : sumB_;
      // The smoothed level runs 100 blocks behind the newest complete block, since B needs the
      // blocks that follow.
      a.smoothed[k - 100] = static_cast<float>(v);
      smoothedMax_ = std::max<float>(smoothedMax_, std::fabs(static_cast<float>(v)));
      // The maximum sinks a little with each completed block, so an old loud passage does not set
      // the scale for ever.
      if (resume) smoothedMax_ = smoothedMax_ * 0.99999f;
    }
  }
}

// Stores band levels at the nearest block and stripe, without waiting for the lock. The block
// keeps the latest value, while a stripe adds up consecutive calls that land in it and starts
// afresh when it is entered from another stripe.
bool WaveformStore::setBands(int64_t frame, float low, float mid, float high) {
  std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
  if (!guard.owns_lock()) return false;
  const float v[3] = {low, mid, high};
  Arrays& a = cells();
  const int64_t block = static_cast<int64_t>(frame * blockScale_ + 0.5);
  if (block >= 0 && block < blocks_) {
    for (int b = 0; b < 3; ++b) {
      a.band[b][block] = v[b];
      bandMax_[b] = std::max<float>(bandMax_[b], v[b]);
    }
  }
  const int64_t stripe = static_cast<int64_t>(frame * stripeScale_ + 0.5);
  if (stripe >= 0 && stripe < stripeCount_) {
    const bool same = stripe == lastBandStripe_;
    for (int b = 0; b < 3; ++b) {
      Relaxed<float>& cell = a.stripeBand[b][stripe];
      cell = same ? cell + v[b] : v[b];
      stripeBandMax_[b] = std::max<float>(stripeBandMax_[b], cell);
    }
    lastBandStripe_ = static_cast<int>(stripe);
  }
  return true;
}

// Fills the cached overview, which getOverviewValue uses only where the live stripe is still zero.
// The shared maximum is raised too, so both sources are drawn to one scale.
void WaveformStore::setOverviewValue(int i, float v) {
  std::lock_guard<std::mutex> guard(lock_);
  if (i < 0 || i >= stripeCount_) return;
  cells().cachedOverview[i] = v;
  overviewMax_ = std::max<float>(overviewMax_, v);
}

// getStripeBands returns these values undivided, unlike the live sums, so they have to be given
// already scaled.
void WaveformStore::setStripeBands(int i, float low, float mid, float high) {
  std::lock_guard<std::mutex> guard(lock_);
  if (i < 0 || i >= stripeCount_) return;
  Arrays& a = cells();
  a.cachedStripeBand[0][i] = low;
  a.cachedStripeBand[1][i] = mid;
  a.cachedStripeBand[2][i] = high;
}

void WaveformStore::setResume() { resume_ = true; }

float WaveformStore::getOverviewValue(int i) const {
  const ReadScope read(*this);
  const Arrays& a = read.arrays();
  if (i < 0 || i >= stripeCount_ || i >= a.stripeCapacity) return 0.0f;
  const float v = a.overview[i];
  return v != 0.0f ? v : a.cachedOverview[i].load();
}
float WaveformStore::getOverviewMax() const { return overviewMax_; }
int WaveformStore::getLastStripe() const { return lastStripe_; }
int WaveformStore::getStripeCount() const { return stripeCount_; }

float WaveformStore::getBlockLevel(int i) const {
  const ReadScope read(*this);
  // The block at detailIndex_ is still being filled, so it reads as 0 until the next one begins.
  if (i < 0 || i >= blocks_ || i >= detailIndex_ || i >= read.arrays().blockCapacity) return 0.0f;
  return read.arrays().level[i];
}
float WaveformStore::getDetailMax() const { return detailMax_; }
int WaveformStore::getBlockCount() const { return blocks_; }
int WaveformStore::getBlocksPerSecond() const { return blocksPerSecond_; }
float WaveformStore::getPeak() const { return peak_; }
double WaveformStore::getLength() const { return length_; }
double WaveformStore::getRate() const { return rate_; }

float WaveformStore::getBlockSmoothedLevel(int i) const {
  const ReadScope read(*this);
  if (i < 0 || i >= blocks_ || i >= read.arrays().blockCapacity) return 0.0f;
  return read.arrays().smoothed[i];
}
// Falls back to 1 while nothing has been smoothed, so callers can divide by the result.
float WaveformStore::getSmoothedMax() const {
  const float m = smoothedMax_;
  return m > 0.0f ? m : 1.0f;
}

// Scales each band by its own maximum. A band whose maximum is still zero leaves its output
// untouched even though the result is true, so callers should preset the values. Null outputs are
// skipped.
bool WaveformStore::getBlockBands(int i, float* low, float* mid, float* high) const {
  const ReadScope read(*this);
  const Arrays& a = read.arrays();
  if (i < 0 || i >= blocks_ || i >= a.blockCapacity) return false;
  float* out[3] = {low, mid, high};
  for (int b = 0; b < 3; ++b) {
    const float m = bandMax_[b];
    if (m != 0.0f && out[b]) *out[b] = a.band[b][i] / m;
  }
  return true;
}

bool WaveformStore::getStripeBands(int i, float* low, float* mid, float* high) const {
  const ReadScope read(*this);
  const Arrays& a = read.arrays();
  if (i < 0 || i >= stripeCount_ || i >= a.stripeCapacity) return false;
  float* out[3] = {low, mid, high};
  for (int b = 0; b < 3; ++b) {
    const float m = stripeBandMax_[b];
    float v = m > 0.0f ? a.stripeBand[b][i] / m : 0.0f;
    // A live value of zero counts as not yet measured and gives way to the cached one.
    if (v == 0.0f) v = a.cachedStripeBand[b][i];
    if (out[b]) *out[b] = v;
  }
  return true;
}

// Interpolates the level between blocks from six points, made of single blocks in mode 0, averages
// of two in mode 1 and averages of four otherwise, for coarser views.
float WaveformStore::getBlockSmoothed(int mode, double x) const {
  // Written as a negated range so that NaN is rejected too, and bounded so the conversion to int
  // can't overflow.
  if (!(x >= 0.0 && x < 1 << 30)) return 0.0f;
  const int i = static_cast<int>(x);
  const float f = static_cast<float>(x - std::floor(x));
  const ReadScope read(*this);
  const Arrays& a = read.arrays();
  // The widest mode reads blocks i - 10 to i + 13. Near either end of the measured range the plain
  // block level is returned instead.
  if (i - 10 < 0 || i + 13 >= detailIndex_ || i + 13 >= blocks_ || i + 13 >= a.blockCapacity)
    return getBlockLevel(i);
  const auto& level = a.level;
  float p[6];
  float z;
  if (mode == 0) {
    for (int n = 0; n < 6; ++n) p[n] = level[i - 2 + n];
    z = f - 0.5f;
  } else if (mode == 1) {
    for (int n = 0; n < 6; ++n) p[n] = (level[i - 4 + 2 * n] + level[i - 3 + 2 * n]) * 0.5f;
    z = f * 0.5f - 0.5f;
  } else {
    for (int n = 0; n < 6; ++n) {
      const int s = i - 10 + 4 * n;
      p[n] = (level[s] + level[s + 1] + level[s + 2] + level[s + 3]) * 0.25f;
    }
    z = f * 0.25f;
  }
  return sixPointValue(p, z);
}

// Sorts a block by its share of the smoothed maximum: 0 for loud, 1 for quiet and -1 for
// undecided. Levels between the clear limits are settled by looking up to 39 blocks ahead.
int WaveformStore::classifyLevel(int i) const {
  const float m = getSmoothedMax();
  auto v = [&](int k) { return getBlockSmoothedLevel(std::max(k, 0)) / m; };
  const float here = v(i);
  if (here > 0.8f) return 0;
  if (here < 0.2f) return 1;
  // Just under the loud limit, the block still counts as loud if the level passes 0.8 before it
  // drops below 0.5.
  if (here > 0.7f) {
    for (int k = i + 1; k < i + 40; ++k) {
      if (v(k) < 0.5f) break;
      if (v(k) > 0.8f) return 0;
    }
  }
  if (here >= 0.6f) return -1;
  float sum = 0.0f;
  int count = 0;
  // From 0.2 up to 0.6, the block is quiet if the level sinks below 0.2 before it rises above 0.8,
  // or if the blocks before that rise average under 0.4. A rise in the very next block leaves
  // count at 0 and the answer undecided.
  for (int k = i + 1; k < i + 40; ++k) {
    const float x = v(k);
    if (x > 0.8f) break;
    if (x < 0.2f) return 1;
    sum += x;
    ++count;
  }
  return count > 0 && sum / count < 0.4f ? 1 : -1;
}

float WaveformStore::getLineInLevel(int age) const {
  // With detailIndex_ at g, the last complete block is g - 1 and the newest smoothed value is at g
  // - 101, so an age of 0 reads the newest one.
  const int k = detailIndex_ - age - 101;
  if (k < 0) return 0.0f;
  return getBlockSmoothedLevel(k) / getSmoothedMax();
}

// Files a beat in the slot that matches its position, then tries to move it onto the real onset
// nearby. When the lock is busy or no slot is free up to the end, the mark is dropped.
void WaveformStore::addBeatMark(int64_t frame, float strength, float confidence, bool manual,
                                float tempo) {
  const double position = static_cast<double>(frame);
  std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
  if (!guard.owns_lock()) return;
  const int slots = slots_;
  const double length = length_;
  if (slots <= 0 || length <= 0.0) return;
  // With 2401 slots over 300 seconds, a beat at 150 seconds aims for slot 1200; a used slot sends
  // it to the next free one above.
  int s = std::max(0, static_cast<int>(position / length * slots));
  while (s < slots && markUsed(s)) ++s;
  if (s >= slots) return;
  BeatMark& m = marks_[s];
  m.position = position;
  m.beatNumber = -1;
  if (manual) {
    m.kind = kManual;
    m.beatNumber = 1;
    manualMarks_ += 1;
  } else if (strength >= 10.0f) {
    m.kind = kStrong;
    strongMarks_ += 1;
  } else {
    m.kind = kWeak;
  }
  m.strength = strength;
  m.tempo = tempo;
  m.onsetRatio = 0.0f;
  renumber_ = true;
  // Strictly greater confidence is needed here, so a later mark of equal confidence leaves the
  // tempo alone, whereas offerTempo accepts a tie.
  if (tempoConfidence_ < confidence) {
    tempo_ = tempo;
    tempoConfidence_ = confidence;
  }
  if (!manual && tempo > 1.0f && owner_) {
    const Onset onset = strongestOnset(*owner_, position, tempo, length);
    if (onset.found) {
      // Only the position moves; the mark stays in the slot chosen from the reported frame.
      m.position = onset.frame;
      m.onsetRatio = onset.ratio;
    }
  }
}

void WaveformStore::clearManualMarks() {
  std::lock_guard<std::mutex> guard(lock_);
  for (int s = 0; s < slots_; ++s) {
    if (marks_[s].kind == kManual) marks_[s] = BeatMark{0.0, 0.0, kFree, 0.0f, 0.0f, 0};
  }
  manualMarks_ = 0;
}

// Manual marks stay, while the tempo goes back to its starting value because it may have come from
// the marks being removed.
void WaveformStore::clearDetectedMarks() {
  std::lock_guard<std::mutex> guard(lock_);
  for (int s = 0; s < slots_; ++s) {
    if (marks_[s].kind == kStrong || marks_[s].kind == kWeak) marks_[s] = BeatMark{0.0, 0.0, kFree, 0.0f, 0.0f, 0};
  }
  strongMarks_ = 0;
  tempo_ = 50.0;
  tempoConfidence_ = 0.0;
  renumber_ = false;
}

void WaveformStore::offerTempo(float tempo, float confidence) {
  if (tempoConfidence_ <= confidence && tempo > 5.0) {
    tempo_ = tempo;
    tempoConfidence_ = confidence;
    renumber_ = true;
  }
}

// Sets the frame that counts as beat 1. The numbers change only at the next renumbering.
void WaveformStore::setBeatAnchor(int64_t frame) {
  anchor_ = static_cast<uint32_t>(std::max<int64_t>(frame, 0));
  renumber_ = true;
}

void WaveformStore::renumberBeats() {
  if (!renumber_ || length_ <= 0.0 || slots_ < 1) return;
  std::lock_guard<std::mutex> guard(lock_);
  renumberLocked();
}

// Needs lock_ held, which is why getBeatPosition calls this directly instead of renumberBeats.
// Numbers the detected marks 1 to 8 from a strong starting mark onward; manual marks keep their 1.
void WaveformStore::renumberLocked() {
  if (!renumber_ || length_ <= 0.0 || slots_ < 1) return;
  renumber_ = false;
  const int slots = slots_;
  const double length = length_, rate = rate_, anchor = anchor_;
  // Weak marks lead the numbering only when there is no strong one.
  const int p = strongMarks_ > 0 ? kStrong : kWeak;

  int c = std::max(0, static_cast<int>(anchor / length * slots) - 1);
  while (c < slots && !(markUsed(c) && marks_[c].position >= anchor)) ++c;
  if (c >= slots) return;
  // The first mark at or after the anchor gives way to the next one of the preferred kind, if
  // there is one.
  if (marks_[c].kind != kStrong) {
    for (int j = c + 1; j < slots; ++j) {
      if (marks_[j].kind == p) {
        c = j;
        break;
      }
    }
  }
  // The strongest mark of the preferred kind within 36 beats starts the numbering.
  const double window = slots * (rate * 60.0 * 36.0 / tempo_ / length);
  const int end = static_cast<int>(std::min<double>(slots, c + window + 1));
  int best = c;
  for (int j = c; j < end; ++j) {
    if (marks_[j].kind == p && marks_[j].strength > marks_[best].strength) best = j;
  }
  c = best;
  double beat = rate * 60.0 / tempo_;
  // At 44100 and 120 beats per minute a beat is 22050 frames, so a mark 220500 frames after the
  // anchor is 10 beats on; 10 wraps to 2 and the number is 3.
  marks_[c].beatNumber = wrap8(nearest((marks_[c].position - anchor) / beat)) + 1;

  for (int j = c + 1; j < slots; ++j) {
    BeatMark& m = marks_[j];
    // Only manual marks and those stronger than 40 are trusted to change the beat length for the
    // marks that follow.
    if (((m.kind != kFree && m.strength > 40.0f) || m.kind == kManual) && m.tempo > 0.0) {
      beat = rate * 60.0 / m.tempo;
    }
    if (m.kind == kStrong || m.kind == kWeak) {
      const int64_t steps = nearest((m.position - marks_[c].position) / beat);
      m.beatNumber = wrap8(steps + marks_[c].beatNumber - 1) + 1;
      // The reference moves on only to a mark at least as strong, or above 80, so a weak misplaced
      // mark can't shift the count for the rest.
      if (m.strength >= marks_[c].strength || m.strength > 80.0f) c = j;
    }
  }
}

// Without grid, returns the frame of the first mark at or after d. With grid, extends a regular
// grid from a chosen mark and returns the grid beat nearest d, with the beat number as tenths:
// frame 44100 on beat 3 gives 44100.3. The result is -1 when nothing fits, and null outputs are
// skipped.
double WaveformStore::getBeatPosition(double d, bool grid, double* position, float* strength,
                                      float* onsetRatio, double* tempo, int* beatNumber) {
  std::lock_guard<std::mutex> guard(lock_);
  const int slots = slots_;
  const double length = length_, rate = rate_;
  if (slots <= 0 || length <= 0.0) return -1.0;
  const int start = std::max(0, static_cast<int>(d / length * slots) - 1);
  auto report = [&](const BeatMark& m, double t) {
    if (position) *position = m.position;
    if (strength) *strength = m.strength;
    if (onsetRatio) *onsetRatio = m.onsetRatio;
    if (tempo) *tempo = t;
  };

  if (!grid) {
    for (int j = start; j < slots; ++j) {
      if (markUsed(j) && marks_[j].position >= d) {
        report(marks_[j], marks_[j].tempo);
        if (beatNumber) *beatNumber = marks_[j].beatNumber;
        return std::floor(marks_[j].position);
      }
    }
    return -1.0;
  }

  int chosen = -1, nearestMark = -1;
  double t = tempo_;
  // Manual marks, when present, decide the grid alone and detected ones are not consulted.
  if (manualMarks_ > 0) {
    double bestDistance = 0.0;
    for (int j = 0; j < slots; ++j) {
      if (marks_[j].kind != kManual) continue;
      const double distance = std::fabs(marks_[j].position - d);
      // Slots follow time, so once the distance stops shrinking the nearest mark has been found.
      if (chosen >= 0 && distance >= bestDistance) break;
      chosen = j;
      bestDistance = distance;
    }
    if (chosen < 0) return -1.0;
    const BeatMark& m = marks_[chosen];
    t = m.tempo > 5.0 ? m.tempo : static_cast<double>(tempo_);
    if (manualMarks_ > 1) {
      double next = -1.0, previous = -1.0;
      for (int j = chosen + 1; j < slots; ++j) {
        if (marks_[j].kind == kManual) {
          next = std::fabs(marks_[j].position - m.position);
          break;
        }
      }
      for (int j = chosen - 1; j >= 0; --j) {
        if (marks_[j].kind == kManual) {
          previous = std::fabs(m.position - marks_[j].position);
          break;
        }
      }
      double span = next;
      if (previous >= 0.0 && (next < 0.0 || previous < next)) span = previous;
      if (span > 0.0 && t > 0.0) {
        // The tempo is adjusted so that a whole number of beats fits between the chosen mark and
        // its nearer manual neighbour. At 120, a span of 10.1 seconds is 20.2 beats; taken as 20
        // it gives about 118.8.
        const int64_t n = std::max<int64_t>(1, nearest(span / (rate * 60.0 / t)));
        t = rate * 60.0 / (span / static_cast<double>(n));
      }
    }
  } else {
    // Pending renumbering is done first, since the grid's beat number is counted from the chosen
    // mark's.
    renumberLocked();
    auto automatic = [&](int j) { return marks_[j].kind == kStrong || marks_[j].kind == kWeak; };
    double bestDistance = 0.0;
    for (int j = start; j < slots; ++j) {
      if (!automatic(j)) continue;
      const double distance = std::fabs(marks_[j].position - d);
      if (chosen >= 0 && distance >= bestDistance) break;
      chosen = j;
      bestDistance = distance;
    }
    // The downward search keeps the best distance found upward, so an earlier mark wins only by
    // being closer.
    for (int j = start - 1; j >= 0; --j) {
      if (!automatic(j)) continue;
      const double distance = std::fabs(marks_[j].position - d);
      if (chosen >= 0 && distance >= bestDistance) break;
      chosen = j;
      bestDistance = distance;
    }
    if (chosen < 0) return -1.0;
    nearestMark = chosen;
    // A stronger mark nearby wins over the nearest one, less a quarter point per slot away.
    const double beat = rate * 60.0 / tempo_;
    // The window reaches 128 beats to each side, which at 120 beats per minute is 64 seconds or
    // about 512 slots.
    const int window = static_cast<int>(slots * (beat * 128.0 / length));
    const int dSlot = static_cast<int>(d / length * slots);
    const int from = std::max(0, dSlot - window), to = std::min(slots - 1, dSlot + window);
    for (int j = from; j <= to; ++j) {
      if (!automatic(j)) continue;
      const float bonus = static_cast<float>(std::abs(j - dSlot) / 4);
      if (marks_[chosen].strength < marks_[j].strength - bonus + marks_[j].onsetRatio) chosen = j;
    }
    // A mark's own tempo is used only when its strength is above 50; otherwise the store's tempo
    // stands.
    if (marks_[chosen].strength > 50.0f && marks_[chosen].tempo > 0.0) t = marks_[chosen].tempo;
  }

  const BeatMark& m = marks_[chosen];
  report(m, t);
  if (t <= 0.0) return -1.0;
  double beat = rate * 60.0 / t;
  // A stronger mark may lie dozens of beats away, and its tempo is an estimate: stepped from it
  // the grid drifts by milliseconds. The beat is taken from the whole beats between it and the
  // mark nearest d instead, so the grid passes through both.
  if (nearestMark >= 0 && nearestMark != chosen) {
    const double span = std::fabs(marks_[nearestMark].position - m.position);
    const int64_t n = nearest(span / beat);
    // The measured beat is accepted only within 1 percent of the estimate, so a miscounted n can't
    // bend the grid. With a beat of 22050 and a span of 882400 frames, n is 40 and the beat
    // becomes 22060.
    if (n >= 1 && std::fabs(span / static_cast<double>(n) - beat) < beat * 0.01) beat = span / static_cast<double>(n);
  }
  double g = m.position;
  int64_t n = m.beatNumber - 1;
  // Step the grid one beat at a time towards d; the distance is bounded by the track length.
  const int64_t steps = static_cast<int64_t>(std::fabs(d - g) / beat + 0.5);
  if (steps > 0) {
    const int64_t dir = d < g ? -1 : 1;
    g += dir * steps * beat;
    n += dir * steps;
  }
  // Covers what rounding leaves after the jump, until the grid beat is within half a beat of d.
  while (std::fabs(g - d) > beat * 0.5) {
    const int64_t dir = d < g ? -1 : 1;
    g += dir * beat;
    n += dir;
  }
  const int number = wrap8(n) + 1;
  if (beatNumber) *beatNumber = number;
  // The number is 1 to 8, so the fraction never carries into the frame.
  return std::floor(g) + number / 10.0;
}

int WaveformStore::getSlotCount() const { return slots_; }
BeatMark WaveformStore::getBeatMark(int slot) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (slot < 0 || slot >= slots_) return BeatMark{0.0, 0.0, kFree, 0.0f, 0.0f, 0};
  return marks_[slot];
}
double WaveformStore::getTempo() const { return tempo_; }
double WaveformStore::getTempoConfidence() const { return tempoConfidence_; }
int WaveformStore::getManualMarkCount() const { return manualMarks_; }
int WaveformStore::getStrongMarkCount() const { return strongMarks_; }

bool WaveformStore::skipListBuilt() const { return skipBuilt_; }
int WaveformStore::getSkipCount() const { return skipCount_; }
double WaveformStore::getSkipFrom(int i) const {
  std::lock_guard<std::mutex> guard(lock_);
  return i >= 0 && i < skipCount_ ? skipFrom_[i] : -1.0;
}
double WaveformStore::getSkipTo(int i) const {
  std::lock_guard<std::mutex> guard(lock_);
  return i >= 0 && i < skipCount_ ? skipTo_[i] : -1.0;
}

// Finds pairs of neighbouring 16-beat passages that sound alike, so that jumping from one to the
// next shortens the track towards the target. Each skip saves one passage, and the list ends up in
// track order.
void WaveformStore::buildSkipList(double targetMs) {
  std::lock_guard<std::mutex> guard(lock_);
  skipCount_ = 0;
  std::vector<double> from, to;
  const int blocks = blocks_;
  const double bps = blocksPerSecond_;
  const double target = targetMs / 1000.0 * bps;
  // Sixteen beats in blocks: at 120 beats per minute and 150 blocks per second this is 1200.
  const double period = tempo_ > 0.0 ? 60000.0 / tempo_ / 1000.0 * bps * 16.0 : 0.0;
  const double q = period * 0.25;
  const float w = std::max<float>(detailMax_, 1.0f);
  const int first = static_cast<int>(q);
  // The comparison reads as far as two periods and a quarter past its start, so later starts would
  // run beyond the last block.
  const int last = static_cast<int>(blocks - 2.0 * period - q);

  if (period >= 1.0 && last > first) {
    auto bands = [&](int j, float* v) {
      // Preset because getBlockBands leaves a band alone while its maximum is zero. It takes no
      // lock, so it can be called with lock_ held.
      v[0] = v[1] = v[2] = 0.0f;
      getBlockBands(j, &v[0], &v[1], &v[2]);
    };
    const Arrays& a = cells();
    auto levelAt = [&](int j) { return j >= 0 && j < blocks ? a.level[j] / w : 0.0f; };
    // Score: how closely the 16 beats from i resemble the 16 beats after them.
    std::vector<double> score(static_cast<size_t>(last), 0.0);
    double largest = 0.0;
    for (int i = first; i < last; ++i) {
      double sum = 0.0;
      for (int j = static_cast<int>(i - q); j < static_cast<int>(i + period + q); ++j) {
        const int k = static_cast<int>(j + period);
        float a[3], b[3];
        bands(j, a);
        bands(k, b);
        sum += std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]) +
               std::fabs(levelAt(j) - levelAt(k));
      }
      score[i] = sum;
      largest = std::max(largest, sum);
    }
    double remaining = blocks;
    // Takes the closest match first. From 45000 blocks to a target of 36000, with 1200 saved each
    // time, this takes 8 pairs if there is room.
    while (remaining > target) {
      int b = first;
      for (int i = first; i < last; ++i) {
        if (score[i] < score[b]) b = i;
      }
      // Every section is taken: more pairs would only repeat skips already listed.
      if (score[b] > largest) break;
      from.push_back(b * 1000.0 / bps);
      to.push_back((b + period) * 1000.0 / bps);
      // Starts from one period before to two after the chosen one are ruled out, so skips don't
      // run into each other. A score above the largest real one marks them as taken.
      const int lo = std::max(0, static_cast<int>(b - period));
      const int hi = std::min(last, static_cast<int>(b + 2.0 * period));
      for (int i = lo; i < hi; ++i) score[i] = largest + 1.0;
      remaining -= period;
    }
  }
  // Pairs were found in order of likeness; sorting indices by start time keeps each start with its
  // own end.
  std::vector<size_t> order(from.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return from[a] < from[b]; });
  if (skipFrom_.size() < from.size()) {
    skipFrom_.resize(from.size());
    skipTo_.resize(from.size());
  }
  for (size_t i = 0; i < order.size(); ++i) {
    skipFrom_[i] = from[order[i]];
    skipTo_[i] = to[order[i]];
  }
  skipCount_ = static_cast<int>(from.size());
  // Also set when the list is empty, so a track too short or without a tempo still counts as
  // searched.
  skipBuilt_ = true;
}

}  // namespace deckcore
