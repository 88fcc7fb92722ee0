// The frame's own jobs on the engine stand-in and the simulated clock: every frame, per deck,
// every tenth frame, beat tracking and the stability test.
#include "shell/frame_jobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "bindings/midi_clock_out.h"
#include "decks/asio_setup.h"
#include "decks/bpm_detection.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/deck_test_support.h"
#include "decks/mixer_state.h"
#include "library/playlist_window.h"
#include "shell/main_loop.h"
#include "tests/support/neighbour_calls.h"
#include "shell/program_state.h"
#include "shell/sound_engine.h"
#include "shell/stability_test.h"
#include "skin/info_display.h"
#include "skin/object_ids.h"
#include "skin/redraw_passes.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/value_engine.h"
#include "tags/tag_database.h"
#include "vinyl/vinyl_calibration.h"
#include "vinyl/vinyl_control.h"

namespace turnova::testing {
namespace {

// The value engine as these tests need it: values set by the test, reads and sets seen.
std::map<std::pair<int, QString>, double> testValues;
// Holds id, specifier, value and player in call order, so a test can pick a write by its position.
std::vector<std::tuple<int, QString, double, int>> valuesSet;
// The tag cache's build queue, as long as the test makes it.
struct FolderQueue final : EngineFolderExports {
  // The one answer the tests vary; the other overrides return fixed neutral results to satisfy the
  // interface.
  int foldersWaiting = 0;
  int tc_getNbFoldersInQueue() override { return foldersWaiting; }
  int tc_init(const QString&, const QString&) override { return 1; }
  void tc_setOptions(bool, bool) override {}
  void tc_destroy() override {}
  void* tc_getFolder(const QString&, bool, bool, bool) override { return nullptr; }
  int tcf_getNbTags(void*) override { return 0; }
  void* tcf_getTag(void*, int) override { return nullptr; }
  int tcf_getNbFolders(void*) override { return 0; }
  QString tcf_getFolder(void*, int) override { return {}; }
  int tcf_getNbFiles(void*) override { return 0; }
  QString tcf_getFile(void*, int) override { return {}; }
  double tcf_getProgress(void*) override { return 1; }
  void initItunesPlaylists(const QString&) override {}
  void stopinitItunesPlaylists() override {}
};

// Reads ignore the player, so a value put in testValues holds for all four decks, and an entry not
// set reads as 0, which as a state means off. Writes are only recorded and don't change what later
// reads return.
class TestValues final : public SkinValueAccess {
 public:
  double getValue(ValueId id, const QString& specifier, int) override {
    const auto it = testValues.find({id, specifier});
    return it == testValues.end() ? 0.0 : it->second;
  }
  bool getState(ValueId id, const QString& specifier, CSkinWindow&, int player) override {
    return getValue(id, specifier, player) > 0;
  }
  void setValue(ValueId id, const QString& specifier, double value, int player) override {
    valuesSet.emplace_back(id, specifier, value, player);
  }
  QString getText(ValueId id, const QString& specifier, int player, const QString&) override {
    return QString::number(getValue(id, specifier, player), 'f', 1);
  }
};

// A maximum of 100 lets a test write the quality reading as a plain percentage.
class QualitySources : public ValueEngineSources {
 public:
  int vinylQualityMax(int) override { return 100; }
};

// Puts the globals these jobs share into a known state around each test. Several tests call SetUp
// again inside a loop to start each case afresh, so it has to work repeatedly without a TearDown
// in between.
class FrameJobsTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    testValues.clear();
    valuesSet.clear();
    neighbourCalls().clear();
    // Position and target are equal here, as are the master volumes below, so nothing glides
    // unless a test moves one of them.
    crossfaderPos = crossfaderTarget = 0.5;
    mixNowStop = false;
    mtcRunning = false;
    midiClockOutOpen = false;
    clearScriptTables();
    frameTimer = FrameTimer{};
    // Ties the frame timer to the simulated clock, so the first frame(25) measures exactly 25 ms
    // and a direct call without advancing measures 0.
    frameTimer.lastFullEventTime = clock.nowMs();
    for (auto& s : bpmDetection) s = BPMDetectionState{};
    detectorConfidence.fill(0);
    detectedBpm.fill(0);
    lastBeatCheck.fill(0);
    vinylKind.fill(0);
    settings.masterVolume = settings.masterVolumeTarget = 1;
    setValueEngineSources(&sources);
    setSkinValueAccess(&values);
    auto queue = std::make_unique<FolderQueue>();
    // The raw pointer is taken before ownership moves away, so a test can still change the queue
    // length. It is valid until the next setEngineFolderExports call, and a repeated SetUp
    // refreshes it.
    folders = queue.get();
    setEngineFolderExports(std::move(queue));
  }
  void TearDown() override {
    // The value access and sources are members of this fixture, so the program must let go of them
    // before the fixture is destroyed.
    setEngineFolderExports(nullptr);
    setSkinValueAccess(nullptr);
    setValueEngineSources(nullptr);
    DeckTest::TearDown();
  }

