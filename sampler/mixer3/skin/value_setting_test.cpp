// Setting values against fake records, the fake engine and fake neighbours: the setting table,
// the two-state rule, list browsing, window moves and the ramp times.
#include <gtest/gtest.h>

#include <QWidget>

#include <cmath>

#include "decks/bpm_detection.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_modes.h"
#include "decks/deck_operations.h"
#include "decks/engine_ids.h"
#include "platform/system/monitors.h"
#include "tests/support/neighbour_calls.h"
#include "shell/shell_test_support.h"
#include "shell/shell_windows.h"
#include "skin/object_ids.h"
#include "skin/skin_action_spy.h"
#include "skin/skin_errors.h"
#include "skin/value_engine_test_support.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

using testing::ValueEngineTest;

// Each test gets a fresh fixture with its own effect records. In a record the second number is the
// upper limit and the third the present value, so a length above 220500 samples is stored as
// 220500.
class ValueSettingTest : public ValueEngineTest {
 protected:
  // These two logs are reached through free functions, not fixture members, so they are emptied
  // before each test. Presses left over from another test would otherwise be counted in this one.
  ValueSettingTest() {
    neighbourCalls().clear();
    testing::actionCalls().clear();
    sources.effects["echo_length"] = {88.2, 220500, 44100, true};
    sources.effects["echo_echo"] = {0, 1, 0, false};
    sources.effects["echo_source"] = {0, 1, 1, false};
    sources.effects["tempo_tempo"] = {0.5, 2, 1, false, 1};
    sources.effects["flanger_position"] = {0, 1, 0, false};
    // At 120 BPM and 44.1 kHz one beat is 60 * 44100 / 120 = 22050 samples, the number the echo
    // checks build on.
    players[0].bpm = 120;
  }
  double effect(const char* name) { return sources.effects[name].value; }
};

TEST_F(ValueSettingTest, SettingTable) {
  // Three semitones are a ratio of 2^(3/12) = 1.1892. With the tempo control off that becomes a
  // pitch of 18.92 percent; with it on, the ratio itself goes to tempo_tempo.
  skinSetValue(kValueMusicalkey, "", 3, 0);
  EXPECT_NEAR(players[0].pitch, 18.92, 0.005);
  sources.switches["TempoControl"] = {true};
  skinSetValue(kValueMusicalkey, "", 3, 0);
  EXPECT_NEAR(effect("tempo_tempo"), 1.1892, 5e-5);

  players[0].pitch = 0;  // the echo counts at the heard tempo
  // Beat lengths: snapped, then through the effect's length in samples at 120 BPM, 44.1 kHz.
  const std::pair<double, double> aligned[] = {{0.3, 0.25}, {0.66, 0.75}, {20, 20}};
  // 0.3 is below 0.33 and snaps to 0.25 beats. 0.66 is not below 0.66, so it falls to the next
  // step, 0.75. 20 stays 20 beats, which would be 441000 samples and ends at the effect's limit of
  // 220500.
  for (const auto& [value, beats] : aligned) {
    skinSetValue(kValueEffectbpmaligned, "echo_length", value, 0);
    EXPECT_DOUBLE_EQ(effect("echo_length"), std::min(beats * 22050, 220500.0)) << value;
  }
  skinSetValue(kValueEffectbpm, "echo_length", 1, 0);
  EXPECT_EQ(effect("echo_length"), 22050);

  sources.changes.clear();
  skinSetValue(kValueSplitcue, "", 1, 0);
  EXPECT_EQ(splitCueMode, 2);
  skinSetValue(kValueSplitcue, "", 2.5, 0);  // halves to even: 2
  EXPECT_EQ(splitCueMode, 1);
  // 3 lies outside 0..2 and returns before the mode or the headphones are touched, so the log
  // checked below holds just the two earlier changes.
  skinSetValue(kValueSplitcue, "", 3, 0);
  EXPECT_EQ(splitCueMode, 1);
  EXPECT_EQ(sources.changes, QStringList({"headphones(2)", "headphones(1)"}));

  skinSetValue(kValuePanFrPlayer, "", 1.7, 0);
  EXPECT_EQ(players[0].frontRear, 1);
  // The zoom is held to its limits first and then stored squared: 100 drops to 20 and is stored as
  // 400, while 1 on the shared zoom rises to 2.23 before squaring.
  skinSetValue(kValueWaveformzoom, "", 100, 1);
  EXPECT_EQ(settings.waveformZoom[1], 400);
  skinSetValue(kValueBothwaveformszoom, "", 1, 1);
  EXPECT_DOUBLE_EQ(bothWaveformZoom, 2.23 * 2.23);

  sources.changes.clear();
  // "alloutputchannels" goes to all six slots whatever the player, eq_mid is band 1 of slot 3, and
  // "volume_3" matches no sampler name and so leaves no entry.
  skinSetValue(kValueSamplercc, "alloutputchannels", 2, 3);
  skinSetValue(kValueSamplercc, "eq_mid", 0.5, 3);
  skinSetValue(kValueSamplercc, "volume_3", 0.5, 3);
  EXPECT_EQ(sources.changes, QStringList({"slot(0,outputchannel,2)", "slot(1,outputchannel,2)", "slot(2,outputchannel,2)",
                                          "slot(3,outputchannel,2)", "slot(4,outputchannel,2)", "slot(5,outputchannel,2)",
                                          "eq(3,1,0.5)"}));

  // The combined control writes two effects: the echo amount, and the source, which is 0 from 0.99
  // upwards and 1 below that.
  skinSetValue(kValueEffect, "echo_echo_mutemax", 1, 0);
  EXPECT_EQ(effect("echo_echo"), 1);
  EXPECT_EQ(effect("echo_source"), 0);
  skinSetValue(kValueEffect, "echo_echo_mutemax", 0.5, 0);
  EXPECT_EQ(effect("echo_source"), 1);

  engine.takeLog();
  skinSetValue(kValueEffect, "flanger_position", 3, 2);  // stored clamped, sent to the flanger
  EXPECT_EQ(engine.callsTo({"dsp_setParameter"}), QStringList({"dsp_setParameter(2, 9, 0, 1, 0)"}));

  skinSetValue(kValueLfoShape, "", 0.5, 3);
  skinSetValue(kValueLfoSpeed, "", 8, 3);
  EXPECT_EQ(lfos[3].shape, kLfoTriangle);
  EXPECT_EQ(lfos[3].speedBeats, 8);
  EXPECT_EQ(skinGetValue(kValueLfoShape, "", 3), 0.5);
  skinSetValue(kValueLfoSpeed, "", 8, 4);  // the preview player has no LFO: nothing moves
  EXPECT_EQ(skinGetValue(kValueLfoSpeed, "", 4), 0);

  // "main" ignores player 1 and pans the four decks alike.
  skinSetValue(kValuePanLrPlayer, "main", -1, 1);
  for (int d = 0; d < 4; ++d) EXPECT_EQ(players[d].pan, -1) << d;
}

