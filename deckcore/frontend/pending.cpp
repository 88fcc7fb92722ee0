// Stand-ins for the second front end's neighbours that are not built yet.
#include "audio/player/player.h"
#include "devices/skin_interface.h"
#include "frontend/turnova_skin_interface.h"
#include "deckcore/player_parameters.h"
#include "frontend/front_end_neighbours.h"
#include "frontend/turnova.h"
#include "platform/system/placeholders.h"

namespace deckcore {

// The deck's per-frame update and the application's frame work.
TNV_PLACEHOLDER(TurnovaPlayer::update);
void TurnovaPlayer::update() {}

TNV_PLACEHOLDER(Turnova::tick);
void Turnova::tick() {
  for (TurnovaPlayer* deck : players)
    if (deck) deck->update();
}

// The browser's list boxes.
TNV_PLACEHOLDER(Turnova::createBrowserListBox);
SkinListBox* Turnova::createBrowserListBox(SkinObject*, int, const SkinRect&) { return nullptr; }

// Track loading: nothing is loaded yet.
TNV_PLACEHOLDER(TurnovaPlayer::loadTrack);
void TurnovaPlayer::loadTrack(const std::string&, bool, bool) {}

// The frame work's stress test.
TNV_PLACEHOLDER(Turnova::startStressTest);
void Turnova::startStressTest() {}

// The browser's tab lists.
TNV_PLACEHOLDER(Turnova::addToPlaylist);
void Turnova::addToPlaylist(int, const std::string&, int) {}

TNV_PLACEHOLDER(Turnova::fillPlaylistList);
void Turnova::fillPlaylistList(int) {}

// The controller editor's list.
TNV_PLACEHOLDER(Turnova::fillControllerList);
int Turnova::fillControllerList() { return 0; }

// The now-playing report.
TNV_PLACEHOLDER(Turnova::sendNowPlaying);
void Turnova::sendNowPlaying(const std::string&, const std::string&, const std::string&, bool) {}

// The background worker: no task runs, none is kept.
TNV_PLACEHOLDER(TurnovaBackgroundWorker::TurnovaBackgroundWorker);
TurnovaBackgroundWorker::TurnovaBackgroundWorker(const std::string&) {}

TNV_PLACEHOLDER(TurnovaBackgroundWorker::~TurnovaBackgroundWorker);
TurnovaBackgroundWorker::~TurnovaBackgroundWorker() = default;

TNV_PLACEHOLDER(TurnovaBackgroundWorker::getPendingTasksXml);
std::string TurnovaBackgroundWorker::getPendingTasksXml() { return {}; }

// The light-show listener: nothing listens.
TNV_PLACEHOLDER(NetworkConnection::NetworkConnection);
NetworkConnection::NetworkConnection(const std::string&, int, const std::string&) {}

TNV_PLACEHOLDER(NetworkConnection::~NetworkConnection);
NetworkConnection::~NetworkConnection() = default;

}  // namespace deckcore