  // A track of that length on the deck at 1000 frames a second, so frames are milliseconds.
  void loadTrack(int deck, double lengthMs, bool playing, double positionMs = 0) {
    // Fills the deck state directly instead of going through LoadSong, so no file is needed.
    DeckState& d = players[static_cast<size_t>(deck)];
    d.fileName = QStringLiteral("/music/track%1.mp3").arg(deck);
    d.sourceKind = kSourceWholeFile;
    d.loadedMarker = kLoadedMarker;
    d.fileSampleRate = 1000;
    d.lengthMs = lengthMs;
    d.positionMs = positionMs;
    d.paused = !playing;
    d.bpm = 120;
    d.mainGain = 1;
    // The engine's own view has to agree with the deck state: parameter 2 holds the length, 1 the
    // position and 0 whether it plays. At 1000 frames a second the millisecond values can be
    // stored unchanged.
    engine.parameters[{deck, 2, 0}] = lengthMs;
    engine.parameters[{deck, 1, 0}] = positionMs;
    engine.parameters[{deck, 0, 0}] = playing ? 1 : 0;
  }
  // Reads the position the engine holds and not the deck's copy, so it shows whether a seek really
  // reached the engine.
  double position(int deck) { return engine.parameters[{deck, 1, 0}]; }
  // Engine calls whose line begins with the text (such as "dsp_asio_setPlayerParameter(0, 1,").
  QStringList linesStarting(const QString& prefix) const {
    QStringList out;
    for (const QString& line : engine.log)
      if (line.startsWith(prefix)) out << line;
    return out;
  }
  void frame(double ms = 25) {
    // The clock moves before the call, so the pass sees exactly this many milliseconds as elapsed.
    clock.advanceMs(ms);
    ProgEventsFull();
  }

  QualitySources sources;
  TestValues values;
  FolderQueue* folders = nullptr;
};

// ---------------------------------------------------------------- every frame

TEST_F(FrameJobsTest, FirstFrameCountsTenMilliseconds) {
  // An elapsed time of 0 is replaced by 10 ms, hence 1000 / 10 = 100; the 25 ms frame after it
  // gives 40.
  ProgEventsFull();  // no time since start-up
  EXPECT_FLOAT_EQ(framesPerSecond, 100);
  frame(25);
  EXPECT_FLOAT_EQ(framesPerSecond, 40);
}

TEST_F(FrameJobsTest, CrossfaderGlidesItsTimeAndSnapsTheLastStep) {
  // With a fade time of 2, a 25 ms frame moves 25 / 2000 = 0.0125.
  settings.automixFadeTime = 2;
  crossfaderPos = crossfaderTarget = 0;
  crossfaderTarget = 1;
  frame();
  EXPECT_NEAR(crossfaderPos, 0.0125, 1e-12);
  int frames = 1;
  // The limit of 100 ends the loop if the fader never arrives, so a broken glide fails the checks
  // below instead of hanging the run.
  while (crossfaderPos != 1 && frames < 100) {
    frame();
    ++frames;
  }
  EXPECT_GE(frames, 80);  // 80 steps of 0.0125, the last one snapped (rounding may leave a sliver)
  EXPECT_LE(frames, 81);
  EXPECT_EQ(crossfaderPos, 1.0);
}

TEST_F(FrameJobsTest, MixNowStopsTheDecksOnTheSideItLeft) {
  loadTrack(0, 200000, true, 50000);
  loadTrack(1, 200000, true, 50000);
  // Deck 2 is on the same side as deck 0 but already paused, so it must be left alone.
  loadTrack(2, 200000, false, 50000);
  players[0].crossfaderSide = 1;
  players[0].cuePointMs = 3000;
  players[1].crossfaderSide = 2;
  players[2].crossfaderSide = 1;
  // The remaining 0.005 has to fit into one 25 ms step for the glide to arrive in this frame,
  // which holds for fade times below 5.
  crossfaderPos = 0.995;
  crossfaderTarget = 1;
  mixNowStop = true;
  engine.takeLog();
  frame();
  EXPECT_FALSE(mixNowStop);
  EXPECT_TRUE(players[0].paused);
  // Deck 0 is back at its cue point, while deck 1 on the side the fader moved to plays on from
  // where it was.
  EXPECT_EQ(position(0), 3000);
  EXPECT_FALSE(players[1].paused);
  EXPECT_EQ(position(1), 50000);
  // The prefix covers every parameter of deck 2, so this also rules out a seek to the cue point.
  EXPECT_TRUE(linesStarting("dsp_asio_setPlayerParameter(2,").isEmpty());
}

TEST_F(FrameJobsTest, MasterVolumeTravelsFullyInOneAndAHalfSeconds) {
  settings.masterVolume = 0;
  settings.masterVolumeTarget = 1;
  // Thirty frames of 25 ms are 750 ms, half of the 1500 ms travel; the second thirty complete it.
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_NEAR(settings.masterVolume, 0.5, 1e-9);
  for (int i = 0; i < 30; ++i) frame();
  EXPECT_DOUBLE_EQ(settings.masterVolume, 1.0);
}

TEST_F(FrameJobsTest, MetersRiseFastFallSlowAndFollowTheOutputMode) {
  struct Case {
    // In modes 3 and 4 the expected master level is worked out from the deck level and gain, so
    // 0.3 * 0.5 = 0.15 for the third row; in the other mode the master column is compared
    // directly.
    int outputMode;
    double reading, masterReading, gain;
    double vuAfterRise, vuAfterFall, master;
  };
  const Case cases[] = {
      {0, 0.5, 0.4, 1.0, 0.3, 0.21, 0.4},   // master chain
      {0, 0.5, 2.0, 1.0, 0.3, 0.21, 1.0},   // never above 1
      {3, 0.5, 0.9, 0.5, 0.3, 0.21, 0.15},  // the loudest deck times its volume
      {4, 0.5, 0.9, 1.0, 0.3, 0.21, 0.3},
  };
  for (const Case& c : cases) {
    // Each case needs the deck meters back at rest, because the smoothing mixes in the previous
    // level.
    SetUp();
    settings.outputMode = c.outputMode;
    players[0].mainGain = static_cast<float>(c.gain);
    // Multiplying by 32767 cancels the division in the meter code, so the table can hold levels
    // from 0 to 1.
    engine.effectParameters[{0, 0, 3}] = c.reading * 32767;
    // Deck -1 stands for the master output. Its reading differs from the deck's, so taking the
    // level from the wrong source would show.
    engine.effectParameters[{-1, 0, 3}] = c.masterReading * 32767;
    frame();
    EXPECT_NEAR(players[0].vuLeft, c.vuAfterRise, 1e-6) << c.outputMode;
    EXPECT_NEAR(masterLevels[0], c.outputMode >= 3 ? c.vuAfterRise * c.gain : c.master, 1e-6) << c.outputMode;
    // Silence after the rise shows the slower release: 0.3 * 0 + 0.7 * 0.3 = 0.21.
    engine.effectParameters[{0, 0, 3}] = 0;
    frame();
    EXPECT_NEAR(players[0].vuLeft, c.vuAfterFall, 1e-6) << c.outputMode;
  }
}

