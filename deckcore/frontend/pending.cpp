// Stand-ins for the second front end's decks (see turnova.h).
#include "frontend/turnova.h"
#include "platform/system/placeholders.h"

namespace deckcore {

TNV_PLACEHOLDER(TurnovaPlayer::getMainGain);
double TurnovaPlayer::getMainGain() const { return mainGain; }

TNV_PLACEHOLDER(TurnovaPlayer::setCueLevel);
void TurnovaPlayer::setCueLevel(double level) {
  if (level < 0.0) {
    if (cueLevel > 0.0) {
      lastCueLevel_ = cueLevel;
      cueLevel = 0.0;
    } else {
      cueLevel = lastCueLevel_;
    }
    return;
  }
  cueLevel = level;
}

}  // namespace deckcore

// Stand-ins for the parts of the front end the application object calls (front_end_operations.h)
// until the decks, audio devices, worker, browser, listener and windows are built.
#include "frontend/front_end_operations.h"

namespace deckcore {

namespace {

class PendingFrontEndOperations : public FrontEndOperations {
 public:
  void createDecks() override {}
  void deleteDecks() override {}
  bool deckHasTrack(int) override { return false; }
  void loadTrack(int, const std::string&, bool, bool) override {}
  void setTempoControl(int, bool) override {}
  std::string defaultOutputDeviceName() override { return {}; }
  std::string defaultInputDeviceName() override { return {}; }
  std::string inputDeviceName(int) override { return {}; }
  void stopAudio(bool) override {}
  void startWorker(const std::string&) override {}
  std::string unfinishedTasks() override { return {}; }
  void stopWorker() override {}
  void startStressTest() override {}
  void openLightShowListener(const std::string&, int, const std::string&) override {}
  void closeLightShowListener() override {}
  void addToPlaylist(int, const std::string&, int) override {}
  void fillPlaylistList(int) override {}
  int fillControllerList() override { return 0; }
  void applySkinScale() override {}
  void requestQuit() override {}
  void clearNowPlaying() override {}
};

}  // namespace

// The real parts: TurnovaPlayer::TurnovaPlayer, TurnovaPlayer::loadTrack, the device-name
// queries, Turnova::stopAudio, TurnovaBackgroundWorker, startStressTest, NetworkConnection,
// Turnova::addToPlaylist, Turnova::fillPlaylistList, Turnova::fillControllerList,
// Turnova::applySkinScale and the quit request.
TNV_PLACEHOLDER(makeFrontEndOperations);
std::unique_ptr<FrontEndOperations> makeFrontEndOperations(Turnova&) {
  return std::make_unique<PendingFrontEndOperations>();
}

}  // namespace deckcore