// Four beats at 48000 frames a second and 120 BPM are 4 * 60 * 48000 / 120 = 96000. Were the 10
// percent pitch counted, the result would be about 87273, so the exact number shows that it is
// left out.
TEST_F(ValueSettingTest, LoopLengthsCountInTheFilesFrames) {
  engine.parameters[{0, kParamFileRate, 0}] = 48000;
  sources.effects["loop_length"] = {300, 448000, 44100, true};
  players[0].pitch = 10;  // the loop runs at the track's own tempo
  skinSetValue(kValueEffectbpm, "loop_length", 4, 0);
  EXPECT_EQ(effect("loop_length"), 96000);
  EXPECT_EQ(players[0].loopBeats, 4);
}

// Without a track the file rate means nothing: a loop move is ignored.
TEST_F(ValueSettingTest, LoopMovesKeepTheLengthAndNeedATrack) {
  // The first move comes before the loaded marker is set and must not reach the engine at all. The
  // second starts the loop at 3000 ms * 44.1 = 132300 frames; the start moves by 2000 ms, so the
  // end moves by 88200 frames to 176400 and the length stays 44100.
  DeckState& d = players[1];
  d.fileSampleRate = 44100;
  engine.parameters[{1, kParamLoopIn, 0}] = 44100;
  engine.parameters[{1, kParamLoopOut, 0}] = 88200;
  engine.takeLog();
  skinSetValue(kValueLoopMove, "", 3000, 1);
  EXPECT_TRUE(engine.takeLog().isEmpty());
  d.loadedMarker = kLoadedMarker;
  skinSetValue(kValueLoopMove, "", 3000, 1);
  EXPECT_EQ(engine.parameters[std::tuple(1, int(kParamLoopIn), 0)], 132300);
  EXPECT_EQ(engine.parameters[std::tuple(1, int(kParamLoopOut), 0)], 176400);
}

TEST_F(ValueSettingTest, TwoStateValuesPressOnceWhenTheStateDiffers) {
  settings.lockWindows = false;
  skinSetValue(kValueLockwindows, "", 1, 0);
  testing::expectOnePressAndRelease(kValueLockwindows, 0);
  settings.lockWindows = true;  // what the press did
  // On is asked for and already present, so nothing is pressed. The two calls with 0.5 ask for
  // neither state, and the last call asks for off while it is off.
  skinSetValue(kValueLockwindows, "", 1, 0);
  skinSetValue(kValueLockwindows, "", 0.5, 0);
  settings.lockWindows = false;
  skinSetValue(kValueLockwindows, "", 0.5, 0);
  skinSetValue(kValueLockwindows, "", 0, 0);
  EXPECT_TRUE(testing::actionCalls().empty());
  skinSetValue(0, "x", 1, 2);  // any id without handling
  testing::expectOnePressAndRelease(0, 2);
}

