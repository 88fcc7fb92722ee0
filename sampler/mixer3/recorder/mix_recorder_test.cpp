/*
 * Drives the recorder's public functions with a fake engine, a scripted prompter and a clock set
 * by hand, then checks the engine calls, the globals and the files on disk. The recorder's state
 * is global, so the fixture resets what the tests rely on before each one. Answers to prompts must
 * be queued before the call that asks for them. Files go into a temporary folder of each test.
 */
#include "recorder/mix_recorder.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

#include "decks/deck_state.h"
#include "platform/forms/prompter.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "tags/tag_cache.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using tnv::platform::PromptAnswer;
using tnv::platform::ScopedPrompter;
using tnv::platform::ScriptedPrompter;

// Records what the mix recorder asks of the engine; a start creates the file as the engine would.
struct FakeEngine : RecorderEngine {
  // The arguments of one initRecorder call; the sample rate is dropped.
  struct Start {
    int format;
    QString path;
    float quality;
    int left, right;
  };
  std::vector<Start> starts;
  // mono starts at -1, which neither flag value uses, so "never set" can be told from 0. A test
  // sets result below zero to make starts fail.
  int closes = 0, mono = -1, result = 0;
  int initRecorder(int format, const std::u16string& path, int, float quality, int left, int right) override {
    starts.push_back({format, QString::fromStdU16String(path), quality, left, right});
    // A refused start leaves no file behind, and the fixed content lets a test tell a new
    // recording from an older file.
    if (result >= 0) {
      QFile f(QString::fromStdU16String(path));
      if (f.open(QIODevice::WriteOnly)) f.write("recording");
    }
    return result;
  }
  void closeRecorder() override { ++closes; }
  int getSampleRate() override { return 44100; }
  void setMonoRecording(int flag) override { mono = flag; }
};

// Milliseconds. Global because recorderClock is a plain function pointer, and a lambda that
// captured a fixture member could not be stored in it.
double fakeNow = 0;

class MixRecorder : public testing::Test {
 protected:
  void SetUp() override {
    dataDir = dir.path() + "/data";
    userName = "DJ Test";
    settings.outputDriver = "Windows Audio Session";
    settings.outputMode = 1;
    settings.mp3RecordingBitrate = 160;
    settings.oggRecordingQuality = 5;
    settings.asioRecordingChannels = "0/1";
    recordingActive = false;
    recordFileName.clear();
    recordingFormat.clear();
    // Together with the clock at 100000 this puts the last check far in the past, so the first
    // Recorder_DoEvents of a test gets through the one-second limit.
    lastCueCheck = 0;
    fakeNow = 100000;
    recorderClock = [] { return fakeNow; };
    setRecorderEngine(&engine);
    for (DeckState& d : players) d = DeckState{};
  }
  void TearDown() override {
    // The engine is a member of the fixture, so the global pointer has to be cleared before the
    // fixture goes away.
    setRecorderEngine(nullptr);
    recorderClock = nullptr;
  }
  // Chooses a file through the save dialog and starts recording it.
  void record(const QString& chosen, int filter) {
    prompts.answerFile(chosen.toStdString(), filter);
    Recorder_New();
    Recorder_Start();
  }
  // Puts a playing song on a deck with its own new tag, replacing whatever tag the deck had.
  static void play(int deck, const QString& file, float gain, const char* title, const char* artist) {
    DeckState& d = players[deck];
    d.fileName = file;
    d.paused = false;
    d.mainGain = gain;
    d.tag = std::make_shared<CID3v2Tag>();
    d.tag->setFrame("TIT2", title);
    d.tag->setFrame("TPE1", artist);
  }
  // A missing file reads as empty text, the same as an empty one.
  static QString read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  QTemporaryDir dir;
  FakeEngine engine;
  ScriptedPrompter prompts;
  // Declared after prompts, hence destroyed first: the scripted prompter outlives its
  // installation.
  ScopedPrompter scoped{prompts};
};

// Covers both sources of the format. "Mix" and "take" have no extension and take the filter's; the
// other three keep their own although the filter names another format. "Live.OGG" also shows that
// matching ignores case while the name keeps it, and its quality of 0.5 is the setting 5 divided
// by 10.
TEST_F(MixRecorder, TheChosenNameGivesTheFormatAndTheCueSheetsFileLine) {
  struct Case {
    const char* chosen;
    int filter;
    const char* recorded;
    int format;
    float quality;
    const char* fileLine;
  } cases[] = {
      {"Mix", 3, "Mix.mp3", 2, 160, "FILE \"Mix.mp3\" MP3"},
      {"mix.flac", 1, "mix.flac", 10, 0, "FILE \"mix.flac\" FLAC"},
      {"set.aif", 3, "set.aif", 9, 0, "FILE \"set.aif\" AIF"},
      {"Live.OGG", 1, "Live.OGG", 3, 0.5f, "FILE \"Live.OGG\" OGG"},
      {"take", 1, "take.wav", 1, 0, "FILE \"take.wav\" WAVE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    engine.starts.clear();
    record(dir.path() + "/" + c.chosen, c.filter);
    const QString recorded = dir.path() + "/" + c.recorded;
    ASSERT_EQ(engine.starts.size(), 1u);
    EXPECT_EQ(engine.starts[0].path, recorded);
    EXPECT_EQ(engine.starts[0].format, c.format);
    EXPECT_FLOAT_EQ(engine.starts[0].quality, c.quality);
    EXPECT_EQ(engine.starts[0].left, -1);
    EXPECT_TRUE(recordingActive);
    // The head is PERFORMER, TITLE, FILE, so index 2 is the line that depends on the format.
    const QStringList lines = read(cueSheetPath(recorded)).split("\r\n");
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[2], c.fileLine);
    Recorder_Stop();
    EXPECT_FALSE(recordingActive);
    EXPECT_TRUE(recordFileName.isEmpty());
  }
  EXPECT_EQ(QFileInfo(dir.path() + "/mix.cue").exists(), true);
  // The last case was a wave file, and stopping does not forget the format.
  EXPECT_EQ(recordingFormat, "wav");
}

