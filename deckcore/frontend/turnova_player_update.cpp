// A deck's work once a frame, in a fixed order: the jog step, loop slide, search stepping, the
// beat in the bar, the tempo checked against the energy peaks once the whole track is analysed,
// the auto cue (where the track's sound starts and ends), the measured replay
// gain into the tag, the end of the track and the first play, the live input's gain, the vinyl
// control's main-thread work (track selection from the record, multiplier adoption, code rate,
// calibration with its report picture) and the value LFO.
//
// Threads: the window thread. The engine player and the decoder are shared with the audio
// threads and reached only through their parameters; the multiplier adoption goes through the
// deck's timecode-follow hold, which the audio callback reads. The energy-peak estimate runs on
// a thread of its own (frontend/energy_tempo_job.h) over a copy of the detail values.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "audio/loading/waveform_store.h"
#include "audio/player/player.h"
#include "deckcore/energy_peak_tempo.h"
#include "deckcore/player_parameters.h"
#include "devices/skin_interface.h"
#include "effects/effect_group.h"
#include "effects/timecode_decoder.h"
#include "frontend/application.h"
#include "frontend/energy_tempo_job.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_player.h"
#include "library/tags/id3_tag.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "utils/formatting.h"
#include "utils/imaging/picture.h"
#include "utils/numbers.h"

