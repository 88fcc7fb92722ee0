/*
 * Checks cueing, braking, seeking, list stepping and closing a line input on deck 0, and the
 * detection of Xing headers in MP3 files. The fixture marks the deck as loaded by filling its
 * fields instead of running a load, and a scripted engine holds the play state and position that
 * the tests write and read back. Time in the brake test moves only by the test clock. The header
 * test stands apart: it encodes real files with command-line tools.
 */
#include <QProcess>

#include "decks/deck_modes.h"
#include "decks/deck_operations.h"
#include "decks/deck_test_support.h"
#include "decks/transport_state.h"

namespace turnova {
namespace {

using testing::DeckTest;

// A loaded file deck whose engine position the test sets.
class TransportTest : public DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    DeckState& d = players[0];
    d.fileName = "/m/a.mp3";
    d.sourceKind = kSourceWholeFile;
    d.loadedMarker = kLoadedMarker;
    d.fileSampleRate = 1000;  // one frame a millisecond
    d.lengthMs = 100000;
    engine.parameters[{0, 2, 0}] = 100000;
    // The ramps are globals that outlive a test, so a brake left by one test would change how the
    // next one stops.
    brakeSpeed.fill(0);
    brakeSpeedRestore.fill(0);
    startupSpeed.fill(0);
  }
  // At 1000 frames a second a position is the same number in frames and in milliseconds, so the
  // expected values need no conversion.
  void at(double ms) { engine.parameters[{0, 1, 0}] = ms; }
  double playState() { return engine.parameters[{0, 0, 0}]; }
  double position() { return engine.parameters[{0, 1, 0}]; }
  DeckState& d = players[0];
};

TEST_F(TransportTest, CdjCueHeldPlaysNearTheCuePointElseSetsIt) {
  settings.cueMode = kCueModeCdj;
  d.cuePointMs = 10000;
  d.paused = true;
  // 24 ms past the cue point still counts as standing on it, so holding cue plays. The 25 ms used
  // further down is already too far and sets a new cue point.
  at(10024);
  StopSong(0, true);
  EXPECT_EQ(playState(), 1);
  EXPECT_FALSE(d.paused);
  // Playing has moved the deck 500 ms on, so ending at 10000 proves that the release seeks back
  // and does not merely pause.
  at(10500);
  CueRelease(0);  // back to the cue point, paused
  EXPECT_EQ(playState(), 0);
  EXPECT_TRUE(d.paused);
  EXPECT_EQ(position(), 10000);
  EXPECT_FALSE(d.cueHeld);

  at(10025);
  StopSong(0, true);
  EXPECT_EQ(d.cuePointMs, 10025);
  EXPECT_EQ(playState(), 0);
  EXPECT_TRUE(d.paused);
}

TEST_F(TransportTest, TurnovaCueGoesToTheCuePointThenToTheStart) {
  settings.cueMode = kCueModeTurnova;
  d.cuePointMs = 5000;
  d.paused = false;
  engine.parameters[{0, 0, 0}] = 1;
  d.positionMs = 20000;
  at(20000);
  StopSong(0, true);
  EXPECT_EQ(d.positionMs, 5000);
  EXPECT_TRUE(d.paused);
  // The deck now stands paused on its cue point, so the second press goes on to the start and
  // leaves the cue point at 5000.
  StopSong(0, true);
  EXPECT_EQ(d.positionMs, 0);
  EXPECT_EQ(d.cuePointMs, 5000);

  // Pausing moves the cue point, going to the cue does not.
  at(30000);
  SetPause(0, 0);
  SetPause(0, 1);
  EXPECT_EQ(d.cuePointMs, 30000);
  at(40000);
  // Cue point and position differ here, so a cue point overwritten by GotoCue would show as 40000.
  d.cuePointMs = 1000;
  GotoCue(0);
  EXPECT_EQ(d.cuePointMs, 1000);
}

TEST_F(TransportTest, TemporaryBrakeAppliesOnce) {
  settings.cueMode = kCueModeTurnova;
  brakeSpeed[0] = 500;
  brakeSpeedRestore[0] = 0;  // a "temp" brake
  engine.parameters[{0, 0, 0}] = 1;
  d.paused = false;
  StopSong(0, true);
  EXPECT_EQ(d.jogMode, kJogBrake);
  // 600 ms outlast the 500 ms ramp, so the next UpdateJog ends the brake and puts the restore
  // value 0 into brakeSpeed.
  clock.advanceMs(600);
  UpdateJog(0, 25);
  EXPECT_EQ(d.jogMode, kJogOff);
  EXPECT_EQ(brakeSpeed[0], 0);
  // The deck has to run again for the second stop to mean anything; with the brake gone it pauses
  // at once, without passing through kJogBrake.
  engine.parameters[{0, 0, 0}] = 1;
  d.paused = false;
  StopSong(0, true);
  EXPECT_EQ(d.jogMode, kJogOff);
  EXPECT_TRUE(d.paused);
}

