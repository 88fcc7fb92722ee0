#pragma once
// The second front end's application object: its folders, its construction and orderly
// teardown, the command line it obeys, the start-up work after the skin has loaded, its log and
// crash log, its settings and column files, and the controllers configured in them.
//
// Folders: the user's data folder is $XDG_DATA_HOME/Turnova/frontend (HOME/.local/share when
// XDG_DATA_HOME is unset; with neither the start stops with FrontEndStartError and creates
// nothing), the picture cache $XDG_CACHE_HOME/Turnova/frontend/piccache, and the application
// folder frontend/ beside libdeckcore.so, so the front end never shares skins, settings or logs
// with the main program. Settings are saved by the destructor and at the save point
// (saveSettings) that audio and skin changes call.
//
// Threads: everything runs on the front end's main thread except writeLog, which any thread
// may call.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/controller_devices.h"
#include "frontend/front_end_log.h"
#include "frontend/front_end_operations.h"
#include "frontend/front_end_settings.h"
#include "frontend/playlist_columns.h"

namespace deckcore {

class CID3v2Tag;
class EffectGroup;
class Sampler;
class Skin;
class TagCache;
class TagCacheDirectory;
class Turnova;

struct FrontEndStartError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the object is built over. Empty members take the real program's parts.
struct FrontEndEnvironment {
  std::string applicationFolder;           // frontend/ beside libdeckcore.so
  std::function<int64_t()> now;            // calendar time in seconds
  std::shared_ptr<FrontEndOperations> operations;
  std::shared_ptr<ControllerDevices> controllerDevices;  // HIDDevice under skinInterface
  SkinInterface* skinInterface = nullptr;
  // Runs one start-up script file of the data or application folder.
  std::function<void(Skin& skin, const std::string& path)> runStartupScript;
};

// Why a start without a data area stops.
extern const char* const kNoDataFolderMessage;

// The user's data area ($XDG_DATA_HOME, else HOME/.local/share); empty when neither is set.
std::string getLocalAppDataFolder();
// The user's music folder (XDG_MUSIC_DIR, else HOME/Music).
std::string getMusicFolder();
// first - second, in seconds.
double secondsBetween(int64_t first, int64_t second);

class TurnovaApplication {
 public:
  static constexpr const char* kProductName = "Turnova";

  TurnovaApplication(Turnova& owner, FrontEndEnvironment environment);
  virtual ~TurnovaApplication();
  TurnovaApplication(const TurnovaApplication&) = delete;
  TurnovaApplication& operator=(const TurnovaApplication&) = delete;

  // The process's command line, or a second start's (fromHandOver): switches compared as whole
  // tokens; a hand-over never opens the listener nor starts the stress test.
  void handleCommandLine(const std::string& text, bool fromHandOver);
  // Once the first skin has loaded: saved state and variables, genre colours, layout, then the
  // four start-up scripts in their order.
  void startSkin(Skin& skin);
  void writeLog(const std::string& text);
  // The save point: config.xml and playlistcolumns.xml written now (also by the destructor).
  bool saveSettings();

  // Controllers.
  ControllerConfig& setControllerConfig(const std::string& deviceNumber, const std::string& descriptionFile,
                                        const std::string& deviceName);
  bool findControllerConfig(const std::string& deviceName, const std::string& deviceNumber, ControllerConfig** entry,
                            ControllerDevice** device);
  int connectControllers();
  void disconnectControllers();

  // A tag edited in this run: written into its file at the end, or kept in the cache.
  void addTag(std::shared_ptr<CID3v2Tag> tag) { tags.push_back(std::move(tag)); }

  Turnova& owner;
  std::string applicationFolder, dataFolder, playlistsFolder, historyFolder, vinylControlFolder;
  std::string pictureCacheFolder, cddbFolder;
  FrontEndSettings settings;
  PlaylistColumns columns;
  bool firstStart = false;
  bool logging = false;
  double sampleRate = 48000;
  std::unique_ptr<TagCache> tagCache;
  TagCacheDirectory* todaysHistory = nullptr;
  std::unique_ptr<EffectGroup> masterEffects;
  std::unique_ptr<Sampler> sampler;
  std::vector<std::shared_ptr<CID3v2Tag>> tags;
  std::vector<std::unique_ptr<ControllerDevice>> connectedControllers;
  ControllerDevice* keyboardController = nullptr;

 private:
  std::string configPath() const { return dataFolder + "/config.xml"; }
  std::string columnsPath() const { return dataFolder + "/playlistcolumns.xml"; }
  void chooseDefaultAudioDevices();
  void moveDemonstrationSongs();
  void storeEditedTags();
  void storePlaylists();

  FrontEndEnvironment env_;
  std::unique_ptr<FrontEndLog> log_;
  bool stressTestStarted_ = false;
};

}  // namespace deckcore
