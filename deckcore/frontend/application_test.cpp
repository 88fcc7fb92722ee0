// The application object over recording fakes: folders and first start, two whole runs, the
// command line, start-up order, controllers, secrets and the end of a run.
#include "frontend/application.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

// Before the fake skin interface, whose namespace deckcore::testing would hide gtest's.
#include "utils/test_support.h"
// clang-format off
#include "fake_skin_interface.h"
// clang-format on
#include "frontend/front_end_fakes.h"
#include "frontend/turnova.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "platform/system/file_replacement.h"
#include "skin/skin.h"
#include "utils/files.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;
using test::FakeControllerDevices;
using test::RecordingFrontEndOperations;
using test::ScratchDir;

// Month and day are given as people write them and shifted to what mktime expects: 2024, 3, 7
// becomes tm_year 124, tm_mon 2. Noon keeps the moment well inside its local day, and tm_isdst -1
// leaves the library to work out summer time.
int64_t localNoon(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

// Makes missing parent folders first and replaces an existing file. The stream is a temporary, so
// it is closed when the statement ends and the bytes can be read back as soon as the function
// returns.
void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A user of their own: HOME and the XDG folders inside a scratch folder, an application folder
// beside them; the fakes stay readable after the object is gone.
class FrontEndApp : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so every test sets all of it again; a test that
  // unsets HOME therefore leaves nothing behind for the next one. It must be in place before
  // start(), because the application derives its folders from it.
  void SetUp() override {
    home = dir / "home";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    appFolder = dir / "app";
    fs::create_directories(appFolder);
    // Known before any start, so a test can put files here for the application to find, as the
    // script and controller tests do.
    dataFolder = home + "/data/Turnova/frontend";
  }
  // Each start records into fresh copies of nextOps and nextDevices, so calls from an earlier run
  // never mix with the present one. The copies are assigned before the object is built, which
  // keeps ops readable even when the constructor throws.
  std::unique_ptr<TurnovaApplication> start(int64_t when = localNoon(2024, 3, 7)) {
    ops = std::make_shared<RecordingFrontEndOperations>(*nextOps);
    devices = std::make_shared<FakeControllerDevices>(*nextDevices);
    FrontEndEnvironment env;
    env.applicationFolder = appFolder;
    // The clock stands still at the given moment, so file names made from the date do not depend
    // on the day the test runs.
    env.now = [when] { return when; };
    env.operations = ops;
    env.controllerDevices = devices;
    env.runStartupScript = [this](Skin&, const std::string& path) { scriptsRun.push_back(path); };
    return std::make_unique<TurnovaApplication>(frontEnd, std::move(env));
  }

  ScratchDir dir;
  std::string home, appFolder, dataFolder;
  // One owner serves all starts of a test. The application keeps a reference to it, so it has to
  // outlive the object that start() returns.
  Turnova frontEnd;
  // Answers the next start's fakes begin with.
  std::unique_ptr<RecordingFrontEndOperations> nextOps = std::make_unique<RecordingFrontEndOperations>();
  std::unique_ptr<FakeControllerDevices> nextDevices = std::make_unique<FakeControllerDevices>();
  std::shared_ptr<RecordingFrontEndOperations> ops;  // the last start's
  std::shared_ptr<FakeControllerDevices> devices;
  // Grows over all starts of a test; start() does not clear it.
  std::vector<std::string> scriptsRun;
};

