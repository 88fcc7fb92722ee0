// The archive of old daily history lists: a yy-mm-dd.m3u older than 45 days moves into
// <year>/<month>/ inside the history folder when the application object goes.
//
// Threads: the window thread, once, while the application object is destroyed.
#include <cctype>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "frontend/application.h"
#include "frontend/turnova.h"
#include "utils/files.h"

namespace deckcore {

namespace {

constexpr int64_t kArchiveAfterSeconds = 3888000;  // 45 days

bool isHistoryName(const std::string& n) {
  if (n.size() != 12 || n[2] != '-' || n[5] != '-' || n.compare(8, 4, ".m3u") != 0) return false;
  for (int i : {0, 1, 3, 4, 6, 7})
    if (!std::isdigit(static_cast<unsigned char>(n[i]))) return false;
  return true;
}

}  // namespace

void Turnova::archiveHistory() {
  if (!application || application->historyFolder.empty()) return;
  namespace fs = std::filesystem;
  const std::string folder = application->historyFolder;
  const int64_t now = archiveClock ? archiveClock() : static_cast<int64_t>(std::time(nullptr));
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && isHistoryName(it->path().filename().string()))
      names.push_back(it->path().filename().string());
  for (const std::string& name : names) {
    std::tm day{};
    day.tm_year = 100 + std::stoi(name.substr(0, 2));
    day.tm_mon = std::stoi(name.substr(3, 2)) - 1;
    day.tm_mday = std::stoi(name.substr(6, 2));
    day.tm_isdst = -1;
    const int64_t when = static_cast<int64_t>(std::mktime(&day));
    if (when == -1 || now - when <= kArchiveAfterSeconds) continue;
    const std::string year = folder + "/" + std::to_string(2000 + std::stoi(name.substr(0, 2)));
    const std::string month = year + "/" + name.substr(3, 2);
    if (!pathExists(year)) createFolder(year);
    if (!pathExists(month)) createFolder(month);
    if (!moveFile(folder + "/" + name, month + "/" + name))
      writeLog("Cannot archive the history list " + name + "\n");
  }
}

}  // namespace deckcore