TEST_F(FrameJobsTest, SpliceWindowIsShortOnlyForTwoAudibleDecksNearTheirTempoWithKeyLock) {
  struct Case {
    bool keyLock;
    int audible;
    float pitch;
    double expected;  // 0: nothing sent
  };
  // The first row meets all conditions. The next two each break one, a second audible deck and a
  // pitch below 12, and get the long window; without key lock or without an audible deck nothing
  // is sent.
  const Case cases[] = {{true, 2, 8, 450}, {true, 1, 8, 22000}, {true, 2, 12, 22000}, {false, 2, 8, 0}, {true, 0, 0, 0}};
  for (const Case& c : cases) {
    SetUp();
    for (int deck = 0; deck < c.audible; ++deck) loadTrack(deck, 100000, true);
    // The target is set along with the pitch, so the deck has no pending pitch change that could
    // move it off the tested value.
    for (int deck = 0; deck < 4; ++deck) players[static_cast<size_t>(deck)].pitch = players[static_cast<size_t>(deck)].pitchTarget = c.pitch;
    if (c.keyLock) testValues[{kValueEffectonoff, "tempocontrol"}] = 1;
    engine.takeLog();
    frame();
    // Picks the splice window writes, parameter 53, out of whatever else the frame sends to the
    // decks.
    const QStringList sent = engine.callsTo({"dsp_asio_setPlayerParameter"}).filter(", 53, ");
    if (c.expected == 0) {
      EXPECT_TRUE(sent.isEmpty()) << sent.join(" ").toStdString();
    } else {
      // All four decks get the window, including those without a track.
      ASSERT_EQ(sent.size(), 4);
      for (const QString& line : sent) EXPECT_TRUE(line.contains(QStringLiteral(", 53, %1, 0, 0)").arg(c.expected))) << line.toStdString();
    }
  }
}

TEST_F(FrameJobsTest, MidiTimeCodeStartsStopsAndResyncsEvery500Ms) {
  settings.sendMidiTimecode = true;
  midiClockOutOpen = true;
  loadTrack(1, 300000, true, 1000);
  // With gain 0 deck 0 can't lead, so the clock has to take its position from deck 1.
  players[0].mainGain = 0;
  // Parameter 5 is the speed, which comes back as the second argument of the clock calls.
  engine.parameters[{1, 5, 0}] = 1.0;
  frame();
  EXPECT_EQ(engine.callsTo({"midiClockMTC_Start"}), QStringList{"midiClockMTC_Start(1000, 1)"});
  engine.takeLog();
  // 300 ms after the start is below the 500 ms limit, so nothing is sent; the second 300 ms makes
  // 600 and brings one resync with the position then current.
  frame(300);
  EXPECT_TRUE(engine.callsTo({"midiClockMTC_SetTime"}).isEmpty());
  engine.parameters[{1, 1, 0}] = 1600;
  frame(300);
  EXPECT_EQ(engine.callsTo({"midiClockMTC_SetTime"}), QStringList{"midiClockMTC_SetTime(1600, 1)"});
  players[1].paused = true;  // the loudest playing deck is none: deck 0, which is paused
  // Pausing deck 1 alone would not be enough: the source falls back to deck 0, and the clock stops
  // only if that deck is paused too.
  players[0].paused = true;
  frame();
  EXPECT_EQ(engine.callsTo({"midiClockMTC_Stop"}).size(), 1);
  EXPECT_FALSE(mtcRunning);
}

TEST_F(FrameJobsTest, EveryFramePollsTriggersForTheirPlayer) {
  ScriptTrigger once;
  // The two triggers differ in their remaining count, 1 against 0, and in their text; both watch
  // the same value for player 2.
  once.remaining = 1;
  once.scriptText = QStringLiteral("setvar once %player%");
  once.valueId = kValueEffect;
  once.specifier = QStringLiteral("watched");
  once.player = 2;
  once.kind = 1;
  ScriptTrigger always = once;
  always.remaining = 0;
  always.scriptText = QStringLiteral("setvar always %player%");
  scriptTriggers.push_back(once);
  scriptTriggers.push_back(always);
  frame();
  // The watched value still reads 0, so polling alone must not run anything.
  EXPECT_TRUE(scriptVars.empty());
  testValues[{kValueEffect, "watched"}] = 1;
  frame();
  ASSERT_EQ(scriptVars.size(), 2u);
  // Joining names and values checks three things at once: both ran, in list order, and %player%
  // became 2.
  EXPECT_EQ(scriptVars[0].name + scriptVars[0].value + scriptVars[1].name + scriptVars[1].value, "once2always2");
  ASSERT_EQ(scriptTriggers.size(), 2u);
  // The stored text still has its placeholder, so the replacement must work on a copy; otherwise a
  // later run would be tied to the first player.
  EXPECT_EQ(scriptTriggers[1].scriptText, "setvar always %player%");
}

