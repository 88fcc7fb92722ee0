// What a finished background task leaves to the application: purchase rows, an analysis of a
// converted song, the tag cache told of new files, downloaded timecode archives unpacked into
// the vinylcontrol folder.
//
// Threads: taskFinishedCallback runs on the worker's thread and only posts a copy of the task;
// onTaskFinished runs on the window thread at the next frame tick.
#include <filesystem>
#include <system_error>

#include "frontend/application.h"
#include "frontend/front_end_neighbours.h"
#include "frontend/turnova.h"
#include "library/cache/tag_cache.h"
#include "utils/files.h"
#include "utils/paths.h"
#include "utils/tag_reader.h"
#include "utils/text.h"
#include "utils/zip_archive.h"

namespace deckcore {

namespace {

namespace fs = std::filesystem;

// The path as the file system resolves it (links and ".." followed as far as it exists).
std::string resolved(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(path, ec);
  return ec ? std::string() : p.string();
}

// Whether the file lies inside the folder, both resolved.
bool liesInside(const std::string& file, const std::string& folder) {
  const std::string f = resolved(file), d = resolved(folder);
  return !f.empty() && !d.empty() && f.size() > d.size() + 1 && equalsNoCase(f.substr(0, d.size() + 1), d + "/");
}

}  // namespace

void Turnova::taskFinishedCallback(const BackgroundTask& task, void* application) {
  auto* self = static_cast<Turnova*>(application);
  if (!self) return;
  BackgroundTask copy;
  copy.kind = task.kind;
  copy.source = task.source;
  copy.destination = task.destination;
  copy.settings = task.settings;
  copy.message = task.message;
  copy.done = task.done;
  copy.failed = task.failed;
  self->postToMainThread([self, copy] { self->onTaskFinished(copy); });
}

void Turnova::onTaskFinished(const BackgroundTask& task) {
  if (!application) return;
  const bool succeeded = task.done && !task.failed;
  TagCache* cache = application->tagCache.get();
  switch (task.kind) {
    case kTaskVidNestDownload: {
      if (!succeeded) {
        // The card's number and code never reach the log, whatever the message quotes.
        std::string message = task.message;
        for (const std::string& secret :
             {application->settings.purchaseCreditCardNumber, purchaseSecurityCode})
          if (secret.size() >= 3) message = replaceAll(message, secret, "****");
        writeLog(message + "\n");
        return;
      }
      std::string text = task.source, lower = toLower(text);
      for (;;) {
        std::string id = takeXmlValue(text, lower, "id");
        if (id.empty()) break;
        if (const size_t colon = id.find(':'); colon != std::string::npos) id.resize(colon);
        if (!id.empty()) addPurchase(task.destination, "vidnest:" + id);
      }
      if (cache) cache->getFolder(getFolderPath(task.destination), true, false, true, 1);
      return;
    }
    case kTaskConvertSong:
      if (succeeded && pathExists(task.destination))
        addBackgroundTask(kTaskAnalyzeSong, task.destination, std::string(),
                          "<nbstripes>" + std::to_string(static_cast<int>(largestOverviewSize)) + "</nbstripes>");
      return;
    case kTaskBuildTagCache:
      // The browser's tabs showing the listing refill from the tag cache when they are drawn.
      if (succeeded && cache) cache->getFolder(task.source, true, false, true, 1);
      return;
    case kTaskGenericDownload: {
      const std::string& folder = application->vinylControlFolder;
      if (!succeeded || folder.empty() || !liesInside(task.destination, folder)) return;
      const std::string& zip = task.destination;
      if (zip.size() > 4 && zip.compare(zip.size() - 4, 4, ".zip") == 0) {
        // Members land under their own base names in the archive's folder, never through a link
        // or outside it.
        const int result = extractZipEntries(zip, listZipEntries(zip), getFolderPath(zip));
        if (result != kZipOk)
          writeLog("Timecode archive " + getFileName(zip) + ": some members were refused (code " +
                   std::to_string(result) + ")\n");
        deleteFile(zip, false);
      }
      if (cache) cache->getFolder(folder, true, false, true, 1);
      return;
    }
    default: return;
  }
}

void Turnova::addBackgroundTask(int kind, const std::string& source, const std::string& destination,
                                const std::string& settings) {
  if (backgroundTaskSink) {
    backgroundTaskSink(kind, source, destination, settings);
    return;
  }
  if (backgroundWorker) backgroundWorker->addTask(kind, source, destination, settings);
}

}  // namespace deckcore
