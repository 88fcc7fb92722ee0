#include "decks/bpm_detection.h"

#include <QString>

#include <cmath>
#include <exception>
#include <stdexcept>

#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/main_loop.h"

namespace turnova {
namespace {

constexpr double kMinDistanceMs = 60000.0 / 200 * 8;  // eight beats at 200 BPM
constexpr double kMaxDistanceMs = 60000.0 / 50 * 8;   // eight beats at 50 BPM
constexpr int kSlots = 5;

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

struct Candidates {
  std::vector<double> distance;
  std::vector<double> score;
};

// Pairs of peaks eight beats apart, equal distances (within 0.07 ms) summed into one candidate.
Candidates distanceHistogram(const std::vector<double>& t, const std::vector<double>& s, int n, KeepAlive& keepAlive) {
  Candidates c;
  for (int i = 1; i <= n - 1; ++i) {
    int j = i + 1;
    while (j < n && t[j] - t[i] < kMinDistanceMs) ++j;
    for (; j < n && t[j] - t[i] < kMaxDistanceMs; ++j) {
      const double d = t[j] - t[i];
      const double w = (s[i] + s[j]) / 2;
      size_t k = 0;
      while (k < c.distance.size() && !(std::fabs(d - c.distance[k]) < 0.07)) ++k;
      if (k < c.distance.size()) {
        c.distance[k] = (d + c.distance[k]) / 2;
        c.score[k] += w;
      } else {
        c.distance.push_back(d);
        c.score.push_back(w);
      }
    }
    if ((i & 63) == 0) keepAlive();
  }
  return c;
}

// The longest chain of steps of one distance through the peaks: its length in beats (eight a
// step) and its span. A chain from a peak goes on exactly as the chain from its next link does,
// so each peak's chain is built from the one after it instead of being walked again.
void longestChain(const std::vector<double>& t, int n, double distance, int& bestBeats, double& bestSpan) {
  std::vector<int> beats(static_cast<size_t>(n) + 1, 0);
  std::vector<int> chainEnd(static_cast<size_t>(n) + 1, 0);
  for (int p = n; p >= 1; --p) {
    chainEnd[static_cast<size_t>(p)] = p;
    if (p >= n) continue;
    int q = p + 1;
    while (q < n && !(std::fabs(t[q] - t[p] - distance) < 0.1) && !(t[q] - t[p] > distance + 0.1)) ++q;
    if (std::fabs(t[q] - t[p] - distance) < 0.1) {
      beats[static_cast<size_t>(p)] = beats[static_cast<size_t>(q)] + 8;
      chainEnd[static_cast<size_t>(p)] = chainEnd[static_cast<size_t>(q)];
    }
  }
  bestBeats = 0;
  bestSpan = 0;
  for (int s = 1; s <= n - 1; ++s) {
    if (beats[static_cast<size_t>(s)] > bestBeats) {
      bestBeats = beats[static_cast<size_t>(s)];
      bestSpan = t[static_cast<size_t>(chainEnd[static_cast<size_t>(s)])] - t[static_cast<size_t>(s)];
    }
  }
}

// The largest beat of 300 to 1200 ms of which every slot's distance is a whole multiple,
// measured over all of them and halved into 80 to 190 BPM; 0 when there is none.
double commonBeat(const std::array<double, kSlots>& distance, const std::array<double, kSlots>& span) {
  double shortest = 0;
  for (int j = 0; j < kSlots; ++j)
    if (span[static_cast<size_t>(j)] > 0 && (shortest == 0 || distance[static_cast<size_t>(j)] < shortest))
      shortest = distance[static_cast<size_t>(j)];
  if (!(shortest > 0)) return 0;
  for (int n = 1; shortest / n >= 300; ++n) {
    const double beat = shortest / n;
    if (beat > 1200) continue;
    double total = 0, beats = 0;
    bool all = true;
    for (int j = 0; j < kSlots && all; ++j) {
      if (!(span[static_cast<size_t>(j)] > 0)) continue;
      const double d = distance[static_cast<size_t>(j)], k = std::round(d / beat);
      all = std::fabs(d / beat - k) < 0.1;
      total += d;
      beats += k;
    }
    if (!all) continue;
    double found = total / beats;
    while (found > 750) found /= 2;  // a beat shared by every other peak is still the beat
    return found;
  }
  return 0;
}

double estimate(const BPMDetectionState& state, KeepAlive& keepAlive) {
  const std::vector<double>& t = state.peakTimes;
  const std::vector<double>& s = state.peakStrengths;
  const int n = static_cast<int>(t.size()) - 1;

  Candidates c = distanceHistogram(t, s, n, keepAlive);
  if (c.distance.empty()) return 0.0;
  if (c.distance.size() < kSlots)
    throw std::runtime_error("only " + std::to_string(c.distance.size()) + " candidate distances");

  std::array<double, kSlots> slotDistance{};
  for (int slot = 0; slot < kSlots; ++slot) {
    double best = 0;
    size_t chosen = c.distance.size();
    for (size_t k = 0; k < c.distance.size(); ++k) {
      if (c.score[k] > best) {
        best = c.score[k];
        chosen = k;
      }
    }
    if (chosen == c.distance.size()) continue;
    slotDistance[static_cast<size_t>(slot)] = c.distance[chosen];
    c.score[chosen] = 0;
    c.distance[chosen] = 0;
  }

  std::array<int, kSlots> chainBeats{};
  std::array<double, kSlots> chainSpan{};
  for (int slot = 0; slot < kSlots; ++slot) {
    longestChain(t, n, slotDistance[static_cast<size_t>(slot)], chainBeats[static_cast<size_t>(slot)],
                 chainSpan[static_cast<size_t>(slot)]);
    keepAlive();
  }

  std::array<double, kSlots> tempo{};
  for (int j = 0; j < kSlots; ++j)
    if (chainSpan[static_cast<size_t>(j)] > 0)
      tempo[static_cast<size_t>(j)] = 60000.0 / chainSpan[static_cast<size_t>(j)] * chainBeats[static_cast<size_t>(j)];
  std::array<int, kSlots> votes{};
  int mostVotes = 0;
  for (int j = 0; j < kSlots; ++j) {
    if (!(chainSpan[static_cast<size_t>(j)] > 0)) continue;
    const double tj = tempo[static_cast<size_t>(j)];
    for (int k = 0; k < kSlots; ++k) {
      const double tk = tempo[static_cast<size_t>(k)];
      votes[static_cast<size_t>(j)] += (std::fabs(tj - tk) < 1) + (std::fabs(2 * tj - tk) < 1) + (std::fabs(tj - 2 * tk) < 1);
    }
    if (votes[static_cast<size_t>(j)] > mostVotes) mostVotes = votes[static_cast<size_t>(j)];
  }

  double result = 0;
  bool chosen = false;
  for (int j = 0; j < kSlots; ++j) {
    if (!(chainSpan[static_cast<size_t>(j)] > 0) || votes[static_cast<size_t>(j)] != mostVotes) continue;
    const double tj = tempo[static_cast<size_t>(j)];
    if (!chosen) {
      result = tj;
      chosen = true;
    } else if (std::fabs(2 * tj - result) < 1) {
      result = 2 * tj;
    }
  }
  // Beats that all look alike repeat at every multiple of the beat, and the strongest distance
  // is then as likely five or six beats as eight. When every slot's distance is a whole number
  // of one beat and the vote gives no octave of that beat, the beat is the tempo.
  if (const double beat = commonBeat(slotDistance, chainSpan); beat > 0 && result > 0) {
    const double octaves = std::log2(result * beat / 60000.0);
    if (std::fabs(octaves - std::round(octaves)) > 0.015) result = 60000.0 / beat;
  }
  return result;
}

}  // namespace

void ResetBPMDetection(BPMDetectionState& state) {
  if (state.busy) return;
  state.peakTimes.assign(1, 0.0);
  state.peakStrengths.assign(1, 0.0);
  state.threshold = 0;
  state.bpm = 0;
  state.confidence = 0;
  state.beatsFound = false;
  state.lastValue = 0;  // a peak's rise is counted within its own track
  state.initialized = true;
}

void AddBPMPeak(BPMDetectionState& state, double value, double timeMs) {
  if (state.busy) return;
  if (!state.initialized) ResetBPMDetection(state);
  if (value > state.threshold) {
    state.peakTimes.push_back(timeMs);
    state.peakStrengths.push_back(value + (value - state.lastValue));
    state.threshold = value;
  }
  state.lastValue = value;
  state.threshold *= 0.97;
}

void DetectBPM(BPMDetectionState& state) {
  if (state.busy) return;
  state.busy = true;
  KeepAlive keepAlive;
  try {
    state.bpm = estimate(state, keepAlive);
    state.confidence = state.bpm >= 50 ? 20 : 0;
  } catch (const std::exception& e) {
    // Logged, not shown: a box here would stop the frame loop in the middle of a set.
    state.bpm = 0;
    state.confidence = 0;
    writeLog(QStringLiteral("Error detecting bpm: ") + QString::fromStdString(e.what()));
  }
  state.busy = false;
}

void FindBeatPositions(BPMDetectionState& state, double fromMs, double toMs, std::vector<double>& positions) {
  if (!(state.bpm >= 50) || state.confidence < 2) return;
  const std::vector<double>& t = state.peakTimes;
  const std::vector<double>& s = state.peakStrengths;
  const int n = static_cast<int>(t.size()) - 1;
  const double bar = 60000.0 / state.bpm * 4;
  KeepAlive keepAlive;

  positions.assign(1, 0.0);
  std::vector<double> barScore(t.size(), 0.0);
  for (int i = 1; i <= n - 1; ++i) {
    if (!(t[i] > fromMs && t[i] < toMs)) continue;
    double score = s[i];
    int cur = i;
    int steps = 0;
    for (int x = i + 1; x <= n - 1 && steps < 10; ++x) {
      if (!(t[x] - t[cur] <= bar && t[x + 1] - t[cur] > bar)) continue;
      const double point = t[cur] + bar;
      const int pick = std::fabs(t[x] - point) < std::fabs(t[x + 1] - point) ? x : x + 1;
      score += s[pick] / std::max(std::fabs(t[pick] - point), 1.0);
      cur = pick;
      x = pick;  // the look-ahead goes on after the chosen peak
      ++steps;
    }
    barScore[static_cast<size_t>(i)] = score;
    if ((i & 255) == 0) keepAlive();
  }

  const double half = 60000.0 / state.bpm / 2;
  for (int w = 1; w <= n;) {
    int best = w;
    int k = w + 1;
    for (; k <= n && t[k] - t[w] < half; ++k)
      if (barScore[static_cast<size_t>(k)] > barScore[static_cast<size_t>(best)]) best = k;
    positions.push_back(t[static_cast<size_t>(best)]);
    w = k + 1;
  }
}

}  // namespace turnova