TEST_F(FrameJobsTest, EveryFrameResumesWaitingScriptsAtTheirWakeUpTime) {
  // The doubled backslash puts a backslash and an n into the script text, not a real line break.
  // The script is started for player 1.
  runScript(QStringLiteral("script:wait 100 ms\\nsetvar resumed %player%"), false, 1, false, true, 0, 0, 0, false,
            ScriptOrigin::User);
  frame(50);
  EXPECT_TRUE(scriptVars.empty());
  // The two frames add up to exactly 100 ms, so a script wakes when its time is reached and not
  // one frame later.
  frame(50);
  ASSERT_EQ(scriptVars.size(), 1u);
  // The player given at the start must survive the wait, since the placeholder is filled in after
  // it.
  EXPECT_EQ(scriptVars[0].value, "1");
  frame();
  EXPECT_FALSE(scriptsWaiting);
}

// ---------------------------------------------------------------- per deck

TEST_F(FrameJobsTest, AStoppedTrackReturnsToItsCuePointOnceNotUnderTimecodeNorAtZero) {
  struct Case {
    double position;
    bool vinyl;
    double expected;
  };
  // The first two rows stand half a millisecond before the end of a 100000 ms track; only the deck
  // without time code control goes to its cue point at 3000.
  const Case cases[] = {{99999.5, false, 3000}, {99999.5, true, 99999.5}, {0, false, 0}};
  for (const Case& c : cases) {
    SetUp();
    loadTrack(0, 100000, false, c.position);
    // Shrinks the track to 0.5 ms, so position 0 is just as close to the end as in the other rows
    // and only the rule about zero can keep it there.
    if (c.position == 0) engine.parameters[{0, 2, 0}] = players[0].lengthMs = 0.5;
    players[0].cuePointMs = 3000;
    vinylActive[0] = c.vinyl;
    engine.takeLog();
    runDeckFrameJobs(0);
    // The second run shows that the return happens once: at most one position write may appear in
    // the log for both runs.
    runDeckFrameJobs(0);
    EXPECT_EQ(position(0), c.expected);
    EXPECT_LE(linesStarting("dsp_asio_setPlayerParameter(0, 1,").size(), 1);
    EXPECT_TRUE(players[0].paused);
  }
}

TEST_F(FrameJobsTest, SeekingAcrossCueSheetTracksRenamesTheDeck) {
  loadTrack(0, 500000, true);
  DeckState& d = players[0];
  d.isCueTrack = true;
  d.cueSheet.path = QStringLiteral("/music/set.cue");
  // The first entry is a filler, so a track's index equals its number. The last field is the start
  // time: track 2 covers 180000 to 360000 ms, which puts 200000 in track 2 and 170000 back in
  // track 1.
  d.cueSheet.tracks = {CueTrack{}, CueTrack{1, "Opening", "Ann", 180000, 0}, CueTrack{2, "Middle", "Bob", 180000, 180000},
                       CueTrack{3, "Closing", "Cy", 0, 360000}};
  d.cueTrackIndex = 1;
  // An unrelated tag frame is planted first, because renaming the deck must leave the rest of its
  // tag in place.
  d.tag->setFrame("ETCO", "cue points");
  settings.trackInfoTitleFormat = QStringLiteral("%[Title]");
  engine.parameters[{0, 1, 0}] = 200000;
  runDeckFrameJobs(0);
  EXPECT_EQ(d.cueTrackIndex, 2);
  EXPECT_TRUE(d.trackInfoTitle.contains("Middle")) << d.trackInfoTitle.toStdString();
  engine.parameters[{0, 1, 0}] = 170000;
  runDeckFrameJobs(0);
  EXPECT_EQ(d.cueTrackIndex, 1);
  EXPECT_TRUE(d.trackInfoTitle.contains("Opening")) << d.trackInfoTitle.toStdString();
  EXPECT_EQ(d.tag->getFrameText("ETCO"), "cue points");
}

TEST_F(FrameJobsTest, AHeldLoopMoveGathersSpeedOverItsFirstSecond) {
  loadTrack(0, 100000, true);
  // Parameters 13 and 15 are the two ends of the loop, which starts out 2000 ms long.
  engine.parameters[{0, 13, 0}] = 10000;
  engine.parameters[{0, 15, 0}] = 12000;
  players[0].loopMoveSpeed = 1;
  // Held for 500 ms, the loop moves by 100 ms, half of the full step. After 1500 ms the step is
  // the full 200 ms, so moving back takes the start from 10100 to 9900.
  players[0].loopMoveSince = clock.nowMs() - 500;
  runDeckFrameJobs(0);
  EXPECT_EQ((engine.parameters[{0, 13, 0}]), 10100);
  // Both ends move by the same amount, so the loop keeps its length.
  EXPECT_EQ((engine.parameters[{0, 15, 0}]), 12100);
  players[0].loopMoveSince = clock.nowMs() - 1500;
  players[0].loopMoveSpeed = -1;
  runDeckFrameJobs(0);
  EXPECT_EQ((engine.parameters[{0, 13, 0}]), 9900);
}

TEST_F(FrameJobsTest, FastForwardNearTheEndPausesTwoMillisecondsBeforeIt) {
  loadTrack(0, 100000, true, 99800);
  players[0].seekFwdSince = clock.nowMs();
  runDeckFrameJobs(0);
  EXPECT_TRUE(players[0].paused);
  EXPECT_EQ(position(0), 99998);
  // The clock stands still during the run, so the new start time, 250 ms in the future, can be
  // compared exactly.
  EXPECT_EQ(players[0].seekFwdSince, clock.nowMs() + 250);
  EXPECT_DOUBLE_EQ(players[0].seekMultiplier, 1.05);
}

