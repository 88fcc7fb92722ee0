/*
 * Runs the start, stop and query functions of vinyl control against an engine that logs its calls
 * as text, and compares that log with literal calls. A test fills the global settings, players and
 * effect parameters first, because startVinylControl reads them when called. Deck state outlives a
 * call, so a test that starts a deck repeatedly clears engine.log, and resets other state where it
 * matters, before the step it checks. Order counts as much as content: several tests compare
 * positions in the log.
 */
#include "vinyl/vinyl_test_support.h"

#include <QRegularExpression>

namespace turnova::testing {
namespace {

class VinylControl : public VinylTest {
 protected:
  void SetUp() override {
    VinylTest::SetUp();
    // Output and inputs name the same ASIO driver because a start with an ASIO input and another
    // kind of output is refused. Tests overwrite single entries to leave this path.
    settings.outputDriver = "ASIO - system";
    for (int i = 0; i < 4; ++i) settings.inputDevice[static_cast<size_t>(i)] = "ASIO - system";
  }
  // Distinct values, so the trace shows which setting went where.
  void distinctSettings() {
    settings.timecodeLatency = 9;
    // In the per-deck arrays deck 1 takes the second entry, so its start must send 5, 2.5, 350,
    // 0.005 and 1.75.
    settings.msPinkyGeneration = {3, 5, 6, 2};
    settings.vinylSpeedMultiplier = {1.5, 2.5, 3.5, 4.5};
    settings.vinylLeadInTime = 1500;
    settings.vinylMinDifference = {300, 350, 400, 450};
    settings.vinylInternalSmoothing = 1;
    settings.msPinkyBuffer = 128;
    settings.msPinkyThreshold = 30;
    settings.msPinkyCutoff = 0.5;
    settings.pitchSmoothingMethod = 1;
    settings.vinylPitchVariance = {0.004, 0.005, 0.006, 0.007};
    // Opposite values, so a mix-up of parameters 24 (sent as 1) and 25 (sent as 0) shows.
    settings.vinylNoiseFilter = true;
    settings.vinylLowCpu = false;
    settings.vinylGain = {1.25f, 1.75f, 2.25f, 2.75f};
  }
  QStringList parameterCalls() const { return engine.callsTo({"dsp_asio_setPlayerParameter"}); }
};

TEST_F(VinylControl, StartSendsBothDecodersTheirSettingsInOrder) {
  distinctSettings();
  settings.defaultVinyl[1] = 0;
  startVinylControl(1, 1, -1);
  // The fourth argument is the target: 2 and 3 are the deck's two decoders, 0 its player. Ids are
  // per target: 11 carries the latency 9 to decoder 2 but the gain 1.75 to decoder 3.
  const QStringList kind0{
      "dsp_asio_setPlayerParameter(1, 11, 9, 2, 0)",     "dsp_asio_setPlayerParameter(1, 3, 5, 3, 0)",
      "dsp_asio_setPlayerParameter(1, 16, 2.5, 2, 0)",   "dsp_asio_setPlayerParameter(1, 5, 2.5, 3, 0)",
      "dsp_asio_setPlayerParameter(1, 17, 1500, 2, 0)",  "dsp_asio_setPlayerParameter(1, 7, 1500, 3, 0)",
      "dsp_asio_setPlayerParameter(1, 21, 350, 2, 0)",   "dsp_asio_setPlayerParameter(1, 27, 1, 2, 0)",
      "dsp_asio_setPlayerParameter(1, 15, 128, 3, 0)",   "dsp_asio_setPlayerParameter(1, 8, 30, 3, 0)",
      "dsp_asio_setPlayerParameter(1, 9, 0.5, 3, 0)",    "dsp_asio_setPlayerParameter(1, 39, 1, 0, 0)",
      "dsp_asio_setPlayerParameter(1, 30, 0.005, 0, 0)", "dsp_asio_setPlayerParameter(1, 24, 1, 2, 0)",
      "dsp_asio_setPlayerParameter(1, 25, 0, 2, 0)",     "dsp_asio_setPlayerParameter(1, 20, 0, 2, 0)",
      "dsp_asio_setPlayerParameter(1, 19, 1.75, 2, 0)",  "dsp_asio_setPlayerParameter(1, 11, 1.75, 3, 0)",
      // the deck's own tracking mode re-applied
      "dsp_asio_setPlayerParameter(1, 14, 0, 2, 0)",     "dsp_asio_setPlayerParameter(1, 6, 0, 3, 0)"};
  EXPECT_EQ(parameterCalls(), kind0);
  // The input goes on before the settings: the engine makes the decoder then, and drops
  // settings for a decoder the deck does not have yet.
  EXPECT_EQ(engine.log.first(), "dsp_asio_initPlayer(1, 1, 0, 60)");
  // value() gives an empty string when the log is too short, so a missing call fails the
  // comparison instead of reading past the end.
  EXPECT_EQ(engine.log.value(1), "dsp_asio_setFinalScratchInput(1, 1, 0, 0)");
  EXPECT_TRUE(vinylActive[1]);
  EXPECT_EQ(vinylInput[1], 1);

  // MsPinky: no code type, the second decoder, no table even when one is there.
  writeFinalScratchTable(1, 1);
  engine.log.clear();
  settings.defaultVinyl[1] = 1;
  startVinylControl(1, 1, -1);
  QStringList kind1 = kind0;
  // The settings of both decoders are sent whichever one is used; only the code type, parameter
  // 20, drops out.
  kind1.removeAll("dsp_asio_setPlayerParameter(1, 20, 0, 2, 0)");
  EXPECT_EQ(parameterCalls(), kind1);
  EXPECT_EQ(engine.log.value(1), "dsp_asio_setFinalScratchInput(1, 1, 1, 0)");
  EXPECT_TRUE(engine.callsTo({"dsp_fs_initCodes"}).isEmpty());
  EXPECT_EQ(vinylKind[1], 1);

  // Code types of the other kinds; decks 3 and 4 take deck 1's gain and deck 2's pitch variance.
  for (auto [kind, codeType] : {std::pair{2, "1"}, {3, "2"}, {4, "4"}, {6, "6"}}) {
    engine.log.clear();
    startVinylControl(3, 2, kind);
    const QStringList calls = parameterCalls();
    EXPECT_TRUE(calls.contains(QStringLiteral("dsp_asio_setPlayerParameter(3, 20, %1, 2, 0)").arg(codeType))) << kind;
    // Deck 3's own entries are 2.75 and 0.007, so 1.25 and 0.005 prove that they were not used.
    EXPECT_TRUE(calls.contains("dsp_asio_setPlayerParameter(3, 19, 1.25, 2, 0)"));
    EXPECT_TRUE(calls.contains("dsp_asio_setPlayerParameter(3, 30, 0.005, 0, 0)"));
  }
}

TEST_F(VinylControl, RecordingInputsOpenTheDeviceTheirNumberNames) {
  struct Case {
    const char* text;
    const char* call;
  };
  // The second argument is 6 for DirectSound and 10 for ASIO2, whatever the case of the prefix.
  // The third is the number in the text less one: 12 gives 11.
  const Case cases[] = {
      {"DirectSound - 3 X", "WavoRecording_Start(0, 6, 2, 0, 4)"},
      {"ASIO2 - 12 Y", "WavoRecording_Start(0, 10, 11, 0, 4)"},
      {"directsound - 1 Line In", "WavoRecording_Start(0, 6, 0, 0, 4)"},
  };
  for (const Case& c : cases) {
    settings.inputDevice[2] = c.text;
    engine.log.clear();
    startVinylControl(0, 2, 4);
    EXPECT_EQ(engine.callsTo({"WavoRecording_Start"}), QStringList{c.call}) << c.text;
    // A recording input feeds the decoder the engine made for it.
    EXPECT_TRUE(engine.callsTo({"dsp_asio_setFinalScratchInput", "dsp_asio_initPlayer"}).isEmpty());
  }
  EXPECT_EQ(recordDeviceOfInput("ASIO - system"), -1);
}

TEST_F(VinylControl, UnusableInputsTellTheUserAndChangeNothing) {
  settings.inputDevice[0] = "ASIO - system";
  settings.outputDriver = "DirectSound - Speakers";
  startVinylControl(0, 0, 0);
  settings.inputDevice[1] = "";
  startVinylControl(0, 1, 0);
  EXPECT_EQ(questions(),
            (QStringList{"Turnova: ASIO selected for input device, but not for output driver.\r\nPlease select either "
                         "ASIO2 or DirectSound for the input device, or ASIO for the output device.",
                         "Turnova: No Input Device Selected!"}));
  // The log was not cleared between the two starts, so this covers both: each refusal comes before
  // the first engine call.
  EXPECT_TRUE(engine.log.isEmpty());
  EXPECT_FALSE(vinylActive[0]);
}

TEST_F(VinylControl, ALoopThatIsOnMakesTheDeckRelativeOrEndsVinylControl) {
  for (int behaviour : {0, 1, 2}) {
    // Behaviour 1 leaves the deck active and relative; without this reset the next round would
    // begin from that state.
    vinylActive.fill(false);
    settings.vinylRelative.fill(false);
    // A loop is on: the player's, and the echo's, which is the loop of an absolute-vinyl deck
    // under behaviour 0.
    deckEffect(0, kEffectLoop).paramValue[1] = 1;
    deckEffect(0, kEffectEcho).paramValue[1] = 1;
    deckEffect(0, kEffectEcho).paramValue[2] = 0;
    settings.vinylLoopBehaviour = behaviour;
    engine.log.clear();
    startVinylControl(0, 0, 0);
    const bool relative = behaviour == 1;
    EXPECT_EQ(vinylActive[0], relative) << behaviour;
    EXPECT_EQ(settings.vinylRelative[0], relative) << behaviour;
    // Only the last call tells the outcome, since a start that is ended again may log an input
    // going on first. Ending it switches the second decoder off last.
    EXPECT_EQ(engine.callsTo({"dsp_asio_setFinalScratchInput"}).last(),
              relative ? "dsp_asio_setFinalScratchInput(1, 0, 0, 0)" : "dsp_asio_setFinalScratchInput(0, 0, 1, 0)");
    if (relative) {
      EXPECT_EQ(parameterCalls().last(), "dsp_asio_setPlayerParameter(0, 6, 1, 3, 0)");
    }
  }
}

TEST_F(VinylControl, TheDecoderInputGoesOnOnlyAfterItsTableHasLoaded) {
  writeFinalScratchTable(300, 300);
  startVinylControl(0, 0, 0);
  startVinylControl(0, 0, 0);
  const qsizetype lastCode = engine.log.lastIndexOf("dsp_fs_addCode(0, 299, 299, 2093, 2990)");
  const qsizetype on = engine.log.indexOf("dsp_asio_setFinalScratchInput(1, 0, 0, 0)");
  // A missing code gives -1, which would pass the order check below, so it is ruled out first.
  ASSERT_GE(lastCode, 0);
  EXPECT_LT(lastCode, on);
  EXPECT_EQ(engine.callsTo({"dsp_fs_initCodes"}).size(), 1) << "the file is read once a run";

  // A recording input is opened only once the table has loaded, too.
  codeTableLoaded.fill(false);
  settings.inputDevice[1] = "DirectSound - 1 X";
  engine.log.clear();
  startVinylControl(1, 1, 0);
  // A regular expression has to match the whole entry here, hence the trailing ".*".
  const qsizetype opened = engine.log.indexOf(QRegularExpression("WavoRecording_Start.*"));
  ASSERT_GT(opened, 0);
  EXPECT_EQ(engine.log.lastIndexOf(QRegularExpression("dsp_fs_addCode.*")), opened - 1);
}

TEST_F(VinylControl, SuperRelativeStartsHoldTheDeckOffTheDecoder) {
  settings.superRelativeMode[0] = true;
  players[0].paused = false;
  startVinylControl(0, 0, 0);
  EXPECT_EQ(engine.callsTo({"dsp_asio_setFinalScratchInput"}).last(), "dsp_asio_setFinalScratchInput(1, 0, 0, 1)");
  // The exact comparison holds only while the test's clock stands still between the start and this
  // line.
  EXPECT_EQ(superRelativeUntil[0], clock.nowMs() + 700);
  players[0].paused = true;
  startVinylControl(0, 0, 0);
  EXPECT_EQ(engine.callsTo({"dsp_asio_setFinalScratchInput"}).last(), "dsp_asio_setFinalScratchInput(1, 0, 0, 0)");
  // Kind 1 holds the deck off even after the pause set above, and for 1000 ms instead of 700.
  startVinylControl(0, 0, 1);
  EXPECT_EQ(engine.callsTo({"dsp_asio_setFinalScratchInput"}).last(), "dsp_asio_setFinalScratchInput(1, 0, 1, 1)");
  EXPECT_EQ(superRelativeUntil[0], clock.nowMs() + 1000);
}

TEST_F(VinylControl, StoppingAStandingRecordPausesTheDeckAtAFittingTempo) {
  struct Case {
    float otherBpm;
    float pitchAfter;
  };
  // Matching 126 from 120 BPM takes +5 %, which is applied; 140 would take about +16.7 %, so the
  // pitch goes to 0.
  for (const Case& c : {Case{126.0f, 5.0f}, Case{140.0f, 0.0f}}) {
    players[0].bpm = 120.0f;
    // A pitch of -100 % is the standing record.
    players[0].pitch = -100.0f;
    players[0].paused = false;
    players[1].bpm = c.otherBpm;
    players[1].currentBpm = c.otherBpm;
    startVinylControl(0, 0, 0);
    engine.log.clear();
    stopVinylControl(0);
    EXPECT_FALSE(vinylActive[0]);
    EXPECT_TRUE(players[0].paused) << c.otherBpm;
    EXPECT_NEAR(players[0].pitch, c.pitchAfter, 0.01) << c.otherBpm;
    // Both decoders go off, although only the first was started.
    EXPECT_EQ(engine.callsTo({"dsp_asio_setFinalScratchInput"}),
              (QStringList{"dsp_asio_setFinalScratchInput(0, 0, 0, 0)", "dsp_asio_setFinalScratchInput(0, 0, 1, 0)"}));
  }
  engine.log.clear();
  stopVinylControl(0);
  EXPECT_TRUE(engine.log.isEmpty()) << "already off";
}

TEST_F(VinylControl, OnlyARecordingThatStartedIsStopped) {
  settings.inputDevice[0] = "ASIO2 - 1 Card";
  for (int result : {0, -1, -2}) {
    // The result is indexed by deck, not by input: deck 2 records from input 0.
    engine.recordingStartResult[2] = result;
    startVinylControl(2, 0, 0);
    engine.log.clear();
    stopVinylControl(2);
    // A negative start result means that nothing runs, so stopping the deck must not stop a
    // recording.
    EXPECT_EQ(engine.callsTo({"WavoRecording_Stop"}).size(), result == 0 ? 1 : 0) << result;
  }
}

TEST_F(VinylControl, TimecodeDataIsAnyOfTheEightFiles) {
  // Checked before the file is written, so data already in the folder cannot make the second check
  // pass.
  EXPECT_FALSE(HasVinylControlData());
  writeWithPython("turnovavc.dat", "b''");
  EXPECT_TRUE(HasVinylControlData());
}

}  // namespace
}  // namespace turnova::testing
