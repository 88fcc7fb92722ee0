// Stand-ins for the second front end's neighbours that are not built yet.
#include "audio/player/player.h"
#include "devices/skin_interface.h"
#include "frontend/turnova_skin_interface.h"
#include "deckcore/player_parameters.h"
#include "frontend/application.h"
#include "frontend/front_end_neighbours.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/special_objects.h"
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

// The browser's keyboard list choice (list clicks and list scrolling by jog).
TNV_PLACEHOLDER(Turnova::selectKeyboardList);
SkinListBox* Turnova::selectKeyboardList(int, int) { return getKeyboardListBox(); }

// The browser's lists and the preview slot, as the named commands reach them.
TNV_PLACEHOLDER(Turnova::scrollActiveListUp);
void Turnova::scrollActiveListUp() {}
TNV_PLACEHOLDER(Turnova::scrollActiveListDown);
void Turnova::scrollActiveListDown() {}
TNV_PLACEHOLDER(Turnova::getTabList);
SkinListBox* Turnova::getTabList(int, int) { return nullptr; }
TNV_PLACEHOLDER(Turnova::changeFolder);
void Turnova::changeFolder(int, const std::string&) {}
TNV_PLACEHOLDER(Turnova::previewTrack);
void Turnova::previewTrack(const std::string&) {}
TNV_PLACEHOLDER(Turnova::stopPreview);
void Turnova::stopPreview() {}
TNV_PLACEHOLDER(Turnova::seekPreview);
void Turnova::seekPreview(double) {}
TNV_PLACEHOLDER(Turnova::searchInBrowser);
void Turnova::searchInBrowser(int, const std::string&) {}
// The folder a browser tab's file list shows (F5 reads it again): none until the browser tabs exist.
TNV_PLACEHOLDER(Turnova::getTabFolder);
TagCacheDirectory* Turnova::getTabFolder(int) { return nullptr; }
// The controller-object list of the controller set-up: none yet.
TNV_PLACEHOLDER(Turnova::fillHidObjectList);
void Turnova::fillHidObjectList() {}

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

// The background worker's progress: no task runs yet.
TNV_PLACEHOLDER(Turnova::getBackgroundWorkerProgress);
double Turnova::getBackgroundWorkerProgress() { return 1.0; }

// The controller objects' tab state: no controller reports its tabs yet.
TNV_PLACEHOLDER(Turnova::isControllerTabSelected);
bool Turnova::isControllerTabSelected(const std::string&, int) { return false; }
// The browser's file drag source: no drag starts yet.
TNV_PLACEHOLDER(startFileDrag);
bool startFileDrag(const std::string&) { return false; }

// The background worker's status line: no task runs yet.
TNV_PLACEHOLDER(Turnova::getBackgroundWorkerStatus);
std::string Turnova::getBackgroundWorkerStatus() { return {}; }

}  // namespace deckcore