// Four tracks come out of six steps: a at 00:00:00, b at 00:02:00, c at 61:30:00 and d at
// 63:20:00. The step at 1.5 s falls 0.5 s after the last check and is skipped, so b is noticed at
// 2.1 s. At 61:40 b is loudest again but is still the file before last, so it gets no second
// track. Deck 2 counts at the end because its partner, deck 0, is paused.
TEST_F(MixRecorder, TheCueSheetFollowsTheLoudestSong) {
  record(dir.path() + "/mix.flac", 4);
  ASSERT_TRUE(recordingActive);
  const double start = fakeNow;
  struct Step {
    double atSeconds;
    void (*change)();
  } steps[] = {
      {1, [] { play(0, "/m/a.mp3", 0.8f, "Intro", "First Artist"); }},
      {1.5, [] { play(1, "/m/b.mp3", 0.9f, "Second Song", "Second Artist"); }},  // within a second: later
      {2.1, [] {}},
      {61 * 60 + 30, [] { play(0, "/m/c.mp3", 1.0f, "Say \"Hi\"\r\nFILE \"evil.wav\" WAVE", "Third Artist"); }},
      {61 * 60 + 40, [] { players[1].mainGain = 1.0f, players[0].paused = true; }},  // back to the song before last
      {63 * 60 + 20, [] { play(2, "/m/d.mp3", 1.0f, "Fourth Song", "Fourth Artist"); }},
  };
  for (const Step& s : steps) {
    fakeNow = start + s.atSeconds * 1000;
    s.change();
    Recorder_DoEvents();
  }
  Recorder_Stop();
  QString golden = read(QString(TNV_SOURCE_DIR) + "/tests/fixtures/recorder/mix.cue");
  // The sheet carries the day of the run, so the fixture holds a placeholder, filled in with the
  // same locale format the recorder uses.
  golden.replace("@DATE@", QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
  const QString sheet = read(dir.path() + "/mix.cue");
  EXPECT_TRUE(sheet.endsWith("\r\n"));
  // Equal counts mean no line feed stands without its carriage return, so the comparison below may
  // turn CRLF into LF without hiding a stray one.
  EXPECT_EQ(sheet.count("\r\n"), sheet.count("\n"));
  EXPECT_EQ(QString(sheet).replace("\r\n", "\n"), golden);
  // Has a real cue sheet parser read the result; the cueprint command must be installed, or the
  // shell's exit status fails the test.
  const std::string parse = "cueprint '" + (dir.path() + "/mix.cue").toStdString() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(parse.c_str()), 0);
}

TEST_F(MixRecorder, ChoicesThatEndWithoutRecording) {
  // Cancelling the dialog chooses nothing.
  prompts.answerFile(std::nullopt);
  Recorder_New();
  EXPECT_TRUE(recordFileName.isEmpty());
  // An existing file kept when the user says no.
  QFile(dir.path() + "/old.wav").open(QIODevice::WriteOnly);
  prompts.answerFile((dir.path() + "/old.wav").toStdString(), 1);
  prompts.answer(PromptAnswer::No);
  Recorder_New();
  EXPECT_TRUE(recordFileName.isEmpty());
  // With no name chosen the start must return before it reaches the engine.
  Recorder_Start();
  EXPECT_TRUE(engine.starts.empty());
  // An engine that cannot start: a warning, no cue sheet, not recording, the file still chosen.
  engine.result = -1;
  record(dir.path() + "/fails.wav", 1);
  EXPECT_FALSE(recordingActive);
  EXPECT_EQ(recordFileName, dir.path() + "/fails.wav");
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/fails.cue"));
  EXPECT_EQ(prompts.asked().back().text, "A problem ocurred trying to start the recording!");
}

// Neither starting nor stopping may rename or overwrite another file in the folder: both files
// must keep their own content, and the engine is closed exactly once.
TEST_F(MixRecorder, AStaleWorkingFileLeavesTheNewRecordingInPlace) {
  QFile stale(dir.path() + "/working00.wav");
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("an old take");
  stale.close();
  record(dir.path() + "/tonight.wav", 1);
  Recorder_Stop();
  EXPECT_EQ(read(dir.path() + "/tonight.wav"), "recording");
  EXPECT_EQ(read(dir.path() + "/working00.wav"), "an old take");
  EXPECT_EQ(engine.closes, 1);
}

// "3" names one channel only, so the pair becomes 0/1 and the setting is corrected too. The second
// recording shows that a valid "4/5" is then taken as given.
TEST_F(MixRecorder, AnInvalidInputPairFallsBackToTheFirstPair) {
  settings.outputDriver = "ASIO Test Driver";
  settings.outputMode = 4;
  prompts.answerFile((dir.path() + "/in.wav").toStdString(), 1);
  prompts.answerInput(true, "3");
  Recorder_New();
  Recorder_Start();
  ASSERT_EQ(engine.starts.size(), 1u);
  EXPECT_EQ(engine.starts[0].left, 0);
  EXPECT_EQ(engine.starts[0].right, 1);
  EXPECT_EQ(settings.asioRecordingChannels, "0/1");
  Recorder_Stop();
  prompts.answerInput(true, "4/5");
  record(dir.path() + "/in2.wav", 1);
  EXPECT_EQ(engine.starts.back().left, 4);
  EXPECT_EQ(engine.starts.back().right, 5);
}

}  // namespace
}  // namespace turnova
