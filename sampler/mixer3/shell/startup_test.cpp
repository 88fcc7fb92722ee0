// The whole start-up in this process, on the offscreen platform: the order of the steps, the
// progress strip, the output the settings name, the skin fall-back, the start-up scripts, a
// failing step, and the end by a quit request.
#include "library/playlist_window.h"
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bindings/key_bindings.h"
#include "bindings/midi_bindings.h"
#include "deckcore/output.h"
#include "options/options_dialog.h"
#include "platform/forms/progress_strip.h"
#include "platform/forms/prompter.h"
#include "platform/window/console_window.h"
#include "shell/app_globals.h"
#include "shell/deckcore_binding.h"
#include "shell/defaults.h"
#include "shell/engine_texts.h"
#include "shell/exit_app.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "tests/support/neighbour_calls.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "shell/shell_test_support.h"
#include "shell/sound_engine.h"
#include "shell/switches.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_database.h"

TNV_DECKCORE_IMPORT(getAudioDriverName)
TNV_DECKCORE_IMPORT(getWavoCPUUsage)

namespace turnova {


namespace {

int endedWith = -1;

void writeFile(const QString& path, const QByteArray& bytes = "rem\n") {
  QDir().mkpath(path.section(u'/', 0, -2));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

int nullOutputIndex() {
  char name[256];
  int n = 0;
  while (dc::getAudioDriverName(0, n, name) >= 0) ++n;
  return n - 1;
}

// Percentages the progress strip showed, read at each repaint.
class ProgressWatch : public QObject {
 public:
  std::vector<int> seen;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      const int p = static_cast<int>(static_cast<tnv::platform::ProgressStrip*>(o)->percent());
      if (seen.empty() || seen.back() != p) seen.push_back(p);
    }
    return false;
  }
};

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    programFolder = xdg.path() + QStringLiteral("/program");
    QDir().mkpath(programFolder + QStringLiteral("/skins"));
    writeFile(programFolder + QStringLiteral("/settings/playlistcolumns3.cfg"),
              "\"1\",\"1\",\"1\",\"Title\",\"TIT2\",\"normal\"\r\n\"1\",\"1\",\"1\",\"Artist\",\"TPE1\",\"normal\"\r\n");
    dataDir = xdg.path() + QStringLiteral("/data/Turnova");
    userName.clear();
    exitRequested = shutdownRan = startupDone = false;
    currentLocation.clear();
    settingsFileFound = settingsLoaded = false;
    currentSkin.clear();
    logAll = false;
    neighbourCalls().clear();
    endedWith = -1;
    endProcess = [](int status) { endedWith = status; };
    frmMenuBar()->installEventFilter(&progress);
  }
  void TearDown() override {
    frmMenuBar()->removeEventFilter(&progress);
    endProcess = nullptr;
    logAll = false;
  }

  // Runs Main; once the start is ready, check() runs and the program is asked to quit as the
  // remote console's quit does (the console's close box only hides it while skin windows show).
  int runMain(std::vector<const char*> args, std::function<void()> check) {
    args.insert(args.begin(), "turnova");
    std::function<void()> poll;
    poll = [&] {
      // A quit request ends a start that has not finished: ask once the main loop runs.
      if (!startupDone || currentLocation != QStringLiteral("Progloop")) return QTimer::singleShot(5, poll);
      if (check) check();
      exitRequested = true;
    };
    QTimer::singleShot(0, poll);
    return Main(static_cast<int>(args.size()), const_cast<char**>(args.data()));
  }

  QStringList logLines() const {
    QStringList lines;
    for (const QString& l : QString::fromUtf8(testing::readAll(logFilePath())).split(QStringLiteral("\r\n")))
      if (!l.startsWith(QStringLiteral("--- ")) && !l.isEmpty()) lines << l;
    return lines;
  }

  // Lines of want appear in lines in this order (others may lie between).
  static void expectInOrder(const QStringList& lines, const QStringList& want) {
    qsizetype at = 0;
    for (const QString& w : want) {
      qsizetype found = -1;
      for (qsizetype i = at; i < lines.size(); ++i)
        if (lines[i].startsWith(w)) {
          found = i;
          break;
        }
      EXPECT_GE(found, 0) << "missing in order: " << w.toStdString() << "\n" << lines.join(u'\n').toStdString();
      if (found >= 0) at = found + 1;
    }
  }

  testing::TempXdg xdg;
  ProgressWatch progress;
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped{prompter};
};

