// A deck's smaller operations: jog mode, tempo sync with beat-phase alignment, tempo correction
// and tap tempo, the pitch-range cycle, the timecode decoder's values, the start of calibration
// and the spectrum with its auto-scaling peak.
//
// Threads: the window thread only; the engine player and the decoder take values on the audio
// thread.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "audio/loading/waveform_store.h"
#include "audio/player/player.h"
#include "audio/video/video_player.h"
#include "deckcore/player_parameters.h"
#include "effects/effect_group.h"
#include "effects/timecode_decoder.h"
#include "frontend/turnova.h"
#include "frontend/turnova_mixer.h"
#include "frontend/turnova_player.h"
#include "library/tags/id3_tag.h"
#include "utils/imaging/picture.h"
#include "utils/spectrum/fft.h"

namespace deckcore {

// Works out new values for a deck and hands them on to the engine player, the decoder or the
// song's tag. Sync reads both decks' tempos through getBpm, turns them into a speed, and then
// shifts the position using the beat numbers from getBeatPositionMs. Correction and tapping set
// bpmConfidence to 200, which stops getBpm from adopting the analysed tempo. With no player or
// decoder attached, the forwarding setters do nothing and the getters return 0.
void TurnovaPlayer::setJogMode(int mode) {
  jogMode = mode;
  static const char* const kTabs[] = {"jog_bend", "jog_scratch", "jog_browse", "jog_search"};
  // Other modes are stored too but select no tab.
  if (mode >= 0 && mode <= 3 && owner->selectControllerTab) owner->selectControllerTab(kTabs[mode], index);
}

// The ratio among M/T, 2M/T and M/(2T) nearest 1.
double TurnovaPlayer::syncRatio(double m, double t) const {
  // Doubling wins below 2/3 and halving above 4/3. Master 140 against own 70 gives 2, and halving
  // makes it 1.0, so the deck keeps its speed. getBpm returns at least 10, so t is not zero.
  double r = m / t;
  if (std::fabs(r - 1) > std::fabs(2 * m / t - 1))
    r = 2 * m / t;
  else if (std::fabs(r - 1) > std::fabs(m / (2 * t) - 1))
    r = m / (2 * t);
  return r;
}

void TurnovaPlayer::syncToDeck(TurnovaPlayer* master, bool targetOnly, bool alignPhase, int beatsPerBar) {
  if (!master || master == this) return;
  // The master's tempo includes its current speed while this deck's leaves its own out, so the
  // ratio is the absolute speed to set, not a change to the present one.
  const double m = master->getBpm(true, false, 0, true);
  const double t = getBpm(false, false, 0, true);
  if (m < 20) return;
  if (!targetOnly) setSpeed(syncRatio(m, t), true);
  // The master may still be gliding, so the target comes from where its speed will end. This must
  // follow setSpeed, which also writes speedTarget.
  const double glide = master->getBpm(true, false, master->speedTarget, true);
  setSpeedTarget(syncRatio(glide, t));
  if (alignPhase) alignBeatPhase(master, beatsPerBar);
}

// A negative timeMs means the current position. Callers must test beat for 0 to detect a missing
// grid, because a returned 0 ms can also be a real position.
double TurnovaPlayer::getBeatPositionMs(int& beat, double timeMs) {
  beat = 0;
  Player* engine = currentPlayer;
  if (!engine) return 0;
  const double rate = getTrackSampleRate();
  const double frame = timeMs < 0 ? getEngineParameter(kPlayerPosition) : timeMs * rate / 1000.0;
  int n = 0;
  const double r = engine->waveformStore().getBeatPosition(frame, true, nullptr, nullptr, nullptr, nullptr, &n);
  if (r < 0) return 0;
  beat = n;
  return std::floor(r) / (rate / 1000.0);
}

void TurnovaPlayer::alignBeatPhase(TurnovaPlayer* master, int beatsPerBar) {
  if (!master || master == this || master->getBpm(false, false, 0, true) < 55) return;
  int b = 0, a = 0;
  double p = getBeatPositionMs(b, -1);
  const double q = master->getBeatPositionMs(a, -1);
  if (b < 1 || a == 0) return;  // a deck without a beat grid has no phase
  // The shorter way round the cycle of eight.
  int direction;
  if (a > b)
    direction = a - b < b - a + 8 ? 1 : -1;
  else
    direction = b - a >= a - b + 8 ? 1 : -1;
  while (a < 1) a += 8;
  // At least 1, as the remainder below would otherwise divide by zero.
  const int bar = std::max(beatsPerBar, 1);
  const double beat = 60000.0 / getBpm(false, false, 0, true);
  // Steps beat by beat until both decks stand on the same beat of the bar, not of the eight: with
  // bars of four, 1 and 5 already match. From 7 towards 2 it goes forward through 8 and 1.
  for (int steps = 0; b % bar != a % bar && steps < 8; ++steps) {
    b += direction;
    if (b > 8) b -= 8;
    if (b < 1) b += 8;
    p += direction * beat;
  }
  const double ratio = speed != 0 ? master->speed / speed : 1.0;
  setPositionMs(false, p + ratio * (master->getPositionMs() - q));
}

void TurnovaPlayer::adjustBpm(bool halveOrDouble, double delta) {
  // 100 itself doubles to 200, and a second call halves it back.
  if (halveOrDouble)
    bpm = bpm > 100 ? bpm / 2 : bpm * 2;
  else
    bpm += delta;
  bpmConfidence = 200;
  if (tag) tag->setBpmNumber(bpm);
  // Comes last because the marks are stored together with the tempo.
  updateBeatMarks();
}

void TurnovaPlayer::tapTempo() {
  const double now = owner->clock();
  if (now - lastTapTime > 6000) tapTimes.clear();
  // While playing, taps are timed in track position, so the result is the track's own tempo
  // whatever the deck's speed. The pause test above uses the clock in both cases.
  tapTimes.push_back(isPlaying() ? getPositionMs() : now);
  lastTapTime = now;
  const size_t n = tapTimes.size();
  if (n < 4) return;
  double sum = 0;
  int count = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    const double d = tapTimes[i + 1] - tapTimes[i];
    // Accepts 40 to 300 BPM, both ends excluded.
    if (d > 200 && d < 1500) sum += d, ++count;
  }
  // No interval in the range of a beat: no tempo.
  if (count == 0) return;
  const double mean = sum / count;
  int c = 0;
  // Counts the beats the taps span, repairing slips against the mean. Taps at 0, 500, 700, 1000
  // and 1500 have a mean of 433; the one at 700 is skipped, leaving 3 beats in 1500 ms, or 120
  // BPM.
  for (size_t i = 0; i + 1 < n; ++i) {
    const double d = tapTimes[i + 1] - tapTimes[i];
    if (mean > d && i + 2 < n) {
      if (std::fabs(mean - d) > std::fabs(mean - (tapTimes[i + 2] - tapTimes[i]))) ++i;  // a stray tap
    } else if (std::fabs(mean - d) > std::fabs(mean - d / 2)) {
      // Taps at 0, 500, 1000 and 2000 have a mean of 667, so the last interval counts twice: 4
      // beats in 2000 ms.
      ++c;  // the interval held two beats
    }
    ++c;
  }
  const double span = tapTimes[n - 1] - tapTimes[0];
  // Seeking backwards between taps can make the span negative.
  if (span <= 0 || c <= 0) return;
  setBpm(60000.0 / (span / c), true);
  bpmConfidence = 200;
}

