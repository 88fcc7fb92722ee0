/*
 * Runs one tempo estimate at a time on a thread of its own. start ends any earlier run, then sets
 * the inputs and clears the results before the new thread exists. threadMain picks the peaks out
 * of the values, estimates from them and raises finished_ last, so whoever sees the flag sees the
 * results too.
 */
#include "frontend/energy_tempo_job.h"

#include "deckcore/energy_peak_tempo.h"

namespace deckcore {
namespace {

struct Cancelled {};

// Called by the estimate every so often; a cancelled job leaves it by an exception, which the
// estimate turns into a failed result.
void stopWhenCancelled(void* cancel) {
  if (static_cast<std::atomic<bool>*>(cancel)->load(std::memory_order_acquire)) throw Cancelled{};
}

}  // namespace

EnergyTempoJob::~EnergyTempoJob() { cancel(); }

bool EnergyTempoJob::start(std::vector<double> values, double blocksPerSecond) {
  cancel();
  values_ = std::move(values);
  blocksPerSecond_ = blocksPerSecond;
  result_ = 0;
  beatsAlike_ = false;
  finished_.store(false, std::memory_order_release);
  // Registered before the thread starts; a failed start and join both take it back.
  stopAtUnload(this, [](void* self) { static_cast<EnergyTempoJob*>(self)->cancel(); });
  if (!startThread(&EnergyTempoJob::threadMain, this, kBelowNormal, &thread_)) {
    thread_ = nullptr;
    forgetAtUnload(this);
    return false;
  }
  return true;
}

void EnergyTempoJob::cancel() {
  // A thread that has finished is still joined here, as thread_ stays set until join.
  if (!thread_) return;
  cancel_.store(true, std::memory_order_release);
  join();
  // Lowered only after the join: sooner, the thread could miss the request; left up, it would stop
  // the next estimate at once.
  cancel_.store(false, std::memory_order_release);
  finished_.store(false, std::memory_order_release);
}

void EnergyTempoJob::join() {
  joinEngineThread(thread_);
  thread_ = nullptr;
  forgetAtUnload(this);
}

void EnergyTempoJob::threadMain(void* self) {
  auto* job = static_cast<EnergyTempoJob*>(self);
  std::vector<double> times, strengths;
  double threshold = 0, last = 0, strength = 0;
  for (size_t i = 0; i < job->values_.size(); ++i) {
    if (energyPeak_offerValue(job->values_[i], &threshold, &last, &strength)) {
      // Block index to milliseconds: at 100 blocks per second, block 250 lies at 2500.
      times.push_back(static_cast<double>(i) / job->blocksPerSecond_ * 1000);
      strengths.push_back(strength);
    }
  }
  int32_t alike = 0;
  const double bpm = energyPeak_estimateTempo(times.data(), strengths.data(), static_cast<int32_t>(times.size()),
                                              stopWhenCancelled, &job->cancel_, nullptr, 0, &alike);
  job->result_ = bpm >= 50 ? energyPeak_foldTempo(bpm) : 0;
  job->beatsAlike_ = alike != 0;
  job->finished_.store(true, std::memory_order_release);
}

}  // namespace deckcore