TEST_F(StartUp, AStoredSkinThatIsGoneStartsAsTheFirstDayOnTheOutputTheSettingsName) {
  // A dj.ini from an earlier run: the null output, a skin that was deleted since.
  initUserName();
  initDataLocation();
  initPlaylistsDir();
  InitDirectories();
  InitDefaults();
  settings.outputDriver = QStringLiteral("DirectSound");
  settings.outputDevice1 = nullOutputIndex();
  currentSkin = QStringLiteral("gone");
  settingsLoaded = true;
  SaveIni();
  settingsLoaded = false;
  userName.clear();
  writeFile(programFolder + QStringLiteral("/skins/orvane/startup.djscript"));
  writeFile(settingsDir + QStringLiteral("/startup.tnvscript"));
  writeFile(settingsDir + QStringLiteral("/startup.djscript"));

  bool running = false;
  double load = 0.0;
  const int status = runMain({"-logall"}, [&] {
    running = soundEngineRunning;
    // The output's callback runs: its measured load moves off zero within a few buffers.
    for (int i = 0; i < 200 && load <= 0.0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      load = dc::getWavoCPUUsage();
    }
    EXPECT_FALSE(frmMenuBar()->isVisible());
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(endedWith, 0);
  EXPECT_TRUE(running);
  EXPECT_GT(load, 0.0);
  EXPECT_EQ(currentSkin, QStringLiteral("orvane"));
  // The test's program folder has no skin files: loading the default skin says so and opens
  // the options.
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].text, "The selected skin was not found.");
  // The fixed playlists are there for the decks and the library.
  EXPECT_EQ(frmPlaylist::CurrentPlaylist, playlistsDir + QStringLiteral("/current.m3u"));
  EXPECT_TRUE(QFileInfo::exists(playlistsDir + QStringLiteral("/loadedsongs.m3u")));
  EXPECT_TRUE(QFileInfo::exists(playlistsDir + QStringLiteral("/waitlist.m3u")));
  const QStringList lines = logLines();
  expectInOrder(lines, {
      QStringLiteral("PCInfo: "), QStringLiteral("User Settings Folder: "), QStringLiteral("Welcome to OstikSoft's Turnova"),
      QStringLiteral("Version: v1.0 build #0"), QStringLiteral("You are logging in as : "),
      QStringLiteral("Engine library: "),
      QStringLiteral("Loading dj.ini..."), QStringLiteral("Initializing Sound Engine..."),
      QStringLiteral("  Requested Buffersize : "), QStringLiteral("  BASS initialized successfully"),
      QStringLiteral("Initializing Skin - orvane"), QStringLiteral("Executing skin startup script..."),
      QStringLiteral("Executing startup script..."), QStringLiteral("Executing startup script..."),
      QStringLiteral("Ready for use."), QStringLiteral("Unloading Main Windows..."),
      QStringLiteral("Saving configuration..."), QStringLiteral("Closing Sound Engine..."),
      QStringLiteral("Stopping Program...")});
  EXPECT_EQ(progress.seen, (std::vector<int>{0, 20, 32, 40, 55, 60, 85, 92, 0, 10, 20, 40, 100}));
}

// The engine's own folder exports, with the calls that set up and stop its reading noted on
// their way.
class WatchedEngineFolders final : public EngineFolderExports {
 public:
  explicit WatchedEngineFolders(QStringList& calls) : calls_(calls) {}
  int tc_init(const QString& db, const QString& genres) override {
    calls_ << QStringLiteral("tc_init");
    return engine_->tc_init(db, genres);
  }
  void tc_setOptions(bool computeLength, bool log) override {
    calls_ << QStringLiteral("tc_setOptions(%1,%2)").arg(int(computeLength)).arg(int(log));
    engine_->tc_setOptions(computeLength, log);
  }
  void tc_destroy() override {
    calls_ << QStringLiteral("tc_destroy");
    engine_->tc_destroy();
  }
  void* tc_getFolder(const QString& path, bool background, bool first, bool refresh) override {
    return engine_->tc_getFolder(path, background, first, refresh);
  }
  int tcf_getNbTags(void* f) override { return engine_->tcf_getNbTags(f); }
  void* tcf_getTag(void* f, int index) override { return engine_->tcf_getTag(f, index); }
  int tcf_getNbFolders(void* f) override { return engine_->tcf_getNbFolders(f); }
  QString tcf_getFolder(void* f, int index) override { return engine_->tcf_getFolder(f, index); }
  int tcf_getNbFiles(void* f) override { return engine_->tcf_getNbFiles(f); }
  QString tcf_getFile(void* f, int index) override { return engine_->tcf_getFile(f, index); }
  double tcf_getProgress(void* f) override { return engine_->tcf_getProgress(f); }
  int tc_getNbFoldersInQueue() override { return engine_->tc_getNbFoldersInQueue(); }
  void initItunesPlaylists(const QString& file) override {
    calls_ << QStringLiteral("initItunesPlaylists");
    engine_->initItunesPlaylists(file);
  }
  void stopinitItunesPlaylists() override {
    calls_ << QStringLiteral("stopinitItunesPlaylists");
    engine_->stopinitItunesPlaylists();
  }

