// The energy-peak tempo estimate and its exports (see deckcore/energy_peak_tempo.h).
//
// Threads: any but the audio thread; nothing here is shared.
#include "deckcore/energy_peak_tempo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace deckcore {
namespace {

class TooFewCandidates : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr double kMinDistanceMs = 60000.0 / 200 * 8;  // eight beats at 200 BPM
constexpr double kMaxDistanceMs = 60000.0 / 50 * 8;   // eight beats at 50 BPM
constexpr int kSlots = 5;

// Calls the caller's yield, when there is one.
class KeepAlive {
 public:
  KeepAlive(EnergyPeakYield yield, void* context) : yield_(yield), context_(context) {}
  void operator()() const {
    if (yield_) yield_(context_);
  }

 private:
  EnergyPeakYield yield_;
  void* context_;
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

// The largest beat of 300 to 1200 ms of which every slot's distance is a whole multiple within
// a tenth of the beat, measured over all of them and halved into 80 to 190 BPM; 0 when there is
// none. Failing that, a distance may miss its multiple by two steps of the series more
// (`quantum`, the closest two peaks lie apart, when that is below a tenth of the beat): peaks lie
// on whole blocks of the detail waveform, and a burst shared by two blocks may peak in either.
double commonBeat(const std::array<double, kSlots>& distance, const std::array<double, kSlots>& span, double quantum) {
  double shortest = 0;
  for (int j = 0; j < kSlots; ++j)
    if (span[static_cast<size_t>(j)] > 0 && (shortest == 0 || distance[static_cast<size_t>(j)] < shortest))
      shortest = distance[static_cast<size_t>(j)];
  if (!(shortest > 0)) return 0;
  for (const bool loose : {false, true}) {
    for (int n = 1; shortest / n >= 300; ++n) {
      const double beat = shortest / n;
      if (beat > 1200) continue;
      const double slack = loose && quantum > 0 && quantum < 0.1 * beat ? 2 * quantum : 0;
      if (loose && slack == 0) continue;
      double total = 0, beats = 0;
      bool all = true;
      for (int j = 0; j < kSlots && all; ++j) {
        if (!(span[static_cast<size_t>(j)] > 0)) continue;
        const double d = distance[static_cast<size_t>(j)], k = std::round(d / beat);
        all = std::fabs(d - k * beat) < 0.1 * beat + slack;
        total += d;
        beats += k;
      }
      if (!all) continue;
      double found = total / beats;
      while (found > 750) found /= 2;  // a beat shared by every other peak is still the beat
      return found;
    }
  }
  return 0;
}

// The beat measured over the whole track: the distances the beat was found from are whole
// blocks of the detail waveform (25 ms), which leaves it a few tenths of a BPM off. Each peak
// that is the strongest within half a beat either side stands for a beat; those within a quarter
// beat of the grid most of them fall on get their beat numbers, and a straight line through
// (beat number, time) gives the beat. Kept when at least 16 beats lie on the grid and the line
// stays within 2 % of the beat it started from.
double fittedBeat(const std::vector<double>& t, const std::vector<double>& s, double beat) {
  const int n = static_cast<int>(t.size()) - 1;
  std::vector<double> beats;
  for (int i = 1, lo = 1, hi = 1; i <= n; ++i) {
    while (t[static_cast<size_t>(lo)] < t[static_cast<size_t>(i)] - beat / 2) ++lo;
    while (hi < n && t[static_cast<size_t>(hi) + 1] <= t[static_cast<size_t>(i)] + beat / 2) ++hi;
    bool strongest = true;
    for (int j = lo; j <= hi && strongest; ++j)
      strongest = j == i || s[static_cast<size_t>(j)] < s[static_cast<size_t>(i)] ||
                  (s[static_cast<size_t>(j)] == s[static_cast<size_t>(i)] && j > i);
    if (strongest) beats.push_back(t[static_cast<size_t>(i)]);
  }
  if (beats.size() < 16) return beat;
  double fitted = beat;
  for (int pass = 0; pass < 3; ++pass) {
    // The grid's phase: where most of the beats fall within the beat (a mean on the circle).
    double x = 0, y = 0;
    for (double b : beats) x += std::cos(2 * M_PI * b / fitted), y += std::sin(2 * M_PI * b / fitted);
    const double phase = std::atan2(y, x) / (2 * M_PI) * fitted;
    double sk = 0, st = 0, skk = 0, skt = 0, m = 0;
    for (double b : beats) {
      const double k = std::round((b - phase) / fitted);
      if (std::fabs(b - phase - k * fitted) > fitted / 4) continue;
      sk += k, st += b, skk += k * k, skt += k * b, ++m;
    }
    const double spread = m * skk - sk * sk;
    if (m < 16 || !(spread > 0)) return beat;
    fitted = (m * skt - sk * st) / spread;
  }
  return std::fabs(fitted / beat - 1) < 0.02 ? fitted : beat;
}

double estimate(const std::vector<double>& t, const std::vector<double>& s, KeepAlive& keepAlive, bool& beatsAlike) {
  const int n = static_cast<int>(t.size()) - 1;

  Candidates c = distanceHistogram(t, s, n, keepAlive);
  if (c.distance.empty()) return 0.0;
  if (c.distance.size() < kSlots)
    throw TooFewCandidates("only " + std::to_string(c.distance.size()) + " candidate distances");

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
  double quantum = 0;
  for (int i = 2; i <= n; ++i) {
    const double gap = t[static_cast<size_t>(i)] - t[static_cast<size_t>(i) - 1];
    if (gap > 0 && (quantum == 0 || gap < quantum)) quantum = gap;
  }
  if (const double beat = commonBeat(slotDistance, chainSpan, quantum); beat > 0 && result > 0) {
    const double octaves = std::log2(result * beat / 60000.0);
    if (std::fabs(octaves - std::round(octaves)) > 0.015) {
      result = 60000.0 / fittedBeat(t, s, beat);
      beatsAlike = true;
    }
  }
  return result;
}

// The peaks counted from 1, as the estimate walks them; element 0 stands for no peak.
void fromOne(const double* times, const double* strengths, int32_t count, std::vector<double>& t,
             std::vector<double>& s) {
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  t.assign(1, 0.0);
  s.assign(1, 0.0);
  t.insert(t.end(), times, times + n);
  s.insert(s.end(), strengths, strengths + n);
}

void copyText(const std::string& text, char* out, int32_t bytes) {
  if (!out || bytes <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(bytes) - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace
}  // namespace deckcore

using namespace deckcore;

DECKCORE_API int32_t energyPeak_offerValue(double value, double* threshold, double* lastValue, double* strength) {
  if (!threshold || !lastValue) return 0;
  const bool peak = value > *threshold;
  if (peak) {
    if (strength) *strength = value + (value - *lastValue);
    *threshold = value;
  }
  *lastValue = value;
  *threshold *= 0.97;
  return peak ? 1 : 0;
}

DECKCORE_API double energyPeak_estimateTempo(const double* times, const double* strengths, int32_t count,
                                             EnergyPeakYield yield, void* context, char* error, int32_t errorBytes,
                                             int32_t* beatsAlike) {
  copyText({}, error, errorBytes);
  if (beatsAlike) *beatsAlike = 0;
  if (!times || !strengths || count <= 0) return 0.0;
  try {
    std::vector<double> t, s;
    fromOne(times, strengths, count, t, s);
    KeepAlive keepAlive(yield, context);
    bool alike = false;
    const double bpm = estimate(t, s, keepAlive, alike);
    if (beatsAlike) *beatsAlike = alike ? 1 : 0;
    return bpm;
  } catch (const std::exception& e) {
    copyText(e.what(), error, errorBytes);
    return -1.0;
  } catch (...) {
    copyText("the estimate failed", error, errorBytes);
    return -1.0;
  }
}

DECKCORE_API int32_t energyPeak_findBeats(const double* times, const double* strengths, int32_t count, double bpm,
                                          double fromMs, double toMs, double* positions, int32_t capacity,
                                          EnergyPeakYield yield, void* context) {
  if (!(bpm >= 50) || !times || !strengths || count <= 0) return 0;
  try {
    std::vector<double> t, s;
    fromOne(times, strengths, count, t, s);
    const int n = count;
    const double bar = 60000.0 / bpm * 4;
    KeepAlive keepAlive(yield, context);

    std::vector<double> barScore(t.size(), 0.0);
    for (int i = 1; i <= n - 1; ++i) {
      if (!(t[static_cast<size_t>(i)] > fromMs && t[static_cast<size_t>(i)] < toMs)) continue;
      double score = s[static_cast<size_t>(i)];
      int cur = i;
      int steps = 0;
      for (int x = i + 1; x <= n - 1 && steps < 10; ++x) {
        const double at = t[static_cast<size_t>(cur)];
        if (!(t[static_cast<size_t>(x)] - at <= bar && t[static_cast<size_t>(x) + 1] - at > bar)) continue;
        const double point = at + bar;
        const int pick =
            std::fabs(t[static_cast<size_t>(x)] - point) < std::fabs(t[static_cast<size_t>(x) + 1] - point) ? x : x + 1;
        score += s[static_cast<size_t>(pick)] / std::max(std::fabs(t[static_cast<size_t>(pick)] - point), 1.0);
        cur = pick;
        x = pick;  // the look-ahead goes on after the chosen peak
        ++steps;
      }
      barScore[static_cast<size_t>(i)] = score;
      if ((i & 255) == 0) keepAlive();
    }

    const double half = 60000.0 / bpm / 2;
    int32_t found = 0;
    for (int w = 1; w <= n;) {
      int best = w;
      int k = w + 1;
      for (; k <= n && t[static_cast<size_t>(k)] - t[static_cast<size_t>(w)] < half; ++k)
        if (barScore[static_cast<size_t>(k)] > barScore[static_cast<size_t>(best)]) best = k;
      if (positions && found < capacity) positions[found] = t[static_cast<size_t>(best)];
      ++found;
      w = k + 1;
    }
    return found;
  } catch (...) {
    return 0;
  }
}

DECKCORE_API int32_t energyPeak_prefersEstimate(double analysed, double confidence, double estimate,
                                                int32_t beatsAlike) {
  if (!(estimate > 0)) return 0;
  if (!(confidence > ENERGY_PEAK_CONFIDENCE)) return 1;
  const double octaves = analysed > 0 ? std::log2(analysed / estimate) : 0.5;
  const bool octave = std::fabs(octaves - std::round(octaves)) < 0.015;
  return beatsAlike && !octave ? 1 : 0;
}

DECKCORE_API double energyPeak_foldTempo(double bpm) {
  if (bpm > 180) return bpm / 2;
  if (bpm < 60) return bpm * 2;
  return bpm;
}