TEST_F(FrameJobsTest, SongPartLooksAheadBeforeItDecides) {
  struct Case {
    std::vector<double> values;
    QString before, after;
  };
  const Case cases[] = {
      {{0.75, 0.6, 0.55, 0.85}, "Break", "Normal"},
      {{0.75, 0.45, 0.9}, "Break", "Break"},
      {{0.9}, "Break", "Normal"},
      {{0.1}, "Normal", "Break"},
      {{0.5, 0.3, 0.1}, "Normal", "Break"},
      {{0.5, 0.9, 0.1}, "Normal", "Normal"},
      {{0.65}, "Break", "Break"},
  };
  for (const Case& c : cases) {
    SetUp();
    loadTrack(0, 100000, true, 10000);
    // With 40 values a second, position 10000 ms falls on index 400, where the list of each case
    // begins.
    engine.parameters[{0, 20, 0}] = 40;
    engine.indexedParameter = [&](int, int id, int, int index) -> std::optional<double> {
      if (id != 19) return std::nullopt;
      const int i = index - 400;
      // Outside the list the answer is 0.65, which by itself changes nothing, as the last row
      // shows.
      return i >= 0 && i < static_cast<int>(c.values.size()) ? c.values[static_cast<size_t>(i)] : 0.65;
    };
    players[0].sectionText = c.before;
    runDeckFrameJobs(0);
    EXPECT_EQ(players[0].sectionText, c.after) << c.values.front() << " " << c.values.size();
    // The function refers to the current case by reference, so it is removed before that case goes
    // out of use.
    engine.indexedParameter = nullptr;
  }
}

TEST_F(FrameJobsTest, TurningTheRecordInTheSelectionAreaScrollsTheList) {
  loadTrack(0, 100000, true);
  vinylActive[0] = true;
  vinylKind[0] = 2;
  settings.vinylTrackSelectionArea = true;
  testValues[{kValueVinylcontrolQuality, QString()}] = 80;
  engine.parameters[{0, 28, 2}] = 1;
  // Each run reports a movement of 4, so three runs collect 12.
  engine.parameters[{0, 0, 2}] = 4;
  for (int i = 0; i < 3; ++i) runDeckFrameJobs(0);
  // Two full steps of 5 scrolled the active list (none here) two lines; 2 is left over.
  EXPECT_DOUBLE_EQ(players[0].browseAccumulator, 2);
  // Back in the music near the start: the selected row of the file list (no list has the
  // focus) is loaded, without the question although the deck plays.
  const QString row = makeFile(QStringLiteral("row.wav"));
  frmPlaylist::LB2().AddItem({row, QString(), QStringLiteral("Row"), QString()});
  // The list holds a single row and it is selected as 1, so rows count from 1 here.
  frmPlaylist::LB2().setSelectedItem(1);
  frmPlaylist::ActiveListBoxNb = 0;
  players[0].paused = false;
  engine.parameters[{0, 28, 2}] = 0;
  engine.parameters[{0, 1, 2}] = 5000;
  runDeckFrameJobs(0);
  EXPECT_EQ(players[0].fileName, row);
  // The load goes through without the question, but the setting must read false afterwards, or
  // later loads would skip the question too.
  EXPECT_FALSE(settings.disableLoadWarning);
  EXPECT_EQ(players[0].browseAccumulator, 0);
}

TEST_F(FrameJobsTest, SpectrumPeaksAreHeldAndDecay) {
  settings.drawSpectrum = true;
  engine.fftResult[0] = 1.0;
  engine.fftBands[0] = {0.5f, 0.2f};
  runDeckFrameJobs(0);
  EXPECT_FLOAT_EQ(spectrumPeak(deckSpectrum[0], 0), 0.5f);
  EXPECT_EQ(spectrumTime(deckSpectrum[0]), clock.nowMs());
  // The new band value is lower than the held peak, so the peak only drops by one percent, to
  // 0.495, while the band itself shows 0.1 at once.
  engine.fftBands[0] = {0.1f, 0.1f};
  runDeckFrameJobs(0);
  EXPECT_FLOAT_EQ(spectrumPeak(deckSpectrum[0], 0), 0.5f * 0.99f);
  EXPECT_FLOAT_EQ(deckSpectrum[0].bands[0], 0.1f);
}

// ---------------------------------------------------------------- beat tracking

TEST_F(FrameJobsTest, RisingConfidenceAdoptsTheDetectedTempo) {
  settings.calculateBpm = true;
  loadTrack(0, 300000, true);
  struct Step {
    int confidence;
    double detected;
    float bpm;
    double tagBpm;
  };
  // At confidence 12 the tempo is taken rounded, 127.6 as 128; at 20 it is taken as measured; at
  // 30 it also goes into the tag. The last step falls back to 20, and its 126.0 is ignored.
  const Step steps[] = {{12, 127.6, 128, 0}, {20, 127.4, 127.4f, 0}, {30, 127.3, 127.3f, 127.3}, {20, 126.0, 127.3f, 127.3}};
  for (const Step& s : steps) {
    engine.parameters[{0, 0, 1}] = s.detected;
    engine.parameters[{0, 1, 1}] = s.confidence;
    runDeckFrameJobs(0);
    EXPECT_FLOAT_EQ(players[0].bpm, s.bpm) << s.confidence;
    EXPECT_NEAR(players[0].tag->getBPM(), s.tagBpm, 0.01) << s.confidence;
  }
  // Confidence 99 confirms the tempo of 125, after which even a reading of 140 with the same
  // confidence must not replace it.
  engine.parameters[{0, 1, 1}] = 99;
  engine.parameters[{0, 0, 1}] = 125;
  runDeckFrameJobs(0);
  EXPECT_TRUE(players[0].bpmConfirmed);
  engine.parameters[{0, 0, 1}] = 140;
  runDeckFrameJobs(0);
  EXPECT_FLOAT_EQ(players[0].bpm, 125);
}