TEST_F(FrontEndApp, FirstStartMakesTheFoldersListsDevicesAndMovesDemonstrationSongsOnce) {
  // Each song holds its own name as content, so reading it back later proves that the right bytes
  // arrived under the right name.
  for (const char* name : {"aa.mp3", "a.mp3", "with blank.mp3"}) writeFile(appFolder + "/support/music/" + name, name);
  // There is a default output but no default input. The output setting therefore takes the default
  // role, not the name Speakers, while the input falls back to the listed device as "WaveIn -
  // Line".
  nextOps->defaultOutput = "Speakers";
  nextOps->inputDevices = {"Line"};
  {
    auto app = start();
    EXPECT_TRUE(app->firstStart);
    for (const char* sub : {"skins", "devices", "vinylcontrol", "playlists", "playlists/logs"})
      EXPECT_TRUE(fs::is_directory(dataFolder + "/" + sub)) << sub;
    EXPECT_EQ(fs::file_size(dataFolder + "/playlists/waitlist.m3u"), 0u);
    // The history list is named by the local date as yy-mm-dd, so 7 March 2024 gives 24-03-07.
    // file_size throws for a missing file, so this checks that the list exists as well as that it
    // is empty.
    EXPECT_EQ(fs::file_size(dataFolder + "/playlists/logs/24-03-07.m3u"), 0u);
    EXPECT_FALSE(fileOrFolderExists(dataFolder + "/cddb"));
    EXPECT_EQ(app->settings.decks[0].outputDevice, "WASAPI - Default Output");
    EXPECT_EQ(app->settings.decks[1].outputDevice, "WASAPI - Default Output");
    EXPECT_EQ(app->settings.decks[0].inputDevice, "WaveIn - Line");
    // The names are expected in sorted order, not in the order the files were written above.
    EXPECT_EQ(app->settings.copiedSongs, (std::vector<std::string>{"a.mp3", "aa.mp3", "with blank.mp3"}));
    for (const char* name : {"aa.mp3", "a.mp3", "with blank.mp3"}) {
      // HOME/Music is the target only while XDG_MUSIC_DIR is unset; the fixture does not set that
      // variable.
      EXPECT_EQ(readFileToString(home + "/Music/" + name), name);
      EXPECT_FALSE(fileOrFolderExists(appFolder + "/support/music/" + name));
    }
    EXPECT_EQ(ops->calls.front(), "createDecks");
  }
  // The user deletes a moved song; the program folder gets the songs back (a reinstall).
  fs::remove(home + "/Music/a.mp3");
  for (const char* name : {"aa.mp3", "a.mp3"}) writeFile(appFolder + "/support/music/" + name, name);
  {
    auto app = start(localNoon(2024, 3, 8));
    EXPECT_FALSE(app->firstStart);
    // A song moved once stays the user's to delete: a.mp3 must neither come back to the music
    // folder nor leave the program folder again.
    EXPECT_FALSE(fileOrFolderExists(home + "/Music/a.mp3"));
    EXPECT_TRUE(fileOrFolderExists(appFolder + "/support/music/a.mp3"));
    EXPECT_TRUE(fileOrFolderExists(dataFolder + "/playlists/logs/24-03-07.m3u"));
    EXPECT_TRUE(fileOrFolderExists(dataFolder + "/playlists/logs/24-03-08.m3u"));
  }
}

TEST_F(FrontEndApp, AFirstStartWithoutADefaultOutputLeavesBothOutputsEmpty) {
  // Only an input default exists here, which shows that the two directions are chosen
  // independently of each other.
  nextOps->defaultInput = "Mic";
  auto app = start();
  EXPECT_EQ(app->settings.decks[0].outputDevice, "");
  EXPECT_EQ(app->settings.decks[1].outputDevice, "");
  EXPECT_EQ(app->settings.decks[0].inputDevice, "WASAPI - Default Input");
}

TEST_F(FrontEndApp, WithoutHomeOrDataFolderTheStartStopsAndMakesNothing) {
  unsetenv("HOME");
  unsetenv("XDG_DATA_HOME");
  EXPECT_THROW(start(), FrontEndStartError);
  // XDG_CACHE_HOME still points below home, so an empty home also proves that no picture cache
  // folder was made before the start gave up.
  EXPECT_TRUE(fs::is_empty(home));
  EXPECT_TRUE(ops->calls.empty());
}

