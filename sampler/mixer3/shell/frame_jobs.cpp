/*
 * Measures the time since the previous full pass and hands it to the jogs, sample slots and
 * glides, so their speed follows the clock and not the frame rate. The same pass then refreshes
 * meters, controllers, time code and waiting scripts, leaving its rate and duration in globals
 * that the tenth-frame pass smooths, keeps in rings and logs. Decks, settings and fader positions
 * are shared globals used here without locking, so the calls belong on one thread.
 */
#include "shell/frame_jobs.h"

#include <QString>

#include <algorithm>
#include <cmath>

#include "automix/automix.h"
#include "bindings/midi_bindings.h"
#include "bindings/midi_clock_out.h"
#include "controllers/controllers.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "decks/mixer_state.h"
#include "library/playlist_window.h"
#include "menus/main_menu.h"
#include "recorder/mix_recorder.h"
#include "sampler/sample_slot.h"
#include "shell/error_report.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/main_loop.h"
#include "shell/program_state.h"
#include "shell/settings.h"
#include "shell/sound_engine.h"
#include "shell/stability_test.h"
#include "skin/info_display.h"
#include "skin/object_ids.h"
#include "skin/redraw_passes.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/value_engine.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

DeckState& deckOf(int deck) { return players[static_cast<size_t>(deck)]; }
// Judged from gain, pause flag and file name; no signal is measured, so a deck in a silent passage
// still counts.
bool playsAudibly(const DeckState& d) { return d.mainGain > 0 && !d.paused && !d.fileName.isEmpty(); }
// The skin object is created on first need, so a frame that runs before a skin exists still has a
// window to hand to skinGetState.
CSkinWindow& mainSkinWindow() {
  if (!appSkin) appSkin = new CSkin();
  return appSkin->Main;
}

// Key lock splices short windows while decks are mixed near their own tempo, so two decks
// playing together stay tight; a single deck or a far pitch gets the long window.
void setSpliceWindows() {
  int audible = 0;
  bool tempoControl = false;
  for (int deck = 0; deck < 4; ++deck) {
    const DeckState& d = deckOf(deck);
    if (playsAudibly(d)) ++audible;
    // Key lock on a single deck, playing or not, is enough to send windows to all four.
    if (skinGetState(kValueEffectonoff, QStringLiteral("tempocontrol"), mainSkinWindow(), deck) &&
        !d.tempoControlSuspended)
      tempoControl = true;
  }
  // Nothing is sent here, so the engine keeps the windows it was last given.
  if (!tempoControl || audible == 0) return;
  for (int deck = 0; deck < 4; ++deck) {
    // The bound is strict: with two audible decks a pitch of 8 gets 450, while exactly 12 gets
    // 22000.
    const double window = std::fabs(deckOf(deck).pitch) < 12 && audible > 1 ? 450 : 22000;
    deckEngine().dsp_asio_setPlayerParameter(deck, kParamSpliceWindow, window, 0, 0);
  }
}

void glideCrossfader(double elapsed) {
  if (crossfaderPos == crossfaderTarget) return;
  // Share of the full 0 to 1 travel for this frame: a fade time of 2 and 25 ms give 25 / 2000 =
  // 0.0125, about 80 frames. A fade time of 0 makes the step infinite, and the else branch below
  // then jumps straight to the target.
  const double step = elapsed / (std::fabs(settings.automixFadeTime) * 1000.0);
  if (std::fabs(crossfaderTarget - crossfaderPos) >= step)
    crossfaderPos += crossfaderTarget > crossfaderPos ? step : -step;
  else
    crossfaderPos = crossfaderTarget;
  SetCrossfader(-1, true);
  // The exact comparison works because the last step assigns the target itself instead of adding
  // up to it.
  if (crossfaderPos != crossfaderTarget || !mixNowStop) return;
  mixNowStop = false;
  for (int deck = 0; deck < 4; ++deck) {
    const DeckState& d = deckOf(deck);
    // A paused deck keeps its position instead of being sent to its cue point.
    if (d.paused) continue;
    // Arriving at 1 stops the decks of side 1, arriving at 0 those of side 2; a target in between
    // stops none, though the request is used up.
    if ((crossfaderPos == 1 && d.crossfaderSide == 1) || (crossfaderPos == 0 && d.crossfaderSide == 2))
      StopSong(deck, true);
  }
}

