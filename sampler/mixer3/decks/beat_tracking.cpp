#include <cmath>

#include "decks/bpm_detection.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "tags/tag_cache.h"

namespace turnova {
namespace {

constexpr double kTwoHoursMs = 7199999;

// Reads the detector; returns the beat digit of the grid lookup (0 when none was made).
int readDetector(int deck) {
  DeckState& d = players[static_cast<size_t>(deck)];
  const size_t i = static_cast<size_t>(deck);
  DeckEngine& e = deckEngine();
  if (d.sourceKind == kSourceLineInput) {
    detectedBpm[i] = static_cast<float>(e.dsp_getParameter(deck, kFxBeatDetection, 0, 0));
    detectorConfidence[i] = static_cast<int>(std::lround(e.dsp_getParameter(deck, kFxBeatDetection, 1, 0)));
    beatInBar[i] = static_cast<int>(std::lround(e.dsp_getParameter(deck, kFxBeatDetection, 2, 0)));
    return 0;
  }
  detectedBpm[i] = static_cast<float>(e.dsp_asio_getPlayerParameter(deck, 0, 1, 0));
  detectorConfidence[i] = static_cast<int>(std::lround(e.dsp_asio_getPlayerParameter(deck, 1, 1, 0)));
  const double framesPerMs = d.fileSampleRate / 1000;
  const double lookup =
      e.dsp_asio_getPlayerParameter(deck, kParamBeat, 0, static_cast<int>(std::lround(framesPerMs * d.positionMs)));
  const int digit = static_cast<int>(std::lround((lookup - std::trunc(lookup)) * 10));
  const double beatMs = lookup / framesPerMs - 10;
  const bool hasGrid = d.beatGridMarks[0] > 0;
  if (beatMs > lastBeatCheck[i] && beatMs <= d.positionMs && (detectorConfidence[i] > 16 || hasGrid))
    beatInBar[i] = digit;
  else if (detectorConfidence[i] <= 16 && !hasGrid)
    beatInBar[i] = d.beatCounter + 1;
  lastBeatCheck[i] = d.positionMs;
  return digit;
}

// A rising confidence makes the detected tempo the track's; 25 and up also writes it into the
// tag, 99 locks it until the next load. A tag's BPM gives way only to a result that would be
// written into the tag itself (25 and up), so a track whose tag holds an earlier load's result
// keeps it.
void adoptDetectedTempo(int deck) {
  DeckState& d = players[static_cast<size_t>(deck)];
  const size_t i = static_cast<size_t>(deck);
  const bool line = d.sourceKind == kSourceLineInput;
  const int confidence = detectorConfidence[i];
  if (!line && d.bpmFromTag && confidence < 25) return;
  if ((confidence > 10 && !d.bpmConfirmed) || line) {
    if (confidence > d.bpmConfidence || (confidence == 16 && d.bpmConfidence == 16) || line) {
      d.bpmConfidence = confidence;
      if (d.bpm != detectedBpm[i]) {
        d.bpm = confidence < 16 ? std::round(detectedBpm[i]) : detectedBpm[i];
        if (confidence >= 25 && d.tag) d.tag->setBPM(d.bpm);
      }
    }
    if (!line && confidence >= 99 && !d.bpmConfirmed) d.bpmConfirmed = bpmDetection[i].lockedByDetector = true;
  } else if (d.tapTimes[50] == 0 && confidence > d.bpmConfidence) {
    d.bpmConfidence = confidence;
  }
}

// Counts beats where no reliable analysis gives them; a seek moves the clock by whole beats.
void runBeatClock(int deck, int digit) {
  DeckState& d = players[static_cast<size_t>(deck)];
  const double beat = 60000.0 / GetBPM(deck, false, false);
  const double diff = std::round(d.nextBeatMs - d.positionMs);
  if (std::fabs(diff) > 4 * beat) {
    if (std::fabs(diff) > kTwoHoursMs)
      d.nextBeatMs = d.positionMs;
    else
      d.nextBeatMs -= std::floor(diff / beat) * beat;
  }
  const bool analysed = d.beatGridMarks[1] > 0 || (detectorConfidence[static_cast<size_t>(deck)] > 25 &&
                                                   settings.calculateBpm && d.sourceKind != kSourceLineInput);
  if (analysed) {
    d.beatCounter = (digit - 1) % 4;
  } else if (d.positionMs >= d.nextBeatMs) {
    d.beatCounter = (d.beatCounter + 1) % 4;
    d.nextBeatMs += beat;
  }
}

// Once the engine has analysed the whole track the deck's BPM is decided anew from the final
// result alone, as if the track had just loaded: what the deck took from the result while it
// still changed depends on when the frames looked at it, which the load's timing decides. A BPM
// set by hand or by tapping stays.
void settleDetectedTempo(int deck) {
  DeckState& d = players[static_cast<size_t>(deck)];
  BPMDetectionState& st = bpmDetection[static_cast<size_t>(deck)];
  st.detectorSettled = true;
  st.settledBpm = detectedBpm[static_cast<size_t>(deck)];
  st.settledConfidence = detectorConfidence[static_cast<size_t>(deck)];
  if (d.bpmConfirmed && !st.lockedByDetector) return;
  d.bpm = st.bpmAtLoad;
  d.bpmConfidence = 0;
  d.bpmConfirmed = st.lockedByDetector = false;
  adoptDetectedTempo(deck);
  writeLog(QStringLiteral("Deck %1: the whole track is analysed, %2 BPM").arg(deck + 1).arg(d.bpm, 0, 'f', 2));
}

}  // namespace

void trackBeat(int deck) {
  DeckState& d = players[static_cast<size_t>(deck)];
  int digit = 0;
  if (settings.calculateBpm) {
    const bool file = d.sourceKind == kSourceWholeFile;
    BPMDetectionState& st = bpmDetection[static_cast<size_t>(deck)];
    // Asked before the detector is read: a result read after the analysis ended is its last.
    const bool complete = file && !st.detectorSettled && d.loadedMarker == kLoadedMarker &&
                          deckEngine().dsp_asio_getPlayerParameter(deck, kParamAnalysisComplete, 0, 0) >= 1;
    digit = readDetector(deck);
    if (complete)
      settleDetectedTempo(deck);
    else if (!file || !st.detectorSettled)
      adoptDetectedTempo(deck);
  }
  runBeatClock(deck, digit);
  if (d.bpm < 2) d.bpm = 50;
  d.currentBpm = (d.pitch + 100) / 100 * d.bpm;
  if (d.currentBpm < 2) d.currentBpm = 50;
}

}  // namespace turnova
