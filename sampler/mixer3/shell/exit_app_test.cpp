/*
 * Runs the whole shutdown inside the test program, with folders in a temporary place, a scripted
 * prompter and an engine output that only notes its calls. endProcess is replaced by a function
 * that records the status, so ExitApp returns and the tests can look at files, log, questions and
 * call order. The later tests call doSaveTag, closeSoundEngine and the now-playing text directly.
 * Much of the state is global, so the fixture resets it before each test and removes its hooks
 * afterwards.
 */
#include "shell/exit_app.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include "bindings/midi_bindings.h"
#include "bindings/midi_clock_out.h"
#include "controllers/controllers.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/fake_engine.h"
#include "library/playlist_window.h"
#include "menus/main_menu.h"
#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "recorder/mix_recorder.h"
#include "sampler/sampler_window.h"
#include "shell/app_globals.h"
#include "shell/exit_helpers.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "shell/shell_test_support.h"
#include "shell/sound_engine.h"
#include "shell/switches.h"
#include "tags/tag_cache.h"
#include "tags/tag_database.h"
#include "tests/support/neighbour_calls.h"

namespace turnova {

namespace {

using tnv::platform::PromptAnswer;

// Fails the sound engine's close on demand, so an error can be injected into one step.
bool failEngineClose = false;

// The engine's output calls, noted among the neighbours' calls.
class NotingOutput final : public SoundEngineOutput {
 public:
  int initWavoSoundEngine(int, int, int, int, int, int, int, int, int, int, char*) override { return 0; }
  void closeWavoSoundEngine() override {
    // Noted before the throw, so a test can see that the close was attempted even when it fails.
    neighbourCalls() << QStringLiteral("closeWavoSoundEngine()");
    if (failEngineClose) throw std::runtime_error("disk full");
  }
  double getSoundEngineSamplerate() override { return 44100; }
  int dsp_asio_setSamplerate(int) override { return 1; }
  void sampler_Close() override { neighbourCalls() << QStringLiteral("sampler_Close()"); }
  void dsp_asio_closePlayer(int slot, int del) override {
    neighbourCalls() << QStringLiteral("dsp_asio_closePlayer(%1,%2)").arg(slot).arg(del);
  }
};

// The status handed to endProcess; -1 means that the process end was never reached, which 0 could
// not tell.
int endedWith = -1;

std::shared_ptr<CID3v2Tag> tagFor(const QString& file) {
  auto tag = std::make_shared<CID3v2Tag>();
  tag->file = file;
  return tag;
}

// Brings the globals that the shutdown reads to a known state. Tests then switch on only what they
// need, such as a playing deck, a pending tag or a failing engine.
class Shutdown : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    settings = Settings{};
    settingsLoaded = true;
    userName = QStringLiteral("anna");
    initDataLocation();
    initPlaylistsDir();
    InitDirectories();
    // Needs dataDir, so it follows the calls that set up the folders. xdg is a member and
    // therefore already exists when they run.
    setLogFolder(dataDir);
    // The tests also look for lines that are logged without force, such as "Saving
    // configuration...".
    logAll = true;
    for (DeckState& p : players) p = DeckState{};
    exitRequested = shutdownRan = false;
    recordingActive = false;
    broadcastActive = 0;
    failEngineClose = false;
    clearActionMap();
    pendingTags.clear();
    appTagCache.reset();
    midiClockOutOpen = false;
    // A fixed start date gives the log files a name the tests can spell out: log_2009_03_07.
    runStartDate = QDateTime(QDate(2009, 3, 7), QTime(22, 0));
    neighbourCalls().clear();
    endedWith = -1;
    endProcess = [](int status) { endedWith = status; };
    setSoundEngineOutput(&output);
  }
  void TearDown() override {
    // output dies with the fixture, so the global pointer to it must be taken back first.
    setSoundEngineOutput(nullptr);
    endProcess = nullptr;
    // A test's writer may hold references to its local variables, so it must not outlive that
    // test.
    tagFileWriter = nullptr;
    logAll = false;
  }
  QString logText() const { return QString::fromUtf8(testing::readAll(logFilePath())); }

