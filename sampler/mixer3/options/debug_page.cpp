// The Debug page: the logging, diagnostics and loading switches, and the advanced vinyl
// settings, which reach only the decks that run vinyl control. Every control writes its
// setting at once; filling the page only displays. User-interface thread only.
#include <QComboBox>
#include <QGroupBox>

#include <algorithm>
#include <cmath>

#include "controls/simple_controls.h"
#include "decks/deck_engine.h"
#include "decks/deck_state.h"
#include "options/option_values.h"
#include "options/options_form.h"
#include "options/options_pages.h"
#include "shell/main_loop.h"
#include "shell/settings.h"
#include "shell/switches.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

const QString kTag = QStringLiteral("Debugging");
// Player parameter 43 switches fast loading; timecode decoder (kind 2) parameters 24 the
// noise filter, 25 the lower processor use and 27 the pitch detection method.
constexpr int kFastLoading = 43;
// All three go out with kind 2 as the fourth argument of dsp_asio_setPlayerParameter. The fast
// loading switch above goes out with kind 0, so the kind has to travel with the number.
constexpr int kDecoderKind = 2, kNoiseFilter = 24, kLowerCpu = 25, kPitchDetection = 27;

// The decks that run vinyl control, in deck order.
template <typename F>
void forVinylDecks(F&& f) {
  // vinylActive is read afresh at each call, so f runs for the decks that have vinyl control on at
  // that moment. It gets the deck's index from 0, the numbering the engine calls here use.
  for (int deck = 0; deck < 4; ++deck)
    if (vinylActive[static_cast<std::size_t>(deck)]) f(deck);
}

// Switches arrive here as 1.0 or 0.0 and the pitch detection method as its number. With no deck on
// vinyl control nothing is sent, and the choice stays only in the setting its caller has already
// written.
void sendToVinylDecks(int parameter, double value) {
  forVinylDecks([&](int deck) { deckEngine().dsp_asio_setPlayerParameter(deck, parameter, value, kDecoderKind, 0); });
}

// A combo's text from its list: the entry whose leading number is n, else n itself.
void showNumberEntry(QComboBox* box, int n) {
  for (int i = 0; i < box->count(); ++i) {
    // numberIn gives an optional, and an empty one equals no number, so an entry without a number
    // never matches. With n = -1 the loop stops at "-1 - Below Normal" and shows that whole text.
    if (options::numberIn(box->itemText(i)) == static_cast<double>(n)) {
      OptionsForm::setText(box, box->itemText(i));
      return;
    }
  }
  // A stored number that has no entry still shows: 7 in the smoothing list appears as plain "7",
  // not as the text left from before.
  OptionsForm::setText(box, QString::number(n));
}

// Text without a number counts as 0. lround takes halves away from zero, so a value of 1.5 becomes
// 2 and -1.5 becomes -2.
int leadingWholeNumber(const QString& text) { return static_cast<int>(std::lround(options::numberIn(text).value_or(0.0))); }

// The click handlers keep pointers to their boxes and the priority handler keeps a reference to
// the form, so the form must still exist whenever one of them runs.
void buildDebugFrame(OptionsForm& form) {
  QGroupBox* f = form.addFrame(QStringLiteral("Frame4"), QStringLiteral("Debug"), QStringLiteral("DebuggingMAIN"), 3255, 2880);
  auto* log = form.addCheck(f, QStringLiteral("Check3"), QStringLiteral("Log all system messages"), 120, 240, 3015, kTag,
                            QStringLiteral("Will log all system messages to disk"));
  // logAll, like fasterGraphics below, is a switch outside settings; the click copies the box's
  // state into it.
  log->Click = [log] { logAll = log->selected(); };
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("Check18"), QStringLiteral("Show benchmark messages"), 120, 480, 3015, kTag,
                                       QStringLiteral("Log benchmark speeds of different aspects of Turnova")),
                         settings.showBenchmark);
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("Check22"), QStringLiteral("Show Error Messages"), 120, 720, 3015, kTag),
                         settings.askOnError);
  auto* faster = form.addCheck(f, QStringLiteral("chkFasterGraphics"), QStringLiteral("Faster graphics"), 120, 960, 3015, kTag,
                               QStringLiteral("Turnova user interface uses less cpu power, but some visual artefacts may appear"));
  faster->Click = [faster] { fasterGraphics = faster->selected(); };
  form.addLabel(f, QStringLiteral("Track loading priority"), 120, 1230, kTag);
  QComboBox* priority = form.addCombo(f, QStringLiteral("cmbTrackloadingPriority"), 120, 1470, 3015,
                                      {QStringLiteral("-2 - Lowest"), QStringLiteral("-1 - Below Normal"),
                                       QStringLiteral("0  - Normal"), QStringLiteral("1  - Above Normal"),
                                       QStringLiteral("2  - Highest")},
                                      true, kTag);
  // Filling the page changes the combo's text too. While form.filling is true the handler returns
  // at once, so showing the stored priority neither rewrites the setting nor calls the engine.
  form.onChange(priority, [&form](const QString& text) {
    if (form.filling) return;
    // A thread priority has five steps: anything typed beyond them is held to the nearest.
    settings.trackLoadingPriority = std::clamp(leadingWholeNumber(text), -2, 2);
    // The engine gets the value as held to the range: typing "12" stores and sends 2, and "-1 -
    // Below Normal" stores and sends -1.
    deckEngine().trackLoading_SetPriority(settings.trackLoadingPriority);
  });
  auto* speed = form.addCheck(f, QStringLiteral("chkSpeedLoading"), QStringLiteral("SpeedLoading"), 120, 1920, 3015, kTag);
  speed->Click = [speed] {
    settings.speedLoading = speed->selected();
    // Deck 1's player carries the switch; without one, the next load applies the setting.
    if (!players[0].fileName.isEmpty())
      deckEngine().dsp_asio_setPlayerParameter(0, kFastLoading, settings.speedLoading ? 1.0 : 0.0, 0, 0);
  };
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("chkMpgAccurate"), QStringLiteral("Accurate MP3 Time"), 120, 2160, 3015, kTag,
                                       QStringLiteral("Improves seeking and time display for VBR MP3's, but increases loading time")),
                         settings.accurateMp3Time);
  // Read by the next start, which then starts the status server.
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("chkGlimvoServer"), QStringLiteral("Start Glimvo Server"), 120, 2400, 3015, kTag),
                         settings.startGlimvoServer);
}

