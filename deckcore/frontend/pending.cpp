// Stand-ins for the second front end's neighbours that are not built yet.
#include <cstdio>
#include <cstdlib>

#include "audio/player/player.h"
#include "devices/skin_interface.h"
#include "frontend/turnova_skin_interface.h"
#include "utils/paths.h"
#include "utils/text.h"
#include "deckcore/player_parameters.h"
#include "frontend/turnova.h"
#include "platform/system/placeholders.h"

namespace deckcore {

// Deck transport: the stored tempo, with its floor.
TNV_PLACEHOLDER(TurnovaPlayer::getBpm);
double TurnovaPlayer::getBpm() { return bpm < 10.0 ? 10.0 : bpm; }

// Remaining deck operations: the file's rate, 44100 while unknown.
TNV_PLACEHOLDER(TurnovaPlayer::getTrackSampleRate);
double TurnovaPlayer::getTrackSampleRate() {
  const double rate = getEngineParameter(kPlayerFileRate);
  return rate > 0 ? rate : 44100.0;
}

TNV_PLACEHOLDER(TurnovaPlayer::getEngineParameter);
double TurnovaPlayer::getEngineParameter(int id) {
  Player* p = currentPlayer;
  return p ? p->getParameter(id, 0) : 0.0;
}

// The deck's per-frame update.
TNV_PLACEHOLDER(TurnovaPlayer::update);
void TurnovaPlayer::update() {}

// The application object: folders from the environment, nothing read or stored.
namespace {
std::string frontEndDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return std::string(data) + "/Turnova/frontend";
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/.local/share/Turnova/frontend" : std::string();
}
}  // namespace

TNV_PLACEHOLDER(Turnova::Turnova);
Turnova::Turnova() {
  applicationFolder = joinPath(getApplicationFolder(), "frontend");
  userDataFolder = frontEndDataFolder();
  skinName = defaultSkinName;
  createDecks();
}

TNV_PLACEHOLDER(Turnova::~Turnova);
Turnova::~Turnova() = default;

TNV_PLACEHOLDER(Turnova::tick);
void Turnova::tick() {
  for (TurnovaPlayer* deck : players)
    if (deck) deck->update();
}

TNV_PLACEHOLDER(Turnova::handleCommandLine);
void Turnova::handleCommandLine(const std::string& text, bool) {
  for (const std::string& token : splitQuoted(text, " ", "\"", false)) {
    if (token == "-quit" && skinSurface) skinSurface->quitRequested = true;
    if (token == "-logall") logAll = true;
  }
}

TNV_PLACEHOLDER(Turnova::prepareSkin);
void Turnova::prepareSkin() {}

TNV_PLACEHOLDER(Turnova::startAudio);
void Turnova::startAudio() {}

TNV_PLACEHOLDER(Turnova::stopAudio);
void Turnova::stopAudio(bool) {}

TNV_PLACEHOLDER(Turnova::connectControllers);
void Turnova::connectControllers() {}

TNV_PLACEHOLDER(Turnova::writeLog);
void Turnova::writeLog(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

TNV_PLACEHOLDER(Turnova::createBrowserListBox);
SkinListBox* Turnova::createBrowserListBox(SkinObject*, int, const SkinRect&) { return nullptr; }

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