TEST_F(FrontEndApp, TwoWholeRunsGiveEveryChangeBackAndKeepSecretsOutOfTheDataFolder) {
  FrontEndSettings changed;
  {
    auto app = start();
    FrontEndSettings& s = app->settings;
    s.useExternalMixer = true;
    s.decks[2].inputDevice = "ASIO - Card";
    s.decks[1].outputChannels[0] = 6;
    s.decks[3].vcGain = 0.75;
    s.vcLatency = 9.5;
    // The value contains closing and opening tags of the settings file itself. It must come back
    // as plain text and not end its element early or set another one.
    s.tabs[2].currentFolder = "/x</CURRENTFOLDER2><VSTFOLDER>/evil</VSTFOLDER>";
    s.folderHistory = {"/one", "/two"};
    s.favoriteFolders = {"Drum & Bass <live>"};
    s.eqType = 2;
    s.automixMode = 3;
    s.cueMode = 2;
    s.skin = "night";
    s.skinResize = 1.25;
    s.crossfaderSpeed = 0.5;
    // This text is markup with an escaped tag inside. It has to return with exactly the same level
    // of escaping, neither one more nor one less.
    s.variables = "<VARIABLE><NAME>a</NAME><VALUE>&lt;/VALUE&gt;</VALUE></VARIABLE>";
    s.hidRelativePitchSlider = false;
    app->setControllerConfig("1", "pad.xml", "Pad").playerOffset = 2;
    s.loadSampleSetOnStartup = true;
    s.sampleSet = "party";
    s.shoutcastPassword = "hunter2";
    s.shoutcastType = 1;
    s.purchaseCreditCardNumber = "4111111111111111";
    s.purchaseCreditExpireYear = "2031";
    s.purchaseLastName = "Doe";
    // The extra closing tag makes this text malformed on its own. It must still come back
    // unchanged, and config.xml around it must stay well formed for the xmllint check below.
    ops->pendingTasks = "<task><src>a</src></src></task>";
    s.backgroundWorkerTasks = ops->pendingTasks;
    // Copied while the object is alive, since its settings go away with it at the end of this
    // block, where the destructor writes them.
    changed = s;
  }
  EXPECT_FALSE(fileOrFolderExists(dataFolder + "/crashlog.txt"));
  struct stat st;
  ASSERT_EQ(::stat((dataFolder + "/config.xml").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::system(("xmllint --noout '" + dataFolder + "/config.xml'").c_str()), 0);
  // The search covers data, cache and config folders, as all lie below home. The card number may
  // be in no file at all, the broadcast password only in the file named broadcast_password.
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = readFileToString(entry.path().string());
    EXPECT_EQ(bytes.find("4111111111111111"), std::string::npos) << entry.path();
    if (entry.path().filename() != "broadcast_password") {
      EXPECT_EQ(bytes.find("hunter2"), std::string::npos) << entry.path();
    }
  }
  auto app = start();
  EXPECT_FALSE(app->firstStart);
  EXPECT_TRUE(sameStoredSettings(app->settings, changed))
      << settingsFileText(app->settings) << "\n---\n" << settingsFileText(changed);
  EXPECT_EQ(app->settings.shoutcastPassword, "hunter2");
  // Index 1 follows createDecks. The pending text was set on the first run's ops, not on nextOps,
  // so the second run can have it only from what was stored.
  EXPECT_EQ(ops->calls[1], "startWorker <task><src>a</src></src></task>");
}

