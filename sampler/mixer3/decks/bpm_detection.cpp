#include "decks/bpm_detection.h"

#include <QString>

#include <algorithm>

#include "deckcore/energy_peak_tempo.h"
#include "shell/deckcore_binding.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/main_loop.h"

TNV_DECKCORE_IMPORT(energyPeak_offerValue)
TNV_DECKCORE_IMPORT(energyPeak_estimateTempo)
TNV_DECKCORE_IMPORT(energyPeak_findBeats)

namespace turnova {
namespace {

// Runs a frame once 10 ms have passed since the last, so a long estimate does not freeze the
// program.
class KeepAlive {
 public:
  void operator()() {
    const double now = exactTimeMs();
    if (now - last_ <= 10.0) return;
    last_ = now;
    if (bpmDetectionYield)
      bpmDetectionYield();
    else
      ProgEvents(false);
    last_ = exactTimeMs();
  }

 private:
  double last_ = exactTimeMs();
};

void yieldTo(void* keepAlive) { (*static_cast<KeepAlive*>(keepAlive))(); }

int peakCount(const BPMDetectionState& state) { return static_cast<int>(state.peakTimes.size()) - 1; }

}  // namespace

void ResetBPMDetection(BPMDetectionState& state) {
  if (state.busy) return;
  state.peakTimes.assign(1, 0.0);
  state.peakStrengths.assign(1, 0.0);
  state.threshold = 0;
  state.bpm = 0;
  state.confidence = 0;
  state.beatsFound = false;
  state.beatsAlike = false;
  state.lastValue = 0;  // a peak's rise is counted within its own track
  state.initialized = true;
}

void AddBPMPeak(BPMDetectionState& state, double value, double timeMs) {
  if (state.busy) return;
  if (!state.initialized) ResetBPMDetection(state);
  double strength = 0;
  if (dc::energyPeak_offerValue(value, &state.threshold, &state.lastValue, &strength)) {
    state.peakTimes.push_back(timeMs);
    state.peakStrengths.push_back(strength);
  }
}

void DetectBPM(BPMDetectionState& state) {
  if (state.busy) return;
  state.busy = true;
  KeepAlive keepAlive;
  char error[200];
  int32_t alike = 0;
  const double bpm = dc::energyPeak_estimateTempo(state.peakTimes.data() + 1, state.peakStrengths.data() + 1,
                                                  peakCount(state), yieldTo, &keepAlive, error, sizeof error, &alike);
  state.bpm = bpm > 0 ? bpm : 0;
  state.confidence = state.bpm >= 50 ? ENERGY_PEAK_CONFIDENCE : 0;
  state.beatsAlike = state.bpm > 0 && alike != 0;
  // Logged, not shown: a box here would stop the frame loop in the middle of a set.
  if (bpm < 0) writeLog(QStringLiteral("Error detecting bpm: ") + QString::fromUtf8(error));
  state.busy = false;
}

void FindBeatPositions(BPMDetectionState& state, double fromMs, double toMs, std::vector<double>& positions) {
  if (state.busy || !(state.bpm >= 50) || state.confidence < 2) return;
  // Busy as the estimate is: a frame run on the way would otherwise start the deck's analysis
  // again inside this one, and that one a third, a level deeper at every yield.
  state.busy = true;
  KeepAlive keepAlive;
  const int n = peakCount(state);
  positions.assign(static_cast<size_t>(std::max(n, 0)) + 1, 0.0);
  const int found = dc::energyPeak_findBeats(state.peakTimes.data() + 1, state.peakStrengths.data() + 1, n, state.bpm,
                                             fromMs, toMs, positions.data() + 1, n, yieldTo, &keepAlive);
  positions.resize(static_cast<size_t>(std::min(found, n)) + 1);
  state.busy = false;
}

}  // namespace turnova