 private:
  QStringList& calls_;
  std::unique_ptr<EngineFolderExports> engine_ = deckcoreFolderExports();
};

// One second of silence at 8 kHz, 16-bit mono.
QByteArray silentWav() {
  const quint32 dataBytes = 16000;
  QByteArray w;
  const auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) w.append(char((v >> (8 * i)) & 0xFF)); };
  const auto u16 = [&](quint16 v) { w.append(char(v & 0xFF)).append(char(v >> 8)); };
  w.append("RIFF");
  u32(36 + dataBytes);
  w.append("WAVEfmt ");
  u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
  w.append("data");
  u32(dataBytes);
  w.append(QByteArray(dataBytes, '\0'));
  return w;
}

TEST_F(StartUp, TheLibraryEngineTakesItsOptionsAfterItsStartAndReadsTheItunesLibraryNamedInTheSettings) {
  initUserName();
  initDataLocation();
  initPlaylistsDir();
  InitDirectories();
  InitDefaults();
  settings.outputDriver = QStringLiteral("DirectSound");
  settings.outputDevice1 = nullOutputIndex();
  settings.getLengthWhenBrowsing = true;
  settings.readItunesPlaylists = true;
  settings.itunesLibraryFile = xdg.path() + QStringLiteral("/itunes/Library.xml");
  settingsLoaded = true;
  SaveIni();
  settingsLoaded = false;
  userName.clear();
  writeFile(settings.itunesLibraryFile,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "\t<key>Tracks</key>\n\t<dict>\n\t\t<key>5</key>\n\t\t<dict>\n"
            "\t\t\t<key>Track ID</key><integer>5</integer>\n"
            "\t\t\t<key>Location</key><string>file://localhost/music/five.mp3</string>\n\t\t</dict>\n\t</dict>\n"
            "\t<key>Playlists</key>\n\t<array>\n"
            "\t\t<dict>\n\t\t\t<key>Name</key><string>Warm Up</string>\n"
            "\t\t\t<key>Playlist ID</key><integer>77</integer>\n\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n"
            "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>5</integer>\n\t\t\t\t</dict>\n"
            "\t\t\t</array>\n\t\t</dict>\n\t</array>\n</dict>\n</plist>\n");
  const QString music = xdg.path() + QStringLiteral("/music");
  writeFile(music + QStringLiteral("/silence.wav"), silentWav());
  QStringList engineCalls;
  setEngineFolderExports(std::make_unique<WatchedEngineFolders>(engineCalls));

  QString length, playlist;
  const int status = runMain({}, [&] {
    // "Get length when browsing": the listing of a folder carries each file's length.
    EngineFolderExports& folders = engineFolderExports();
    void* folder = folders.tc_getFolder(music, false, true, true);
    ASSERT_NE(folder, nullptr);
    for (int i = 0; i < 500 && folders.tcf_getProgress(folder) < 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(folders.tcf_getNbTags(folder), 1);
    length = QString::fromStdString(engineTagExports().tct_getFrame(folders.tcf_getTag(folder, 0), "TLEN"));
    // The library file's playlists are listed once its reader has read them.
    for (int i = 0; i < 500 && playlist.isEmpty(); ++i) {
      playlist = getItunesPlaylistName(0);
      if (playlist.isEmpty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  setEngineFolderExports(nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(length.toInt(), 1000, 10) << length.toStdString();  // ms, as the decoder counts them
  EXPECT_EQ(playlist, QStringLiteral("Warm Up"));
  // The options after the tag cache exists; the reader started at start and stopped at exit,
  // before the tag cache closed. (A tag cache an earlier test of this process left open is
  // closed first.)
  engineCalls.erase(engineCalls.begin(), std::find(engineCalls.begin(), engineCalls.end(), QStringLiteral("tc_init")));
  EXPECT_EQ(engineCalls, (QStringList{QStringLiteral("tc_init"), QStringLiteral("tc_setOptions(1,0)"),
                                      QStringLiteral("initItunesPlaylists"), QStringLiteral("stopinitItunesPlaylists"),
                                      QStringLiteral("tc_destroy")}));
}

// Answers as scripted and notes, at each question, whether the start had logged that it is ready.
class ReadinessPrompter : public tnv::platform::ScriptedPrompter {
 public:
  std::vector<bool> readyAtQuestion;
  tnv::platform::PromptAnswer message(const std::string& text, const std::string& caption,
                                      tnv::platform::PromptButtons buttons, tnv::platform::PromptIcon icon) override {
    readyAtQuestion.push_back(
        QString::fromUtf8(testing::readAll(logFilePath())).contains(QStringLiteral("Ready for use.")));
    return ScriptedPrompter::message(text, caption, buttons, icon);
  }
};

TEST_F(StartUp, TheVinylControlSwitchStartsDecksOneAndTwoOnTheirInputsOnceReady) {
  // Input 1 names no device and input 2 an ASIO pair without an ASIO output: each start says so,
  // which shows the inputs in their order. Without the switch the start asks nothing (above).
  initUserName();
  initDataLocation();
  initPlaylistsDir();
  InitDirectories();
  InitDefaults();
  settings.outputDriver = QStringLiteral("DirectSound");
  settings.outputDevice1 = nullOutputIndex();
  settings.inputDevice[0].clear();
  settings.inputDevice[1] = QStringLiteral("ASIO - system");
  settingsLoaded = true;
  SaveIni();
  settingsLoaded = false;
  userName.clear();
  writeFile(programFolder + QStringLiteral("/skins/orvane/startup.djscript"));

  ReadinessPrompter asking;
  tnv::platform::ScopedPrompter scopedAsking(asking);
  EXPECT_EQ(runMain({"-logall", "-VinylControl"}, nullptr), 0);
  ASSERT_EQ(asking.asked().size(), 3u);
  EXPECT_EQ(asking.asked()[0].text, "The selected skin was not found.");  // no skin files here
  EXPECT_EQ(asking.asked()[1].text, "No Input Device Selected!");
  EXPECT_TRUE(asking.asked()[2].text.starts_with("ASIO selected for input device, but not for output driver."));
  EXPECT_EQ(asking.readyAtQuestion, (std::vector<bool>{false, true, true}));
}

// Fails the step that asks about the missing skin, so an error is thrown inside a start-up step.
class FailingSkinQuestion : public tnv::platform::ScriptedPrompter {
 public:
  tnv::platform::PromptAnswer message(const std::string& text, const std::string& caption,
                                      tnv::platform::PromptButtons buttons, tnv::platform::PromptIcon icon) override {
    const auto answer = ScriptedPrompter::message(text, caption, buttons, icon);
    if (text == "The selected skin was not found.") throw std::runtime_error("skin step broken");
    return answer;
  }
};

TEST_F(StartUp, AnErrorInAStepIsReportedWithItsLocationAndShutsDownInOrder) {
  FailingSkinQuestion failing;
  tnv::platform::ScopedPrompter scopedFailing(failing);
  failing.answer(tnv::platform::PromptAnswer::Ok);
  failing.answer(tnv::platform::PromptAnswer::Ok);
  const int status = runMain({}, nullptr);
  EXPECT_EQ(endedWith, 0);
  (void)status;
  // The test's settings name no skin of the program folder: that is said first.
  ASSERT_EQ(failing.asked().size(), 2u);
  EXPECT_EQ(failing.asked()[0].text, "The selected skin was not found.");
  EXPECT_EQ(failing.asked()[1].caption, "Turnova Init Error");
  EXPECT_EQ(failing.asked()[1].text,
            "A fatal error occured during initialisation!\r\nPlease refer to log.txt for more information.");
  const QString log = QString::fromUtf8(testing::readAll(logFilePath()));
  EXPECT_TRUE(log.contains(QStringLiteral("ERROR: 1: skin step broken\r\nLocation : "))) << log.toStdString();
  EXPECT_FALSE(tagDatabaseOpen());  // the failed start still closed the engine's tag cache
}

}  // namespace
}  // namespace turnova