void glideMasterVolume(double elapsed) {
  const double volume = settings.masterVolume, target = settings.masterVolumeTarget;
  if (volume == target) return;
  // The whole range takes 1500 ms whatever the distance, so a 25 ms frame moves 1/60 and a
  // half-range change takes 750 ms.
  const double step = elapsed / 1500.0;
  if (std::fabs(target - volume) < step)
    SetMasterVolume(target, true);
  else
    SetMasterVolume(volume + (target > volume ? step : -step), true);
}

// Fast attack, slower release.
float smoothLevel(double reading, float old) {
  // From 0 a reading of 0.5 gives 0.6 * 0.5 = 0.3; if the next reading is 0 the level falls to 0.7
  // * 0.3 = 0.21.
  return static_cast<float>(reading > old ? 0.6 * reading + 0.4 * old : 0.3 * reading + 0.7 * old);
}

// The master levels go where the skin's master meters read them.
void updateMeters() {
  DeckEngine& e = deckEngine();
  double& left = masterLevels[0];
  double& right = masterLevels[1];
  // These are references to the shared levels, and the loop below builds maxima in them, so they
  // must start from zero in each pass.
  left = right = 0;
  const bool deckPerOutput = settings.outputMode == 3 || settings.outputMode == 4;
  for (int deck = 0; deck < 4; ++deck) {
    DeckState& d = deckOf(deck);
    // Readings are on a 16-bit scale, so 32767 becomes 1.0. Deck levels are smoothed but not
    // limited; the limit of 1 below applies to the master pair.
    d.vuLeft = smoothLevel(e.dsp_getParameter(deck, kFxStatistics, 3, 0) / 32767, d.vuLeft);
    d.vuRight = smoothLevel(e.dsp_getParameter(deck, kFxStatistics, 4, 0) / 32767, d.vuRight);
    if (deckPerOutput) {
      left = std::max(left, static_cast<double>(d.vuLeft) * d.mainGain);
      right = std::max(right, static_cast<double>(d.vuRight) * d.mainGain);
    }
  }
  if (!deckPerOutput) {
    left = e.dsp_getParameter(-1, kFxStatistics, 3, 0) / 32767;
    right = e.dsp_getParameter(-1, kFxStatistics, 4, 0) / 32767;
  }
  left = std::min(left, 1.0);
  right = std::min(right, 1.0);
}

void updateControllers() {
  static const char* const kLedForms[] = {"frmDJConsole", "frmDJConsoleRMX", "frmTotalControl", "frmCDMP700",
                                          "frmCDJ400",    "frmME701"};
  for (const char* form : kLedForms)
    if (controllerConnected(QLatin1String(form))) updateLeds(QLatin1String(form));
  // The setting is tested first, so the device is not even asked for while its support is switched
  // off.
  if (settings.useEksXp10 && frmHID::XP10_Connected()) frmHID::XP10_Update();
  for (const char* form : {"frmBCD2000", "frmVCI100", "frmDNHC4500", "frmKRP3"})
    if (controllerConnected(QLatin1String(form))) updateLeds(QLatin1String(form));
  if (midiDevicesOpen) midiUpdate();
  updateMappedDevices();
}