void TurnovaPlayer::cyclePitchRange(const std::string& presets, bool down) {
  if (presets.find(',') != std::string::npos) {
    std::vector<int> p;
    std::stringstream in(presets);
    for (std::string item; std::getline(in, item, ',');) {
      try {
        p.push_back(std::stoi(item));
      } catch (...) {
        // An unreadable or empty item becomes 0 and keeps its place in the list.
        p.push_back(0);
      }
    }
    double next = p[0];
    // Picks the entry after the first whole-number midpoint above the current range, and ignores
    // down. With 6,10,16 the midpoints are 8 and 13: 7 goes to 10, 8 to 16, and 13 or more wraps
    // to 6.
    for (size_t i = 0; i + 1 < p.size(); ++i)
      if ((p[i] + p[i + 1]) / 2 > pitchRange) {
        next = p[i + 1];
        break;
      }
    pitchRange = next;
    return;
  }
  const double r = pitchRange;
  if (!down)
    pitchRange = r < 6 ? 8 : r < 14 ? 16 : r < 20 ? 25 : r < 45 ? 50 : r < 75 ? 100 : 4;
  else
    pitchRange = r > 150 ? 100 : r > 75 ? 50 : r > 45 ? 25 : r > 20 ? 16 : r > 14 ? 8 : r > 6 ? 4 : 100;
}

void TurnovaPlayer::setTimecodeDecoder(VinylControl* decoder, double inputRate) {
  timecodeDecoder = decoder;
  timecodeInputRate = inputRate;
  // The decoder hears the input's samples, so it counts time at the input's rate, never the
  // track's.
  if (decoder && inputRate > 0) decoder->setSampleRate(inputRate);
}

