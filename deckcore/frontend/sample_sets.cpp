// Sample sets: the eight sampler slots kept as slot files 1.ini to 8.ini (n.wav beside a sample
// recorded in the program) in a folder of their own; named sets live below the data folder's
// "samplesets".
//
// Threads: the window thread; the sampler guards its slots itself.
#include <filesystem>
#include <system_error>

#include "audio/sampler/sampler.h"
#include "frontend/application.h"
#include "frontend/turnova.h"
#include "utils/files.h"

namespace deckcore {

namespace {

namespace fs = std::filesystem;

// A set's name is one plain folder name: no separator, not "." or "..", no control character.
bool isPlainSetName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20) return false;
  return true;
}

// A folder the sets may be written to: absolute, and no part of it steps up.
bool isSafeSetFolder(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (const fs::path& part : fs::path(path))
    if (part == "..") return false;
  return true;
}

bool isFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool Turnova::saveSampleSet(const std::string& folder) {
  if (!application || !sampler) return false;
  const std::string path = withoutTrailingSlash(folder);
  if (!isSafeSetFolder(path)) {
    writeLog("Sample set not saved: " + folder + " is no folder for a set\n");
    return false;
  }
  if (!isFolder(path) && !createFolder(path)) {
    writeLog("Sample set not saved: cannot make " + path + "\n");
    return false;
  }
  for (int n = 1; n <= Sampler::kSlots; ++n) {
    const std::string slotFile = path + "/" + std::to_string(n) + ".ini";
    if (sampler->getParameter(n - 1, 2, 0) > 10) {
      sampler->saveSlotFile(n - 1, slotFile);
    } else {
      // Only the set's own two files of the slot; a link is removed, never followed.
      std::error_code ec;
      fs::remove(slotFile, ec);
      fs::remove(Sampler::storedSampleFile(n - 1, slotFile), ec);
    }
  }
  application->settings.sampleSet = path;
  return true;
}

bool Turnova::loadSampleSet(const std::string& nameOrFolder) {
  if (!application || !sampler) return false;
  std::string path = withoutTrailingSlash(nameOrFolder);
  if (!(isSafeSetFolder(path) && isFolder(path))) {
    if (!isPlainSetName(nameOrFolder)) return false;
    path = application->dataFolder + "/samplesets/" + nameOrFolder;
  }
  if (!isFolder(path)) return false;
  application->settings.sampleSet = path;
  for (int n = 1; n <= Sampler::kSlots; ++n) {
    const std::string slotFile = path + "/" + std::to_string(n) + ".ini";
    if (pathExists(slotFile))
      sampler->loadSlotFile(n - 1, slotFile);
    else
      sampler->unloadSample(n - 1);
  }
  return true;
}

}  // namespace deckcore
