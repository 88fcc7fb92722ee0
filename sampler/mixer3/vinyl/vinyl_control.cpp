#include "vinyl/vinyl_control.h"

#include <algorithm>
#include <cmath>

#include "decks/asio_setup.h"
#include "decks/bpm_detection.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "menus/popup_menus.h"
#include "options/options_dialog.h"
#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/exact_time.h"
#include "shell/file_utils.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "vinyl/code_tables.h"
#include "vinyl/timecode_kind.h"

namespace turnova {
namespace {

const QString kDirectSoundInput = QStringLiteral("DirectSound - ");
const QString kAsio2Input = QStringLiteral("ASIO2 - ");
const QString kAsioInput = QStringLiteral("ASIO - ");

// The second argument of WavoRecording_Start by input form (the engine ignores it).
constexpr int kDirectSoundRecording = 6;
constexpr int kAsio2Recording = 10;
// The level dsp_asio_initPlayer gives a routed input pair.
constexpr double kAsioInputLevel = 60.0;
// How long the decoder runs before the deck follows it on a super-relative start.
constexpr double kSuperRelativeHoldMs = 1000.0;
constexpr double kSuperRelativeHoldPausedMs = 700.0;

// The result of each deck's last recording start: a stop waits only for one that started.
std::array<int, 4> recordingStart{-1, -1, -1, -1};

size_t at(int deck) { return static_cast<size_t>(deck); }

// Decks 3 and 4 share deck 1's gain and deck 2's pitch variance.
float gainOf(int deck) { return settings.vinylGain[at(deck < 2 ? deck : 0)]; }
double pitchVarianceOf(int deck) { return settings.vinylPitchVariance[at(deck < 2 ? deck : 1)]; }

void setDecoder(int deck, int kindOfParameters, int id, double value) {
  deckEngine().dsp_asio_setPlayerParameter(deck, id, value, kindOfParameters, 0);
}
void setFinalScratch(int deck, int id, double value) { setDecoder(deck, kFinalScratchParameters, id, value); }
void setMsPinky(int deck, int id, double value) { setDecoder(deck, kMsPinkyParameters, id, value); }

// The leading decimal number of a text (blanks before it skipped), 0 when there is none.
int leadingNumber(const QString& text) {
  int i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  int value = 0;
  for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) value = value * 10 + (text[i].unicode() - '0');
  return value;
}

void sendSettings(int deck, int kind) {
  const size_t d = at(deck);
  setFinalScratch(deck, 11, settings.timecodeLatency);
  setMsPinky(deck, 3, settings.msPinkyGeneration[d]);
  setFinalScratch(deck, 16, settings.vinylSpeedMultiplier[d]);
  setMsPinky(deck, 5, settings.vinylSpeedMultiplier[d]);
  setFinalScratch(deck, 17, settings.vinylLeadInTime);
  setMsPinky(deck, 7, settings.vinylLeadInTime);
  setFinalScratch(deck, 21, settings.vinylMinDifference[d]);
  setFinalScratch(deck, 27, settings.vinylInternalSmoothing);
  setMsPinky(deck, 15, settings.msPinkyBuffer);
  setMsPinky(deck, 8, settings.msPinkyThreshold);
  setMsPinky(deck, 9, settings.msPinkyCutoff);
  applyPitchSmoothing(deck);
  setFinalScratch(deck, 24, settings.vinylNoiseFilter ? 1.0 : 0.0);
  setFinalScratch(deck, 25, settings.vinylLowCpu ? 1.0 : 0.0);
  if (const std::optional<int> codeType = codeTypeOf(kind)) setFinalScratch(deck, 20, *codeType);
  setFinalScratch(deck, 19, gainOf(deck));
  setMsPinky(deck, 11, gainOf(deck));
}

void tell(const QString& text, tnv::platform::PromptIcon icon) {
  tnv::platform::prompter().message(text.toStdString(), appName.toStdString(), tnv::platform::PromptButtons::Ok, icon);
}

}  // namespace

int recordDeviceOfInput(const QString& inputText) {
  if (startsWith(inputText, kDirectSoundInput)) return leadingNumber(inputText.mid(kDirectSoundInput.size(), 2)) - 1;
  if (startsWith(inputText, kAsio2Input)) return leadingNumber(inputText.mid(kAsio2Input.size(), 2)) - 1;
  return -1;
}

