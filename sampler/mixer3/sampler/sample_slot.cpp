/*
 * Keeps the program's view of each sampler slot and turns changes to it into calls on the engine
 * sampler. initSampler starts the engine and then gives each slot its number through Init; until
 * then a slot ignores volume changes. Volumes are stored without the master volume, which is
 * multiplied in whenever one is sent, so a master change only needs a re-send. updateSamplerSlots
 * drives the time-dependent part: a running pitch bend, the level of a followed deck and the
 * return to the start at the end of the sample.
 */
#include "sampler/sample_slot.h"

#include <cmath>
#include <stdexcept>

#include "decks/bpm_detection.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "effects/deck_effects.h"
#include "sampler/sampler_engine.h"
#include "shell/exact_time.h"
#include "shell/settings.h"
#include "shell/sound_engine.h"
#include "shell/text_utils.h"
#include "tags/tag_cache.h"
#include "vinyl/vinyl_control.h"

namespace turnova {

using namespace slot_parameter;

namespace {

double deckParameter(int deck, int id) { return deckEngine().dsp_asio_getPlayerParameter(deck, id, 0, 0); }

}  // namespace

// The range is checked before the array is touched. A slot made here still has number 0 and
// ignores volumes until Init has run.
CSample& sample(int slot) {
  if (slot < 0 || slot >= kSampleSlots) throw std::out_of_range("sampler slot " + std::to_string(slot));
  auto& s = samples[static_cast<size_t>(slot)];
  if (!s) s = std::make_unique<CSample>();
  return *s;
}

void initSampler() {
  if (samplerStarted) return;
  samplerStarted = true;
  // The rate used when neither an ASIO driver nor a running sound engine supplies one.
  double rate = 44100;
  if (startsWith(settings.outputDriver, QStringLiteral("ASIO")))
    rate = deckEngine().dsp_asio_getSampleRate();
  else if (soundEngineRunning)
    rate = settings.sampleRate;
  // The engine comes first, because each slot's Init already sends it a volume and, after a
  // restart, a speed.
  samplerEngine().sampler_Init(rate);
  for (int i = 0; i < kSampleSlots; ++i) sample(i).Init(i);
}

void updateSamplerSlots() {
  for (auto& s : samples)
    if (s) s->Update(20);
}

// The decks' volume changes reach the slots through their main volume, which holds the master.
void refreshSamplerMainVolumes() {
  for (auto& s : samples)
    if (s) s->setMainVolume(-1);
}

void CSample::Init(int slotNb) {
  slotNb_ = slotNb;
  outputToPlayer = -1;
  if (!inited_) {
    Pitch = 1.0;
  } else {
    // A new engine slot after a restart: give it the speed the slot had, and send every deck's
    // gains again, as the engine start reset them.
    setPitch(Pitch, 10);
    for (int d = 0; d < 4; ++d) ApplyVolumes(d);
  }
  // Must be set before the setMainVolume below, which returns without sending anything while it is
  // false.
  inited_ = true;
  changed = false;
  // The engine's slot starts silent: it takes the slot's volume.
  setMainVolume(-1);
}

CID3v2Tag& CSample::tag() {
  if (!Tag) Tag = std::make_shared<CID3v2Tag>();
  return *Tag;
}

// Only the play state, file names and tag are reset. The loaded flag, isLoop, the volumes and the
// speed stay as they were.
void CSample::CloseSample() {
  setparameter(kPlayState, 0, 0);
  file.clear();
  audioFile.clear();
  Tag.reset();
}

void CSample::setPitchMode(int mode, double pos, int) {
  if (!loaded_) return;
  // Stored before the same-mode return, so a repeated call in mode 5 changes the bend's rate
  // without restarting its clock or overwriting the saved speed.
  bendAmount_ = pos;
  if (mode == pitchMode_) return;
  if (mode == 0)
    setPitch(savedPitch_, 20);
  else if (pitchMode_ == 0)
    savedPitch_ = getparameter(kSpeed, 0);
  // With key lock off, the bend holds the tempo parameter at the speed from before it. The flag
  // records that the bend did this, so ending it never switches off a key lock that was already
  // on.
  if (getparameter(kKeyLockTempo, 0) < 0.01 && mode == 5 && settings.enableTempoControlOnBend) {
    setparameter(kKeyLockTempo, getparameter(kSpeed, 0), 0);
    keyLockByBend_ = true;
  } else if (mode == 0 && keyLockByBend_) {
    setparameter(kKeyLockTempo, 0, 0);
    keyLockByBend_ = false;
  }
  bendStartTime_ = exactTimeMs();
  pitchMode_ = mode;
}

void CSample::setPitch(double pit, double fadeTime) {
  setparameter(kSpeed, pit, fadeTime);
  Pitch = pit;
}

// The bend grows with time, in percent of normal speed, up to five times its amount, which it
// reaches after 1500 ms. With amount 2, 600 ms give 600 * 2 / 300 = 4, so the speed is the saved
// one plus 0.04; the limit is plus 0.10. A negative amount slows down by the same rule. Each step
// starts from the saved speed, so steps do not add up.
void CSample::updatePitch(double) {
  if (pitchMode_ != 5) return;
  double t = (exactTimeMs() - bendStartTime_) * bendAmount_ / 300;
  if (std::fabs(t) > std::fabs(5 * bendAmount_)) t = 5 * bendAmount_;
  if (bendAmount_ != 0) {
    setPitch(savedPitch_ + t / 100, 10);
  } else {
    setPitch(savedPitch_, 10);
    pitchMode_ = 0;
  }
}

void CSample::Update(double) {
  updatePitch(20);
  if (outputToPlayer >= 0 && outputToPlayer <= 3) {
    const int d = outputToPlayer;
    const DeckState& deck = players[static_cast<size_t>(d)];
    // The deck's main gain already holds the master volume, which setMainVolume applies: the
    // slot takes the deck's level before the master so the master counts once.
    const double deckLevel = static_cast<double>(deck.volume) * deck.crossfaderGain;
    const int mode = settings.outputMode;
    if (mode == 3 || mode == 4) {
      // Assigned directly instead of through setOutputChannel, since the setMainVolume that
      // follows sends the level to the new channel anyway.
      outputChannel_ = d;
      setMainVolume(deckLevel * deckAmplification(d));
    } else {
      setMainVolume(deckLevel * deckAmplification(d));
      setCueVolume(deck.cueLevel * deckAmplification(d));
    }
  }
  // A length of 0 is skipped; otherwise every position would count as past the end and be reset
  // each frame.
  const double length = getparameter(kLength, 0);
  if (length > 0 && getparameter(kPosition, 0) >= length) setparameter(kPosition, 0, 0);
}

// The stored level stays free of the master: 0.75 with a master of 0.5 sends 0.375, and
// getMainVolume still gives 0.75.
void CSample::setMainVolume(double vol) {
  if (!inited_) return;
  if (vol >= 0) mainVolume_ = vol;
  samplerEngine().sampler_SetVolume(slotNb_, outputChannel_, settings.masterVolume * mainVolume_);
}

// Takes any value as the new level, with no re-send form as in setMainVolume. Channel -1 is the
// engine's cue output.
void CSample::setCueVolume(double vol) {
  if (!inited_) return;
  cueVolume_ = vol;
  samplerEngine().sampler_SetVolume(slotNb_, -1, settings.masterVolume * vol);
}

void CSample::setOutputChannel(int chan) {
  outputChannel_ = chan;
  setMainVolume(-1);
}

void CSample::LoadSample(const QString& path) {
  file = path;
  audioFile = path;
  isLoop = false;
  samplerEngine().sampler_LoadSample(slotNb_, path);
  Tag = getTagFromFile(path);
  // Sends the slot's speed again, so the new sample plays at the speed the slot already had.
  setPitch(Pitch, 10);
  changed = true;
  loaded_ = true;
}

// The engine gets whole frames, while srcLoopStart and srcLoopEnd keep the unrounded values. A
// player number outside the deck array throws at the first line, before the slot is changed.
void CSample::captureFromDeck(int player, double first, double end) {
  file = players.at(static_cast<size_t>(player)).fileName;
  isLoop = true;
  samplerEngine().sampler_CreateFromPlayer(slotNb_, player, std::round(first), std::round(end));
  srcLoopStart = first;
  srcLoopEnd = end;
  Tag = players.at(static_cast<size_t>(player)).tag;
  setparameter(kRepeat, 1, 0);
  setPitch(deckParameter(player, kSpeed), 10);
  const double position = deckParameter(player, kPosition);
  // A deck already past the start of the range hands over its play state and place: at frame 5000
  // with a range from 1000, the slot goes on at 4000. Otherwise the slot's own play state and
  // position are left alone.
  if (position > first) {
    setparameter(kPlayState, deckParameter(player, kPlayState), 0);
    setparameter(kPosition, position - first, 0);
  }
}

void CSample::CreateFromLoop(int player) {
  if (deckParameter(player, kLoopOn) == 1.0)
    captureFromDeck(player, deckParameter(player, kLoopIn), deckParameter(player, kLoopOut));
  changed = true;
  loaded_ = true;
}

void CSample::CreateFromPlayerPart(int player, double startSample, double endSample) {
  if (endSample > startSample) captureFromDeck(player, startSample, endSample);
  changed = true;
  loaded_ = true;
}

double CSample::getparameter(int param, int specifier) const {
  return samplerEngine().sampler_GetParameter(slotNb_, param, specifier);
}

void CSample::setparameter(int param, double value, double specifier) {
  samplerEngine().sampler_SetParameter(slotNb_, param, value, specifier);
}

// A tag BPM below 50, including the 0 of an empty tag, gives way to the engine's value. The speed
// is applied next, so 120 at speed 1.05 gives 126. The floor of 6 comes last and keeps setLoop's
// division away from zero.
double CSample::getBPM(bool afterResample) {
  double b = tag().getBPM();
  if (b < 50) b = samplerEngine().sampler_GetBPMParameter(slotNb_, 0);
  if (afterResample) b *= getparameter(kSpeed, 0);
  if (b < 6) b = 6;
  return b;
}

void CSample::setLoop(double) {
  if (getparameter(kLoopOn, 0) >= 0.5) {
    setparameter(kLoopOn, 0, 0);
    return;
  }
  // Four beats whatever the caller asks: its one caller asks for four.
  const double length = std::round(getparameter(kSampleRate, 0) * 240 / getBPM(false));
  // While playing, the loop ends at the current position and repeats the four beats just heard,
  // unless loopSetStart asks for it to begin there. A paused slot's loop always begins at its
  // position.
  if (getparameter(kPlayState, 0) >= 0.5 && !settings.loopSetStart) {
    setparameter(kLoopIn, getparameter(kPosition, 0) - length, 0);
    setparameter(kLoopOut, getparameter(kPosition, 0), 0);
  } else {
    setparameter(kLoopIn, getparameter(kPosition, 0), 0);
    setparameter(kLoopOut, getparameter(kPosition, 0) + length, 0);
  }
  // Switched on last, so the engine never loops between the old points.
  setparameter(kLoopOn, 1, 0);
}

// Frames to milliseconds: 88200 at 44100 Hz gives 2000. A rate of 0 gives 0 instead of a division
// by zero.
double CSample::getTime() const {
  const double rate = getparameter(kSampleRate, 0);
  return rate > 0 ? getparameter(kPosition, 0) / (rate / 1000) : 0.0;
}

void CSample::setTime(double ms) { setparameter(kPosition, getparameter(kSampleRate, 0) / 1000 * ms, 0); }

}  // namespace turnova
