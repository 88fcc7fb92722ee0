#pragma once
// The per-track waveform store: detail blocks (40 a second), overview stripes (300), three
// frequency bands of both, an edge-preserving smoothed level, the positive peak, the tempo,
// beat marks with beat-in-phrase numbers, and skip lists of repeated 16-beat sections.
//
// Several threads share a store: additions of audio, bands and beat marks only try the lock
// (the audio thread must never wait); resets, resizing, renumbering and the readers of beat
// marks and skip lists wait for it; the level, overview, band and peak getters take no lock.
// Those getters read one generation of arrays: a store that needs more room builds a new
// generation and retires the old one, which is freed only once no getter is inside it. A read
// racing a reset sees stale or zero values, never freed memory.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/analysis/beat_mark_sink.h"
#include "utils/relaxed.h"

namespace deckcore {

class Player;

struct BeatMark {
  double position;   // frames
  double tempo;      // BPM
  int32_t kind;      // 0 free, 1 automatic strong, 2 automatic weak, 4 manual
  float strength;
  float onsetRatio;
  int32_t beatNumber;  // 1-8; -1 until numbered
};
static_assert(sizeof(BeatMark) == 32, "beat marks are saved and compared as 32-byte records");

class WaveformStore : public BeatMarkSink {
 public:
  enum MarkKind { kFree = 0, kStrong = 1, kWeak = 2, kManual = 4 };

  WaveformStore(double rate, double length, Player* owner);
  ~WaveformStore() override;
  WaveformStore(const WaveformStore&) = delete;
  WaveformStore& operator=(const WaveformStore&) = delete;

  void reset(double rate, double length);
  void setBlocksPerSecond(int n);
  void setStripeCount(int n);
  // Corrects the length after decoding found fewer (or more) frames than announced.
  void setLength(double length);

  // Additions; false when the store is busy (nothing was added).
  bool addPeak(int64_t frame, float left, float right, bool resume);
  // The peaks of count frames from `frame` on under one lock try, as addPeak frame by frame:
  // frame i's samples are the first and last channel of slot index + i of a ring of capacity
  // slots of channels samples (index wraps to 0).
  bool addPeaks(int64_t frame, const int16_t* ring, int64_t capacity, int64_t index, int channels,
                int count, bool resume);
  // Holds the store busy, as a reset or resize on another thread does (for tests of the adders).
  std::unique_lock<std::mutex> hold();
  bool setBands(int64_t frame, float low, float mid, float high);
  void setOverviewValue(int index, float value);
  void setStripeBands(int index, float low, float mid, float high);
  // A streaming player seeked: the stripe filled before the seek is not added to twice.
  void setResume();

  float getOverviewValue(int index) const;
  float getOverviewMax() const;
  int getLastStripe() const;
  int getStripeCount() const;
  float getBlockLevel(int index) const;
  float getDetailMax() const;
  int getBlockCount() const;
  int getBlocksPerSecond() const;
  float getPeak() const;
  double getLength() const;
  double getRate() const;
  float getBlockSmoothedLevel(int index) const;
  float getSmoothedMax() const;
  bool getBlockBands(int index, float* low, float* mid, float* high) const;
  bool getStripeBands(int index, float* low, float* mid, float* high) const;
  float getBlockSmoothed(int mode, double x) const;
  // 0 loud, 1 quiet, -1 neither, around detail block i.
  int classifyLevel(int i) const;
  float getLineInLevel(int age) const;

  // The beat detector's marks and tempo offers, and manual marks.
  void addBeatMark(int64_t position, float strength, float confidence, bool manual,
                   float tempo) override;
  void clearManualMarks();
  // Forgets the detector's marks and tempo offers (manual marks and the anchor stay).
  void clearDetectedMarks();
  void offerTempo(float tempo, float confidence) override;
  void setBeatAnchor(int64_t frame);
  void renumberBeats();
  // Without grid: the first mark at or after the frame, or -1. With grid: the grid position
  // nearest the frame plus its beat number / 10, or -1 when there are no marks.
  double getBeatPosition(double frame, bool grid, double* position, float* strength,
                         float* onsetRatio, double* tempo, int* beatNumber);
  // Arrays retired by growth and not freed yet (a getter was inside them when they were retired).
  int retiredGenerations() const;
  int getSlotCount() const;
  BeatMark getBeatMark(int slot) const;
  double getTempo() const;
  double getTempoConfidence() const;
  int getManualMarkCount() const;
  int getStrongMarkCount() const;