  testing::TempXdg xdg;
  NotingOutput output;
  tnv::platform::ScriptedPrompter prompter;
  // Declared after prompter, so it is destroyed while the prompter still exists.
  tnv::platform::ScopedPrompter scoped{prompter};
};

TEST_F(Shutdown, OnlyADeckThatIsHeardAsksAndNoChangesNothing) {
  struct Case {
    const char* what;
    bool paused;
    float gain;
    bool asks;
  };
  // Each row leaves out or keeps one condition: a paused deck at full gain and a running deck at
  // gain 0 are both silent, a running deck at 0.5 is heard.
  const Case cases[] = {{"paused", true, 1.0f, false}, {"silent", false, 0.0f, false}, {"heard", false, 0.5f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    players[2].fileName = QStringLiteral("/music/a.mp3");
    players[2].paused = c.paused;
    players[2].mainGain = c.gain;
    EXPECT_EQ(anyDeckAudible(), c.asks);
  }
  // Deck 2 still has the values of the last row, running at gain 0.5, so ExitApp has a reason to
  // ask.
  prompter.answer(PromptAnswer::No);
  ExitApp();
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].text, "At least one deck is still playing, are you sure you want to exit?");
  EXPECT_EQ(prompter.asked()[0].caption, "Are you sure?");
  EXPECT_FALSE(exitRequested);
  EXPECT_TRUE(neighbourCalls().isEmpty());
  EXPECT_EQ(endedWith, -1);
  // The missing settings file shows that the save step did not run after the No.
  EXPECT_FALSE(QFileInfo::exists(userSettingsDir + QStringLiteral("/dj.ini")));
}

TEST_F(Shutdown, YesWritesEverythingInOrderAndEndsWithStatusZero) {
  // A heard deck brings up the question, which the scripted Yes below answers.
  players[0].fileName = QStringLiteral("/music/a.mp3");
  players[0].paused = false;
  players[0].mainGain = 1.0f;
  settings.writeScrobblerLog = settings.writePlayedM3u = settings.writePlayedTxt = true;
  const QString tagged = xdg.path() + QStringLiteral("/song.mp3");
  QFile(tagged).open(QIODevice::WriteOnly);
  pendingTags = {tagFor(tagged)};
  // Notes the tag among the engine calls, so that one list shows the order of tag writing and
  // engine close.
  tagFileWriter = [](const std::shared_ptr<CID3v2Tag>& tag) {
    neighbourCalls() << QStringLiteral("writeTag(%1)").arg(tag->file);
  };
  // The same day's m3u log from an earlier run: written again and dropped from the cache.
  QDir().mkpath(playlistsDir + QStringLiteral("/logs"));
  // Makes the file exist before the shutdown, which takes the branch that drops it from the cache
  // after writing.
  QFile(playlistsDir + QStringLiteral("/logs/log_2009_03_07.m3u")).open(QIODevice::WriteOnly);
  // Reads the loaded-songs list into the cache. Without it the shutdown's cache-only lookup finds
  // nothing and writes none of the three logs.
  tagCache().getDirectory(playlistKey(loadedSongsPlaylist()));  // this run's loaded songs
  midiClockOutOpen = true;
  ActionMapEntry binding;
  binding.inputKind = 1;
  binding.midiCommand = 9;
  binding.midiChannel = 1;
  binding.controller = 36;
  // One binding gives the action map something to save.
  actionMap.push_back(binding);
  prompter.answer(PromptAnswer::Yes);
  ExitApp();

  EXPECT_TRUE(exitRequested);
  EXPECT_EQ(endedWith, 0);
  EXPECT_TRUE(QFileInfo::exists(userSettingsDir + QStringLiteral("/actionmap.cfg")));
  EXPECT_TRUE(QFileInfo::exists(userSettingsDir + QStringLiteral("/dj.ini")));
  EXPECT_TRUE(QFileInfo::exists(settingsDir + QStringLiteral("/mididevices.cfg")));
  EXPECT_TRUE(QFileInfo(dataDir + QStringLiteral("/logs/anna")).isDir());
  EXPECT_FALSE(midiClockOutOpen);  // the clock output stopped and closed
  const QStringList want{
      QStringLiteral("writeTag(%1)").arg(tagged),
      QStringLiteral("closeWavoSoundEngine()")};
  const QStringList& calls = neighbourCalls();
  ASSERT_GE(calls.size(), want.size());
  // Compares only the first two calls: the tag has to be written before the engine is closed, and
  // further calls may follow.
  EXPECT_EQ(calls.mid(0, want.size()), want);
  // The loaded-songs list is empty: the scrobbler log gets its header, the day's lists nothing.
  EXPECT_TRUE(QFileInfo::exists(userSettingsDir + QStringLiteral("/.scrobbler.log")));
  EXPECT_FALSE(QFileInfo::exists(dataDir + QStringLiteral("/logs/anna/log_2009_03_07.txt")));
  // The file was also empty before the run, so its size shows only that no tracks were added.
  EXPECT_EQ(QFileInfo(playlistsDir + QStringLiteral("/logs/log_2009_03_07.m3u")).size(), 0);
  EXPECT_FALSE(tagDatabaseOpen());
  const QString log = logText();
  EXPECT_LT(log.indexOf(QStringLiteral("Saving configuration...")), log.indexOf(QStringLiteral("Closing Sound Engine...")));
  // "Stopping Program..." is logged after the last step, so it has to be the final line.
  EXPECT_TRUE(log.endsWith(QStringLiteral("Stopping Program...\r\n")));
  EXPECT_EQ(progressPercent, 100.0f);
}

