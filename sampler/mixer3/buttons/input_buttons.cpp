// The mix recorder, recording or overdubbing a live input into a deck, the overdub monitor, the
// vinyl-control modes, and the release actions that switch vinyl control and line input.
#include "buttons/button_press.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/live_input_files.h"
#include "platform/forms/prompter.h"
#include "recorder/mix_recorder.h"
#include "shell/app_globals.h"
#include "shell/settings.h"
#include "shell/text_utils.h"
#include "skin/object_ids.h"
#include "skin/skin_errors.h"
#include "skin/skin_mouse.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"
#include "skin/value_engine_support.h"
#include "vinyl/vinyl_calibration.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

using buttons::number;
using buttons::rounded;
namespace platform = tnv::platform;

constexpr int kOverdubMonitor = 48;  // player parameter
constexpr int kOverdub = 1;          // live-recording mode

// The state queries need a window, so a press that carries none falls back to the main skin
// window.
CSkinWindow& windowOf(const ButtonPress& p) { return p.window ? *p.window : value_engine::mainSkinWindow(); }

void speedMultiplier(ButtonPress& p) { skinSetValue(kValueVinylSpeedmultiplier, QString(), p.n(), p.player); }

// Stops a running recording; when idle it sets up a new one before starting it. The state is read
// once at the top, so one press never does both.
void recordQuick(ButtonPress& p) {
  if (recordingActive) {
    Recorder_Stop();
  } else {
    Recorder_New();
    Recorder_Start();
  }
  // The recorder's dialog took the release: the window gets it at the same point.
  if (p.window) skinMouseUp(*p.window, p.x, p.y, 1, p.shift, p.player);
}
void recordNew(ButtonPress&) {
  if (!recordingActive) Recorder_New();
}
void recordRecord(ButtonPress&) {
  if (!recordingActive) Recorder_Start();
}
void recordStop(ButtonPress&) {
  if (recordingActive) Recorder_Stop();
}

// The deck index is checked before anything else, so a bad player throws before the state is asked
// or a load begins.
void recordInput(ButtonPress& p) {
  DeckState& d = checkedAt(players, p.player);
  // Pressing again while this input already records into the deck must not reload the deck, which
  // would replace the running recording.
  if (skinGetState(kValueRecordinput, p.spec(), windowOf(p), p.player)) return;
  // Inputs count from 1 in the file name: an empty specifier on deck 0 gives "1". The number
  // format writes a whole value without decimals, so 2 stays "2". The name has to be set before
  // LoadSong, which gets only the deck.
  d.fileName = liveRecordingFile(p.spec().isEmpty() ? QString::number(p.player + 1) : QString::number(p.n(), 'g', 15));
  LoadSong(p.player, 0, 0);
}

void overdubInput(ButtonPress& p) {
  const bool on = skinGetState(kValueOverdubinput, p.spec(), windowOf(p), p.player);
  // An input of -1 ends the overdub. Otherwise an empty specifier takes the input with the deck's
  // own index, and "2" becomes input 1.
  const int input = on ? -1 : p.spec().isEmpty() ? p.player : rounded(p.n() - 1);
  deckEngine().dsp_asio_setLiveRecording(p.player, input, kOverdub);
}

void overdubMonitor(ButtonPress& p) {
  DeckEngine& e = deckEngine();
  // Subtracting from 1 flips the value and relies on the parameter being 0 or 1.
  e.dsp_asio_setPlayerParameter(p.player, kOverdubMonitor, 1 - e.dsp_asio_getPlayerParameter(p.player, kOverdubMonitor, 0, 0),
                                0, 0);
}

// The checked read comes before the call, so an invalid deck throws and no setting changes.
void vinylMode(ButtonPress& p) { SetVinylRelative(p.player, !checkedAt(settings.vinylRelative, p.player)); }