TEST_F(FrameJobsTest, BeatClockFollowsSeeksByWholeBeats) {
  loadTrack(0, 9000000, true, 1000);
  players[0].bpm = 120;  // 500 ms a beat
  players[0].nextBeatMs = 1200;
  engine.parameters[{0, 1, 0}] = 31000;
  runDeckFrameJobs(0);
  const double offset = players[0].nextBeatMs - 31000;
  // The next beat may lie up to four beats from the new position, between 29000 and 33000 ms.
  EXPECT_LE(std::fabs(offset), 4 * 500);
  // A remainder of 0 means the clock moved by whole beats from 1200, so the beat grid did not
  // shift with the seek.
  EXPECT_DOUBLE_EQ(std::fmod(players[0].nextBeatMs - 1200, 500), 0);
  // A jump of more than two hours is not followed beat by beat: the clock restarts at the position
  // and counts one beat of 500 ms. The track is 9000000 ms long, so the target still lies inside
  // it.
  engine.parameters[{0, 1, 0}] = 31000 + 7300000;
  runDeckFrameJobs(0);
  EXPECT_EQ(players[0].nextBeatMs, 31000 + 7300000 + 500);  // reset to the position, then counted on
}

TEST_F(FrameJobsTest, AFileBpmOfZeroShowsFifty) {
  loadTrack(0, 100000, true);
  players[0].bpm = 0;
  // Without pitch nothing scales the result, so the 50 comes from the missing tempo alone.
  players[0].pitch = 0;
  runDeckFrameJobs(0);
  EXPECT_FLOAT_EQ(players[0].currentBpm, 50);
}

// ---------------------------------------------------------------- every tenth frame

TEST_F(FrameJobsTest, AutoCueSkipsTheSilenceBeforeTheFirstLoudBlock) {
  settings.autoCue = true;
  loadTrack(0, 60000, false);
  engine.parameters[{0, 20, 0}] = 40;
  engine.parameters[{0, 21, 0}] = 1;
  engine.parameters[{0, 9, 0}] = 299;
  // 2.0 s of silence, then a kick: energy = level x 40 x 1.
  engine.indexedParameter = [](int, int id, int, int index) -> std::optional<double> {
    if (id != 18) return std::nullopt;
    // At 40 values a second, index 80 is exactly 2000 ms.
    return index >= 80 ? 6e6 : 0.0;
  };
  runAutoCue(0);
  // The cue point lies one 25 ms block before the first loud one, so the attack of the kick is not
  // cut off.
  EXPECT_EQ(players[0].cuePointMs, 1975);
  EXPECT_EQ(position(0), 1975);
  EXPECT_EQ((engine.parameters[{0, 38, 0}]), 2000);  // the beat anchor at the first loud block
  EXPECT_TRUE(players[0].autoCueDone);
  EXPECT_TRUE(players[0].audioEndFound);
  // The track is loud to its last block, so the end found lies less than one block before 60000
  // ms.
  EXPECT_EQ(players[0].audioEndMs, 59976);
}

TEST_F(FrameJobsTest, ATrackLoudFromItsStartGetsNoAutoCueAndIsGivenUpAfter30Seconds) {
  settings.autoCue = true;
  loadTrack(0, 200000, false);
  engine.parameters[{0, 20, 0}] = 40;
  engine.parameters[{0, 21, 0}] = 1;
  engine.indexedParameter = [](int, int id, int, int) -> std::optional<double> {
    return id == 18 ? std::optional<double>(6e6) : std::nullopt;
  };
  engine.parameters[{0, 9, 0}] = 30;  // 20 s of 200 analysed
  runAutoCue(0);
  // After 20 s the search is still open although no silence was found; it is closed without a cue
  // point once more than 30 s have been analysed.
  EXPECT_FALSE(players[0].autoCueDone);
  EXPECT_EQ(players[0].cuePointMs, 0);
  clock.advanceMs(301);
  engine.parameters[{0, 9, 0}] = 60;  // 40 s analysed
  runAutoCue(0);
  EXPECT_TRUE(players[0].autoCueDone);
  EXPECT_EQ(players[0].cuePointMs, 0);
}

TEST_F(FrameJobsTest, ReplayGainByPeakSetsAmpAndTheRealTimeFormWaitsForItsGain) {
  settings.autoGain = true;
  loadTrack(0, 100000, false);
  // Parameter 26 carries the peak on the 16-bit scale, here a quarter of full level, and parameter
  // 7 equals the track length.
  engine.parameters[{0, 26, 0}] = 0.25 * 32767;
  engine.parameters[{0, 7, 0}] = 100000;
  runReplayGain(0);
  ASSERT_EQ(valuesSet.size(), 1u);
  EXPECT_EQ(std::get<1>(valuesSet[0]), "amp_set");
  EXPECT_DOUBLE_EQ(std::get<2>(valuesSet[0]), 2.0);  // 1 / 0.25 = 4, at most 2
  EXPECT_TRUE(players[0].replayGainApplied);

  SetUp();
  settings.autoGain = true;
  settings.replayGainRealtime = true;
  loadTrack(0, 100000, false);
  runReplayGain(0);
  runReplayGain(0);
  // Two runs without a gain from the engine must neither write a value nor mark the deck as done,
  // so a later run can still apply it.
  EXPECT_TRUE(valuesSet.empty());
  EXPECT_FALSE(players[0].replayGainApplied);
  engine.parameters[{0, 25, 0}] = -3.5;
  engine.parameters[{0, 26, 0}] = 0.5;
  runReplayGain(0);
  // A gain of -3.5 dB plus 6 dB of pre-amp is 2.5 dB, a factor of about 1.33.
  EXPECT_NEAR(players[0].gainFactor, std::pow(10.0, (6 - 3.5) / 20), 1e-6);  // SetGain with the pre-amp
  EXPECT_FALSE(players[0].replayGainApplied);  // asked again while the deck stays stopped
}

