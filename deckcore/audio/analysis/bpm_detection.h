#pragma once
// Tempo and beat finder fed by a spectrum analyser: per frame the power spectrum, 16 band
// levels and the frame time (ms); per sample the mono signal for the comb. Three estimators:
// ten onset lists over five band envelopes, fifteen wave lists (off by default) and a comb.
//
// Threads: the feeding thread of the owning analyser calls processFrame/feedTempo under the
// analyser's lock; other threads read tempo, confidence, beat counter and last beat time,
// which are atomics.
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/analysis/beat_mark_sink.h"
#include "audio/analysis/bpm_beatlist.h"
#include "audio/analysis/bpm_wavelist.h"
#include "audio/analysis/tempo_comb.h"

namespace deckcore {

class bpm_detection {
 public:
  static constexpr int kBeatLists = 21;
  static constexpr int kVotingLists = 10;
  static constexpr int kBands = 5;
  static constexpr int kWaveLists = 16;
  static constexpr int kFedWaveLists = 15;

  bpm_detection(double threshold, double timeBase);
  virtual ~bpm_detection();

  void reset();
  void processFrame(const float* powerSpectrum, const float* bands16, double timeMs);
  void feedTempo(float sample);
  void setParameter(int id, double value);
  double getParameter(int id, int index) const;
  // The confidence without the reported limit of 99.
  double rawConfidence() const { return confidence_.load(std::memory_order_relaxed); }
  // Beat marks and tempo offers go to the sink (a deck player's waveform store), when set.
  void setMarkSink(BeatMarkSink* sink) { markSink_ = sink; }
  // Writes the detector's state (tempo, confidence, each onset list's tempo, hits and
  // reference time) as CSV text; false when the file cannot be written.
  bool writeDump(const std::string& path) const;

 private:
  void vote(double t);

  double timeBase_;
  std::vector<bpm_beatlist> lists_;
  std::array<float, kBands> fast_{}, slow_{}, peak_{}, peakTime_{};
  std::array<float, 4> lastBands_{};
  std::array<float, kBeatLists> scores_{}, weightedTempo_{};
  // Each list's tempo and hits as of the last vote, for readers on other threads.
  std::array<std::atomic<float>, kBeatLists> listTempo_{};
  std::array<std::atomic<int>, kBeatLists> listHits_{};
  std::vector<bpm_wavelist> waveLists_;
  TempoComb comb_;
  std::atomic<float> tempo_{0};
  std::atomic<float> confidence_{0};
  double anchorTime_ = 0;
  int anchorStrength_ = 0;
  double markedAnchor_ = 0;
  double nextBeatTime_ = 0;
  std::atomic<int> beatCounter_{0};
  std::atomic<double> lastBeatTime_{0};
  double lastFrameTime_ = 0, lastVoteTime_ = 0;
  std::atomic<bool> combOn_{true}, waveListsOn_{false};
  BeatMarkSink* markSink_ = nullptr;
};

}  // namespace deckcore