TEST_F(FrontEndApp, CommandLineFillsDecksThenTheWaitListAndObeysWholeSwitches) {
  // Four bytes are enough, because the recording operations only note the load.
  for (const char* name : {"x.mp3", "y.wav", "z with blank.mp3"}) writeFile(dir / name, "RIFF");
  auto app = start();
  // The first token is the program itself. x and y stand unquoted, so the scratch folder's path
  // must not contain blanks, while the quoted name stays one token. The slash form /logall does
  // not switch logging on, and the missing file leads to no load.
  app->handleCommandLine("/usr/bin/turnova-fe " + (dir / "x.mp3") + " " + (dir / "y.wav") + " \"" +
                             (dir / "z with blank.mp3") + "\" /logall " + (dir / "missing.mp3"),
                         false);
  EXPECT_FALSE(app->logging);
  std::vector<std::string> loads;
  // rfind with position 0 tests for a prefix; other recorded calls are left out, so only the order
  // of the loads is compared.
  for (const std::string& c : ops->calls)
    if (c.rfind("loadTrack", 0) == 0 || c.rfind("addToPlaylist", 0) == 0) loads.push_back(c);
  EXPECT_EQ(loads, (std::vector<std::string>{"loadTrack 0 " + (dir / "x.mp3") + " 0 0",
                                             "loadTrack 1 " + (dir / "y.wav") + " 0 0",
                                             "addToPlaylist 0 " + (dir / "z with blank.mp3") + " -1"}));
  // Switches ignore case, and both are given twice. The second -glimvo opens again but leaves one
  // listener, so two calls are recorded; the second -stability starts nothing.
  app->handleCommandLine("-LOGALL -glimvo -glimvo -stability -stability", false);
  EXPECT_TRUE(app->logging);
  EXPECT_EQ(ops->listeners, 1);
  EXPECT_EQ(ops->stressTests, 1);
  EXPECT_EQ(std::count(ops->calls.begin(), ops->calls.end(), "openLightShowListener 127.0.0.1 8181"), 2);
  // The listener's token: private, stable across starts, never in config.xml.
  EXPECT_EQ(ops->listenerToken.size(), 32u);
  EXPECT_EQ(ops->listenerToken, lightShowToken(dataFolder));
  struct stat st;
  ASSERT_EQ(::stat((dataFolder + "/lightshow_token").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Saved explicitly, so that the file read next was written after the token came into being.
  app->saveSettings();
  EXPECT_EQ(readFileToString(dataFolder + "/config.xml").find(ops->listenerToken), std::string::npos);

  // A second start's command line opens nothing to the network.
  ops->listeners = 0;
  // The file name contains -quit but is a token of its own; only the separate -quit counts as the
  // switch.
  app->handleCommandLine("-glimvo -quit pre-quit-mix.mp3", true);
  EXPECT_EQ(ops->listeners, 0);
  EXPECT_EQ(ops->calls.back(), "requestQuit");
  // Unless the settings allow it: then it renews the listener as a first start's does.
  app->settings.lightShowFromSecondStart = true;
  app->handleCommandLine("-glimvo", true);
  EXPECT_EQ(ops->listeners, 1);
  EXPECT_EQ(ops->calls.back(), "openLightShowListener 127.0.0.1 8181");
  app->settings.lightShowFromSecondStart = false;

  writeFile(dir / "set.m3u", "");
  app->handleCommandLine(dir / "set.m3u", true);
  EXPECT_EQ(app->settings.tabs[0].currentPlaylist, dir / "set.m3u");
  EXPECT_EQ(ops->calls.back(), "openPlaylist 0 " + dir / "set.m3u");
}

TEST_F(FrontEndApp, StartUpScriptsRunInOrderAndTheUsersGenreColoursWin) {
  for (const std::string& folder : {dataFolder, appFolder})
    for (const char* name : {"startup.tnvscript", "startup.djscript"}) writeFile(folder + "/" + name, "");
  writeFile(dataFolder + "/genrecolors.xml", "<genre><name>Mine</name><r>1</r></genre>");
  writeFile(appFolder + "/settings/genrecolors.xml", "<genre><name>Shipped</name><r>2</r></genre>");
  auto app = start();
  // Inside deckcore the plain name testing means deckcore::testing, not gtest's namespace, which
  // the fixture reaches as ::testing.
  testing::FakeSkinInterface skinInterface(appFolder);
  Skin skin(&skinInterface);
  app->startSkin(skin);
  // The user's folder comes before the application's, and in each folder the djscript file before
  // the tnvscript one.
  EXPECT_EQ(scriptsRun, (std::vector<std::string>{dataFolder + "/startup.djscript", dataFolder + "/startup.tnvscript",
                                                  appFolder + "/startup.djscript", appFolder + "/startup.tnvscript"}));
  // One entry means the user's file replaces the shipped colours instead of being merged with
  // them.
  ASSERT_EQ(skin.genreColors.size(), 1u);
  EXPECT_EQ(skin.genreColors[0].name, "Mine");
  EXPECT_EQ(ops->calls.back(), "applySkinScale");
}

TEST_F(FrontEndApp, ControllersConnectByOffsetDescriptionAndPresence) {
  writeFile(appFolder + "/devices/pad.xml", "<device></device>");
  writeFile(dataFolder + "/devices/keys.xml", "<device></device>");
  nextDevices->present = {"Pad", "Keys", "Refuser"};
  nextDevices->refusing = {"Refuser"};
  nextDevices->kinds["Keys"] = DeviceKind::Keyboard;
  auto app = start();
  app->settings.hidRelativePitchSlider = false;
  // Of the five entries only Pad and Keys can connect: Absent is not present, Refuser is present
  // but refuses, and nowhere.xml exists in neither devices folder.
  app->setControllerConfig("0", "pad.xml", "Pad").playerOffset = 2;
  app->setControllerConfig("0", "keys.xml", "Keys").playerOffset = -1;
  app->setControllerConfig("0", "pad.xml", "Absent");
  app->setControllerConfig("0", "pad.xml", "Refuser");
  app->setControllerConfig("0", "nowhere.xml", "Pad2");
  // The result is 1 although two devices are held: the keyboard is kept in the list and in
  // keyboardController but is not counted.
  EXPECT_EQ(app->connectControllers(), 1);
  ASSERT_EQ(app->connectedControllers.size(), 2u);
  const auto* pad = static_cast<test::FakeControllerDevice*>(app->connectedControllers[0].get());
  const auto* keys = static_cast<test::FakeControllerDevice*>(app->connectedControllers[1].get());
  EXPECT_EQ(pad->descriptionPath, appFolder + "/devices/pad.xml");
  EXPECT_EQ(keys->descriptionPath, dataFolder + "/devices/keys.xml");
  // Offsets wrap around four players. Offset 2 maps 0, 1, 2, 3 to 2, 3, 0, 1; offset -1 maps them
  // to 3, 0, 1, 2, written here as 3 + k because % in C++ would give -1 for k = 0.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(pad->playerMap(k), (2 + k) % 4);
    EXPECT_EQ(keys->playerMap(k), (3 + k) % 4);
  }
  EXPECT_EQ(app->keyboardController, keys);
  EXPECT_EQ(pad->tabsSelected,
            (std::vector<std::string>{"pitch_absolute/0", "pitch_absolute/1", "pitch_absolute/2", "pitch_absolute/3"}));

  ControllerConfig* entry = nullptr;
  ControllerDevice* device = nullptr;
  // Without a device number the entry is found by name but no connected device is reported; with
  // number 0 both are.
  EXPECT_TRUE(app->findControllerConfig("Pad", "", &entry, &device));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->descriptionFile, "pad.xml");
  EXPECT_EQ(device, nullptr);
  EXPECT_TRUE(app->findControllerConfig("Pad", "0", &entry, &device));
  EXPECT_EQ(device, pad);

  // The same number and name update the existing entry in place. Its offset of 2 survives and the
  // count stays at five.
  ControllerConfig& again = app->setControllerConfig("0", "pad2.xml", "Pad");
  EXPECT_EQ(&again, entry);
  EXPECT_EQ(again.descriptionFile, "pad2.xml");
  EXPECT_EQ(again.playerOffset, 2);
  EXPECT_EQ(app->settings.controllers.size(), 5u);

  // Runs the destructor, which disconnects the devices. The pad, keys and entry pointers are
  // invalid from here on; only the shared fake's log is read.
  app.reset();
  EXPECT_EQ(std::count(devices->log.begin(), devices->log.end(), "disconnect Pad"), 1);
  EXPECT_EQ(std::count(devices->log.begin(), devices->log.end(), "disconnect Keys"), 1);
}

