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

// The browser's keyboard list: none yet.
TNV_PLACEHOLDER(Turnova::getKeyboardListBox);
SkinListBox* Turnova::getKeyboardListBox() { return nullptr; }

// The browser's list boxes.
TNV_PLACEHOLDER(Turnova::createBrowserListBox);
SkinListBox* Turnova::createBrowserListBox(SkinObject*, int, const SkinRect&) { return nullptr; }

// Song purchases: nothing is purchased yet.
TNV_PLACEHOLDER(Turnova::getPurchasedFile);
std::string Turnova::getPurchasedFile(const std::string&) { return {}; }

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

// The browser's tab lists.
TNV_PLACEHOLDER(Turnova::addToPlaylist);
void Turnova::addToPlaylist(int, const std::string&, int) {}

TNV_PLACEHOLDER(Turnova::fillPlaylistList);
void Turnova::fillPlaylistList(int) {}

// The controller editor's list.
TNV_PLACEHOLDER(Turnova::fillControllerList);
int Turnova::fillControllerList() { return 0; }

// The background worker: no task runs, none is kept.
TNV_PLACEHOLDER(TurnovaBackgroundWorker::TurnovaBackgroundWorker);
TurnovaBackgroundWorker::TurnovaBackgroundWorker(const std::string&) {}

TNV_PLACEHOLDER(TurnovaBackgroundWorker::~TurnovaBackgroundWorker);
TurnovaBackgroundWorker::~TurnovaBackgroundWorker() = default;

TNV_PLACEHOLDER(TurnovaBackgroundWorker::getPendingTasksXml);
std::string TurnovaBackgroundWorker::getPendingTasksXml() { return {}; }

// The skin's texts: the keyboard list chosen by kind, the browser tabs' lists and the
// background worker's status line.
TNV_PLACEHOLDER(Turnova::selectKeyboardList);
SkinListBox* Turnova::selectKeyboardList(int) { return getKeyboardListBox(); }

TNV_PLACEHOLDER(Turnova::getBrowserTabList);
SkinListBox* Turnova::getBrowserTabList(int, int) { return nullptr; }

TNV_PLACEHOLDER(Turnova::getBackgroundWorkerStatus);
std::string Turnova::getBackgroundWorkerStatus() { return {}; }

}  // namespace deckcore
