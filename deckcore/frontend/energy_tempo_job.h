#pragma once
// The energy-peak tempo estimate of one deck's track, on a thread of its own: the window thread
// hands it the track's detail values and asks once a frame whether it has finished. The
// estimate of a long track takes a while; the frames go on meanwhile.
//
// Threads: start, cancel, finished, result and the destructor on the window thread; the
// estimate on the job's own thread, which alone reads the values while it runs. The result is
// published by the finished flag (release, acquire).
#include <atomic>
#include <vector>

#include "utils/thread_start.h"

namespace deckcore {

class EnergyTempoJob {
 public:
  EnergyTempoJob() = default;
  ~EnergyTempoJob();
  EnergyTempoJob(const EnergyTempoJob&) = delete;
  EnergyTempoJob& operator=(const EnergyTempoJob&) = delete;

  // Estimates over `values` (the detail series at `blocksPerSecond`), after cancelling an
  // estimate still running. False when no thread could be started.
  bool start(std::vector<double> values, double blocksPerSecond);
  // Stops a running estimate and waits for its thread; its result is dropped.
  void cancel();
  bool running() const { return thread_ != nullptr && !finished(); }
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  // The estimate folded into 60-180 BPM; 0 when it found no tempo of 50 BPM or more.
  double result() const { return result_; }
  // The estimate is the beat of a track whose beats all look alike (one without a kick).
  bool beatsAlike() const { return beatsAlike_; }

 private:
  static void threadMain(void* self);
  void join();

  std::vector<double> values_;
  double blocksPerSecond_ = 0;
  std::atomic<bool> cancel_{false}, finished_{false};
  double result_ = 0;
  bool beatsAlike_ = false;
  ThreadHandle thread_ = nullptr;
};

}  // namespace deckcore