TEST(DetailTempo, FoldsIntoSixtyToOneEightyByOneOctave) {
  // 190 is halved and 55 doubled; the bounds 60 and 180 belong to the range and stay as they are,
  // and 0 is passed through.
  const std::pair<double, double> cases[] = {{190, 95}, {55, 110}, {150, 150}, {180, 180}, {60, 60}, {0, 0}};
  for (auto [bpm, folded] : cases) EXPECT_EQ(foldDetailTempo(bpm), folded) << bpm;
}

TEST_F(FrameJobsTest, TheDetailEstimateBecomesTheTracksBpmUnlessTheTagHasOne) {
  struct Case {
    bool fromTag;
    bool beats;  // a 128 BPM series with noise, else clean bars 4000 ms apart that give no estimate
    float expectedBpm;
  };
  // The first case takes the estimate. The second has the same beats but a tempo from the tag, and
  // the third yields no estimate, so both keep 124.
  for (const Case& c : {Case{false, true, 128}, Case{true, true, 124}, Case{false, false, 124}}) {
    SetUp();
    settings.calculateBpm = true;
    loadTrack(0, 180000, false);
    players[0].bpm = 124;
    players[0].bpmFromTag = c.fromTag;
    engine.parameters[{0, 9, 0}] = 299;
    engine.parameters[{0, 20, 0}] = 40;
    // A fixed seed gives the same noise and jitter in each run, so a failure can be repeated.
    std::mt19937 random(3);
    // 180 seconds at 40 values a second make 7200, plus one for the end point.
    std::vector<double> series(7201);
    for (double& v : series) v = c.beats ? std::uniform_real_distribution<double>(0, 0.15)(random) : 0.0;
    // 128 BPM is a beat each 468.75 ms, which is no multiple of the 25 ms grid; the estimate has
    // to find the tempo from unevenly rounded peaks.
    const double step = c.beats ? 60000.0 / 128 : 4000;
    for (double t = 500; t < 179000; t += step)
      series[static_cast<size_t>(std::lround((t + std::uniform_real_distribution<double>(-10, 10)(random)) / 25))] = 1;
    engine.indexedParameter = [&](int, int id, int, int index) -> std::optional<double> {
      if (id != 18) return std::nullopt;
      return index >= 0 && index < static_cast<int>(series.size()) ? series[static_cast<size_t>(index)] : 0.0;
    };
    // It waits for the deck to have taken the engine's final result over the whole track.
    runEnergyPeakEstimate(0);
    EXPECT_FALSE(bpmDetection[0].analysed);
    bpmDetection[0].detectorSettled = true;
    runEnergyPeakEstimate(0);
    EXPECT_TRUE(bpmDetection[0].analysed);
    EXPECT_NEAR(players[0].bpm, c.expectedBpm, 0.5) << c.fromTag << c.beats;
    // The function refers to the local series, which ends with this round of the loop.
    engine.indexedParameter = nullptr;
  }
}

TEST_F(FrameJobsTest, SearchBoxesWarmWhileFoldersWaitAndReturnAfter) {
  const int white = 0x00FFFFFF;
  frmPlaylist::searchBoxBackColours = {white, white};
  // Colours keep red in the lowest byte and blue in the third, so the channels have to be taken
  // apart in this order.
  const auto blue = [](int c) { return (c >> 16) & 0xFF; };
  const auto green = [](int c) { return (c >> 8) & 0xFF; };
  folders->foldersWaiting = 5;
  ProgEventsTenth();
  const int few = frmPlaylist::searchBoxBackColours[0];
  EXPECT_EQ(frmPlaylist::searchBoxBackColours[1], few);
  EXPECT_EQ(few & 0xFF, 0xFF);  // red stays
  EXPECT_LT(blue(few), 0xC0);   // a quarter toward yellow takes blue away
  folders->foldersWaiting = 40;
  ProgEventsTenth();
  const int many = frmPlaylist::searchBoxBackColours[0];
  EXPECT_LT(green(many), green(few));  // redder with more waiting
  folders->foldersWaiting = 0;
  ProgEventsTenth();
  // The boxes must return to exactly the colour they had before, not merely near it, even after
  // two different warm shades.
  EXPECT_EQ(frmPlaylist::searchBoxBackColours, (std::vector<int>{white, white}));
}

// The information display's statistics page and the benchmark log read what the redraw passes,
// the main loop and the engine's load measure: the tenth-frame job puts them in the rings.
TEST_F(FrameJobsTest, TheTenthFrameRecordsTheFrameStatisticsForTheDisplayAndTheBenchmark) {
  frame(25);  // one main-loop frame of 25 ms: 40 a second
  // Starting from 0, one new reading of 40 gives (6 * 0 + 40) / 7, about 5.71.
  smoothedFps = 0;
  // Both ring positions are put on their last entry, so the next write has to wrap to 0.
  statsIndex = kStatsHistory - 1;
  statisticsRingPosition = 20;
  frameRate = 38;
  deckDrawTime = 2.5;
  mainDrawTime = 4;
  cpuLoadSmoothed = 12.5;
  settings.showBenchmark = true;
  // With 0 as the next due time, the benchmark is written in this very pass.
  nextBenchmark = 0;
  ProgEventsTenth();
  EXPECT_FLOAT_EQ(smoothedFps, 40.0f / 7);
  EXPECT_EQ(statsIndex, 0);  // the ring wraps
  EXPECT_FLOAT_EQ(frameRateHistory[0], 38);
  EXPECT_FLOAT_EQ(progFpsHistory[0], 40.0f / 7);
  EXPECT_FLOAT_EQ(cpuHistory[0], 12.5);
  EXPECT_EQ(statisticsRingPosition, 0);
  EXPECT_FLOAT_EQ(deckDrawTimeRing[0], 2.5);
  EXPECT_FLOAT_EQ(cpuUsageRing[0], 12.5);
  const QStringList log = logTexts();
  EXPECT_TRUE(log.contains(QStringLiteral("Main Drawtime : 4.00 (250.0 FPS)"))) << log.join(u'\n').toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("Deck Drawtime : 2.50 (400.0 FPS)"))) << log.join(u'\n').toStdString();
  // The next tenth frame writes the next entry.
  frameRate = 20;
  ProgEventsTenth();
  EXPECT_EQ(statsIndex, 1);
  EXPECT_FLOAT_EQ(frameRateHistory[1], 20);
  EXPECT_FLOAT_EQ(frameRateHistory[0], 38);
  settings.showBenchmark = false;
  // These are globals that outlive the test, so they are cleared by hand for the tests after it.
  frameRate = deckDrawTime = mainDrawTime = cpuLoadSmoothed = 0;
}