// The process ends by exit(): a window a static keeps must be gone before that.
TEST_F(Shutdown, TheSamplerWindowIsDestroyedBeforeTheProcessEnds) {
  // Creates the window that the shutdown must destroy; the assertion makes sure the later check is
  // not met by a window that never existed.
  samplerWindow().show();
  ASSERT_TRUE(samplerWindowExists());
  ExitApp();
  EXPECT_EQ(endedWith, 0);
  EXPECT_FALSE(samplerWindowExists());
}

TEST_F(Shutdown, AFailingStepIsLoggedByNameAndEveryLaterStepStillRuns) {
  // Makes the engine's close throw "disk full" in the step before the tag cache cleanup.
  failEngineClose = true;
  settings.writePlayedM3u = false;
  ExitApp();
  // No deck is heard here, so the error message is the only prompt.
  EXPECT_TRUE(prompter.asked().size() == 1u && prompter.asked()[0].caption == "Error in ExitApp");
  EXPECT_TRUE(logText().contains(QStringLiteral("An error occurred in ExitApp(before closing sound engine): disk full")));
  EXPECT_TRUE(neighbourCalls().contains(QStringLiteral("closeWavoSoundEngine()")));
  // The status is still 0: a failed step does not change how the process ends.
  EXPECT_EQ(endedWith, 0);
  // With none of the three log options set no logs folder is made.
  EXPECT_FALSE(QFileInfo::exists(dataDir + QStringLiteral("/logs")));
}

