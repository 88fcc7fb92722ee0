// The application object's construction, teardown, command line, start-up work and controllers.
#include "frontend/application.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "audio/sampler/sampler.h"
#include "devices/skin_interface.h"
#include "devices/skin_script.h"
#include "effects/effect_group.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "platform/system/special_folders.h"
#include "skin/skin.h"
#include "utils/files.h"
#include "utils/formatting.h"
#include "utils/text.h"

namespace deckcore {

namespace {

namespace fs = std::filesystem;

// The error code overload turns an unreadable or missing path into false instead of an exception.
bool isFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

// Makes missing parents too. A failure is dropped, so callers find out only when they use the
// folder.
void makeFolder(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
}

// An empty file, made only when nothing is there.
void createEmptyFile(const std::string& path) {
  // Opening with "wb" would cut an existing file to nothing, and this check is what keeps the
  // entries of an earlier run on the same day.
  if (fileOrFolderExists(path)) return;
  if (FILE* f = openFile(path, "wb")) std::fclose(f);
}

// Stops at one character so that the root stays "/"; "/a//" becomes "/a".
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A variable that is set but empty counts as not set.
bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

std::string cacheBase() {
  // Only an absolute path is taken; a relative value is passed over for the folder under HOME.
  if (const char* v = std::getenv("XDG_CACHE_HOME"); v && *v == '/') return v;
  return std::string(std::getenv("HOME")) + "/.cache";
}

}  // namespace

// An empty result means there is no place for data, and the constructor refuses to start on it. A
// relative XDG_DATA_HOME is ignored, so with "data" in it and no HOME the result is empty.
std::string getLocalAppDataFolder() {
  if (!envSet("XDG_DATA_HOME") && !envSet("HOME")) return {};
  if (const char* v = std::getenv("XDG_DATA_HOME"); v && *v == '/') return withoutTrailingSlash(v);
  if (!envSet("HOME")) return {};
  return withoutTrailingSlash(tnv::platform::specialFolderPath(28));
}

std::string getMusicFolder() {
  std::string music = envSet("HOME") ? tnv::platform::specialFolderPath(13) : std::string();
  // Without an answer from the platform the folder is "Music" under HOME; without HOME the result
  // stays empty.
  if (music.empty() && envSet("HOME")) music = std::string(std::getenv("HOME")) + "/Music";
  return withoutTrailingSlash(music);
}

const char* const kNoDataFolderMessage =
    "Turnova cannot start: neither HOME nor XDG_DATA_HOME is set, so there is no folder for its settings, logs "
    "and library.";

// Positive when the first time is the later one: 100 and 40 give 60.
double secondsBetween(int64_t first, int64_t second) { return static_cast<double>(first - second); }

TurnovaApplication::TurnovaApplication(Turnova& o, FrontEndEnvironment environment)
    : owner(o), env_(std::move(environment)) {
  // Without a data area the front end has nowhere to keep anything: it stops before making any
  // folder rather than writing into a guessed place.
  const std::string dataBase = getLocalAppDataFolder();
  if (dataBase.empty()) throw FrontEndStartError(kNoDataFolderMessage);
  // Hooks the caller left empty get the real implementations here. This has to be done before the
  // operations are dereferenced and the clock is read below.
  if (!env_.now) env_.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
  if (!env_.operations) env_.operations = makeFrontEndOperations(owner);
  if (!env_.controllerDevices)
    env_.controllerDevices = makeHidControllerDevices([surface = env_.skinInterface] { return surface; });
  if (!env_.runStartupScript)
    env_.runStartupScript = [](Skin& skin, const std::string& path) {
      // The script is added to the skin's list before it runs, so the skin already holds it while
      // it works.
      skin.scripts.push_back(SkinScript::fromFile(path, skin.owner, path));
      skin.scripts.back()->run(0, 0, 0, 0, 0.0);
    };
  FrontEndOperations& ops = *env_.operations;
  applicationFolder = env_.applicationFolder.empty() ? withoutTrailingSlash(getApplicationFolder()) + "/frontend"
                                                     : env_.applicationFolder;

  ops.createDecks();
  masterEffects = std::make_unique<EffectGroup>(sampleRate);
  masterEffects->setEffectState(4, 1);
  masterEffects->setParameter(4, 9, 0, 1.0);
  masterEffects->setParameter(4, 8, 0, 1.0);
  masterEffects->setEffectState(10, 1);
  sampler = std::make_unique<Sampler>(sampleRate);

  // This folder must exist before the log, the tag cache and the settings are opened, as they are
  // all given paths built on it.
  dataFolder = dataBase + "/" + kProductName + "/frontend";
  makeFolder(dataFolder);
  // The same day text goes to the crash check and names the history list below.
  const std::string today = formatLocalTime("%y-%m-%d", env_.now());
  log_ = std::make_unique<FrontEndLog>(dataFolder);
  // A positive crash check turns logging on for this run, without the "-logall" option.
  if (log_->checkCrashLog(today)) logging = true;
  log_->takeRefusedWrites();

  for (const char* sub : {"skins", "devices", "vinylcontrol"}) makeFolder(dataFolder + "/" + sub);
  pictureCacheFolder = cacheBase() + "/" + kProductName + "/frontend/piccache";
  makeFolder(pictureCacheFolder);
  playlistsFolder = dataFolder + "/playlists";
  historyFolder = playlistsFolder + "/logs";
  vinylControlFolder = dataFolder + "/vinylcontrol";
  // The history folder lies inside the playlists folder, so this one call makes both.
  makeFolder(historyFolder);

  loadGenreList(applicationFolder + "/support/ID3genre.txt");
  tagCache = std::make_unique<TagCache>(dataFolder + "/tagcache.db");
  cddbFolder = dataFolder + "/cddb/";  // made when the CD lookup first needs it
  // The cache keeps its own copy of the flag, so whatever changes logging later must set both, as
  // "-logall" does.
  tagCache->logEnabled = logging;

  const std::string historyList = historyFolder + "/" + today + ".m3u";
  createEmptyFile(historyList);
  todaysHistory = tagCache->getFolder(historyList, false, true, false, 0);

  // These defaults are set before the settings file is read, so that stored values can replace
  // them.
  const std::string music = getMusicFolder();
  settings.tabs[0].currentFolder = music + "/";
  settings.tabs[0].currentPlaylist = playlistsFolder + "/waitlist.m3u";
  settings.tabs[1].currentPlaylist = playlistsFolder + "/karaoke.m3u";
  createEmptyFile(settings.tabs[0].currentPlaylist);
  for (BrowserTabSettings& tab : settings.tabs) {
    tab.currentFolder = settings.tabs[0].currentFolder;
    // Only tabs without a list get the waiting list, so tab 1 keeps the karaoke list.
    if (tab.currentPlaylist.empty()) tab.currentPlaylist = settings.tabs[0].currentPlaylist;
  }

  const SettingsFileState state =
      readSettingsFile(configPath(), settings, [this](const std::string& line) { writeLog(line); });
  // A damaged settings file is treated like a missing one, so default audio devices are chosen
  // again.
  firstStart = state == SettingsFileState::Missing || state == SettingsFileState::Damaged;
  readPlaylistColumnsFile(columnsPath(), applicationFolder + "/support/playlistcolumns.xml", columns);
  // What follows depends on stored values and so has to come after the settings are read.
  tagCache->computeLength = settings.readLengthWhileBrowsing;

  if (firstStart) chooseDefaultAudioDevices();
  if (settings.tempoControlEnableOnStartup)
    for (int deck = 0; deck < 4; ++deck) ops.setTempoControl(deck, true);
  if (settings.purchaseOutputDir.empty()) settings.purchaseOutputDir = music + "/Purchased Songs";
  // The destructor saves the unfinished tasks in this same setting, so work cut off by quitting is
  // handed to the worker at the next start.
  ops.startWorker(settings.backgroundWorkerTasks);
  // Needs the settings loaded, because they hold the names of the songs already moved.
  moveDemonstrationSongs();
}

void TurnovaApplication::chooseDefaultAudioDevices() {
  FrontEndOperations& ops = *env_.operations;
  DeckSettings* decks = settings.decks;
  // A device already set for deck 0 is kept, and then deck 1 is left alone as well. Otherwise deck
  // 1 gets the same output as deck 0, even if that is still empty.
  if (decks[0].outputDevice.empty()) {
    if (!ops.defaultOutputDeviceName().empty()) decks[0].outputDevice = "WASAPI - Default Output";
    decks[1].outputDevice = decks[0].outputDevice;
  }
  if (decks[0].inputDevice.empty()) {
    if (!ops.defaultInputDeviceName().empty()) decks[0].inputDevice = "WASAPI - Default Input";
    // Without a default input the first listed device is taken; if there is none either, the
    // setting stays empty.
    if (decks[0].inputDevice.empty()) {
      const std::string first = ops.inputDeviceName(0);
      if (!first.empty()) decks[0].inputDevice = "WaveIn - " + first;
    }
  }
}

// Each demonstration song moves once into the music folder (a copy when the program folder is
// read only); the moved names are kept exactly, so a name inside another never counts as moved.
void TurnovaApplication::moveDemonstrationSongs() {
  const std::string folder = applicationFolder + "/support/music";
  std::error_code error;
  if (!fs::is_directory(folder, error)) return;
  // The names are collected before anything moves, because changing a folder while iterating over
  // it gives no certain result. Sorting makes the order independent of the file system.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file(error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  const std::string music = getMusicFolder();
  for (const std::string& name : names) {
    std::vector<std::string>& copied = settings.copiedSongs;
    if (std::find(copied.begin(), copied.end(), name) != copied.end()) continue;
    // Noted before the move, so a song counts as handled even when its target already exists, and
    // one the user later deletes does not come back.
    copied.push_back(name);
    makeFolder(music);
    const std::string from = folder + "/" + name, to = music + "/" + name;
    // A file of the same name in the music folder is left untouched.
    if (fileOrFolderExists(to)) continue;
    if (!moveFile(from, to)) copyFile(from, to);
  }
}

// The order matters: what has to be saved is collected first, then devices, audio and decks are
// shut down, and the cache and log go only after the last step that uses them.
TurnovaApplication::~TurnovaApplication() {
  FrontEndOperations& ops = *env_.operations;
  // Must come before saveSettings, which writes this list to disk.
  settings.backgroundWorkerTasks = ops.unfinishedTasks();
  saveSettings();
  disconnectControllers();
  ops.stopAudio(false);
  ops.deleteDecks();
  masterEffects.reset();
  if (settings.msnStatusUpdates) ops.clearNowPlaying();
  // Both store steps need the tag cache and playlists may write warnings, so they run before the
  // cache is reset and the log closed.
  storePlaylists();
  storeEditedTags();
  sampler.reset();
  tagCache.reset();
  log_->close();
  ops.stopWorker();
  ops.closeLightShowListener();
  log_->endRun();
}

// Each edited tag once, however often the list holds it: into its file when tags are written
// and the file takes it, else into the cache's stored copies so the edit is not lost.
void TurnovaApplication::storeEditedTags() {
  for (std::size_t i = 0; i < tags.size(); ++i) {
    // This copy of the pointer keeps the tag alive while its entries in the list are cleared
    // below.
    const std::shared_ptr<CID3v2Tag> tag = tags[i];
    if (!tag) continue;
    if (tag->changed && tagCache) {
      struct stat st;
      // Judged by the owner's write bit. If stat fails, the file does not count as read only and
      // the write attempt itself decides.
      const bool readOnly = ::stat(tag->path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
      const bool mayWrite = settings.writeTags && (!readOnly || settings.overwriteReadOnlyFiles);
      // Once the file holds the edit, the stored copy is dropped. A write that is not allowed or
      // fails goes to the cache instead.
      if (mayWrite && tag->writeToFile(tag->path))
        tagCache->deleteStoredTag(tag->path);
      else
        tagCache->storeTag(tag.get());
    }
    // Clears every later entry of the same tag as well: in the list A, B, A the first pass handles
    // A and empties entries 0 and 2, which are then skipped as null.
    for (std::size_t j = i; j < tags.size(); ++j)
      if (tags[j] == tag) tags[j].reset();
  }
  tags.clear();
}

// Every loaded .m3u playlist back to its file: absolute entries inside the playlists folder,
// relative ones elsewhere; one still loading is left as it is.
void TurnovaApplication::storePlaylists() {
  if (!tagCache) return;
  for (TagCacheDirectory* folder : tagCache->loadedFolders()) {
    const std::string p = folder->path;
    // At least five characters are needed, so a bare ".m3u" without a path is skipped. The ending
    // is compared without regard to case.
    if (p.size() < 5 || !equalsNoCase(std::string_view(p).substr(p.size() - 4), ".m3u")) continue;
    // An empty list does not create a file that was not there; an existing file is still written,
    // so that a list the user emptied becomes empty on disk.
    if (folder->getNbTags() == 0 && !fileOrFolderExists(p)) continue;
    // Writing a half-loaded list would drop the entries not read yet from its file.
    if (folder->getProgress() != 1.0) {
      writeLog("Warning: " + p + " not stored because it was not completely loaded yet");
      continue;
    }
    // The slash is part of the comparison, so "/x/playlists2/a.m3u" does not count as inside
    // "/x/playlists".
    const bool inPlaylists = p.size() > playlistsFolder.size() && equalsNoCase(p.substr(0, playlistsFolder.size() + 1), playlistsFolder + "/");
    folder->writePlaylist(p, !inPlaylists);
  }
}

bool TurnovaApplication::saveSettings() {
  const bool ok = writeSettingsFile(configPath(), settings);
  // The columns are written first in this expression, so a failed settings file does not stop
  // them; the result is true only if both succeeded.
  return writePlaylistColumnsFile(columnsPath(), columns) && ok;
}

void TurnovaApplication::writeLog(const std::string& text) {
  if (log_) log_->writeLog(text);
}

void TurnovaApplication::handleCommandLine(const std::string& text, bool fromHandOver) {
  if (text.empty()) return;
  FrontEndOperations& ops = *env_.operations;
  // Spaces inside double quotes do not split, so a quoted path with spaces stays one piece.
  for (const std::string& piece : splitQuoted(text, " ", "\"", true)) {
    if (piece.empty()) continue;
    if (piece.front() == '-') {
      if (equalsNoCase(piece, "-glimvo")) {
        // It opens a network listener: a second start may only renew it when the settings allow.
        if (fromHandOver && !settings.lightShowFromSecondStart) {
          writeLog("Ignored from a second start: " + piece);
          continue;
        }
        // The old listener is closed first, so repeating the option renews it with the current
        // address and port.
        ops.closeLightShowListener();
        ops.openLightShowListener(settings.lightShowAddress, settings.lightShowPort, lightShowToken(dataFolder));
      } else if (equalsNoCase(piece, "-logall")) {
        logging = true;
        if (tagCache) tagCache->logEnabled = true;
      } else if (equalsNoCase(piece, "-stability")) {
        if (fromHandOver) {
          writeLog("Ignored from a second start: " + piece);
          continue;
        }
        // Started at most once in a run, however often the option appears.
        if (!stressTestStarted_) ops.startStressTest();
        stressTestStarted_ = true;
      } else if (equalsNoCase(piece, "-cleanup")) {
        if (tagCache) tagCache->cleanup();
      } else if (equalsNoCase(piece, "-quit")) {
        ops.requestQuit();
      }
      // Every piece with a leading dash ends here. An unknown option is dropped silently, and a
      // file whose name starts with a dash has to be given with its folder.
      continue;
    }
    if (!isFile(piece)) continue;
    int kind = 0;
    // Karaoke graphics (a .cdg beside its sound, or a .zip of both) go onto a deck as well.
    const std::string ending = toLower(piece.size() >= 4 ? piece.substr(piece.size() - 4) : piece);
    if (isMediaFile(piece, &kind) || ending == ".cdg" || ending == ".zip") {
      // Deck 0 is tried first, then deck 1. When both hold a track, the file goes to the playlist
      // instead of replacing one.
      if (!ops.deckHasTrack(0))
        ops.loadTrack(0, piece, false, false);
      else if (!ops.deckHasTrack(1))
        ops.loadTrack(1, piece, false, false);
      else
        ops.addToPlaylist(0, piece, -1);
    } else if (isPlaylistFile(piece)) {
      settings.tabs[0].currentPlaylist = piece;
      ops.openPlaylist(0, piece);
    }
  }
}

void TurnovaApplication::startSkin(Skin& skin) {
  skin.loadState(settings.skinTabOrder);
  skin.loadVariables(settings.variables);
  // Colours the skin brought along win; after those comes the user's own file, then the shipped
  // one.
  if (skin.genreColors.empty()) {
    const std::string own = dataFolder + "/genrecolors.xml", shipped = applicationFolder + "/settings/genrecolors.xml";
    if (isFile(own))
      skin.loadGenreColors(own);
    else if (isFile(shipped))
      skin.loadGenreColors(shipped);
  }
  env_.operations->applySkinScale();
  // Not a search for the first match: each of the four that exists is run, the user's before the
  // shipped ones.
  for (const std::string& path : {dataFolder + "/startup.djscript", dataFolder + "/startup.tnvscript",
                                  applicationFolder + "/startup.djscript", applicationFolder + "/startup.tnvscript"})
    if (isFile(path)) env_.runStartupScript(skin, path);
}

ControllerConfig& TurnovaApplication::setControllerConfig(const std::string& deviceNumber,
                                                          const std::string& descriptionFile,
                                                          const std::string& deviceName) {
  // The namespace is needed, because the plain name would find this method and not the free
  // function.
  return deckcore::setControllerConfig(settings.controllers, deviceNumber, descriptionFile, deviceName);
}

// True when either the stored entry or the connected device was found, so callers must check both
// pointers. The device still belongs to connectedControllers and is gone after
// disconnectControllers.
bool TurnovaApplication::findControllerConfig(const std::string& deviceName, const std::string& deviceNumber,
                                              ControllerConfig** entry, ControllerDevice** device) {
  *entry = nullptr;
  *device = nullptr;
  for (ControllerConfig& c : settings.controllers) {
    // An empty number also matches an entry stored under "0". The device search below has no such
    // rule and compares the number exactly.
    if (c.deviceName == deviceName && (c.deviceNumber == deviceNumber || (deviceNumber.empty() && c.deviceNumber == "0"))) {
      *entry = &c;
      break;
    }
  }
  for (const auto& d : connectedControllers) {
    if (d->inputDeviceName() == deviceName && d->deviceNumber() == deviceNumber) {
      *device = d.get();
      return true;
    }
  }
  return *entry != nullptr;
}

int TurnovaApplication::connectControllers() {
  // Starting from nothing makes a repeated call reconnect instead of opening a controller twice.
  disconnectControllers();
  ControllerDevices& devices = *env_.controllerDevices;
  for (const ControllerConfig& c : settings.controllers) {
    if (c.descriptionFile.empty()) continue;
    // The description is looked up as given, then in the user's devices folder, then in the
    // shipped one, so a user's file replaces a shipped one of the same name.
    std::string path = c.descriptionFile;
    if (!isFile(path)) path = dataFolder + "/devices/" + c.descriptionFile;
    if (!isFile(path)) path = applicationFolder + "/devices/" + c.descriptionFile;
    if (!isFile(path)) continue;
    if (!devices.isAvailable(c.deviceNumber, c.deviceName)) continue;
    std::unique_ptr<ControllerDevice> device = devices.open(path, c.deviceNumber, c.deviceName);
    // A controller that cannot be opened is skipped, and the others still connect.
    if (!device || !device->isConnected()) continue;
    // Never a negative deck, whatever the offset.
    for (int k = 0; k < 4; ++k) device->setPlayerMap(k, ((c.playerOffset + k) % 4 + 4) % 4);
    // A plain pointer to a device that connectedControllers will own; with several keyboards the
    // last one stays.
    if (device->kind() == DeviceKind::Keyboard) keyboardController = device.get();
    for (int k = 0; k < 4; ++k)
      device->selectTab(settings.hidRelativePitchSlider ? "pitch_relative" : "pitch_absolute", k);
    connectedControllers.push_back(std::move(device));
  }
  return env_.operations->fillControllerList();
}

void TurnovaApplication::disconnectControllers() {
  // Cleared first, because it points into a device that the clear below destroys.
  keyboardController = nullptr;
  for (const auto& d : connectedControllers) d->disconnect();
  connectedControllers.clear();
}

}  // namespace deckcore
