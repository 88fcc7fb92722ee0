#pragma once
// The deck's tempo estimate from the engine's detail waveform of a whole track: energy peaks
// collected under a decaying threshold, the tempo and the beat positions they give. The
// estimate itself is the engine's (deckcore/energy_peak_tempo.h), the one the second front end
// takes too; this keeps the deck's record of it and the program alive while it runs.
//
// Runs on the user-interface thread. A long estimate keeps the program alive by running a
// frame whenever 10 ms have passed since the last; `busy` keeps those frames' jobs from
// resetting or feeding the state meanwhile.
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace turnova {

struct BPMDetectionState {
  bool initialized = false;
  // Element 0 is always 0; peaks are counted from 1, times increasing (ms).
  std::vector<double> peakTimes{0.0};
  // A peak's value plus its rise over the value offered before it.
  std::vector<double> peakStrengths{0.0};
  double threshold = 0.0;
  double bpm = 0.0;    // 0 when there is no estimate
  int confidence = 0;  // 20 for an estimate of 50 BPM or more
  bool busy = false;
  bool analysed = false;  // the frame job has dealt with the deck's track
  // The engine has analysed the whole track and the deck took its final result; the BPM the
  // deck had when the track was loaded (the tag's, or the one kept from before).
  bool detectorSettled = false;
  float bpmAtLoad = 0.0f;
  bool lockedByDetector = false;  // `bpmConfirmed` came from the detector's 99, not from a hand
  // The detector's final result and its confidence (0-99).
  float settledBpm = 0.0f;
  int settledConfidence = 0;
  std::string tagBpmAtLoad;  // the tag's TBPM text when the track was loaded
  bool beatsAlike = false;   // the estimate's beats all look alike (a track without a kick)
  // The estimate took over from the detector's result, which the deck then no longer reads.
  bool estimateTaken = false;
  std::vector<double> beatPositions{0.0};  // ms, from element 1
  bool beatsFound = false;
  double lastValue = 0.0;
};

inline std::array<BPMDetectionState, 4> bpmDetection{};

// Empties the peaks and the result (not while busy).
void ResetBPMDetection(BPMDetectionState& state);
// Offers the next value of the series with its time in ms.
void AddBPMPeak(BPMDetectionState& state, double value, double timeMs);
// Estimates `bpm`, `confidence` and `beatsAlike` from the peaks. A series that yields one to four
// candidate distances is a failed estimate: it is logged, and `bpm` stays 0.
void DetectBPM(BPMDetectionState& state);
// Beat times (ms) strictly between from and to into positions (from element 1); nothing changes
// without an estimate of at least 50 BPM.
void FindBeatPositions(BPMDetectionState& state, double fromMs, double toMs, std::vector<double>& positions);

// What the estimate runs to keep the program alive (a non-precise frame); tests count it.
inline std::function<void()> bpmDetectionYield;

}  // namespace turnova
