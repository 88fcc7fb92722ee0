// The frame's work of the application: the crossfader glides, the decks' own frame work, the
// time-stretch splice window, skin timers, the controllers, automix, the light-show link, track
// changes, the frame rate against the audio load and the devices' watchdogs.
//
// Threads: the tick runs on the window thread. postToMainThread may be called from any thread;
// what it posts runs at the start of the next tick, on the window thread.
#include <cmath>

#include "audio/sampler/sampler.h"
#include "devices/skin_interface.h"
#include "frontend/application.h"
#include "frontend/controller_devices.h"
#include "frontend/turnova.h"
#include "skin/skin.h"

namespace deckcore {

namespace {

// One glide step of a crossfader towards its target (speed in seconds of a whole glide).
double glide(double position, double target, double dtMs, double speed) {
  const double step = dtMs / ((speed > 0.1 ? speed : 0.1) * 1000.0);
  if (std::fabs(target - position) < step) return target;
  return position < target ? position + step : position - step;
}

}  // namespace

void Turnova::postToMainThread(std::function<void()> task) {
  std::lock_guard<std::mutex> hold(mainQueueLock_);
  mainQueue_.push_back(std::move(task));
}

void Turnova::tick() {
  {
    // Swap under the lock, run outside it: a task may post again.
    std::lock_guard<std::mutex> hold(mainQueueLock_);
    mainQueueRunning_.swap(mainQueue_);
  }
  for (auto& task : mainQueueRunning_)
    if (task) task();
  mainQueueRunning_.clear();
  // Rows the browser's refill thread handed over, and list fills that waited for a listing.
  updateBrowserLists();

  // 1. The frame's time step; a stall counts as one normal frame.
  const double now = clock();
  double dt = now - lastTickTime;
  if (dt > 500) dt = 33;
  lastTickTime = now;

  // 2. Crossfader; a "mixnow" fade pauses the faded-out side on arrival.
  if (getCrossfader(true) != getCrossfader(false)) {
    setCrossfader(false, glide(getCrossfader(false), getCrossfader(true), dt, crossfaderSpeed));
    if (getCrossfader(false) == getCrossfader(true) && fadeEndPending) {
      fadeEndPending = false;
      const double x = getCrossfader(false);
      for (int d = 0; d < 4; ++d) {
        TurnovaPlayer* deck = players[d];
        if (!deck || deck->getEngineParameter(0) <= 0.5) continue;
        if ((x > 0.95 && deck->crossfaderSide == 1) || (x < 0.05 && deck->crossfaderSide == 2))
          deck->setEngineParameter(0, 0, 0);
      }
    }
  }
  // 3. Video crossfader, with the same step.
  if (getVideoCrossfader(true) != getVideoCrossfader(false))
    setVideoCrossfader(glide(getVideoCrossfader(false), getVideoCrossfader(true), dt, crossfaderSpeed), false);

  // 4. The decks' own frame work.
  int audible = 0;
  bool keyLocked = false;
  for (TurnovaPlayer* deck : players) {
    if (!deck) continue;
    deck->update();
    if (deck->getMainGain() > 0 && deck->getEngineParameter(0) > 0.5) ++audible;
    if (deck->tempoControl && deck->jogState == 0) keyLocked = true;
  }
  // 5. A short splice search keeps beats of near-equal tempos aligned when several play.
  if (keyLocked && audible > 0)
    for (TurnovaPlayer* deck : players)
      if (deck && deck->currentPlayer.load(std::memory_order_acquire))
        deck->setEngineParameter(53, audible > 1 && std::fabs(deck->getSpeed(false) - 1.0) < 0.12 ? 450 : 22000, 0);

  // 6. Skin timers and triggers.
  if (skin) skin->runTimedScripts();
  // 7. The connected controllers, in the order they were connected.
  if (application)
    for (const auto& controller : application->connectedControllers)
      if (controller) controller->update();
  // 8. Slots that follow a deck.
  if (sampler) sampler->followDecks(*this);
  // 9. Automix.
  if (automixRunning) runAutomix();
  // 10. The light-show peer.
  if (lightShowLink) sendPlayerStates();
  // 11. Track changes.
  onTrackChange();
  // A recording whose file could not be written, or a broadcast that changed state.
  watchRecording();
  // 12. Fewer frames while the audio is busy.
  if (skinInterface) {
    const double u = getCpuUsage();
    if (u > 0.6 && skinInterface->targetFrameRate > 25)
      skinInterface->targetFrameRate = 25;
    else if (u < 0.3 && skinInterface->targetFrameRate < 30)
      skinInterface->targetFrameRate = 30;
  }
  // 13. The devices' watchdogs.
  checkAudioDevices();
}

}  // namespace deckcore