// A settings file that cannot be replaced (here a folder stands in its place) is named with its
// reason, in the log and in the one message; the shutdown goes on and ends normally.
TEST_F(Shutdown, AFileThatCouldNotBeWrittenIsNamedWithItsReason) {
  const QString djIni = userSettingsDir + QStringLiteral("/dj.ini");
  // The inner folder keeps dj.ini from being empty, so a simple removal of the folder could not
  // clear the way either.
  ASSERT_TRUE(QDir().mkpath(djIni + QStringLiteral("/in-the-way")));
  failEngineClose = true;  // a later step's error is logged, not told again
  ExitApp();
  // Two steps fail but only one prompt appears: the settings file comes first and uses up the one
  // message.
  ASSERT_EQ(prompter.asked().size(), 1u);
  const std::string told = prompter.asked()[0].text;
  EXPECT_EQ(prompter.asked()[0].caption, "Error in ExitApp");
  EXPECT_EQ(told.find("occured"), std::string::npos) << told;
  EXPECT_NE(told.find("An error occurred in ExitApp"), std::string::npos) << told;
  // The opening bracket after the path begins the reason, in the "path (reason)" form that
  // noteFailedWrite builds.
  EXPECT_NE(told.find("Could not write " + djIni.toStdString() + " ("), std::string::npos) << told;
  const QString log = logText();
  EXPECT_TRUE(log.contains(QStringLiteral("An error occurred in ExitApp(before saveini): Could not write ") + djIni))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("An error occurred in ExitApp(before closing sound engine): disk full")));
  // The folder still stands there, so the failed save has replaced nothing.
  EXPECT_TRUE(QFileInfo(djIni).isDir());
  EXPECT_EQ(endedWith, 0);
}

TEST_F(Shutdown, DoSaveTagTellsOfAFailingFileDropsItAndWritesTheOthers) {
  // The empty first entry shifts the names, so files[1] is a.mp3, files[2] is b.mp3 and files[3]
  // is c.mp3.
  QStringList files{QString()};
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
    files << xdg.path() + u'/' + QLatin1String(name);
    QFile(files.last()).open(QIODevice::WriteOnly);
  }
  pendingTags = {tagFor(files[1]), tagFor(files[2]), tagFor(files[3])};
  std::vector<float> progressSeen;
  tagFileWriter = [&](const std::shared_ptr<CID3v2Tag>& tag) {
    // Records the progress as it stands when a tag's turn comes, before that tag's share is added.
    progressSeen.push_back(progressPercent);
    if (tag->file.endsWith(QStringLiteral("b.mp3"))) throw std::runtime_error("b.mp3 is not writable");
    neighbourCalls() << tag->file;
  };
  progressPercent = 40;
  doSaveTag();
  // The first and third files are written although the second one threw between them.
  EXPECT_EQ(neighbourCalls(), (QStringList{files[1], files[3]}));
  // Given up, not kept to fail again at every save: told once, with the file and the reason.
  EXPECT_TRUE(pendingTags.empty());
  EXPECT_TRUE(logText().contains(QStringLiteral("Error in doSaveTag: b.mp3 is not writable")));
  const std::string told = (QStringLiteral("Tag not written: ") + files[2] + QStringLiteral(": b.mp3 is not writable")).toStdString();
  const auto asked = prompter.asked();
  // Searches all that was shown for the notice, without fixing its place or how many other prompts
  // there are.
  EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [&](const auto& a) { return a.kind == "notice" && a.text == told; }));
  ASSERT_EQ(progressSeen.size(), 3u);
  // Three tags share 50 points, so the second one starts at 40 + 16.67 = 56.67. The failing tag
  // counts too, which is why the end is 90.
  EXPECT_FLOAT_EQ(progressSeen[1], 40.0f + 50.0f / 3.0f);
  EXPECT_FLOAT_EQ(progressPercent, 90.0f);

  settings.saveTags = false;  // off: nothing written, the list stays
  pendingTags = {tagFor(files[1])};
  neighbourCalls().clear();
  doSaveTag();
  EXPECT_TRUE(neighbourCalls().isEmpty());
  EXPECT_EQ(pendingTags.size(), 1u);
}

