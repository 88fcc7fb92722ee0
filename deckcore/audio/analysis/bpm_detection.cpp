/*
 * Combines several tempo estimators into one tempo with a confidence, and derives beat marks and a
 * running beat count from it. processFrame() turns each frame into five band levels, finds onsets
 * in them in two ways, and lets vote() compare the resulting lists about twice a second. The wave
 * lists and the comb step in only while the confidence is low. Results for other threads are
 * relaxed atomics stored one by one, so a reader may briefly see a new tempo beside an old
 * confidence.
 */
#include "audio/analysis/bpm_detection.h"

#include <cmath>

#include "utils/files.h"
#include "utils/numbers.h"

namespace deckcore {

// timeBase_ is declared before comb_, so the comb is built with the corrected value and not with a
// zero or negative argument.
bpm_detection::bpm_detection(double threshold, double timeBase)
    : timeBase_(timeBase > 0 ? timeBase : 44100),
      lists_(kBeatLists, bpm_beatlist(static_cast<float>(threshold))),
      waveLists_(kWaveLists),
      comb_(timeBase_) {
  reset();
}

bpm_detection::~bpm_detection() = default;

// Clears results and history only: the time base, the sink, the two estimator switches and the
// tempo limits of the lists stay as set.
void bpm_detection::reset() {
  for (auto& list : lists_) list.reset();
  for (auto& wave : waveLists_) wave.reset();
  fast_.fill(0);
  slow_.fill(0);
  peak_.fill(0);
  peakTime_.fill(0);
  lastBands_.fill(0);
  scores_.fill(0);
  weightedTempo_.fill(0);
  for (int i = 0; i < kBeatLists; ++i) {
    listTempo_[i].store(0, std::memory_order_relaxed);
    listHits_[i].store(0, std::memory_order_relaxed);
  }
  comb_.reset();
  tempo_.store(0, std::memory_order_relaxed);
  confidence_.store(0, std::memory_order_relaxed);
  anchorTime_ = 0;
  anchorStrength_ = 0;
  markedAnchor_ = 0;
  nextBeatTime_ = 0;
  beatCounter_.store(0, std::memory_order_relaxed);
  lastBeatTime_.store(0, std::memory_order_relaxed);
  lastFrameTime_ = lastVoteTime_ = 0;
}

void bpm_detection::feedTempo(float sample) {
  if (combOn_.load(std::memory_order_relaxed)) comb_.feed(sample);
}

void bpm_detection::processFrame(const float* p, const float* b, double t) {
  if (t <= lastFrameTime_) reset();  // a new track or a seek back
  double dt = t - lastFrameTime_;
  if (dt <= 0 || dt > 200) dt = 12;
  lastFrameTime_ = t;
  // The decay factors are given per 12 ms and raised to k, so smoothing follows time and not the
  // frame count: a 24 ms frame uses 0.995 squared, about 0.990.
  const double k = dt / 12.0;

  float x[kBands];
  x[0] = b[0] + b[1] + b[2] + b[3];
  if (x[0] < 0) x[0] = 0;
  for (int i = 1; i < kBands; ++i) x[i] = p[i];
  for (int i = 0; i < 4; ++i) lastBands_[i] = b[i];

  const double a1 = std::pow(0.995, k), a2 = std::pow(0.999, k);
  for (int i = 0; i < kBands; ++i) {
    const float v = x[i];
    fast_[i] = static_cast<float>(fast_[i] * a1 + v * (1 - a1));
    slow_[i] = static_cast<float>(slow_[i] * a2 + fast_[i] * (1 - a2));
    if (v > peak_[i]) {
      peak_[i] = v;
      peakTime_[i] = static_cast<float>(t);
    } else if (t - peakTime_[i] > 100) {
      // Second onset finder, feeding lists 5 to 9, while track() feeds 0 to 4 from the same bands.
      // A peak counts once it has stood unbeaten for 100 ms and exceeds the averages; it then
      // lifts the slow average, which raises the bar for the next one.
      if (peak_[i] > 0.1f * fast_[i] + 0.9f * slow_[i]) {
        slow_[i] = 0.2f * peak_[i] + 0.8f * slow_[i];
        lists_[5 + i].pushBeat(peak_[i], peakTime_[i]);
      }
      peak_[i] = 0;
    }
  }
  const double b1 = std::pow(0.996, k), c = std::pow(0.9, k), d = std::pow(0.999, k);
  for (int i = 0; i < kBands; ++i) lists_[i].track(x[i], dt, c, d, t, b1);

  if (t - lastVoteTime_ > 500) {
    vote(t);
    lastVoteTime_ = t;
    if (waveListsOn_.load(std::memory_order_relaxed)) {
      int bestScore = -1;
      float w = 0;
      // The lowest positive score wins, since a wave list's score grows with the difference
      // between the compared stretches.
      for (const auto& wave : waveLists_)
        if (wave.score() > 0 && (bestScore < 0 || wave.score() < bestScore)) {
          bestScore = wave.score();
          w = wave.tempo();
        }
      if (confidence_.load(std::memory_order_relaxed) <= 12 && w > 0) {
        tempo_.store(w, std::memory_order_relaxed);
        confidence_.store(12, std::memory_order_relaxed);
      }
    }
    // A comb tempo enters at confidence 16. The next vote lowers that to 15.88, so onset lists
    // scoring 16 or more take over; otherwise the comb may renew it.
    if (combOn_.load(std::memory_order_relaxed) && confidence_.load(std::memory_order_relaxed) <= 16 &&
        comb_.confidence() >= 2.7f) {
      const float tempo = comb_.best();
      tempo_.store(tempo, std::memory_order_relaxed);
      confidence_.store(16, std::memory_order_relaxed);
      if (markSink_) markSink_->offerTempo(tempo, 16);
    }
  }

  const float tempo = tempo_.load(std::memory_order_relaxed);
  if (tempo > 0) {
    // Each new anchor is marked once. A tempo from the comb or wave lists alone moves no anchor
    // and therefore adds no mark.
    if (anchorTime_ != markedAnchor_) {
      if (markSink_)
        markSink_->addBeatMark(static_cast<int64_t>(timeBase_ / 1000.0 * anchorTime_),
                               static_cast<float>(anchorStrength_),
                               confidence_.load(std::memory_order_relaxed), false, tempo);
      markedAnchor_ = anchorTime_;
    }
    if (t > nextBeatTime_) {
      const double period = 60000.0 / tempo;
      // Beats are scheduled on the anchor's grid, 160 ms early and at least half a period ahead,
      // so one beat is not counted twice. At 120 BPM with anchor 5000 and t = 10000, next starts
      // at 9840 and moves to 10340.
      double next = std::trunc((t - anchorTime_) / period) * period + anchorTime_ - 160;
      while (next < t + period / 2) next += period;
      nextBeatTime_ = next;
      const int counter = beatCounter_.load(std::memory_order_relaxed) % 4 + 1;
      beatCounter_.store(counter, std::memory_order_relaxed);
      lastBeatTime_.store(t, std::memory_order_relaxed);
    }
  }

  if (waveListsOn_.load(std::memory_order_relaxed) && confidence_.load(std::memory_order_relaxed) < 20)
    for (int i = 0; i < kFedWaveLists; ++i) waveLists_[i].feed(t, b[i]);
}

void bpm_detection::vote(double t) {
  for (int i = 0; i < kVotingLists; ++i) lists_[i].estimate();
  int winner = -1, anchor = -1;
  float bestScore = 0, anchorScore = 0;
  float anchorStrength = 0.5f * lists_[0].strength();
  for (int i = 0; i < kVotingLists; ++i) {
    const bpm_beatlist& list = lists_[i];
    float score = 0, weighted = 0;
    const float tempo = list.tempo();
    if (tempo > list.minTempo() && tempo < list.maxTempo()) {
      const int hits = list.hits();
      // Agreeing lists add half their hits to the score, but only well-supported ones shift the
      // tempo. With 20 hits at 120.0 and another list's 30 at 120.1, the score is 35 and the tempo
      // (2400 + 3603) / 50 = 120.06.
      score = static_cast<float>(hits);
      double total = hits, sum = static_cast<double>(hits) * tempo;
      for (int j = 0; j < kVotingLists; ++j) {
        if (j == i) continue;
        const bpm_beatlist& other = lists_[j];
        if (std::fabs(tempo - other.tempo()) < 0.2f && other.hits() > 3) {
          score += other.hits() * 0.5f;
          if (other.hits() > 25 || other.hits() >= hits) {
            total += other.hits();
            sum += static_cast<double>(other.hits()) * other.tempo();
          }
        }
      }
      weighted = total > 0 ? static_cast<float>(sum / total) : 0;
    }
    scores_[i] = score;
    weightedTempo_[i] = weighted;
    if (score > static_cast<int>(bestScore)) {
      bestScore = score;
      winner = i;
    }
    // Below a score of 25 the best score picks the anchor list; from 25 on, the stronger onsets
    // decide.
    if ((anchorScore < 25 && score > anchorScore) || (score >= 25 && list.strength() > anchorStrength)) {
      anchor = i;
      anchorScore = score;
      anchorStrength = list.strength();
    }
  }
  for (int i = 0; i < kVotingLists; ++i) {
    if (t - lists_[i].newestOnset() > 30000) lists_[i].forget();
    listTempo_[i].store(lists_[i].tempo(), std::memory_order_relaxed);
    listHits_[i].store(lists_[i].hits(), std::memory_order_relaxed);
  }

  // The confidence fades with each vote, so a tempo that is no longer confirmed can be replaced by
  // a lower score.
  float confidence = confidence_.load(std::memory_order_relaxed);
  if (confidence > 200) confidence -= 1;
  else if (confidence > 100) confidence -= 0.5f;
  else if (confidence > 35) confidence -= 0.32f;
  else if (confidence > 0.12f) confidence -= 0.12f;

  // A list must beat the faded confidence to change the tempo. Failing that, a chain of 15 hits or
  // more may still move the anchor, once its reference is over 4 s newer, while the tempo stays.
  if (winner >= 0 && scores_[winner] > confidence) {
    tempo_.store(weightedTempo_[winner], std::memory_order_relaxed);
    if (anchor >= 0) {
      anchorTime_ = lists_[anchor].referenceTime();
      anchorStrength_ = lists_[anchor].hits();
    }
    confidence = scores_[winner];
  } else if (anchor >= 0 && lists_[anchor].referenceTime() > anchorTime_ + 4000 &&
             lists_[anchor].hits() >= 15) {
    anchorTime_ = lists_[anchor].referenceTime();
    anchorStrength_ = lists_[anchor].hits();
  }
  if (confidence > 299) confidence = 299;
  confidence_.store(confidence, std::memory_order_relaxed);
}

// Ids 5 and 6 only set atomics. The others change plain members that processFrame() uses, so they
// must not run at the same time as it.
void bpm_detection::setParameter(int id, double value) {
  switch (id) {
    case 4: reset(); break;
    case 5: combOn_.store(value > 0.5, std::memory_order_relaxed); break;
    case 6: waveListsOn_.store(value > 0.5, std::memory_order_relaxed); break;
    case 7:
      for (auto& list : lists_) list.setMinTempo(static_cast<float>(value));
      break;
    case 8:
      for (auto& list : lists_) list.setMaxTempo(static_cast<float>(value));
      break;
    case 9:
      if (value > 0) {
        timeBase_ = value;
        comb_.setTimeBase(value);
      }
      break;
    default: break;
  }
}

// Index 0 is the combined result and 1 to 21 are the lists, read from the copies vote() stores so
// that no list is touched from another thread.
double bpm_detection::getParameter(int id, int index) const {
  switch (id) {
    case 0:
      if (index == 0) return tempo_.load(std::memory_order_relaxed);
      return index >= 1 && index <= kBeatLists ? listTempo_[index - 1].load(std::memory_order_relaxed) : 0.0;
    case 1:
      if (index == 0) {
        const double c = confidence_.load(std::memory_order_relaxed);
        return c > 99 ? 99 : c;
      }
      return index >= 1 && index <= kBeatLists ? listHits_[index - 1].load(std::memory_order_relaxed) : 0.0;
    case 2: return beatCounter_.load(std::memory_order_relaxed);
    case 3: return lastBeatTime_.load(std::memory_order_relaxed);
    case 5: return combOn_.load(std::memory_order_relaxed) ? 1 : 0;
    case 6: return waveListsOn_.load(std::memory_order_relaxed) ? 1 : 0;
    default: return 0;
  }
}

bool bpm_detection::writeDump(const std::string& path) const {
  auto number = [](double v) { return doubleToStringFixed(v, 3); };
  std::string text = "list,tempo,hits or confidence,reference ms\n";
  text += "all," + number(tempo_.load(std::memory_order_relaxed)) + "," +
          number(confidence_.load(std::memory_order_relaxed)) + "," + number(anchorTime_) + "\n";
  for (int i = 0; i < kBeatLists; ++i)
    text += std::to_string(i) + "," + number(lists_[i].tempo()) + "," + std::to_string(lists_[i].hits()) + "," +
            number(lists_[i].referenceTime()) + "\n";
  return writeFileAtomically(path, text);
}

}  // namespace deckcore