namespace deckcore {

namespace {

constexpr double kLongStepMs = 500.0, kShortStepMs = 33.0;
constexpr double kLoudBlock = 40000000.0, kStrongBlock = 200000000.0;
constexpr int kReplayGainReady = 54;
constexpr int kJitterMeasurement = 29;
constexpr double kCalibrationMs = 9000.0;
// Decoder values.
constexpr int kRawSpeed = 0, kNeedlePosition = 1, kCodeCount = 12, kStrength = 13, kMultiplier = 16, kKind = 20,
              kScope = 23, kBeyondCode = 28;
constexpr const char* kRightWarning =
    "Warning: There might be a problem with the right input channel! - Check the wires and/or needle";
constexpr const char* kLeftWarning =
    "Warning: There might be a problem with the left input channel! - Check the wires and/or needle";

Turnova* appOf(TurnovaMixer* mixer) { return dynamic_cast<Turnova*>(mixer); }

uint32_t rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

int signOf(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

}  // namespace

void TurnovaPlayer::update() {
  const double now = owner->clock();
  const bool hasEngine = currentPlayer.load() != nullptr;

  // 1. Frame step: a long stall is one ordinary frame, not a jump.
  double dt = now - lastUpdateTime;
  lastUpdateTime = now;
  if (dt > kLongStepMs) dt = kShortStepMs;
  updateJog(dt);

  // 2. Loop slide: the step grows with the time the slide is held.
  if (loopSlideRate != 0) {
    const double c = (now - loopSlideStart) * loopSlideRate / 5.0;
    if (std::fabs(c) > 1) moveLoop(false, c);
  }

  // 3. Search stepping.
  if (searchStep != 0 && now > nextSearchTime) {
    const double s = searchStep;
    double target = getPositionMs();
    if (searchMode == 1) {
      target += s * 1000.0;
    } else {
      const double b = 60000.0 / getBpm(false, false, 0, true);
      if (std::fabs(s) > 0.75)
        target += b * std::trunc(s);
      else if (std::fabs(s) > 0.33)
        target += signOf(s) * b * 0.5;
      else
        target += signOf(s) * b * 0.25;
    }
    setPositionMs(false, target);
    nextSearchTime = now + 230.0;
    searchStep = s * 1.05;
  }

  // 4. Beat in bar.
  if (Player* engine = currentPlayer) {
    int n = 0;
    const double frame = getEngineParameter(kPlayerPosition);
    const double r = engine->waveformStore().getBeatPosition(frame, true, nullptr, nullptr, nullptr, nullptr, &n);
    if (r >= 0 && n > 0) {
      double b = n;
      while (b > 4) b -= 4;
      if (std::floor(r) > frame) b -= 1;
      if (b < 1) b += 4;
      beatInBar = b;
    }
  }

  // The tempo checked against the energy peaks.
  if (hasEngine) updateEnergyTempo();

  // 5. Auto cue.
  if (hasEngine && settings().autoCue && now - lastSilenceCheck > 500.0) {
    lastSilenceCheck = now;
    updateAutoCue(now);
  }

  // 6. The measured replay gain into the tag, once the engine has it and the deck is paused.
  if (!replayGainStored && getEngineParameter(kPlayerPlayState) < 0.5 && getEngineParameter(kReplayGainReady) > 0.5) {
    const float g = static_cast<float>(getEngineParameter(kPlayerReplayGainCalc));
    const float peak = static_cast<float>(getEngineParameter(kPlayerReplayGainPeak) / 32767.0);
    if (tag) tag->setReplayGain(peak, g, 0.0f);
    if (!hasPlayed) applyReplayGain(g, peak);
    replayGainStored = true;
  }

  // 7. End of track and first play.
  const bool playing = getEngineParameter(kPlayerPlayState) > 0.5;
  const double length = getEngineParameter(kPlayerLength);
  if (!playing && length > 1 && getEngineParameter(kPlayerPosition) >= length) {
    setPositionMs(false, cuePoint);
  } else {
    if (!hasPlayed && playing) {
      hasPlayed = true;
      firstPlayTime = calendarClock ? calendarClock() : static_cast<int64_t>(std::time(nullptr));
    }
    // 8. Live input's gain: the limiter's reduction steers it.
    if (automaticGainControl && liveInput && sourceLoaded) {
      const double r = effects->getParameter(kChainLimiter, 10, 0);
      const double peak = effects->getParameter(kChainStatistics, 3, 0) / 32767.0;
      if (r < 0.4) {
        inputGain *= 0.999;
        effects->setParameter(kChainLimiter, 0, 0, inputGain);
      } else if (r > 0.99 && peak > 0 && peak < 0.3) {
        inputGain *= 1.00001;
      }
    }
  }

  // 9. Vinyl control.
  if (vinylControlOn) updateVinylControl(now);

  // 10. Value LFO.
  if (lfoEnabled) updateLfo(now);
}

// Once the engine has analysed the whole track, its tempo is checked against the estimate from
// the detail waveform's energy peaks, the one the main program takes. The estimate becomes the
// deck's tempo where the analysis is unsure (as in the main program), and where the track's beats
// all look alike (no kick) and the analysis gives no octave of their beat: the analysis then
// locks onto beats of the steady sound, 2/3 or 5/4 of the tempo, and may even be sure of it. A
// tempo from the tag or beat marks stands. The estimate is the deck's only: never in the tag, and
// a tempo the analysis put there during this load is taken out again.
void TurnovaPlayer::updateEnergyTempo() {
  if (energyTempoJob_ && energyTempoJob_->finished()) {
    const double estimate = energyTempoJob_->result();
    const bool alike = energyTempoJob_->beatsAlike();
    energyTempoJob_->cancel();  // ended already: this releases its thread
    Player* engine = currentPlayer;
    if (!engine || !(estimate > 0) || bpmConfidence >= 200 || !beatMarks.empty()) return;
    const double analysed = engine->getBeatParameter(0, 0), sure = engine->getBeatParameter(1, 0);
    Turnova* app = appOf(owner);
    if (!energyPeak_prefersEstimate(analysed, sure, estimate, alike ? 1 : 0)) {
      if (app)
        app->writeLog("Deck " + std::to_string(index) + ": the analysed tempo " + doubleToStringFixed(analysed, 2) +
                      " stands, confidence " + doubleToStringFixed(sure, 0) + ", energy peaks " +
                      doubleToStringFixed(estimate, 2));
      return;
    }
    bpm = estimate;
    bpmConfidence = ENERGY_PEAK_CONFIDENCE;
    energyTempoTaken = true;
    if (tag && !tag->getFrameText("TBPM").empty()) tag->setFrame("TBPM", std::string(), 3);
    if (app)
      app->writeLog("Deck " + std::to_string(index) + ": tempo from the energy peaks " + doubleToStringFixed(estimate, 2) +
                    " (analysed " + doubleToStringFixed(analysed, 2) + ", confidence " + doubleToStringFixed(sure, 0) +
                    ")");
    return;
  }
  if (energyTempoAsked || liveInput || !sourceLoaded) return;
  Player* engine = currentPlayer;
  if (!engine || getEngineParameter(kPlayerAnalysisComplete) < 1) return;
  energyTempoAsked = true;
  if (bpmConfidence >= 200 || !beatMarks.empty()) return;
  const double blocksPerSecond = getEngineParameter(kPlayerDetailBlocks);
  const long long n = std::llround(blocksPerSecond * getLengthMs() / 1000);
  if (!(blocksPerSecond > 0) || n <= 0) return;
  std::vector<double> values(static_cast<size_t>(n) + 1);
  for (long long i = 0; i <= n; ++i)
    values[static_cast<size_t>(i)] = getEngineParameter(kPlayerDetailLevel, static_cast<int>(i));
  if (!energyTempoJob_) energyTempoJob_ = std::make_unique<EnergyTempoJob>();
  energyTempoJob_->start(std::move(values), blocksPerSecond);
}

void TurnovaPlayer::updateAutoCue(double now) {
  (void)now;
  const double blocksPerSecond = getEngineParameter(kPlayerDetailBlocks);
  const double detailMax = getEngineParameter(kPlayerDetailMax);
  const double rate = getTrackSampleRate();
  if (blocksPerSecond <= 0) return;
  auto energy = [&](int i) { return blocksPerSecond * detailMax * getEngineParameter(kPlayerDetailLevel, i); };

  if (!startOfSoundFound) {
    int loud = -1, strong = -1;
    const int limit = static_cast<int>(15 * blocksPerSecond);
    for (int i = 0; i < limit && (loud < 0 || strong < 0); ++i) {
      const double e = energy(i);
      if (loud < 0 && e > kLoudBlock) loud = i;
      if (strong < 0 && e > kStrongBlock) strong = i;
    }
    const int first = loud >= 0 ? loud - 1 : -2;
    if (first > 0) {
      startOfSound = first * 1000.0 / blocksPerSecond;
      if (Turnova* app = appOf(owner))
        app->writeLog("Deck " + std::to_string(index) + ": the sound starts at " + doubleToStringFixed(startOfSound, 0) +
                      " ms" + (hasPlayed ? "" : ", the cue point"));
      if (!hasPlayed) {
        cuePoint = startOfSound;
        if (getEngineParameter(kPlayerPlayState) < 0.5) setEngineParameter(kPlayerPosition, rate * cuePoint / 1000.0, 0);
      }
      const int anchorBlock = strong >= 0 ? strong : first;
      setEngineParameter(kPlayerBeat, rate * anchorBlock * 1000.0 / blocksPerSecond / 1000.0, 0);
      startOfSoundFound = true;
    } else {
      const double stripes = getEngineParameter(kPlayerOverviewStripe);
      const double stripeCount = getEngineParameter(51);
      if (stripeCount > 0 && rate > 0 && stripes * getEngineParameter(kPlayerLength) / rate / stripeCount > 10.0)
        startOfSoundFound = true;
    }
  }

  if (!endOfSoundFound) {
    const double stripeCount = getEngineParameter(51);
    if (getEngineParameter(kPlayerOverviewStripe) >= stripeCount - 1) {
      const double frames = getEngineParameter(kPlayerLength);
      const int blocks = rate > 0 ? static_cast<int>(frames / rate * blocksPerSecond) : 0;
      const double floorBlock = blocks - 60 * blocksPerSecond;
      for (int n = blocks - 1; n > floorBlock && n >= 0; --n) {
        if (energy(n) > kLoudBlock) {
          if (n > 0) {
            endOfSound = (n + 1) * 1000.0 / blocksPerSecond;
            if (Turnova* app = appOf(owner))
              app->writeLog("Deck " + std::to_string(index) + ": the sound ends at " +
                            doubleToStringFixed(endOfSound, 0) + " ms");
          }
          break;
        }
      }
      endOfSoundFound = true;
    }
  }
}

void TurnovaPlayer::updateVinylControl(double now) {
  Turnova* app = appOf(owner);
  SkinInterface* surface = owner->skinInterface;

  // a. The record's track-selection area: the needle beyond the code browses the keyboard list.
  if (settings().vcTrackSelectionArea) {
    const double q = surface && surface->skin ? surface->getRelative(fe::kVinylcontrolQuality, "", index) : 0.0;
    SkinListBox* list = app ? app->getKeyboardListBox() : nullptr;
    if (getTimecodeParameter(kBeyondCode) > 0.5) {
      const double s = getSpeed(false);
      if (q > 0.1 || s < 1.0) {
        browseAccumulator += s - 1.0;
        while (browseAccumulator > 5) {
          if (list) list->stepSelectionBack(1);
          browseAccumulator -= 5;
        }
        while (browseAccumulator < -5) {
          if (list) list->stepSelection(1);
          browseAccumulator += 5;
        }
      }
      browsing = true;
      browseTime = now;
    } else if (browsing) {
      if (now - browseTime > 10000.0) browsing = false;
      if (q > 0.4) {
        browsing = false;
        if (getTimecodeParameter(kNeedlePosition) < 20000.0 && list && list->getNbSelected() > 0)
          if (SkinListItem* row = list->getSelected(0)) {
            const std::string path = row->findColumnText("FileName");
            if (!path.empty()) loadTrack(path, true, false);
          }
      }
      browseAccumulator = 0;
    }
  }

  // b. Multiplier adoption, 700 ms after switch-on: the record's speed against the engine's.
  if (adoptMultiplier && adoptDueTime > 0 && now > adoptDueTime) {
    adoptDueTime = 0;
    const double multiplier = getTimecodeParameter(kMultiplier);
    const double r = multiplier != 0 ? getTimecodeParameter(kRawSpeed) / multiplier : 0.0;
    const double engineSpeed = getEngineParameter(kPlayerSpeed);
    const double m = r > 0.4 && engineSpeed > 0.4 ? engineSpeed / r : vinylSpeedMultiplier;
    setTimecodeParameter(kMultiplier, m);
    timecodeFollowHold = false;
  }

  // c. Code rate, once a second.
  if (now - lastCodeTime > 1000.0) {
    const float count = static_cast<float>(getTimecodeParameter(kCodeCount));
    codesPerSecond = static_cast<float>((count - lastCodeCount) / (now - lastCodeTime) * 1000.0);
    lastCodeCount = count;
    lastCodeTime = now;
    const int kind = static_cast<int>(getTimecodeParameter(kKind));
    float expected = 150.0f;
    switch (kind) {
      case 1: case 2: expected = 102.0f; break;
      case 3: expected = 100.0f; break;
      case 4: expected = 162.5f; break;
      default: break;
    }
    const double s = getSpeed(false);
    if (kind != 3 && s > 0.1) {
      double m = getTimecodeParameter(kMultiplier);
      if (m < 0.1) m = 1.0;
      expected = static_cast<float>(expected * s / m);
    }
    expectedCodesPerSecond = expected;
  }

  // d. Calibration.
  if (calibrating) {
    if (now - calibrationStart <= kCalibrationMs) {
      const double v = getTimecodeParameter(kStrength);
      signalStrength = signalStrength * 0.96 + v * 0.04;
      if (v > 50) {
        measuredJitter = getEngineParameter(kJitterMeasurement) * 2.0;
        if (signalStrength != 0) setTimecodeSensitivity(16000.0 / static_cast<float>(signalStrength));
      }
    } else {
      calibrating = false;
      setEngineParameter(kJitterMeasurement, 0, 0);
      measuredJitter = std::max(measuredJitter, 0.0002);
      if (signalStrength > 60) setPitchSmoothing(static_cast<float>(measuredJitter));
      finishCalibration();
    }
  }
}

// The report: the decoder's scope (left above, right below), what was measured and what looks
// wrong with the wiring.
void TurnovaPlayer::finishCalibration() {
  Turnova* app = appOf(owner);
  if (!app || !app->application) return;
  const std::string path = app->application->dataFolder + "/callibrate_" + std::to_string(index + 1) + ".jpg";
  ::unlink(path.c_str());

  constexpr int kSamples = 2048;
  double samples[kSamples];
  double mx = 0.1;
  for (int i = 0; i < kSamples; ++i) {
    samples[i] = timecodeDecoder ? timecodeDecoder->getParameter(kScope, i) : 0.0;
    mx = std::max(mx, std::fabs(samples[i]));
  }
  Picture picture;
  if (!picture.allocate(1024, 500)) return;
  auto barColour = [](int i) {
    if (i < 180) return rgb(48, 92, 16);
    if (i < 280) return rgb(48 + (24 * (i - 180)) / 100, 92 + (i - 180), 16 + (16 * (i - 180)) / 100);
    return rgb(64, 192, 32);
  };
  double sumL = 0, sumR = 0, d = 0;
  for (int i = 0; i < kSamples; ++i) {
    const int k = i / 2;
    const double v = samples[i];
    if (i >= 1) d += std::fabs(v - samples[i - 1]);
    if (i % 2 == 0) {
      sumL += std::fabs(v);
      picture.fillRectangle(k, 0, k + 1, 500, 0);
      picture.drawLine(k, 125, k, 125, rgb(128, 192, 128));
      picture.drawLine(k, 375, k, 375, rgb(128, 192, 128));
      if (i > 1 && signOf(v) != signOf(samples[i - 2]))
        picture.fillRectangle(k, 0, k + 1, 500, k < 75 ? rgb(64, 64, 64) : rgb(128, 128, 128));
      picture.drawLine(k, 125, k, static_cast<int>(125 + v / mx * 125), barColour(i));
    } else {
      sumR += std::fabs(v);
      picture.drawLine(k, 375, k, static_cast<int>(375 + v / mx * 125), barColour(i));
    }
  }

  std::string warnings;
  if (sumL > 0) {
    if (sumR / sumL < 0.3) warnings += kRightWarning;
  } else {
    warnings += kLeftWarning;
  }
  if (sumR > 0) {
    if (sumL / sumR < 0.3) warnings += kLeftWarning;
  } else {
    warnings += kRightWarning;
  }
  if ((sumL + sumR) * 0.25 > d)
    warnings += "Warning: Left and right channels look very similar, input signal might be mono but should be stereo";
  else if (getSpeed(false) < -0.5)
    warnings += "Warning: Left and right channels appear to be swapped, do you want Turnova to swap the inputs now?";
  calibrationWarnings = warnings;

  SkinInterface* surface = owner->skinInterface;
  if (surface) {
    SkinFont* font = surface->skin ? surface->skin->getFont("default") : nullptr;
    const uint32_t white = rgb(255, 255, 255);
    auto line = [&](float y, const std::string& text) { surface->drawText(&picture, text, 10, y, 1004, 20, white, font, 0, 0, 0); };
    line(30, "Signal Strength: " + doubleToStringFixed(signalStrength, 0));
    line(50, "Pitch Variance: " + doubleToStringFixed(pitchSmoothing * 100.0, 3) + "%");
    line(70, "Mode: " + (surface->skin ? surface->getText(fe::kVinylMode, "", index) : std::string()));
    if (expectedCodesPerSecond > 0)
      line(90, "Codes Detected: " + doubleToStringFixed(codesPerSecond, 0) + " (" +
                   doubleToStringFixed(codesPerSecond * 100.0 / expectedCodesPerSecond, 0) + ")");
    line(110, warnings);
    line(130, "Deck: " + std::to_string(index + 1));
  }
  if (picture.saveJpeg(path, 88))
    calibrationReportPath = path;
  else
    app->writeLog("Could not write the calibration report " + path);
}

void TurnovaPlayer::updateLfo(double now) {
  const double period = std::max(1.0, lfoPeriod * 60000.0 / getBpm(true, false, 0, true));
  if (lastLfoTime < now - 1000.0 || lastLfoTime > now + 1000.0) lastLfoTime = now;
  lfoPhase += (now - lastLfoTime) / period;
  lfoPhase -= std::floor(lfoPhase);
  lastLfoTime = now;
  double f = 0;
  switch (lfoShape) {
    case 0: f = (std::sin(2.0 * M_PI * lfoPhase) + 1.0) * 0.5; break;
    case 1: f = lfoPhase < 0.5 ? 2.0 * lfoPhase : 1.0 - 2.0 * (lfoPhase - 0.5); break;
    case 2: f = lfoPhase < 0.5 ? 1.0 : 0.0; break;
    default: break;
  }
  if (SkinInterface* surface = owner->skinInterface)
    surface->setRelative(lfoValueId, lfoValueSpecifier, index, lfoMinimum + f * (lfoMaximum - lfoMinimum));
}

}  // namespace deckcore
