// The front end's own parts behind the application object's operations: its decks, audio device
// names and stop, background worker, stress test, light-show listener, browser lists, layout
// and quit request.
//
// Threads: the front end's main thread only.
#include <memory>

#include "devices/skin_interface.h"
#include "frontend/application.h"
#include "frontend/front_end_neighbours.h"
#include "frontend/front_end_operations.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"

namespace deckcore {

namespace {

// Carries out the application object's operations, mostly by passing them on to the Turnova object
// or its players. It owns the background worker and the light-show listener, and lends Turnova
// plain pointers to them. Those pointers are set once the object is built and cleared before
// stopWorker or closeLightShowListener destroys it.
class FrontEndParts : public FrontEndOperations {
 public:
  explicit FrontEndParts(Turnova& owner) : owner_(owner) {}

  void createDecks() override { owner_.createDecks(); }
  void deleteDecks() override { owner_.destroyDecks(); }
  bool deckHasTrack(int deck) override {
    // The mask keeps the index within 0 to 3, so 5 means deck 1. A deck that does not exist counts
    // as having no track.
    const TurnovaPlayer* p = owner_.players[deck & 3];
    return p && p->tag;
  }
  void loadTrack(int deck, const std::string& path, bool withoutAsking, bool forceStreaming) override {
    // Without a player in that slot the request is dropped silently.
    if (TurnovaPlayer* p = owner_.players[deck & 3]) p->loadTrack(path, withoutAsking, forceStreaming);
  }
  void setTempoControl(int deck, bool on) override {
    if (TurnovaPlayer* p = owner_.players[deck & 3]) p->tempoControl = on;
  }

  std::string defaultOutputDeviceName() override { return defaultAudioEndpointName(false); }
  std::string defaultInputDeviceName() override { return defaultAudioEndpointName(true); }
  std::string inputDeviceName(int index) override { return waveInDeviceName(index); }
  void stopAudio(bool keepRecording) override { owner_.stopAudio(keepRecording); }

  // The worker reads its saved tasks now and starts once the application is complete (its
  // tag cache and log are there then): Turnova's constructor calls startBackgroundWorker.
  void startWorker(const std::string& tasks) override {
    TurnovaBackgroundWorker::Options options;
    options.startThread = false;
    const std::string data = getLocalAppDataFolder();
    // When there is no data folder the first root stays empty; joining the parts anyway would give
    // "/Turnova/frontend" at the top of the file system.
    options.allowedDestinationRoots = {data.empty() ? std::string() : data + "/Turnova/frontend", getMusicFolder()};
    worker_ = std::make_unique<TurnovaBackgroundWorker>(tasks, std::move(options));
    owner_.backgroundWorker = worker_.get();
  }
  // Has to be asked before stopWorker, after which the answer is empty.
  std::string unfinishedTasks() override { return worker_ ? worker_->getPendingTasksXml() : std::string(); }
  void stopWorker() override {
    // Cleared first, so Turnova does not hold a pointer to a worker being destroyed.
    owner_.backgroundWorker = nullptr;
    worker_.reset();
  }

  void startStressTest() override { owner_.startStressTest(); }
  void openLightShowListener(const std::string& address, int port, const std::string& token) override {
    // The old listener goes before the new one is built; otherwise it could still hold the port
    // the new one asks for.
    closeLightShowListener();
    listener_ = std::make_unique<NetworkConnection>(address, port, token);
    // Set only after construction, so the outcome of listening is written below from isListening.
    listener_->log = [this](const std::string& text) { owner_.writeLog(text); };
    if (listener_->isListening())
      owner_.writeLog("Light-show link listening on " + address + ":" + std::to_string(listener_->port()));
    else
      owner_.writeLog("Light-show link cannot listen on " + address + ":" + std::to_string(port));
    // Set even when listening failed, so a non-null link does not mean that the port is open.
    owner_.lightShowLink = listener_.get();
  }
  void closeLightShowListener() override {
    owner_.lightShowLink = nullptr;
    listener_.reset();
  }

  void addToPlaylist(int tab, const std::string& path, int index) override { owner_.addToPlaylist(tab, path, index); }
  void openPlaylist(int tab, const std::string& path) override { owner_.openPlaylist(tab, path); }
  int fillControllerList() override { return owner_.fillControllerList(); }

  void applySkinScale() override { owner_.applySkinScale(); }
  void requestQuit() override {
    // Only raises a flag, and does nothing while there is no skin surface.
    if (owner_.skinSurface) owner_.skinSurface->quitRequested = true;
  }
  void clearNowPlaying() override { owner_.sendNowPlaying("", "", "", false); }

 private:
  // Must outlive this object; the listener's log callback writes through it too.
  Turnova& owner_;
  std::unique_ptr<TurnovaBackgroundWorker> worker_;
  std::unique_ptr<NetworkConnection> listener_;
};

}  // namespace

// Starts nothing: the worker and the listener stay null until startWorker and
// openLightShowListener are called.
std::unique_ptr<FrontEndOperations> makeFrontEndOperations(Turnova& owner) {
  return std::make_unique<FrontEndParts>(owner);
}

}  // namespace deckcore