// Logging and the smooth read-out are only bound to their settings. The CPU, noise filter and
// pitch detection controls also send a decoder parameter to the decks on vinyl control, and
// Skip-Free sets those decks' mode again.
void buildVinylFrame(OptionsForm& form) {
  QGroupBox* f = form.addFrame(QStringLiteral("frmDebugVinylControl"), QStringLiteral("Advanced Vinyl Control Settings"),
                               QStringLiteral("DebuggingRIGHT"), 4455, 2280);
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("Check6"), QStringLiteral("Log Vinyl Control behaviour"), 120, 240, 4215, kTag),
                         settings.logVinylControl);
  auto* lower = form.addCheck(f, QStringLiteral("chkfsLowerCPUUsage"), QStringLiteral("Lower vinyl control cpu usage"), 120, 480, 4215, kTag);
  lower->Click = [lower] {
    settings.vinylLowCpu = lower->selected();
    sendToVinylDecks(kLowerCpu, settings.vinylLowCpu ? 1.0 : 0.0);
  };
  OptionsForm::bindCheck(form.addCheck(f, QStringLiteral("chkFSSmoothPitchReadout"), QStringLiteral("Smooth pitch read-out"), 120, 720,
                                       4215, kTag, QStringLiteral("Smoother pitch readout when vinyl control is enabled")),
                         settings.smoothPitchReadout);
  const QString filterTip = QStringLiteral(
      "This should improve pitch tracking. Leave enabled unless you are having problems due to this.");
  auto* noise = form.addCheck(f, QStringLiteral("chkFSFilterNoise"), QStringLiteral("Noise and rumble filter"), 120, 960, 4215, kTag,
                              filterTip);
  noise->Click = [noise] {
    settings.vinylNoiseFilter = noise->selected();
    sendToVinylDecks(kNoiseFilter, settings.vinylNoiseFilter ? 1.0 : 0.0);
  };
  auto* skipFree = form.addCheck(f, QStringLiteral("chkFSSkipFreeAbsolute"), QStringLiteral("Skip-Free Absolute mode"), 120, 1200,
                                 4215, kTag, filterTip);
  skipFree->Click = [skipFree] {
    // SetVinylRelative is handed only the deck and its relative flag, so the new choice has to be
    // in settings before the loop runs.
    settings.skipFreeAbsolute = skipFree->selected();
    // Each deck keeps the mode it is in (a deck the DJ put in relative mode stays relative);
    // setting it again applies the new absolute mode.
    forVinylDecks([](int deck) { SetVinylRelative(deck, settings.vinylRelative[static_cast<std::size_t>(deck)]); });
  };
  form.addLabel(f, QStringLiteral("Pitch Detection Method:"), 120, 1500, kTag);
  QComboBox* smoothing = form.addCombo(f, QStringLiteral("cmbInternalSmoothing"), 120, 1740, 4215,
                                       {QStringLiteral("0 - No Smoothing"), QStringLiteral("1 - Simple Smoothing"),
                                        QStringLiteral("2 - Advanced Smoothing")},
                                       true, kTag);
  form.onChange(smoothing, [&form](const QString& text) {
    if (form.filling) return;
    // "2 - Advanced Smoothing" stores 2 and sends 2.0; text without a number stores 0, the number
    // of "No Smoothing".
    settings.vinylInternalSmoothing = leadingWholeNumber(text);
    sendToVinylDecks(kPitchDetection, settings.vinylInternalSmoothing);
  });
}

}  // namespace

void buildDebugPage(OptionsForm& form) {
  buildDebugFrame(form);
  buildVinylFrame(form);
}

// Finds its controls by the names given at building, so buildDebugPage must have run first and a
// name has to change in both places. The combo handlers write and send unless form.filling is set,
// so the flag must be on while this runs.
void fillDebugPage(OptionsForm& form) {
  form.showChecked("Check3", logAll);
  form.showChecked("Check18", settings.showBenchmark);
  form.showChecked("Check22", settings.askOnError);
  form.showChecked("chkFasterGraphics", fasterGraphics);
  form.showChecked("chkSpeedLoading", settings.speedLoading);
  // The Zorb page has a second box for this same setting; each box takes its state from the field
  // when its page is filled.
  form.showChecked("chkMpgAccurate", settings.accurateMp3Time);
  form.showChecked("chkGlimvoServer", settings.startGlimvoServer);
  form.showChecked("Check6", settings.logVinylControl);
  form.showChecked("chkfsLowerCPUUsage", settings.vinylLowCpu);
  form.showChecked("chkFSSmoothPitchReadout", settings.smoothPitchReadout);
  form.showChecked("chkFSFilterNoise", settings.vinylNoiseFilter);
  form.showChecked("chkFSSkipFreeAbsolute", settings.skipFreeAbsolute);
  showNumberEntry(form.control<QComboBox>(QStringLiteral("cmbTrackloadingPriority")), settings.trackLoadingPriority);
  showNumberEntry(form.control<QComboBox>(QStringLiteral("cmbInternalSmoothing")), settings.vinylInternalSmoothing);
}

}  // namespace turnova