void superRelativeMode(ButtonPress& p) {
  // A reference into the settings, so the flip below is stored directly.
  bool& on = checkedAt(settings.superRelativeMode, p.player);
  on = !on;
}

// ---- releases ----

void calibrate(ButtonPress&) { Command7_Click(); }

// The next release stops what the first started, whatever its specifier.
void vinylControl(ButtonPress& p, int kind) {
  bool& active = checkedAt(vinylActive, p.player);
  if (active) return stopVinylControl(p.player);
  // The specifier is passed on unshifted: "1" means input 1, and an empty one on deck 0 means
  // input 0.
  startVinylControl(p.player, p.spec().isEmpty() ? p.player : rounded(p.n()), kind);
}
// Table entries take only the press, so each of these wrappers fixes the kind for its button.
void finalScratch(ButtonPress& p) { vinylControl(p, 0); }
void msPinky(ButtonPress& p) { vinylControl(p, 1); }
void configuredVinyl(ButtonPress& p) { vinylControl(p, -1); }

void inputMessage(const char* text) {
  platform::prompter().message(text, appName.toStdString(), platform::PromptButtons::Ok, platform::PromptIcon::Information);
}

// The specifier names the deck (from 1), or with "from" the input pair (from 0) for this deck.
void lineInput(ButtonPress& p) {
  const QString& s = p.spec();
  const bool from = startsWith(s, QStringLiteral("from"));
  double target = p.player;
  // Kept as a floating-point number until the range check has passed, so the cast and the array
  // index below see only 0 to 3.
  if (!s.isEmpty() && !from) target = roundHalfEven(p.n() - 1);
  if (target < 0 || target > 3) return;
  const int deck = static_cast<int>(target);
  DeckState& d = players[static_cast<size_t>(deck)];
  // Comes before the input and device checks, so an open line input can be closed even after its
  // device was deselected.
  if (d.sourceKind == kSourceLineInput && d.loadedMarker != 0) return CloseLineInput(deck);
  double input = deck;
  // Reads at most two characters after "from", so "from2" gives input 2.
  if (from) input = roundHalfEven(number(s.mid(4, 2)));
  if (input < 0 || input > 3) return;
  const QString& device = settings.inputDevice[static_cast<size_t>(input)];
  // Suppresses only the message; the release still ends without loading anything.
  const bool quiet = s.contains(QLatin1String("nowarning"));
  if (device.isEmpty()) {
    if (!quiet) inputMessage("No input device selected!");
    return;
  }
  if (!startsWith(device, QStringLiteral("ASIO - "))) {
    if (!quiet) inputMessage("Line Input requires ASIO input mode");
    return;
  }
  // The file name is what tells the loader which input to open, so it must be stored before
  // LoadSong runs.
  d.fileName = lineInputFile(static_cast<int>(input));
  LoadSong(deck, 0, 0);
}

}  // namespace

const ButtonTable& recordingButtons() {
  static const ButtonTable table = {
      {kValueVinylSpeedmultiplier, speedMultiplier},
      {kValueRecordQuick, recordQuick},
      {kValueRecordNew, recordNew},
      {kValueRecordRecord, recordRecord},
      {kValueRecordStop, recordStop},
      {kValueRecordinput, recordInput},
      {kValueOverdubinput, overdubInput},
      {kValueOverdubmonitor, overdubMonitor},
      {kValueVinylMode, vinylMode},
      {kValueVinylcontrolSuperrelativemode, superRelativeMode},
  };
  return table;
}

// Kept apart from the press table because these actions run when the button is released. The table
// is built on the first call and shared afterwards.
const ButtonTable& vinylReleaseButtons() {
  static const ButtonTable table = {
      {kValueVinylcontrolcallibrate, calibrate},
      {kValueFinalscratch, finalScratch},
      {kValueMspinky, msPinky},
      {kValueVinylcontrol, configuredVinyl},
      {kValueLineinput, lineInput},
  };
  return table;
}

}  // namespace turnova