TEST_F(ValueSettingTest, BrowsingArmsThenScrollsOneLineAStep) {
  // The accumulator goes to -5, which only arms it, then twice to -10, scrolling one line and
  // returning to -5 each time. Three steps therefore give two lines.
  for (int i = 0; i < 3; ++i) skinSetValue(kValuePlaylistBrowse, "files", 0, 0);
  EXPECT_EQ(sources.changes, QStringList({"MoveDown(files)", "MoveDown(files)"}));
  sources.changes.clear();
  // 0.5 changes nothing. The next two steps bring the accumulator from -5 to 0 and then 5, which
  // is armed the other way but not past the limit; the step after that scrolls.
  skinSetValue(kValuePlaylistBrowse, "files", 0.5, 0);
  skinSetValue(kValuePlaylistBrowse, "files", 1, 0);
  skinSetValue(kValuePlaylistBrowse, "files", 1, 0);
  EXPECT_TRUE(sources.changes.isEmpty());
  skinSetValue(kValuePlaylistBrowse, "", 1, 0);
  EXPECT_EQ(sources.changes, QStringList({"MoveUp()"}));
}

// A "temp" brake serves one stop; afterwards the user's stored brake time is in force again.
TEST_F(ValueSettingTest, TemporaryBrakeKeepsTheStoredTime) {
  skinSetValue(kValuePitchbrakespeed, "", 800, 0);
  skinSetValue(kValuePitchbrakespeed, "Temp", 500, 0);
  EXPECT_EQ(brakeSpeed[0], 500);
  EXPECT_EQ(brakeSpeedRestore[0], 800);
  DeckState& d = players[0];
  d.loadedMarker = kLoadedMarker;
  d.paused = false;
  engine.parameters[{0, 0, 0}] = 1;
  StopSong(0, true);
  EXPECT_EQ(d.jogMode, kJogBrake);
  // 600 ms is past the temporary time of 500 but short of the stored 800, so a brake that has
  // ended by now must have used the temporary one.
  clock.advanceMs(600);
  UpdateJog(0, 25);
  EXPECT_EQ(d.jogMode, kJogOff);
  EXPECT_EQ(brakeSpeed[0], 800);
  skinSetValue(kValuePitchstartupspeed, "temp", 300, 1);
  EXPECT_EQ(startupSpeed[1], 300);
  EXPECT_EQ(startupSpeedRestore[1], 0);
}

// Script variables are stored in the "C" form, so they read back in a comma locale.
TEST_F(ValueSettingTest, VariablesReadBackInAnyLocale) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  skinSetValue(kValueVariable, "Fade", 0.5, 0);
  skinSetValue(kValueVariable, "fade", 0.25, 0);
  // The default locale belongs to the whole process. It is put back before the first ASSERT,
  // because a failing ASSERT leaves the test at once and later tests would run in German.
  QLocale::setDefault(before);
  ASSERT_EQ(scriptVars.size(), 1u);
  EXPECT_EQ(scriptVars[0].value, "0.25");
  EXPECT_TRUE(scriptVars[0].fromSkin);
  EXPECT_EQ(skinGetValue(kValueVariable, "FADE", 0), 0.25);
}

TEST_F(ValueSettingTest, PlaylistTopMovesAndTheBottomReachesTheWorkArea) {
  testing::testApp();
  tnv::platform::ScreenRect work;
  // The expected bottom comes from the same query that moveWindow makes, so the test holds on a
  // screen of any size.
  ASSERT_TRUE(tnv::platform::monitorRect(-1, true, work));
  QWidget* playlist = frmPlaylistWindow();
  ASSERT_NE(playlist, nullptr);
  skinSetValue(kValueWindowpostop, "playlist", 100, 0);
  EXPECT_EQ(playlist->y(), 100);
  EXPECT_EQ(playlist->y() + playlist->height(), work.bottom);
  skinSetValue(kValueWindowposleft, "PlayList", 40, 0);
  EXPECT_EQ(playlist->x(), 40);
  EXPECT_EQ(skinGetValue(kValueWindowposleft, "playlist", 0), 40);
  unloadMainWindow();
}

// The limits differ by value. The volume reaches the player records, which include the preview
// player 4, so 5 is the first to fail. Pitch and effects take decks only and fail at 4, and the
// sampler has slots 0 to 5. 1e12 fails earlier, in the conversion to a 32-bit number.
TEST_F(ValueSettingTest, PlayersOutsideWhatAValueIndexesRaiseTheRangeError) {
  EXPECT_THROW(skinSetValue(kValueVolumePlayer, "", 1, 5), RangeError);
  EXPECT_THROW(skinSetValue(kValuePitch, "", 1, 4), RangeError);
  EXPECT_THROW(skinSetValue(kValueSamplercc, "pitch", 1, 6), RangeError);
  EXPECT_THROW(skinSetValue(kValueEffect, "echo_echo", 1, 4), RangeError);
  EXPECT_THROW(skinSetValue(kValueSplitcue, "", 1e12, 0), OverflowError);
}

}  // namespace
}  // namespace turnova
