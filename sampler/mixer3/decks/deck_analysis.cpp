/*
 * Turns what the engine has measured on a deck into deck state: where the sound starts and ends,
 * which tempo counts, what gain to play at, and how well a control record is being read. The track
 * jobs return early until their engine data is ready, so they rely on being called again, and
 * flags in the deck's state stop finished work from repeating. The tempo job waits until trackBeat
 * has settled the detector's result, then weighs the energy-peak estimate against it. That
 * estimate runs frames on the way, so the tempo job can be entered again before it returns.
 */
#include <QString>

#include <cmath>
#include <string>

#include "deckcore/energy_peak_tempo.h"
#include "decks/bpm_detection.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "shell/deckcore_binding.h"
#include "shell/exact_time.h"
#include "shell/frame_jobs.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/value_engine.h"
#include "tags/tag_cache.h"
#include "tags/tag_files.h"
#include "vinyl/vinyl_calibration.h"
#include "vinyl/vinyl_control.h"

TNV_DECKCORE_IMPORT(energyPeak_foldTempo)
TNV_DECKCORE_IMPORT(energyPeak_prefersEstimate)

namespace turnova {
namespace {

// Both limits are on the scale of blockEnergy. The lower one bounds the audible part of a track,
// the higher one picks the block that gets the beat mark.
constexpr double kQuietEnergy = 40000000;
constexpr double kLoudEnergy = 200000000;

DeckState& deckOf(int deck) { return players[static_cast<size_t>(deck)]; }
double param(int deck, int id, int kind = 0, int index = 0) {
  return deckEngine().dsp_asio_getPlayerParameter(deck, id, kind, index);
}
// The stripe value counts 300ths of the track, as the division in findAudioStart shows, so 299 is
// the last one.
bool overviewComplete(int deck) { return param(deck, kParamOverviewStripe) >= 299; }
bool isFileDeck(const DeckState& d) { return d.sourceKind == kSourceWholeFile || d.sourceKind == kSourceStreamed; }

// The energy of a detail block on the engine's scale.
double blockEnergy(int deck, long long block, double blocksPerSecond, double detailMax) {
  return param(deck, kParamDetailLevel, 0, static_cast<int>(block)) * blocksPerSecond * detailMax;
}

// Looks through the first 30 s for the first audible and the first loud block, at most once every
// 300 ms. At 40 blocks per second, an audible block 81 puts the cue one block earlier, at 80,
// which is 2000 ms. A loud block 90 puts the beat mark at 2250 ms, or frame 99225 at 44.1 kHz.
void findAudioStart(int deck) {
  DeckState& d = deckOf(deck);
  const double now = exactTimeMs();
  if (!(now - d.autoCueCheckTime > 300)) return;
  d.autoCueCheckTime = now;
  const double blocksPerSecond = param(deck, kParamDetailBlocks);
  if (!(blocksPerSecond > 0)) return;
  const double detailMax = param(deck, kParamDetailMax);
  const long long blocks = std::llround(blocksPerSecond * 30);
  long long quiet = 0, loud = 0;
  bool quietFound = false, loudFound = false;
  for (long long b = 0; b < blocks && !(quietFound && loudFound); ++b) {
    const double energy = blockEnergy(deck, b, blocksPerSecond, detailMax);
    if (!quietFound && energy > kQuietEnergy) {
      quiet = b;
      quietFound = true;
    }
    if (!loudFound && energy > kLoudEnergy) {
      loud = b;
      loudFound = true;
    }
  }
  // An audible block at 0 or 1 and no audible block at all both end up at 0 or below here. The
  // search is then given up only when more than 30 s are analysed: in a 300 s track a stripe is
  // one second, so from stripe 31.
  const long long before = quiet - 1;
  if (before > 0) {
    const double startMs = before * 1000.0 / blocksPerSecond;
    const double loudMs = loudFound ? loud * 1000.0 / blocksPerSecond : startMs;
    d.cuePointMs = d.audioStartMs = startMs;
    SetSongPosition(deck, startMs);
    deckEngine().dsp_asio_setPlayerParameter(deck, kParamBeat, loudMs * d.fileSampleRate / 1000, 0, 0);
    d.autoCueDone = true;
  } else if (d.lengthMs / 1000 * param(deck, kParamOverviewStripe) / 300 > 30) {
    d.autoCueDone = true;  // loud from the start: nothing to skip
  }
}

void findAudioEnd(int deck) {
  DeckState& d = deckOf(deck);
  const double now = exactTimeMs();
  if (d.audioEndFound || !(now - d.audioEndCheckTime > 500)) return;
  d.audioEndCheckTime = now;
  if (!overviewComplete(deck)) return;
  const double blocksPerSecond = param(deck, kParamDetailBlocks);
  if (!(blocksPerSecond > 0)) return;
  const double detailMax = param(deck, kParamDetailMax);
  // Searches backwards over the last 40 s only. A 200 s track at 40 blocks per second is read from
  // block 7999 down to 6399; a shorter track stops at block 0.
  const long long last = std::llround(d.lengthMs / 1000 * blocksPerSecond) - 1;
  const long long first = std::max(0LL, last - std::llround(40 * blocksPerSecond));
  double end = 0;
  for (long long b = last; b >= first; --b) {
    if (blockEnergy(deck, b, blocksPerSecond, detailMax) > kQuietEnergy) {
      // The extra millisecond keeps a hit in block 0 above zero, since zero means that nothing was
      // found.
      end = b * 1000.0 / blocksPerSecond + 1;
      break;
    }
  }
  // Without an audible block the track plays to its length, so automix keeps a sound end.
  d.audioEndMs = end > 0 && end < d.lengthMs ? end : d.lengthMs;
  d.audioEndFound = true;
}

}  // namespace

double foldDetailTempo(double bpm) { return dc::energyPeak_foldTempo(bpm); }

void runEnergyPeakEstimate(int deck) {
  DeckState& d = deckOf(deck);
  BPMDetectionState& st = bpmDetection[static_cast<size_t>(deck)];
  if (d.sourceKind != kSourceWholeFile || d.loadedMarker != kLoadedMarker || st.analysed) return;
  // The peaks must come from the whole track, hence the complete overview. The busy test turns
  // away a frame that the running estimate itself has started.
  if (!overviewComplete(deck) || st.busy) return;  // a later call tries again
  // Only over the whole track, after the deck took the engine's final result: the choice between
  // the two is then made from the same results on every load of the file, whenever the frames
  // looked at the analysis on the way.
  if (settings.calculateBpm && !st.detectorSettled) return;
  // A confirmed tempo that the detector did not lock was set by hand or tapped. It skips the
  // estimate but still counts as analysed below.
  const bool byHand = d.bpmConfirmed && !st.lockedByDetector;
  if (settings.calculateBpm && !byHand) {
    const double start = exactTimeMs();
    const double blocksPerSecond = param(deck, kParamDetailBlocks);
    const long long n = std::llround(blocksPerSecond * d.lengthMs / 1000);
    ResetBPMDetection(st);
    // Without a block rate the loop feeds nothing, which also avoids dividing by zero in the
    // block's time.
    for (long long i = 0; i <= n && blocksPerSecond > 0; ++i)
      AddBPMPeak(st, param(deck, kParamDetailLevel, 0, static_cast<int>(i)), i / blocksPerSecond * 1000);
    DetectBPM(st);
    // Needs the tempo DetectBPM has just stored, and needs it unfolded; the folded value therefore
    // goes into a local and st.bpm stays as it is.
    FindBeatPositions(st, 0, d.lengthMs, st.beatPositions);
    st.beatsFound = true;
    const double bpm = foldDetailTempo(st.bpm);
    // The detector's result is the deck's when settleDetectedTempo took it; a tag's tempo gives
    // way to 25 and up only.
    const bool detectorTaken = d.bpmConfidence > 10 && (!d.bpmFromTag || d.bpmConfidence >= 25);
    // With a tag tempo of 128 and a detector result at confidence 18, the tag was never replaced
    // and nothing happens here. At confidence 30 the detector had replaced it, so a preferred
    // estimate brings back 128 rather than its own value.
    if (bpm > 0 && (detectorTaken || !d.bpmFromTag) &&
        dc::energyPeak_prefersEstimate(st.settledBpm, st.settledConfidence, bpm, st.beatsAlike ? 1 : 0)) {
      // A failed estimate (no result) or a tempo the tag or the user fixed is never overwritten:
      // a tag's tempo the detector replaced comes back. The estimate is the deck's only: a tempo
      // the detector wrote into the tag during this load is taken out again.
      if (d.tag && d.tag->getFrameText("TBPM") != st.tagBpmAtLoad) d.tag->setFrame("TBPM", st.tagBpmAtLoad);
      d.bpm = d.bpmFromTag ? st.bpmAtLoad : static_cast<float>(bpm);
      d.bpmConfidence = st.confidence;
      d.bpmConfirmed = st.lockedByDetector = false;
      st.estimateTaken = true;
      writeLog(QStringLiteral("Deck %1: the detector's %2 BPM at confidence %3 gives way to the energy peaks' %4%5")
                   .arg(deck + 1)
                   .arg(st.settledBpm, 0, 'f', 2)
                   .arg(st.settledConfidence)
                   .arg(bpm, 0, 'f', 2)
                   .arg(st.beatsAlike ? QStringLiteral(", beats all alike") : QString()));
    }
    drawTimings.bpm = exactTimeMs() - start;
  }
  // Set on every path that gets this far, also with the calculation switched off, so the job runs
  // once per load.
  st.analysed = true;
  writeLog(QStringLiteral("Deck %1: the tempo is settled at %2 BPM").arg(deck + 1).arg(d.bpm, 0, 'f', 2));
}

void runAutoCue(int deck) {
  DeckState& d = deckOf(deck);
  if (!settings.autoCue || !isFileDeck(d) || d.loadedMarker != kLoadedMarker) return;
  // findAudioStart moves the song position, so once the deck plays the search is over for good.
  // The end search moves nothing and goes on during playback.
  if (!d.paused || d.autoCueDone)
    d.autoCueDone = true;
  else
    findAudioStart(deck);
  findAudioEnd(deck);
}

void runReplayGain(int deck) {
  DeckState& d = deckOf(deck);
  if (!settings.autoGain || !isFileDeck(d) || d.loadedMarker != kLoadedMarker || !d.paused || d.replayGainApplied)
    return;
  if (settings.replayGainRealtime) {
    const double gain = param(deck, kParamReplayGainCalc);
    if (gain == 0) return;  // still being measured: asked again next time
    const double peak = param(deck, kParamReplayGainPeak);
    if (d.tag) {
      std::string frame;
      encodeRGAD(frame, static_cast<float>(peak), static_cast<float>(gain), 0.0f);
      if (!frame.empty()) d.tag->setFrame("RGAD", frame);
    }
    SetGain(deck, gain, peak);
    d.replayGainApplied = false;  // repeats while the deck stays stopped
    return;
  }
  // Brings a 16-bit peak to 0..1. A peak of 16384 gives an amplification of about 2, 8192 would
  // give 4 and is held at 2, and a peak of 0 leaves the level at 1.
  const double peak = param(deck, kParamReplayGainPeak) / 32767;
  const double amp = peak > 0 ? 1 / peak : 1;
  skinSetValue(kValueEffect, QStringLiteral("amp_set"), std::min(amp, 2.0), deck);
  // Until all frames are loaded the peak may still change, so the level is set anew on each call.
  if (!(param(deck, kParamFramesLoaded) < param(deck, kParamLength))) d.replayGainApplied = true;
}

void runVinylTenthFrameJobs(double startMs) {
  DeckEngine& e = deckEngine();
  for (int deck = 0; deck < 4; ++deck) {
    const size_t i = static_cast<size_t>(deck);
    if (!settings.superRelativeMode[i] || !(superRelativeUntil[i] > 0) || superRelativeUntil[i] > exactTimeMs()) continue;
    // Cleared before the work so that each deadline is handled once.
    superRelativeUntil[i] = 0;
    const bool msPinky = vinylKind[i] == 1;
    const double reference = msPinky ? e.dsp_asio_getPlayerParameter(deck, 5, 3, 0) : e.dsp_asio_getPlayerParameter(deck, 16, 2, 0);
    const double speed = e.dsp_asio_getPlayerParameter(deck, 0, msPinky ? 3 : 2, 0);
    const double ratio = reference != 0 ? speed / reference : 0;
    const double pitch = deckOf(deck).pitch;
    // The reference is the multiplier in force, so the ratio is the record's speed without it. At
    // ratio 1 and pitch +8 the new multiplier is 1.08, which keeps the deck's tempo. A pitch of
    // -60 or lower, or a ratio up to 0.4, falls back to the configured multiplier.
    const double multiplier = pitch + 100 > 40 && ratio > 0.4 ? ((pitch + 100) / 100) / ratio : settings.vinylSpeedMultiplier[i];
    e.dsp_asio_setPlayerParameter(deck, 16, multiplier, 2, 0);
    e.dsp_asio_setPlayerParameter(deck, 5, multiplier, 3, 0);
    waitSeconds(0.15);
    e.dsp_asio_setFinalScratchInput(-1, deck, -1, 0);
  }
  if (!(startMs - lastSignalCheck > 1000)) return;
  for (int deck = 0; deck < 4; ++deck) {
    const size_t i = static_cast<size_t>(deck);
    if (!vinylActive[i]) continue;
    DeckState& d = deckOf(deck);
    if (vinylKind[i] == 1) {
      const double q = e.dsp_asio_getPlayerParameter(deck, 4, 3, 0);
      vinylQuality[i] = q > 1 ? 0 : std::round(100 - q * 100);
    } else {
      const int codes = static_cast<int>(std::lround(e.dsp_asio_getPlayerParameter(deck, 12, 2, 0)));
      // Codes per second since the last check: 300 new codes in 2000 ms give 150.
      vinylQuality[i] = (codes - d.lastCodeCount) / (startMs - lastSignalCheck) * 1000;
      d.lastCodeCount = codes;
    }
    const int kind = vinylKind[i];
    double expected = kind == 6 ? 218 : kind == 4 ? 162.5 : kind == 3 ? 102 : kind == 1 ? 100 : 150;
    // The expected rate follows the record's own speed, so the multiplier is divided out: kind 3
    // at pitch +10 with multiplier 1.1 still expects 102. A multiplier below 0.1 counts as 1, or
    // the rate would blow up.
    if (kind != 1 && d.pitch > -90) {
      double r = e.dsp_asio_getPlayerParameter(deck, 16, 2, 0);
      if (r < 0.1) r = 1;
      expected *= ((d.pitch + 100) / 100) / r;
    }
    vinylExpectedRate[i] = expected;
  }
  // Moved on only after the loop, because every deck's code rate is divided by the time since the
  // old value.
  lastSignalCheck = startMs;
}

}  // namespace turnova