  bool skipListBuilt() const;
  void buildSkipList(double targetMs);
  int getSkipCount() const;
  double getSkipFrom(int index) const;
  double getSkipTo(int index) const;

 private:
  // The arrays lock-free getters index, sized for `blocks` detail blocks and `stripes` stripes.
  struct Arrays {
    Arrays(int blocks, int stripes);
    using Cells = std::unique_ptr<Relaxed<float>[]>;
    int blockCapacity, stripeCapacity;
    Cells level, smoothed, band[3];                     // per detail block
    Cells overview, cachedOverview;                     // per stripe
    Cells stripeBand[3], cachedStripeBand[3];           // per stripe: accumulated, set from a cache
  };
  // Counts a getter in while it reads the current generation.
  class ReadScope {
   public:
    explicit ReadScope(const WaveformStore& s);
    ~ReadScope();
    const Arrays& arrays() const { return *arrays_; }

   private:
    const WaveformStore& store_;
    const Arrays* arrays_;
  };
  using Retired = std::vector<std::unique_ptr<Arrays>>;

  void addPeakLocked(int64_t frame, float left, float right, bool resume);
  void resetLocked(double rate, double length);
  // With the lock held: a new generation when the current one is smaller than asked.
  void reserveLocked(int blocks, int stripes);
  // With the lock held: the retired generations no getter can still be inside, for the caller
  // to free after the lock.
  Retired takeFreeableLocked();
  Arrays& cells() const { return *arrays_.load(std::memory_order_relaxed); }  // with the lock held
  void renumberLocked();
  bool markUsed(int slot) const { return marks_[slot].kind != kFree; }

  mutable std::mutex lock_;
  Player* owner_;
  std::atomic<Arrays*> arrays_{nullptr};
  std::unique_ptr<Arrays> current_;  // owns what arrays_ points to
  Retired retired_;
  mutable std::atomic<int> readers_{0};

  Relaxed<double> length_{0.0};
  Relaxed<double> rate_{44100.0};
  Relaxed<float> peak_{0.0f};

  Relaxed<int> lastStripe_{0};
  Relaxed<int64_t> lastFrame_{0};
  Relaxed<float> overviewMax_{0.0f};
  Relaxed<int> stripeCount_{300};
  Relaxed<double> stripeScale_{0.0};

  double sumA_ = 0.0, sumB_ = 0.0, sumC_ = 0.0;
  Relaxed<int> blocks_{0};
  Relaxed<float> detailMax_{0.0f}, smoothedMax_{0.0f};
  Relaxed<int> detailIndex_{0};
  Relaxed<int> blocksPerSecond_{40};
  Relaxed<double> blockScale_{0.0};

  Relaxed<float> bandMax_[3];
  Relaxed<float> stripeBandMax_[3];
  Relaxed<int> lastBandStripe_{-1};

  std::vector<BeatMark> marks_;  // read and written with the lock held
  Relaxed<int> slots_{0};
  Relaxed<int> strongMarks_{0}, manualMarks_{0};
  Relaxed<double> tempo_{50.0}, tempoConfidence_{0.0};
  Relaxed<uint32_t> anchor_{0};
  Relaxed<bool> renumber_{false};

  std::vector<double> skipFrom_, skipTo_;  // read and written with the lock held
  Relaxed<int> skipCount_{0};
  Relaxed<bool> resume_{false};
  Relaxed<bool> skipBuilt_{false};
};

}  // namespace deckcore