// The loudest deck that plays leads the time code; deck 0 when none does.
void sendMidiTimecode() {
  if (!settings.sendMidiTimecode || !midiClockOutOpen) return;
  int source = 0;
  double loudest = 0;
  for (int deck = 0; deck < 4; ++deck) {
    const DeckState& d = deckOf(deck);
    // The strict comparison lets the lower deck number win a tie, and a deck with gain 0 can't
    // lead.
    if (d.mainGain > loudest && !d.paused && !d.fileName.isEmpty()) {
      loudest = d.mainGain;
      source = deck;
    }
  }
  DeckEngine& e = deckEngine();
  const DeckState& d = deckOf(source);
  const double now = exactTimeMs();
  // With no deck leading, source is still 0 and that deck's pause flag decides. A change of leader
  // while the clock runs causes no restart; the new deck's position goes out with the next resync.
  if (d.paused && mtcRunning) {
    e.midiClockMTC_Stop();
    mtcRunning = false;
    mtcLastSync = now;
  } else if (!d.paused && !mtcRunning) {
    e.midiClockMTC_Start(GetSongPosition(source), e.dsp_asio_getPlayerParameter(source, kParamSpeed, 0, 0),
                         midiClockOutHandle());
    mtcRunning = true;
    mtcLastSync = now;
  } else if (!d.paused && now - mtcLastSync > 500) {
    e.midiClockMTC_SetTime(GetSongPosition(source), e.dsp_asio_getPlayerParameter(source, kParamSpeed, 0, 0));
    mtcLastSync = now;
  }
}

void runPerFrameJobs() {
  double elapsed = exactTimeMs() - frameTimer.lastFullEventTime;
  // Two passes within a millisecond, or the first one after start-up, would give a near-zero
  // divisor; they count as 10 ms, which reads as 100 frames a second.
  if (elapsed < 1.0) elapsed = 10.0;
  framesPerSecond = static_cast<float>(1000.0 / elapsed);
  // Set after elapsed is taken, because it replaces the value that was subtracted; it is also the
  // start mark for progEventsTime at the end.
  frameTimer.lastFullEventTime = exactTimeMs();
  // Restores the default, so another value set elsewhere lasts only until the next full pass.
  yieldInterval = 50;
  for (int deck = 0; deck < 4; ++deck) UpdateJog(deck, elapsed);
  // The six slot objects (0-5): the sampler window shows five, the sixth is reached by skins.
  for (auto& slot : samples)
    if (slot) slot->Update(elapsed);
  // The load is the running engine's; without it there is nothing to measure.
  if (soundEngineRunning) updateCpuLoadSmoothed();
  setSpliceWindows();
  glideCrossfader(elapsed);
  glideMasterVolume(elapsed);
  updateMeters();
  if (settings.automixActive) doAutoAdvance();
  frmPlaylist::handleScrolling();
  updateControllers();
  sendMidiTimecode();
  resumeWaitingScripts();
  pollScriptTriggers();
  progEventsTime = exactTimeMs() - frameTimer.lastFullEventTime;
}

void advanceStatistics() {
  smoothedFps = (6 * smoothedFps + framesPerSecond) / 7;
  // Advances before writing, so the position points at the newest entry of all three rings; 20
  // wraps to 0.
  statisticsRingPosition = (statisticsRingPosition + 1) % 21;
  deckDrawTimeRing[statisticsRingPosition] = static_cast<float>(deckDrawTime);
  fpsRing[statisticsRingPosition] = smoothedFps;
  cpuUsageRing[statisticsRingPosition] = static_cast<float>(cpuLoadSmoothed);
  recordDisplayStatistics();
}

QString fpsText(double ms) {
  // 4 ms gives "4.00 (250.0 FPS)" and 125 ms is padded to "08.0". Callers must pass a value above
  // 0, since it is a divisor.
  return QString::number(ms, 'f', 2) + QStringLiteral(" (") + QString::number(1000 / ms, 'f', 1).rightJustified(4, u'0') +
         QStringLiteral(" FPS)");
}

