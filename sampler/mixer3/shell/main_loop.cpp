#include "shell/main_loop.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

#include "library/playlist_window.h"
#include "options/options_dialog.h"
#include "platform/window/quit_signals.h"
#include "shell/app_globals.h"
#include "shell/error_report.h"
#include "shell/exact_time.h"
#include "shell/exit_app.h"
#include "shell/frame_jobs.h"
#include "shell/log.h"
#include "shell/machine_facts.h"
#include "shell/settings.h"
#include "skin/full_pass_inputs.h"
#include "skin/redraw_passes.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/skin_mouse.h"
#include "skin/skin_tab.h"

namespace turnova {
namespace {

// Entry pacing of an outermost call. Returns false when a non-precise call comes early and
// only processes messages.
bool enterFrame(bool precise) {
  FrameTimer& t = frameTimer;
  const double deadline = t.frameStart + frameInterval;
  double now = exactTimeMs();
  if (deadline - now > 1.1) {
    if (!precise) {
      processMessages();
      return false;
    }
    sleepUntilExactMs(deadline);
    now = exactTimeMs();
  } else if (precise && now < deadline) {
    sleepUntilExactMs(deadline);
    now = exactTimeMs();
  }
  t.inFrame = true;
  // A frame that starts close to its deadline stays on the grid; one that starts a whole
  // interval late begins a new grid, so a stall is not followed by a burst of frames.
  t.frameStart = (now - deadline > -1.2 && now - deadline < frameInterval) ? deadline : now;
  return true;
}

// Runs a redraw and adds its time to the frame's drawing time.
template <typename F>
void timedRedraw(F&& redraw) {
  const double start = exactTimeMs();
  redraw();
  frameTimer.drawMs += exactTimeMs() - start;
}

void drawDeck(int deck, RedrawKind deckKind, RedrawKind fxKind) {
  ProgEventsFullPlayer(deck);
  timedRedraw([&] {
    if (deckKind != RedrawKind::None) RedrawDeck(deck, deckKind == RedrawKind::ChangedOnly);
    if (fxKind != RedrawKind::None) RedrawFX(deck, fxKind == RedrawKind::ChangedOnly);
  });
}

void drawWindows() {
  FrameTimer& t = frameTimer;
  RedrawKind fxKind, mainKind, deckKind;
  const bool forced = t.frameStart > nextFullRedraw;
  if (forced) {
    nextFullRedraw = t.frameStart + 2000.0;
    fxKind = mainKind = deckKind = RedrawKind::Full;
  } else {
    fxKind = redrawKindFor(appSkin->fx.drawMode, fasterGraphics);
    mainKind = redrawKindFor(appSkin->Main.drawMode, fasterGraphics);
    deckKind = redrawKindFor(appSkin->player.drawMode, fasterGraphics);
  }
  // The periodic full frame draws every window whatever it reads, and the windows read anew
  // after it (an object that changed by itself may since have left its tab).
  leaveUnchangedWindows = !forced;
  if (forced) forgetFullPassInputs();
  const int deckCount = fourDecks ? 4 : 2;
  for (int deck = 0; deck < deckCount; ++deck) drawDeck(deck, deckKind, fxKind);
  timedRedraw([&] {
    if (mainKind != RedrawKind::None) RedrawMain(mainKind == RedrawKind::ChangedOnly);
    for (int host = 4; host < deckForms.size(); ++host) {
      const QString tag = deckForms[host]->property("tag").toString();
      if (tag.isEmpty() || deckKind == RedrawKind::None) continue;
      bool ok = false;
      const int number = tag.left(2).toInt(&ok);
      if (!ok || number > appSkin->getNbWindows()) continue;
      RedrawWindow(host, number, tag.right(1).toInt(), deckKind == RedrawKind::ChangedOnly);
    }
    if (t.counter4 == 0 && frmPlaylist::Visible()) frmPlaylist::UpdateAnimation();
  });
  leaveUnchangedWindows = false;
}

// The name of the current tab of the skin playlist window's first tab group; empty when none.
QString playlistTabName() {
  if (!appSkin || appSkin->playlist.getNbTabGroups() < 1) return QString();
  const auto& group = appSkin->playlist.getTabGroup(1);
  const int current = group->getCurTab();
  return current >= 1 && current <= group->getNbTabs() ? group->getTab(current)->name : QString();
}

// The new skin's playlist window shows the tab the old one showed, when it has one so named.
void restorePlaylistTab(const QString& name) {
  if (name.isEmpty() || !appSkin || appSkin->playlist.getNbTabGroups() < 1) return;
  const auto& group = appSkin->playlist.getTabGroup(1);
  for (int i = 1; i <= group->getNbTabs(); ++i) {
    if (group->getTab(i)->name != name) continue;
    group->setCurTab(0, i);
    frmPlaylist::updateMode();
    frmPlaylist::hideUnusedControls();
    frmPlaylist::moveControls();
  }
}

void changeSkin() {
  const QString tab = playlistTabName();
  resetScriptsForSkinChange();
  currentSkin = pendingSkin;
  pendingSkin.clear();
  forgetFullPassInputs();
  LoadSkin(currentSkin);
  writeLog(QStringLiteral("Done loading skin - ") + currentSkin);
  if (frmOptions::Visible()) frmOptions::skinChangeDone();
  restorePlaylistTab(tab);
}

void runFrame(bool precise) {
  FrameTimer& t = frameTimer;
  if (!t.inFrame) {
    if (!enterFrame(precise)) return;
  } else {
    const double now = exactTimeMs();
    if (now - t.frameStart > 3.0 * frameInterval) t.frameStart = now;
  }
  t.counter4 = (t.counter4 + 1) % 4;
  t.counter10 = (t.counter10 + 1) % 10;
  ProgEventsFull();
  if (t.counter4 == 1) ProgEventsQuarter();
  if (t.counter10 == 3) ProgEventsTenth();
  if (!appSkin) appSkin = new CSkin();
  t.drawMs = 0.0;
  if (!appSkin->skinLoaded || appMinimized) {
    for (int deck = 0; deck < 4; ++deck) ProgEventsFullPlayer(deck);
  } else {
    drawWindows();
  }
  if (!pendingSkin.isEmpty()) changeSkin();
  processMessages();
  if (precise) {
    const double deadline = t.frameStart + frameInterval;
    if (deadline > exactTimeMs()) sleepUntilExactMs(deadline);
  } else {
    accurateSleepMs(0.1);
  }
  t.inFrame = false;
}

}  // namespace

RedrawKind redrawKindFor(int drawMode, bool fasterGraphicsOn) {
  if ((drawMode == 3 || fasterGraphicsOn) && drawMode != 1 && drawMode != 2) return RedrawKind::ChangedOnly;
  if (drawMode == 1 || drawMode == 0) return RedrawKind::Full;
  return RedrawKind::None;
}

void ProgEvents(bool precise) {
  guardReport(QStringLiteral("ProgEvents"), [&] { runFrame(precise); }, true);
}

void processMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void waitMs(int ms, bool relaxed) {
  const double start = exactTimeMs();
  while (exactTimeMs() - start <= ms) {
    ProgEvents(false);
    processMessages();
    accurateSleepMs(relaxed && processorCount < 2 ? 30.0 : 1.0);
  }
}

void waitSeconds(double seconds) {
  const double start = exactTimeMs();
  const double end = start + seconds * 1000.0;
  while (exactTimeMs() < end) {
    processMessages();
    if (exactTimeMs() - start > 20.0) accurateSleepMs(5.0);
  }
}

void quitSignalReceived(int signal) {
  static bool received = false;
  if (received) tnv::platform::endBySignal(signal);
  received = true;
  tnv::platform::releaseQuitSignals();
  writeLog(QStringLiteral("Signal %1 received, shutting down...").arg(signal), true);
  exitRequested = true;
}

void runMainLoop() {
  tnv::platform::watchQuitSignals(quitSignalReceived);
  currentLocation = QStringLiteral("Progloop");
  while (!exitRequested) ProgEvents(true);
  currentLocation = QStringLiteral("ExitApp");
  ExitApp();
}

}  // namespace turnova