TEST_F(Shutdown, CloseSoundEngineKeepsItsOrder) {
  testing::FakeEngine engine;
  broadcastActive = 666;
  // No master glide in the frames that closing the plug-in windows runs.
  settings.masterVolume = settings.masterVolumeTarget;
  // Slot 0 of the master chain and of deck 0 are on: they are switched off first.
  engine.effectStates[{-1, 100}] = 1;
  engine.effectStates[{0, 100}] = 1;
  // The broadcast is stopped through the main menu's Shoutcast item.
  BroadcastCalls broadcast;
  // Puts the broadcast's close into the same list as the engine output calls, so its place between
  // them can be checked.
  broadcast.closeShouter = [] { noteNeighbourCall(QStringLiteral("dsp_asio_closeShouter()")); };
  setBroadcastCalls(&broadcast);
  closeSoundEngine(true);
  // broadcast is a local variable, so the global pointer is taken back before the test ends.
  setBroadcastCalls(nullptr);
  EXPECT_EQ(broadcastActive, 0);
  const QStringList want{QStringLiteral("closeWavoSoundEngine()"),
                         QStringLiteral("dsp_asio_closeShouter()"),
                         QStringLiteral("sampler_Close()"), QStringLiteral("dsp_asio_closePlayer(4,1)")};
  // The whole list is compared here: the output closes first, then the broadcast, the sampler and
  // finally player 4.
  EXPECT_EQ(neighbourCalls(), want);
  // The master chain's effect, under deck number -1, goes off before that of deck 0.
  EXPECT_EQ(engine.log.mid(0, 2), (QStringList{"dsp_setEffectState(-1, 100, 0)", "dsp_setEffectState(0, 100, 0)"}));
  // Between the plug-ins and the sampler each deck in turn is stopped, then its player deleted.
  int lastDeck = 0;
  for (const QString& call : engine.log.mid(2)) {
    // Cuts the first argument out of the call: "f(2, 1)" gives 2, and the cut at the closing
    // bracket handles calls with one argument, so "f(3)" gives 3.
    const int deck = call.section(u'(', 1).section(u',', 0, 0).section(u')', 0, 0).toInt();
    // Deck numbers may repeat but not fall, so one deck's calls are finished before the next
    // deck's begin.
    EXPECT_GE(deck, lastDeck) << call.toStdString();
    lastDeck = deck;
  }
  EXPECT_EQ(engine.callsTo({"dsp_asio_destroyPlayer"}),
            (QStringList{"dsp_asio_destroyPlayer(0)", "dsp_asio_destroyPlayer(1)", "dsp_asio_destroyPlayer(2)",
                         "dsp_asio_destroyPlayer(3)"}));
  EXPECT_FALSE(soundEngineRunning);
}

// Compares the complete now-playing text. The separators are a backslash and a zero as two visible
// characters, not zero bytes.
TEST(NowPlaying, TextCarriesTheFieldsAndDropsALongAlbum) {
  struct Case {
    const char* what;
    QString artist, album, title, format;
    bool show;
    QString want;
  };
  // The third text has 63 characters without its album; 230 more would make 293, past the 256
  // named in the case, so the album field stays empty while its separators remain.
  const QString longAlbum(230, u'a');
  const Case cases[] = {
      {"clearing", {}, {}, {}, {}, false, QStringLiteral("\\0Music\\00\\0 (Powered by Turnova)\\0\\0\\0\\0\\0")},
      {"a song", "Artist", "Album", "Title", "{0} - {1}", true,
       QStringLiteral("\\0Music\\01\\0{0} - {1} (Powered by Turnova)\\0Artist\\0Title\\0Album\\0\\0")},
      {"an album that reaches 256 characters", "Artist", longAlbum, "Title", "{0} - {1}", true,
       QStringLiteral("\\0Music\\01\\0{0} - {1} (Powered by Turnova)\\0Artist\\0Title\\0\\0\\0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The function changes the format it is given by adding the suffix, so each case passes a
    // copy. The check below expects the suffix even on the empty format of the clearing case.
    QString format = c.format;
    EXPECT_EQ(msnNowPlayingText(c.artist, c.album, c.title, QString(), format, c.show), c.want);
    EXPECT_TRUE(format.endsWith(QStringLiteral(" (Powered by Turnova)")));
  }
}

}  // namespace
}  // namespace turnova