TEST_F(FrameJobsTest, StabilityTestLoadsIntoEmptyDecksAndNeverSeeksAWholeFileDeck) {
  const QString file = makeFile("list/a.mp3");
  // All ten rows hold the same file, so the check below doesn't depend on which row the random
  // choice picks.
  for (int i = 0; i < 10; ++i) frmPlaylist::LB1().AddItem({file});
  // The seed fixes the sequence of random actions and so makes the run repeatable.
  stabilityRandom.seed(7);
  stabilityTest();
  EXPECT_TRUE(players[0].fileName == file || players[1].fileName == file);

  SetUp();
  loadTrack(0, 100000, true, 5000);
  loadTrack(1, 100000, true, 5000);
  // Many rounds are needed because the actions are random: one round without a seek would prove
  // little.
  for (int i = 0; i < 200; ++i) stabilityTest();
  EXPECT_TRUE(linesStarting("dsp_asio_setPlayerParameter(0, 1,").isEmpty());
  EXPECT_TRUE(linesStarting("dsp_asio_setPlayerParameter(1, 1,").isEmpty());
  // Changing only the source kind of deck 1 makes seeks appear there, which shows that the empty
  // log before came from that rule and not from seeks never being drawn.
  players[1].sourceKind = kSourceStreamed;
  for (int i = 0; i < 200; ++i) stabilityTest();
  EXPECT_FALSE(linesStarting("dsp_asio_setPlayerParameter(1, 1,").isEmpty());
  // The log was not emptied in between, so this covers deck 0 over both sets of 200 rounds.
  EXPECT_TRUE(linesStarting("dsp_asio_setPlayerParameter(0, 1,").isEmpty());
}

// Opens without sound and reports 0 with an empty message, so a restart can run in a test; closes
// counts how often the engine was shut down.
class SilentOutput final : public SoundEngineOutput {
 public:
  int closes = 0;
  int initWavoSoundEngine(int, int, int, int, int, int, int, int, int, int, char* message) override {
    message[0] = 0;
    return 0;
  }
  void closeWavoSoundEngine() override { ++closes; }
  double getSoundEngineSamplerate() override { return 44100; }
  int dsp_asio_setSamplerate(int) override { return 1; }
  void sampler_Close() override {}
  void dsp_asio_closePlayer(int, int) override {}
};

TEST_F(FrameJobsTest, AStalledDriverRestartsTheEngineOnceWithTheDecksAsTheyWere) {
  SilentOutput output;
  // The program now holds a pointer to a local object, so it has to be cleared again before the
  // test returns.
  setSoundEngineOutput(&output);
  settings.outputDriver = QStringLiteral("ASIO - Null output");
  // Nothing to watch while the low-latency driver is closed, however old its last callback.
  engine.asioLastCallbackTime = clock.nowMs() - 5000;
  ProgEventsTenth();
  EXPECT_TRUE(logTexts().filter("ASIO Warning").isEmpty());
  asioOpen = true;
  const QString file = makeFile("deck/a.mp3", 100000);
  players[0].fileName = file;
  scriptTrack(0, 100);
  LoadSong(0, 0, 1);
  SetSongPosition(0, 5000);
  players[0].pitch = players[0].pitchTarget = 3;
  SetPause(0, 0);
  // 1500 ms without a callback is still within the 2000 ms allowed; the 2100 ms further down are
  // not.
  engine.asioLastCallbackTime = clock.nowMs() - 1500;
  ProgEventsTenth();
  EXPECT_TRUE(logTexts().filter("ASIO Warning").isEmpty());
  // Empties the engine log, so the calls counted below belong to the restart and not to the first
  // load.
  engine.takeLog();
  engine.asioLastCallbackTime = clock.nowMs() - 2100;
  ProgEventsTenth();
  EXPECT_EQ(logTexts().filter("ASIO Warning: Driver not responded last 2 seconds, resetting...").size(), 1);
  EXPECT_EQ(output.closes, 1);
  EXPECT_EQ(engine.callsTo({"dsp_asio_setPlayer"}).size(), 1);
  // The stored position is in frames: 5000 ms at 44100 a second are 220500.
  EXPECT_NEAR((engine.parameters[{0, 1, 0}]), 5000 * 44.1, 1);
  EXPECT_EQ((engine.parameters[{0, 0, 0}]), 1);  // playing again
  EXPECT_FLOAT_EQ(players[0].pitch, 3);
  EXPECT_TRUE(asioOpen);  // the null output opened again
  // Closed while the output is still registered, then the pointer to it is withdrawn.
  CloseASIO();
  setSoundEngineOutput(nullptr);
}

}  // namespace
}  // namespace turnova::testing
