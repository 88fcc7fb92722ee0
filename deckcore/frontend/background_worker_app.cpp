// The application's side of the background worker: its start once the application is
// complete, and the progress and status line the skin shows.
//
// Threads: the window thread.
#include "frontend/application.h"
#include "frontend/background_worker.h"
#include "frontend/turnova.h"
#include "library/cache/tag_cache.h"

namespace deckcore {

void Turnova::startBackgroundWorker() {
  if (!backgroundWorker || !application) return;
  backgroundWorker->setTagCache(application->tagCache.get());
  backgroundWorker->setLog([this](const std::string& text) { writeLog(text); });
  // Finished tasks are handed to the window thread, where onTaskFinished completes them.
  backgroundWorker->setCompletionCallback(&Turnova::taskFinishedCallback, this);
  backgroundWorker->start();
}

TurnovaBackgroundWorker* Turnova::getBackgroundWorker() { return backgroundWorker; }

double Turnova::getBackgroundWorkerProgress() { return backgroundWorker ? backgroundWorker->getProgress() : 1.0; }

std::string Turnova::getBackgroundWorkerStatus() {
  return backgroundWorker ? backgroundWorker->getStatusText() : std::string();
}

}  // namespace deckcore
