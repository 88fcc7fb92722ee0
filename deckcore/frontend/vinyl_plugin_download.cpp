// The vinyl type list and the download of missing timecode tables. The plug-in list comes from
// the server of the settings over https with certificates checked; only the six known table
// names and their ".zip" are accepted, so no name from the server becomes any other path. A
// downloaded ".zip" is unpacked into the vinyl-control folder (its table only, by file name)
// when the list next looks, so a zipped table becomes usable.
//
// Threads: the window thread; the downloads themselves run on the background worker, whose
// tasks are read as they stand when the list opens.
#include <curl/curl.h>

#include <filesystem>
#include <memory>

#include "frontend/application.h"
#include "frontend/front_end_neighbours.h"
#include "frontend/settings_actions.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "utils/graphics/input_box.h"
#include "utils/http_get.h"
#include "utils/tag_reader.h"
#include "utils/text.h"
#include "utils/zip_archive.h"

namespace deckcore {

namespace {

namespace fs = std::filesystem;
using Row = TurnovaSkinInterface::PopupRow;

constexpr int kGenericDownload = 7;

std::string vinylFolder(Turnova& app) {
  if (app.application && !app.application->vinylControlFolder.empty()) return app.application->vinylControlFolder;
  return app.userDataFolder.empty() ? std::string() : app.userDataFolder + "/vinylcontrol";
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The table a plug-in list name stands for, or none: the name must be one of the known table
// files or that file's ".zip", exactly.
const VinylTable* knownTable(const std::string& name, bool& zipped) {
  for (const VinylTable& t : vinylTables()) {
    const std::string file = t.file;
    const std::string zip = file.substr(0, file.size() - 3) + "zip";
    if (name == file || name == zip) {
      zipped = name == zip;
      return &t;
    }
  }
  return nullptr;
}

std::vector<TurnovaSkinInterface::DownloadState> standing(TurnovaSkinInterface& surface) {
  if (surface.standingDownloads) return surface.standingDownloads();
  std::vector<TurnovaSkinInterface::DownloadState> out;
  if (TurnovaBackgroundWorker* worker = surface.owner->getBackgroundWorker())
    for (BackgroundTask* t = worker->findNextDownload(nullptr); t; t = worker->findNextDownload(t))
      out.push_back({t->destination, t->progress, t->done, t->running, t->failed});
  return out;
}

void queue(TurnovaSkinInterface& surface, const std::string& url, const std::string& destination) {
  if (surface.queueDownload) {
    surface.queueDownload(url, destination);
    return;
  }
  if (TurnovaBackgroundWorker* worker = surface.owner->getBackgroundWorker())
    worker->addTask(kGenericDownload, url, destination, std::string());
}

size_t collect(char* data, size_t size, size_t count, void* body) {
  auto* text = static_cast<std::string*>(body);
  const size_t n = size * count;
  if (text->size() + n > (size_t(1) << 20)) return 0;  // a plug-in list is small
  text->append(data, n);
  return n;
}

// The plug-in list's text, empty on any failure.
std::string fetchPluginList(const std::string& url, const std::string& caFile) {
  if (url.rfind("https://", 0) != 0) return {};
  std::unique_ptr<CURL, void (*)(CURL*)> curl(newTransfer(HttpLimits{}), endTransfer);
  if (!curl) return {};
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  if (!caFile.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caFile.c_str());
  long status = 0;
  if (curl_easy_perform(curl.get()) != CURLE_OK) return {};
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  return status >= 200 && status < 300 ? body : std::string();
}

// A message box with an OK button: the prompter, or what a test set.
void showBox(Turnova& app, const std::string& text, const std::string& caption) {
  if (app.showAudioMessage) app.showAudioMessage(text, caption);
  else showMessage(text.c_str(), caption.c_str(), false);
}

}  // namespace

// Unpacks every downloaded table archive of the folder whose table is still missing.
int unpackVinylPluginArchives(const std::string& folder) {
  int unpacked = 0;
  for (const VinylTable& t : vinylTables()) {
    const std::string table = folder + "/" + t.file;
    const std::string zip = table.substr(0, table.size() - 3) + "zip";
    if (exists(table) || !exists(zip)) continue;
    std::vector<std::string> members;
    for (const std::string& member : listZipEntries(zip))
      if (safeMemberFileName(member) == t.file) members.push_back(member);
    if (!members.empty() && extractZipEntries(zip, {members.front()}, folder) == kZipOk && exists(table)) ++unpacked;
  }
  return unpacked;
}

void openVinylTypeList(TurnovaSkinInterface& surface, SkinObject* object, float x, float y, int player) {
  Turnova& app = *surface.owner;
  const std::string folder = vinylFolder(app);
  std::vector<Row> rows;
  if (!folder.empty()) {
    unpackVinylPluginArchives(folder);
    for (const VinylTable& t : vinylTables())
      if (exists(folder + "/" + t.file)) rows.push_back({t.label, std::string("DefaultVinylType:") + t.label});
  }
  rows.push_back({"---", "", false, true});

  bool counted = false;
  std::string running;
  for (const auto& task : standing(surface)) {
    if (task.done || task.failed || folder.empty()) continue;
    if (toLower(task.destination).rfind(toLower(folder), 0) != 0) continue;
    counted = true;
    if (task.running) {
      running = "Downloading " + fs::path(task.destination).filename().string() + "... " +
                std::to_string(static_cast<int>(task.progress * 100)) + "%";
      break;
    }
  }
  if (!counted) rows.push_back({"Download plugins...", "DownloadVinylPlugins"});
  else rows.push_back({running.empty() ? "Download pending, please wait..." : running, ""});
  surface.openPopupList(object, x, y, player, "Option", rows);
}

void downloadVinylPlugins(TurnovaSkinInterface& surface) {
  Turnova& app = *surface.owner;
  const FrontEndSettings* s = app.application ? &app.application->settings : app.settings;
  const std::string server = s ? s->vinylPluginServer : std::string();
  const std::string folder = vinylFolder(app);
  const std::string list = server.empty() || folder.empty()
                               ? std::string()
                               : fetchPluginList(server + "/vinylcontrol/plugins.xml", surface.pluginServerCaFile);
  if (list.empty()) {
    showBox(app, "The vinyl control plugins could not be downloaded. Make sure you are connected to the internet.",
            "Failed to download vinyl control plugins");
    return;
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  bool queued = false;
  std::string lower = toLower(list);
  int at = 0;
  while (true) {
    int end = at;
    std::string plugin = getXmlValue(list, lower, "plugin", at, end);
    if (end <= at) break;
    at = end;
    std::string pluginLower = toLower(plugin);
    int fileEnd = 0;
    const std::string file = getXmlValue(plugin, pluginLower, "file", 0, fileEnd);
    bool zipped = false;
    const VinylTable* table = knownTable(file, zipped);
    if (!table) {
      surface.log("Vinyl control plug-in refused (not a known table): " + file);
      continue;
    }
    const std::string destination = folder + "/" + file;
    const std::string unpacked = folder + "/" + table->file;
    if (exists(destination) || exists(unpacked)) continue;
    queue(surface, server + "/vinylcontrol/" + file, destination);
    queued = true;
  }
  if (!queued) showBox(app, "You already have all available plugins installed", "Vinyl Control plugins");
}

}  // namespace deckcore
