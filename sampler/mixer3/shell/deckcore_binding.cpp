#include "shell/deckcore_binding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>

namespace turnova {
namespace {

std::mutex bindMutex;
std::string folderOverride;
void* libraryHandle = nullptr;

std::string executableFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

void setDeckcoreFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(bindMutex);
  folderOverride = folder;
}

std::string deckcoreLibraryPath() {
  return (folderOverride.empty() ? executableFolder() : folderOverride) + "/libdeckcore.so";
}

void* resolveDeckcoreExport(const char* name) {
  std::lock_guard<std::mutex> lock(bindMutex);
  if (!libraryHandle) {
    const std::string path = deckcoreLibraryPath();
    libraryHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!libraryHandle) {
      const char* why = dlerror();
      throw DeckcoreBindError("cannot load the engine library " + path + ": " + (why ? why : "unknown error"));
    }
  }
  dlerror();
  void* sym = dlsym(libraryHandle, name);
  if (!sym) throw DeckcoreBindError(std::string("the engine library has no function ") + name);
  return sym;
}

}  // namespace turnova
