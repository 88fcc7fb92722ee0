// Switching a deck's vinyl control on and off: its timecode decoder, the code table of its vinyl
// type (the user's vinylcontrol folder first, then the application folder), the decoder's
// settings, and the input the deck listens to.
//
// The decoder counts time in the samples it is fed, so it runs at the rate of the input device
// that feeds it, not at the track's: it is made at that rate and re-rated whenever the input
// assignment finds the device changed.
//
// Vinyl type 3 (MsPinky records) gets the same decoder with code type 3, which reads the speed
// only, and no table. The engine's own MsPinky decoder is not used here: the front end's audio
// callback steers the engine player through the one timecode-follow path of this decoder class,
// and a second decoder class would need a second follow path for a record type that gives no
// position anyway.
//
// Threads: the window thread. The decoder is complete before vinyl control is marked on and
// before the inputs are re-assigned, so the audio callback only ever reaches a whole decoder.
#include <cmath>

#include "deckcore/player_parameters.h"
#include "effects/timecode_decoder.h"
#include "effects/timecode_decoders.h"
#include "frontend/application.h"
#include "frontend/turnova.h"
#include "frontend/turnova_audio_device.h"
#include "frontend/turnova_player.h"
#include "utils/files.h"

namespace deckcore {

namespace {

constexpr int kTrackingMode = 14, kCodeType = 20, kMinSensitivity = 21, kLatency = 11;

struct CodeTable {
  int type;
  const char* file;
  bool (*load)(const std::string&);
};

const CodeTable kCodeTables[] = {
    {0, "finalscratch_binary.dat", &FinalScratch::loadFinalScratchCodes},
    {1, "virtualdj_binary.dat", &FinalScratch::loadVirtualDjCodes},
    {2, "ssl_binary.dat", &FinalScratch::loadSslCodes},
    {6, "traktorscratch_binary.dat", &FinalScratch::loadTraktorCodes},
};

Turnova* appOf(TurnovaMixer* mixer) { return dynamic_cast<Turnova*>(mixer); }

// The rate of the device that takes input pair k, or 0 while none does.
double inputDeviceRate(Turnova* app, int k) {
  if (!app || k < 0 || k > 3) return 0;
  const std::string& name = app->audioRouting[k].inputDevice;
  for (const auto& d : app->audioDeviceList())
    if (d && d->inputDevice && d->matchesName(name) && d->sampleRate > 0) return d->sampleRate;
  return 0;
}

}  // namespace

void TurnovaPlayer::setTimecodeInputRate(double rate) {
  if (rate <= 0 || rate == timecodeInputRate) return;
  setTimecodeDecoder(timecodeDecoder, rate);
}

void TurnovaPlayer::setVinylControl(bool on, int input) {
  Turnova* app = appOf(owner);
  const FrontEndSettings& s = settings();
  if (on) {
    bool relative = false;
    if (!decoderOwned_) {
      // Until the input is assigned the track's rate is the best guess; the device's rate
      // replaces it below.
      decoderOwned_.reset(createFinalScratch(getTrackSampleRate()));
      setTimecodeDecoder(decoderOwned_.get(), 0);
      setTimecodeParameter(kTrackingMode, 1);
      relative = relativeMode;
      setTimecodeParameter(kCodeType, vinylType);
    } else {
      relative = getTimecodeParameter(kTrackingMode) > 0.5;
    }

    for (const CodeTable& table : kCodeTables) {
      if (table.type != vinylType) continue;
      std::string path;
      if (app && app->application) {
        const std::string user = app->application->vinylControlFolder + "/" + table.file;
        const std::string shipped = app->application->applicationFolder + "/" + table.file;
        path = fileOrFolderExists(user) ? user : fileOrFolderExists(shipped) ? shipped : std::string();
      }
      if (!path.empty()) {
        table.load(path);
        setTimecodeParameter(kTrackingMode, 0);
      }
    }
    if (vinylType == 4) setTimecodeParameter(kTrackingMode, 0);
    if (relative) setTimecodeParameter(kTrackingMode, 1);

    // A deck that was never given a sensitivity or smoothing takes the configured ones: a gain
    // of 0 would leave the decoder deaf.
    const DeckSettings& configured = s.decks[index & 3];
    if (timecodeSensitivity <= 0) timecodeSensitivity = configured.vcGain > 0 ? configured.vcGain : 1.0;
    if (pitchSmoothing <= 0) pitchSmoothing = configured.vcPitchVariance;
    setTimecodeSensitivity(timecodeSensitivity);
    setPitchSmoothing(pitchSmoothing);
    setVinylSpeedMultiplier(vinylSpeedMultiplier);
    const double m = s.vcMinSensitivity > 10 ? s.vcMinSensitivity : timecodeSensitivity > 10 ? 100 : 350;
    setTimecodeParameter(kMinSensitivity, m);
    setTimecodeParameter(kLatency, s.vcLatency);

    if (adoptMultiplier && getEngineParameter(kPlayerPlayState) > 0.5 && currentPlayer.load()) {
      timecodeFollowHold = true;
      adoptDueTime = owner->clock() + 700.0;
    } else if (currentPlayer.load()) {
      timecodeFollowHold = false;
    }
  } else if (vinylControlOn && s.vcCorrectPitchOnDisable) {
    // Off: a tempo within 1 % of the other deck's becomes exactly the other deck's.
    TurnovaPlayer* other = owner->players[index == 0 ? 1 : 0];
    if (other && other != this) {
      const double mine = getBpm(true, false, 0, true), theirs = other->getBpm(true, false, 0, true);
      if (mine > 0 && std::fabs(theirs / mine - 1.0) <= 0.01) syncToDeck(other, false, false, 4);
    }
  }

  inputIndex = input;
  vinylControlOn = on;
  if (app) app->startInputs();
  if (on) setTimecodeInputRate(inputDeviceRate(app, input));
}

}  // namespace deckcore
