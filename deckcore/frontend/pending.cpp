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

// Song purchases: nothing is purchased yet.
TNV_PLACEHOLDER(Turnova::getPurchasedFile);
std::string Turnova::getPurchasedFile(const std::string&) { return {}; }

// The browser's lists and the preview slot, as the named commands reach them.
TNV_PLACEHOLDER(Turnova::previewTrack);
void Turnova::previewTrack(const std::string&) {}
TNV_PLACEHOLDER(Turnova::stopPreview);
void Turnova::stopPreview() {}
TNV_PLACEHOLDER(Turnova::seekPreview);
void Turnova::seekPreview(double) {}

// The browser's tab lists.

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

// The background worker's status line: no task runs yet.
TNV_PLACEHOLDER(Turnova::getBackgroundWorkerStatus);
std::string Turnova::getBackgroundWorkerStatus() { return {}; }

// ---- The settings actions' neighbours ----
// The background worker as the application's parts hold it: none reachable yet.
TNV_PLACEHOLDER(Turnova::getBackgroundWorker);
TurnovaBackgroundWorker* Turnova::getBackgroundWorker() { return nullptr; }
TNV_PLACEHOLDER(TurnovaBackgroundWorker::addTask);
BackgroundTask* TurnovaBackgroundWorker::addTask(int, const std::string&, const std::string&, const std::string&) {
  return nullptr;
}
TNV_PLACEHOLDER(TurnovaBackgroundWorker::findNextDownload);
BackgroundTask* TurnovaBackgroundWorker::findNextDownload(BackgroundTask*) { return nullptr; }
// ---- end of the settings actions' neighbours ----

}  // namespace deckcore