TEST_F(FrontEndApp, EditedTagsGoIntoTheirFilesOnceOrIntoTheCache) {
  const std::string mp3 = dir / "song.mp3", locked = dir / "locked.mp3", aiff = dir / "song.aiff";
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -f lavfi -i sine=d=0.3 -c:a libmp3lame '" + mp3 + "'").c_str()), 0);
  fs::copy_file(mp3, locked);
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 '" + aiff + "' synth 0.3 sine 440").c_str()), 0);
  const std::string lockedBefore = readFileToString(locked), aiffBefore = readFileToString(aiff);
  // The counter belongs to the process and may already have counted other writes, so only the
  // difference is compared.
  const uint64_t copiesBefore = tnv::platform::tagWriteCounters().copies.load();
  {
    auto app = start();
    for (const std::string& path : {mp3, locked, aiff}) {
      auto tag = std::make_shared<CID3v2Tag>();
      ASSERT_TRUE(tag->readFromFile(path)) << path;
      tag->path = path;
      tag->setFrame("TIT2", std::string("Edited ") + fs::path(path).filename().string(), 3);
      tag->changed = true;
      app->addTag(tag);
      app->addTag(tag);  // listed twice: handled once
    }
    // Locked after its tag was read but before the object ends, so the destructor is the first to
    // meet a file it cannot write.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  // A separate tag library reads the file, so the check does not rest on this program's own
  // reader.
  EXPECT_EQ(test::runCommand("/usr/bin/python3 -c \"import mutagen.id3,sys; print(mutagen.id3.ID3(sys.argv[1])['TIT2'].text[0])\" '" +
                             mp3 + "'"),
            "Edited song.mp3\n");
  EXPECT_EQ(tnv::platform::tagWriteCounters().copies.load() - copiesBefore, 1u);  // the MP3, once
  EXPECT_EQ(readFileToString(locked), lockedBefore);
  EXPECT_EQ(readFileToString(aiff), aiffBefore);
  TagCache cache(dataFolder + "/tagcache.db");
  CID3v2Tag stored;
  // A tag that reached its file is not kept in the cache too; the read-only MP3 and the AIFF,
  // whose bytes stayed unchanged, are found there instead.
  EXPECT_FALSE(cache.getStoredTag(mp3, stored));
  ASSERT_TRUE(cache.getStoredTag(locked, stored));
  EXPECT_EQ(stored.getFrameText("TIT2"), "Edited locked.mp3");
  ASSERT_TRUE(cache.getStoredTag(aiff, stored));
  EXPECT_EQ(stored.getFrameText("TIT2"), "Edited song.aiff");
}

TEST_F(FrontEndApp, ChangedPlaylistsAreStoredAtTheEndUnlessStillLoading) {
  const std::string song = dir / "music/s.mp3", near = dir / "lists/t.mp3";
  fs::create_directories(dir / "music");
  fs::create_directories(dir / "lists");
  for (const std::string& path : {song, near})
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -f lavfi -i sine=d=0.3 -c:a libmp3lame '" + path + "'").c_str()), 0);
  // Inside the playlists folder entries are stored whole; elsewhere relative to the list.
  const std::string inside = dataFolder + "/playlists/x.M3U", outside = dir / "lists/y.m3u",
                    loading = dir / "lists/z.m3u";
  // Five steps up from playlists lead through frontend, Turnova, data and home to the scratch
  // folder. The upper-case extension must be accepted as a playlist as well.
  writeFile(inside, "../../../../../music/s.mp3\n");
  writeFile(outside, near + "\n");
  writeFile(loading, near + "\n");
  {
    auto app = start();
    for (const std::string& list : {inside, outside, loading}) {
      TagCacheDirectory* folder = app->tagCache->getFolder(list, false, true, false, 0);
      ASSERT_EQ(folder->getNbTags(), 1);
      folder->changed = true;
    }
    // Makes a fully read list count as still loading, although its changed flag is set.
    app->tagCache->findLoadedFolder(loading)->resetProgress();
  }
  EXPECT_EQ(readFileToString(inside), song + "\n");
  EXPECT_EQ(readFileToString(outside), "t.mp3\n");
  // The list kept its full path. Had it been stored, the line would have become t.mp3, as in the
  // list beside it.
  EXPECT_EQ(readFileToString(loading), near + "\n");
  // The warning is expected in the log although this run was never given -logall.
  EXPECT_NE(readFileToString(dataFolder + "/log_dx.txt")
                .find("Warning: " + loading + " not stored because it was not completely loaded yet"),
            std::string::npos);
}

}  // namespace
}  // namespace deckcore
