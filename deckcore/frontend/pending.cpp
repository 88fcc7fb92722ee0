// Stand-ins for the second front end's neighbours that are not built yet.
#include "audio/player/player.h"
#include "devices/skin_interface.h"
#include "frontend/turnova_skin_interface.h"
#include "deckcore/player_parameters.h"
#include "frontend/application.h"
#include "frontend/front_end_neighbours.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "library/cache/tag_cache.h"
#include "library/tags/id3_tag.h"
#include "platform/system/placeholders.h"
#include "skin/skin_object.h"

namespace deckcore {

// The application's frame work.
TNV_PLACEHOLDER(Turnova::tick);
void Turnova::tick() {
  for (TurnovaPlayer* deck : players)
    if (deck) deck->update();
}

// The browser's keyboard list: none yet.
TNV_PLACEHOLDER(Turnova::getKeyboardListBox);
SkinListBox* Turnova::getKeyboardListBox() { return nullptr; }

// The browser's list boxes.
TNV_PLACEHOLDER(Turnova::createBrowserListBox);
SkinListBox* Turnova::createBrowserListBox(SkinObject*, int, const SkinRect&) { return nullptr; }

// Song purchases: nothing is purchased yet.
TNV_PLACEHOLDER(Turnova::getPurchasedFile);
std::string Turnova::getPurchasedFile(const std::string&) { return {}; }

// The frame work's tag lookup: the application's tag of the file, else the tag cache's, which
// becomes the application's.
TNV_PLACEHOLDER(Turnova::getCachedTag);
std::shared_ptr<CID3v2Tag> Turnova::getCachedTag(const std::string& path) {
  if (!application) return nullptr;
  for (const auto& t : application->tags)
    if (t && t->path == path) return t;
  std::shared_ptr<CID3v2Tag> tag = application->tagCache ? application->tagCache->getTag(path) : nullptr;
  if (!tag) return nullptr;
  // Taken fresh, it holds no edit of this run: the length the listing measured is none, and
  // the end of the run must not rewrite a file only because it was loaded.
  tag->changed = false;
  application->tags.push_back(tag);
  return tag;
}

// The action dispatcher: the deck's load actions; everything else is the engine's.
TNV_PLACEHOLDER(TurnovaSkinInterface::executeAction);
void TurnovaSkinInterface::executeAction(SkinObject* object, float x, float y, int kind, int button, int keyFlags,
                                         SkinWindow* window, int playerIndex, int released) {
  const int id = object ? object->valueId : 0;
  if (owner && (id == fe::kLoadsong || id == fe::kForceloadsong)) {
    if (!released)
      if (TurnovaPlayer* deck = owner->players[object->player & 3])
        deck->loadTrack(object->valueSpecifier, id == fe::kForceloadsong, false);
    return;
  }
  SkinInterface::executeAction(object, x, y, kind, button, keyFlags, window, playerIndex, released);
}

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