TEST_F(TransportTest, SeeksOutsideTheTrackAreIgnored) {
  engine.takeLog();
  // The track's length itself is already outside. At the other end -1200 is the last position
  // accepted, and -1201 adds no call to the log.
  SetSongPosition(0, 100000);
  EXPECT_TRUE(engine.log.isEmpty());
  SetSongPosition(0, -1200);
  EXPECT_EQ(engine.log, QStringList{"dsp_asio_setPlayerParameter(0, 1, -1200, 0, 0)"});
  SetSongPosition(0, -1201);
  EXPECT_EQ(engine.log.size(), 1);
}

TEST_F(TransportTest, LoadNextSongWrapsUnlessStopAtEnd) {
  // The list the window shows (the file list while the playlist is hidden).
  const QStringList list{makeFile("1.mp3"), makeFile("2.mp3")};
  for (const QString& file : list) frmPlaylist::LB2().AddItem({file});
  // Deck 1 holds the last entry, so the next song for deck 0 has to wrap to the first. With
  // stopAtEndOfPlaylist set, the same step is refused.
  players[1].fileName = list[1];
  scriptTrack(0, 10);
  EXPECT_TRUE(LoadNextSong(0, -1));
  EXPECT_EQ(players[0].fileName, list[0]);
  settings.stopAtEndOfPlaylist = 1;
  EXPECT_FALSE(LoadNextSong(0, -1));
  players[1].fileName.clear();
  EXPECT_TRUE(LoadNextSong(0, 1));
  EXPECT_EQ(players[0].fileName, list[0]);
}

TEST_F(TransportTest, CloseLineInputEmptiesTheDeck) {
  d.sourceKind = kSourceLineInput;
  d.fileName = "input.ogg";
  CloseLineInput(0);
  EXPECT_TRUE(d.fileName.isEmpty());
  EXPECT_EQ(d.sourceKind, kSourceWholeFile);
  // The text counts decks from one, so deck 0 reads as Player 1.
  EXPECT_EQ(d.trackInfo, QStringLiteral("Player 1 - Empty"));
  EXPECT_EQ(engine.callsTo({"dsp_asio_destroyPlayer"}), QStringList{"dsp_asio_destroyPlayer(0)"});
}

TEST_F(TransportTest, XingHeaderOfLameFiles) {
  const QString wav = dir.path() + "/t.wav";
  const auto run = [](const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // A program that cannot be started makes waitForFinished return false, so a missing tool fails
    // the test at its ASSERT.
    return p.waitForFinished(120000) && p.exitCode() == 0;
  };
  ASSERT_TRUE(run("sox", {"-n", "-r", "44100", "-c", "2", wav, "synth", "3", "sine", "440"}));
  const QString wav22 = dir.path() + "/t22.wav";
  ASSERT_TRUE(run("sox", {"-n", "-r", "22050", "-c", "2", wav22, "synth", "3", "sine", "440"}));
  struct Case {
    const char* name;
    QStringList lameArgs;
    QString input;
    bool xing;
  };
  // The header follows the side information of the first frame, whose size depends on the MPEG
  // version and on mono or stereo, so each variable-rate case has to find it at the right offset.
  // For constant bit rate lame writes the mark "Info" instead, which must not count.
  const std::vector<Case> cases{{"vbr.mp3", {"-V", "2"}, wav, true},
                                {"mono.mp3", {"-V", "2", "-m", "m"}, wav, true},
                                {"mpeg2.mp3", {"-V", "2"}, wav22, true},
                                {"cbr.mp3", {"-b", "128"}, wav, false}};
  for (const Case& c : cases) {
    const QString out = dir.path() + "/" + c.name;
    ASSERT_TRUE(run("lame", QStringList{"--quiet"} + c.lameArgs + QStringList{c.input, out}));
    EXPECT_EQ(HasXingHeader(out), c.xing) << c.name;
  }
  const QString tagged = dir.path() + "/tagged.mp3";
  QFile::copy(dir.path() + "/vbr.mp3", tagged);
  // The 3000-character title puts a large ID3v2 tag before the first audio frame, so the header is
  // found only if the tag is skipped.
  ASSERT_TRUE(run("/usr/bin/python3", {"-c", "import sys; from mutagen.id3 import ID3, TIT2; t = ID3(); "
                                             "t.add(TIT2(encoding=3, text='x' * 3000)); t.save(sys.argv[1])",
                                       tagged}));
  EXPECT_TRUE(HasXingHeader(tagged));
  EXPECT_FALSE(HasXingHeader(dir.path() + "/missing.mp3"));
}

}  // namespace
}  // namespace turnova