void startVinylControl(int deck, int input, int kind) {
  if (deck < 0 || deck > 3 || input < 0 || input > 3) return;
  const size_t d = at(deck);
  if (kind == -1) kind = settings.defaultVinyl[d];
  const QString& inputText = settings.inputDevice[at(input)];

  const bool recordingInput = startsWith(inputText, kDirectSoundInput) || startsWith(inputText, kAsio2Input);
  const bool asioInput = startsWith(inputText, kAsioInput);
  if (!recordingInput && !asioInput) {
    tell(QStringLiteral("No Input Device Selected!"), tnv::platform::PromptIcon::Information);
    return;
  }
  if (asioInput && !startsWith(settings.outputDriver, QStringLiteral("ASIO"))) {
    tell(QStringLiteral("ASIO selected for input device, but not for output driver.\r\n"
                        "Please select either ASIO2 or DirectSound for the input device, or ASIO for the output "
                        "device."),
         tnv::platform::PromptIcon::Warning);
    showOptionsDialog();
    return;
  }

  // The table is filled before any decoder of the deck hears the input, so no decoder looks
  // codes up in a table that is being replaced.
  loadCodeTableOf(kind);

  DeckEngine& engine = deckEngine();
  if (recordingInput) {
    const int form = startsWith(inputText, kDirectSoundInput) ? kDirectSoundRecording : kAsio2Recording;
    recordingStart[d] = engine.WavoRecording_Start(deck, form, recordDeviceOfInput(inputText), deck, kind);
  } else {
    if (!asioOpen) InitASIO(false);
    engine.dsp_asio_initPlayer(deck, input, settings.riaaCorrection ? 1 : 0, kAsioInputLevel);
  }
  if (!asioOpen) InitASIO(false);

  // A routed pair reaches a decoder once its input is on; the engine makes the decoder then,
  // so this comes before the settings below, which the engine drops for a decoder it lacks.
  // A super-relative start holds the deck off the decoder until the main loop takes over the
  // deck's pitch.
  if (asioInput) {
    const TimecodeDecoder decoder = decoderOf(kind);
    bool hold = false;
    if (decoder == TimecodeDecoder::MsPinky) {
      hold = settings.superRelativeMode[d];
      if (hold) superRelativeUntil[d] = exactTimeMs() + kSuperRelativeHoldMs;
    } else {
      hold = settings.superRelativeMode[d] && !players[d].paused;
      if (hold) superRelativeUntil[d] = exactTimeMs() + kSuperRelativeHoldPausedMs;
    }
    engine.dsp_asio_setFinalScratchInput(1, deck, static_cast<int>(decoder), hold ? 1 : 0);
  }

  vinylInput[d] = input;
  vinylKind[d] = kind;
  vinylActive[d] = true;
  sendSettings(deck, kind);
  SetVinylRelative(deck, settings.vinylRelative[d]);

  if (IsLoopActive(deck)) {
    if (settings.vinylLoopBehaviour == 1) {
      if (!settings.vinylRelative[d]) SetVinylRelative(deck, true);
    } else {
      stopVinylControl(deck);
    }
  }
  hidePopupMenu();
}

void stopVinylControl(int deck) {
  if (deck < 0 || deck > 3) return;
  const size_t d = at(deck);
  if (!vinylActive[d]) return;
  vinylActive[d] = false;

  DeckEngine& engine = deckEngine();
  const QString& inputText = settings.inputDevice[at(vinylInput[d])];
  if (startsWith(inputText, kAsio2Input) || startsWith(inputText, kDirectSoundInput)) {
    // A recording that never started would never acknowledge its stop.
    if (recordingStart[d] == 0) engine.WavoRecording_Stop(deck);
    recordingStart[d] = -1;
  }
  engine.dsp_asio_setFinalScratchInput(0, deck, static_cast<int>(TimecodeDecoder::FinalScratch), 0);
  engine.dsp_asio_setFinalScratchInput(0, deck, static_cast<int>(TimecodeDecoder::MsPinky), 0);

  const int other = deck == 0 ? 1 : 0;
  DeckState& p = players[d];
  const DeckState& o = players[at(other)];
  // A record that stands still leaves the deck paused at a tempo that fits the other deck.
  if (p.pitch < -90.0f) {
    if (!p.paused) SetPause(deck, 2);
    const double offBy = o.currentBpm / GetBPM(deck, true, false) * 100.0 - 100.0;
    SetPitch(deck, std::abs(offBy) < 8.0 ? 1 : 2, false, 0, 0.0, -1);
  }
  if (settings.correctPitchOnVinylOff && p.bpmFromTag) {
    const double offBy = static_cast<double>(o.currentBpm) / p.currentBpm * 100.0 - 100.0;
    if (std::abs(offBy) < 1.0) SetPitch(deck, 1, false, 0, 0.0, -1);
  }
}

void applyPitchSmoothing(int deck) {
  if (deck < 0 || deck > 3) return;
  DeckEngine& engine = deckEngine();
  engine.dsp_asio_setPlayerParameter(deck, 39, settings.pitchSmoothingMethod, 0, 0);
  engine.dsp_asio_setPlayerParameter(deck, 30, pitchVarianceOf(deck), 0, 0);
}

void SetVinylRelative(int deck, bool relative) {
  if (deck < 0 || deck > 3) return;
  setFinalScratch(deck, 14, relative ? 1.0 : settings.skipFreeAbsolute ? 2.0 : 0.0);
  setMsPinky(deck, 6, relative ? 1.0 : 0.0);
  settings.vinylRelative[at(deck)] = relative;
}

bool hasTimecodeFile(const char* name) { return !findShippedFile(programFolder, QString::fromLatin1(name)).isEmpty(); }

bool hasTimecodeData(const TimecodeKindInfo& kind) {
  for (const char* name : kind.dataFiles)
    if (name && hasTimecodeFile(name)) return true;
  return false;
}

bool HasVinylControlData() {
  return std::any_of(kTimecodeKinds.begin(), kTimecodeKinds.end(), [](const TimecodeKindInfo& k) { return hasTimecodeData(k); });
}

bool isVinylControlActive() {
  return std::any_of(vinylActive.begin(), vinylActive.end(), [](bool on) { return on; });
}

}  // namespace turnova