double TurnovaPlayer::getTimecodeParameter(int id) {
  return timecodeDecoder ? timecodeDecoder->getParameter(id, 0) : 0.0;
}

void TurnovaPlayer::setTimecodeParameter(int id, double value) {
  if (timecodeDecoder) timecodeDecoder->setParameter(id, value);
}

void TurnovaPlayer::setTimecodeSensitivity(double value) {
  // The field keeps the value even when no decoder is attached to take it.
  timecodeSensitivity = value;
  setTimecodeParameter(19, value);
}

void TurnovaPlayer::setPitchSmoothing(double value) {
  pitchSmoothing = value;
  // Goes to the engine player, not the decoder.
  setEngineParameter(30, value, 0);
}

void TurnovaPlayer::setVinylSpeedMultiplier(double value) {
  vinylSpeedMultiplier = value;
  setTimecodeParameter(16, value);
}

void TurnovaPlayer::startCalibration() {
  // A repeated call must not restart the clock of a running calibration.
  if (calibrating) return;
  // Switching vinyl control on is the sources' work; a deck without it cannot calibrate.
  if (!timecodeDecoder || !vinylControlOn) return;
  calibrationStart = owner->clock();
  calibrating = true;
  setEngineParameter(29, 1.0, 0);
  signalStrength = getTimecodeParameter(13);
  measuredJitter = 0.003;
  setTimecodeParameter(23, 1.0);
}

void TurnovaPlayer::drawVideoFrame(Picture* target, float x, float y, float width, float height, float extra,
                                   double aspect) {
  if (!target) return;
  // In karaoke mode a paused first deck shows the queue of the songs and singers to come, fitted
  // into the rectangle with its aspect kept.
  Turnova* app = dynamic_cast<Turnova*>(owner);
  // A deck without a player reads 0 here and so counts as paused.
  if (app && index == 0 && app->karaokeMode && getEngineParameter(0) <= 0.5) {
    app->updateKaraokeQueuePicture();
    if (const Picture* queue = app->karaokeQueuePicture(); queue && queue->width > 0 && queue->height > 0 &&
                                                             width > 0 && height > 0) {
      double ratio = static_cast<double>(queue->width) / queue->height;
      // Allows for a rectangle shown at another aspect than its own width to height; when the two
      // agree, the factor is 1.
      if (aspect > 0.1) ratio *= (width / height) / aspect;
      // Fits the width first, then the height if that is too tall. A 1600 by 900 queue in a 400 by
      // 400 rectangle, with aspect 0, is drawn 400 by 225 and centred.
      double drawnWidth = width, drawnHeight = width / ratio;
      if (drawnHeight > height) {
        drawnHeight = height;
        drawnWidth = height * ratio;
      }
      queue->scaledTo(target, static_cast<int32_t>(x + (width - drawnWidth) / 2),
                      static_cast<int32_t>(y + (height - drawnHeight) / 2), static_cast<int32_t>(drawnWidth),
                      static_cast<int32_t>(drawnHeight));
      return;
    }
  }
  if (playerKind != 3 && playerKind != 4) return;
  if (auto* video = dynamic_cast<VideoPlayer*>(currentPlayer.load()))
    video->drawFrame(target, x, y, width, height, extra, nullptr, aspect);
}

const TurnovaPlayer::Spectrum& TurnovaPlayer::updateSpectrum() {
  if (!effects) return spectrum;
  // The analyser is switched on at the first request.
  if (effects->getEffectState(kChainSpectrum) == 0) effects->setEffectState(kChainSpectrum, 1);
  fft* analyser = effects->getSpectrum();
  if (!analyser) return spectrum;
  float bands[16] = {};
  if (analyser->getBandsAt(bands, 16, 0, nullptr) < 0) return spectrum;
  std::copy(bands, bands + 16, spectrum.bands.begin());
  // The peak decays per call, not per elapsed time, halving after about 3,500 calls without a
  // louder band.
  spectrum.peak = std::min(spectrum.peak * 0.9998f, 999999.0f);
  for (float v : bands)
    if (v > spectrum.peak && v < 999999.0f) spectrum.peak = v;
  // Keeps the peak above zero through silence, so it can serve as a divisor.
  spectrum.peak = std::max(spectrum.peak, 0.00001f);
  // Set on each successful read, even when the peak did not rise.
  spectrum.peakTime = owner->clock();
  return spectrum;
}

}  // namespace deckcore
