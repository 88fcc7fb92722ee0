/*
 * Draws the deck, effect, main and extra skin windows, each pass following the same path: find the
 * window and its back buffer, leave out a full pass that would change nothing, then paint the
 * background, draw the objects and copy the buffer to the screen. Incremental passes skip the
 * background and the whole-window copy and leave the rest to skinDrawAll. The deck and main passes
 * also serve plug-in editors, and the deck, main and effect passes keep smoothed draw times.
 */
#include "skin/redraw_passes.h"

#include <QWidget>

#include "deckcore/effects.h"
#include "decks/bpm_detection.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "effects/vst_window.h"
#include "shell/deckcore_binding.h"
#include "shell/error_report.h"
#include "shell/exact_time.h"
#include "shell/shell_windows.h"
#include "skin/full_pass_inputs.h"
#include "skin/screen_surfaces.h"
#include "skin/skin.h"
#include "skin/skin_draw.h"
#include "skin/skin_errors.h"
#include "vinyl/vinyl_control.h"

TNV_DECKCORE_IMPORT(dsp_VSTGUIidle)

namespace turnova {
namespace {

// Start of the drawing part of the running deck pass, and the time of deck 0's last pass.
double deckPassStart = 0;
double lastDeck0Pass = 0;

// Moving average in which the newest pass weighs 5%: an average of 10 ms followed by a 30 ms pass
// becomes 1.5 + 9.5 = 11 ms.
void smooth(double& average, double start) { average = (exactTimeMs() - start) * 0.05 + average * 0.95; }

// The editor's idle calls come from the redraw passes, so they keep the pace of those; decks pass
// their own number and the main window passes 4.
void idlePluginEditor(int player) {
  frmVST* editor = vstForms[static_cast<std::size_t>(player)];
  if (editor && editor->isVisible()) dc::dsp_VSTGUIidle(editor->nr, editor->effect);
}

// Plug-in slots that are on get the deck's tempo and beat confidence as their host tempo; a
// known BPM counts as at least half sure.
void tempoToPlugins(int deck) {
  DeckEngine& e = deckEngine();
  const DeckState& d = players[static_cast<std::size_t>(deck)];
  for (int slot = 0; slot < 4; ++slot) {
    if (!(e.dsp_getEffectState(deck, 100 + slot) > 0.5)) continue;
    e.dsp_setParameter(deck, 100 + slot, -3, GetBPM(deck, true, true), 0);
    int confidence = detectorConfidence[static_cast<std::size_t>(deck)];
    // A detector confidence of 30 is sent as 50 when the BPM is tagged or confirmed, and as 30
    // otherwise; 80 stays 80.
    if (confidence < 50 && (d.bpmFromTag || d.bpmConfirmed)) confidence = 50;
    e.dsp_setParameter(deck, 100 + slot, -4, confidence, 0);
  }
}

void background(CPicture& buffer, const CSkinWindow& window) {
  const CPicture* bg = window.background.get();
  if (bg && bg->pic && buffer.pic) pictureExports().bitblt(buffer.pic, 0, 0, bg->right, bg->bottom, bg->pic, 0, 0);
}

void screenCopy(const CPicture& buffer, void* surface, int width, int height) {
  copyToScreen(surface, 0, 0, width, height, buffer.hdc, 0, 0);
}

bool skinLoaded() { return appSkin && appSkin->skinLoaded; }

// A full pass of the frame loop that would draw what the instance already shows is left out.
bool unchangedFullPass(bool incremental, const CPicture& buffer, CSkinWindow& window, int instance) {
  // The comparison runs only for full passes with the flag set, so a periodic full pass, which
  // leaves it unset, is always drawn.
  return !incremental && leaveUnchangedWindows && fullPassInputsUnchanged(buffer, window, instance);
}

// A window the skin never read has no state records: there is nothing to draw into it.
bool hasInstance(CSkinWindow& window, int instance) { return instance >= 0 && instance < window.getNbStateInfos(); }

}  // namespace

// Taking the pointer by reference stores the new buffer with its owner, so later passes find the
// same one.
CPicture& ensureBuffer(std::shared_ptr<CPicture>& buffer) {
  if (!buffer) buffer = std::make_shared<CPicture>();
  return *buffer;
}

void RedrawDeck(int deck, bool incremental) {
  guardReport(QStringLiteral("RedrawDeck"), [&] {
    idlePluginEditor(deck);
    tempoToPlugins(deck);
    if (deck == 0) {
      double dt = exactTimeMs() - lastDeck0Pass;
      // Passes less than 0.25 ms apart would give a huge or infinite rate, so they count as 20 ms,
      // or 50 frames per second.
      if (dt < 0.25) dt = 20;
      // The old rate weighs 20 parts to 1: at 50, a 10 ms interval gives (1000 + 100) / 21, about
      // 52.4.
      frameRate = (frameRate * 20 + 1000 / dt) / 21;
      lastDeck0Pass = exactTimeMs();
    }
    deckPassStart = exactTimeMs();
    if (!appSkin) return;
    CSkinWindow& window = appSkin->player;
    CPicture& buffer = ensureBuffer(checkedAt(players, deck).backBuffer);
    if (!hasInstance(window, deck)) return;
    // A pass left out is still timed, so it pulls the average draw time down.
    if (skinLoaded() && unchangedFullPass(incremental, buffer, window, deck)) return smooth(deckDrawTime, deckPassStart);
    if (!incremental) background(buffer, window);
    if (skinLoaded())
      skinDrawAll(buffer, window, deck, incremental, deck < deckForms.size() ? deckForms[deck] : nullptr);
    // The copied area is the background picture's size, not the host widget's as in the other
    // passes.
    if (!incremental && window.background)
      screenCopy(buffer, window.getStateInfo(deck).hdc, window.background->right, window.background->bottom);
    smooth(deckDrawTime, deckPassStart);
  });
}

// Runs outside guardReport, so an exception reaches the caller. A hidden or missing window returns
// before its buffer is made or any time is measured.
void RedrawFX(int deck, bool incremental) {
  QWidget* host = deck >= 0 && deck < fxForms.size() ? fxForms[deck] : nullptr;
  if (!host || !host->isVisible() || !appSkin) return;
  const double start = exactTimeMs();
  CSkinWindow& window = appSkin->fx;
  CPicture& buffer = ensureBuffer(checkedAt(fxBuffers, deck));
  if (!hasInstance(window, deck)) return;
  if (unchangedFullPass(incremental, buffer, window, deck)) return smooth(fxDrawTime, start);
  if (!incremental) background(buffer, window);
  skinDrawAll(buffer, window, deck, incremental, nullptr);
  if (!incremental) screenCopy(buffer, window.getStateInfo(deck).hdc, host->width(), host->height());
  smooth(fxDrawTime, start);
}

void RedrawMain(bool incremental) {
  guardReport(QStringLiteral("RedrawMain"), [&] {
    idlePluginEditor(4);
    if (!appSkin) return;
    const double start = exactTimeMs();
    CSkinWindow& window = appSkin->Main;
    QWidget* host = frmMain();
    CPicture& buffer = ensureBuffer(mainBuffer);
    if (!hasInstance(window, 0)) return;
    if (unchangedFullPass(incremental, buffer, window, 0)) return smooth(mainDrawTime, start);
    if (!incremental) background(buffer, window);
    skinDrawAll(buffer, window, 0, incremental, host);
    // Without a host the objects are still drawn into the buffer; only the copy to the screen is
    // left out.
    if (!incremental && host) screenCopy(buffer, window.getStateInfo(0).hdc, host->width(), host->height());
    smooth(mainDrawTime, start);
  });
}

// hostIndex picks the deck form shown on, windowNumber the skin window and instance its state
// record, which holds the back buffer. An unknown window returns quietly, while a bad hostIndex
// throws RangeError. This pass keeps no draw time.
void RedrawWindow(int hostIndex, int windowNumber, int instance, bool incremental) {
  guardReport(QStringLiteral("RedrawWindow"), [&] {
    if (!appSkin) return;
    CSkinWindow* window = appSkin->getWindow(windowNumber);
    if (!window) return;
    if (hostIndex < 0 || hostIndex >= deckForms.size()) throw RangeError();
    QWidget* host = deckForms[hostIndex];
    CSkinWindowStateData& state = window->getStateInfo(instance);
    CPicture& buffer = ensureBuffer(state.graphWindowBuffer);
    if (unchangedFullPass(incremental, buffer, *window, instance)) return;
    if (!incremental) background(buffer, *window);
    skinDrawAll(buffer, *window, instance, incremental, host);
    if (!incremental && host) screenCopy(buffer, state.hdc, host->width(), host->height());
  });
}

}  // namespace turnova