void logBenchmark(double start) {
  if (!settings.showBenchmark || !(start > nextBenchmark)) return;
  // Logs at most once in 55 seconds: a block written at 1000 ms blocks the next until after 56000
  // ms.
  nextBenchmark = static_cast<int>(std::lround(start + 55000));
  writeLog(QStringLiteral("**** BENCH ****"));
  const DrawTimings& t = drawTimings;
  const std::pair<const char*, double> lines[] = {{"Main Drawtime : ", mainDrawTime},
                                                   {"Deck Drawtime : ", deckDrawTime},
                                                   {"ProgEventstime : ", progEventsTime},
                                                   {"FXDrawTime : ", fxDrawTime},
                                                   {"BPMTime : ", t.bpm}};
  for (const auto& [label, ms] : lines)
    if (ms > 0) writeLog(QLatin1String(label) + fpsText(ms));
  // Deck draw time counts twice, so 2.5 ms for decks and 4 ms for the main pass alone sum to 9 ms.
  const double sum = 2 * deckDrawTime + mainDrawTime + progEventsTime + fxDrawTime + t.bpm;
  if (sum > 0) writeLog(QStringLiteral("* SumTime : ") + fpsText(sum));
  if (t.other > 0) writeLog(QStringLiteral("OtherTime : ") + fpsText(t.other));
  if (t.otherCount > 0) {
    writeLog(QStringLiteral("OtherCount : ") + QString::number(t.otherCount / 5.0, 'f', 1) + QStringLiteral(" per second"));
    drawTimings.otherCount = 0;
  }
}

void runTenthFrameJobs() {
  const double start = exactTimeMs();
  tenthFrameStep = QStringLiteral("Start");
  advanceStatistics();
  if (isVinylControlActive()) {
    tenthFrameStep = QStringLiteral("FS");
    runVinylTenthFrameJobs(start);
  }
  tenthFrameStep = QStringLiteral("Benchmark");
  logBenchmark(start);
  for (int deck = 0; deck < 4; ++deck) {
    tenthFrameStep = QStringLiteral("BPM ") + QString::number(deck);
    runEnergyPeakEstimate(deck);
    tenthFrameStep = QStringLiteral("Autocue ") + QString::number(deck);
    runAutoCue(deck);
    tenthFrameStep = QStringLiteral("Replaygain ") + QString::number(deck);
    runReplayGain(deck);
  }
  tenthFrameStep = QStringLiteral("MSN");
  Recorder_UpdateNowPlaying();
  if (outputDriverStalled()) {
    writeLog(QStringLiteral("ASIO Warning: Driver not responded last 2 seconds, resetting..."));
    restartSoundEngineKeepingDecks();
  }
  tenthFrameStep = QStringLiteral("stabcheck");
  if (stabilityTestMode) stabilityTest();
  showTagCacheProgress();
}

}  // namespace

void ProgEventsFull() { guardReport(QStringLiteral("ProgEventsFull"), runPerFrameJobs, true); }

void ProgEventsQuarter() {
  guardReport(QStringLiteral("ProgEventsQuarter"), [] {
    if (controllerConnected(QStringLiteral("frmVRX1"))) frmVRX1::VRX1_DoEvents();
    if (midiClockOutOpen) midiOutClockUpdate();
    if (recordingActive) Recorder_DoEvents();
    if (broadcastActive != 0) Broadcast_DoEvents();
  });
}

void ProgEventsTenth() {
  // Catches by itself instead of using guardReport because the report name needs the step reached
  // at the moment of failure, which is not known beforehand.
  try {
    runTenthFrameJobs();
  } catch (...) {
    reportError(currentErrorDescription(), QStringLiteral("ProgEventsTenth: ") + tenthFrameStep);
  }
}

void ProgEventsFullPlayer(int deck) {
  guardReport(QStringLiteral("ProgEventsFullPlayer"), [deck] {
    // A deck number outside 0 to 3 is ignored, which keeps it from indexing past the deck table.
    if (deck >= 0 && deck < 4) runDeckFrameJobs(deck);
  });
}

}  // namespace turnova
