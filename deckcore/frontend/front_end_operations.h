#pragma once
// What the application object asks of the rest of the front end: its decks, audio device
// names, audio stop, background worker, stress test, light-show listener, browser lists, skin
// layout and quit request. The application object reaches them only through this interface, so
// tests put a recording fake in their place (front_end_fakes.h) and the real front end wires its
// own parts in.
//
// Threads: every operation is called on the front end's main thread.
#include <memory>
#include <string>

namespace deckcore {

class Turnova;

class FrontEndOperations {
 public:
  virtual ~FrontEndOperations() = default;

  // Decks: the four made in index order (deck 0 on the left side of both crossfaders, deck 1
  // on the right) and deleted in index order.
  virtual void createDecks() = 0;
  virtual void deleteDecks() = 0;
  virtual bool deckHasTrack(int deck) = 0;
  virtual void loadTrack(int deck, const std::string& path, bool withoutAsking, bool forceStreaming) = 0;
  virtual void setTempoControl(int deck, bool on) = 0;

  // Audio: the system's default output and input names (empty when there is none), the name of
  // an input device by index, and the stop of every device.
  virtual std::string defaultOutputDeviceName() = 0;
  virtual std::string defaultInputDeviceName() = 0;
  virtual std::string inputDeviceName(int index) = 0;
  virtual void stopAudio(bool keepRecording) = 0;

  // The background worker, made from the saved task text; its unfinished tasks as text.
  virtual void startWorker(const std::string& tasks) = 0;
  virtual std::string unfinishedTasks() = 0;
  virtual void stopWorker() = 0;

  // The random-search stress test; the light-show listener (an existing one is replaced), which
  // admits a client only after it sent the token.
  virtual void startStressTest() = 0;
  virtual void openLightShowListener(const std::string& address, int port, const std::string& token) = 0;
  virtual void closeLightShowListener() = 0;

  // Browser tab lists: a file appended to a tab's current playlist; a playlist file made the
  // tab's playlist, which its list shows and config.xml keeps.
  virtual void addToPlaylist(int tab, const std::string& path, int index) = 0;
  virtual void openPlaylist(int tab, const std::string& path) = 0;
  // The controller list refilled; its result.
  virtual int fillControllerList() = 0;

  // The skin laid out for the screens; the frame loop asked to end; the messenger's status cleared.
  virtual void applySkinScale() = 0;
  virtual void requestQuit() = 0;
  virtual void clearNowPlaying() = 0;
};

// The front end's own parts behind the interface, for the real program.
std::unique_ptr<FrontEndOperations> makeFrontEndOperations(Turnova& owner);

}  // namespace deckcore
