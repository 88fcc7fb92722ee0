/*
 * Turns a plug-in index into a recorder output that passes 16-bit stereo audio to a dynamically
 * loaded DSP module. Opening goes through a fixed sequence: check the file, load it, find the
 * module, hand over the optional server record, set the module's fields, then call init. A failure
 * at any step unloads what was loaded and reports the reason through the error string. After
 * success the output object owns the library and unloads it when closed. The folder override is
 * shared by all callers and guarded by a mutex.
 */
#include "audio/broadcast/broadcast_feed.h"

#include <dlfcn.h>
#include <limits.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/broadcast/winamp_dsp.h"
#include "audio/recorder/recorder_output.h"
#include "effects/plugin_file.h"
#include "utils/paths.h"

namespace deckcore {
namespace {

std::mutex folderLock;
std::string folderOverride;

std::string realPathOf(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

class BroadcastOutput final : public RecorderOutput {
 public:
  BroadcastOutput(void* library, WinampDspModule* module, int rate)
      : library_(library), module_(module), rate_(rate), block_(kBroadcastBlockFrames * 2),
        stateReport_(reinterpret_cast<BroadcastStateEntry>(::dlsym(library, kBroadcastStateEntryName))) {}
  StateReport stateReport() const override { return stateReport_; }
  ~BroadcastOutput() override { close(0); }

  // Samples are interleaved, and a partial block waits in block_ for the next call. For example,
  // 1500 frames are 3000 samples: the first 2048 go out as one block and 952 (476 frames) stay, so
  // 548 more frames complete the second.
  bool writeFrames(const int16_t* samples, int frames) override {
    for (int i = 0; i < frames * 2; ++i) {
      block_[fill_++] = samples[i];
      if (fill_ == static_cast<int>(block_.size())) {
        // What the plug-in returns or leaves in the buffer is not ours to use.
        module_->modifySamples(module_, block_.data(), kBroadcastBlockFrames, 16, 2, rate_);
        fill_ = 0;
      }
    }
    return true;
  }
  // Samples short of a full block are dropped. quit runs before the unload because its code lives
  // in the library. Clearing library_ makes a second close, such as the destructor's, do nothing.
  bool close(int64_t) override {
    if (!library_) return true;
    if (module_->quit) module_->quit(module_);
    ::dlclose(library_);
    library_ = nullptr;
    fill_ = 0;
    return true;
  }

 private:
  void* library_;
  WinampDspModule* module_;
  int rate_;
  std::vector<short> block_;
  // Counts samples, not frames, so it runs up to twice kBroadcastBlockFrames.
  int fill_ = 0;
  // Null when the plug-in does not export this entry.
  BroadcastStateEntry stateReport_;
};

}  // namespace

const char* broadcastPluginName(int index) {
  static const char* const names[kBroadcastPlugins] = {"dsp_sc.so", "dsp_oddcast.so", "dsp_oddcast_v2.so",
                                                       "dsp_oddcast_v3.so", "dsp_edcast.so"};
  return index >= 0 && index < kBroadcastPlugins ? names[index] : "";
}

std::string broadcastPluginFolder() {
  {
    std::lock_guard hold(folderLock);
    if (!folderOverride.empty()) return folderOverride;
  }
  return getFolderPath(realPathOf("/proc/self/exe"));
}

void setBroadcastPluginFolder(const std::string& folder) {
  std::lock_guard hold(folderLock);
  folderOverride = folder;
}

std::unique_ptr<RecorderOutput> openBroadcastOutput(int index, int rate, intptr_t parentWindow,
                                                    std::string* error, const BroadcastServer* server) {
  const std::string folder = broadcastPluginFolder();
  const std::string path = joinPath(folder, broadcastPluginName(index));
  // error must not be null: the reason is written through it unchecked.
  auto fail = [&](const std::string& why) {
    *error = "broadcast plug-in " + path + " not used: " + why;
    return nullptr;
  };
  if (index < 0 || index >= kBroadcastPlugins) return fail("no such plug-in");
  std::string why;
  const int fd = openPluginFile(path, why);
  if (fd < 0) return fail(why);
  // Loading through the descriptor uses the very file that was checked, even if the path has since
  // been replaced. RTLD_NOW makes unresolved functions fail here rather than during audio.
  void* library = ::dlopen(descriptorName(fd).c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(fd);
  if (!library) return fail(::dlerror());
  auto entry = reinterpret_cast<WinampDspEntry>(::dlsym(library, kDspEntryName));
  WinampDspHeader* header = entry ? entry() : nullptr;
  WinampDspModule* module = header && header->getModule ? header->getModule(0) : nullptr;
  if (!module || !module->init || !module->modifySamples) {
    ::dlclose(library);
    return fail(!entry ? "it has no entry point" : !header ? "it gave no header" : "it gave no usable module");
  }
  if (server) {
    auto take = reinterpret_cast<BroadcastServerEntry>(::dlsym(library, kBroadcastServerEntryName));
    if (!take) {
      ::dlclose(library);
      return fail("it takes no server settings from the program");
    }
    // The record borrows the server's strings and goes out of scope before init, so the plug-in
    // has to copy what it keeps during the call.
    const BroadcastServerRecord record{server->host.c_str(), server->port, server->password.c_str(),
                                       server->name.c_str(), server->bitrate,     server->mount.c_str(),
                                       server->format.c_str()};
    take(&record);
  }
  module->parentWindow = reinterpret_cast<void*>(parentWindow);
  module->libraryInstance = library;
  // Loaded from a descriptor, the plug-in cannot learn its own file name (which names its
  // settings) from the loader: the host hands it over for init.
  const std::string fileName = broadcastPluginName(index);
  module->userData = const_cast<char*>(fileName.c_str());
  const int started = module->init(module);
  // fileName dies when this function returns, so the module must not keep pointing at it.
  module->userData = nullptr;
  if (started != 0) {
    // A plug-in that cannot start would send nothing while the start looked fine.
    if (module->quit) module->quit(module);
    ::dlclose(library);
    return fail("its initialisation failed");
  }
  return std::make_unique<BroadcastOutput>(library, module, rate);
}

}  // namespace deckcore
