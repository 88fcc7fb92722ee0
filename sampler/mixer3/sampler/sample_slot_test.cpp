#include "sampler/sample_slot.h"

#include "decks/bpm_detection.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "effects/deck_effects.h"
#include "sampler/sampler_test_support.h"
#include "tags/tag_cache.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

using namespace slot_parameter;
using testing::SamplerTest;

class SampleSlotTest : public SamplerTest {};

// The samplerStarted flag separates the two kinds of start: while it is set a second initSampler
// sends no further sampler_Init, and once it is cleared the next call starts again and resends
// what the slots remember.
TEST_F(SampleSlotTest, InitTwiceStartsOnceAndARestartResendsSpeedsVolumesAndAllFourDecks) {
  soundEngineRunning = true;
  settings.sampleRate = 48000;
  settings.masterVolume = 0.8;
  initSampler();
  initSampler();
  EXPECT_EQ(sampler.callsTo("sampler_Init"), QStringList{"sampler_Init(48000)"});
  for (int i = 0; i < kSampleSlots; ++i) EXPECT_EQ(sample(i).Pitch, 1.0);
  EXPECT_TRUE(sampler.callsTo("sampler_SetParameter").isEmpty());  // a first start sends no speed
  // Every slot is heard at full volume (times the master) before its volume is first set.
  for (int i = 0; i < kSampleSlots; ++i) {
    // The slot keeps its volume without the master, while the engine gets the product: 1.0 in the
    // slot is 0.8 in the engine here.
    EXPECT_EQ(sample(i).getMainVolume(), 1.0);
    EXPECT_EQ(sampler.mainVolume[i], settings.masterVolume) << i;
  }

  sample(3).setPitch(1.25, 10);
  sample(3).setMainVolume(0.25);
  // Emptying the recorded volumes and both logs makes sure that what is checked below was sent by
  // the second start and not left from the first.
  sampler.mainVolume.clear();
  sampler.takeLog();
  engine.takeLog();
  samplerStarted = false;  // the sound engine started again
  initSampler();
  QStringList speeds;
  for (int i = 0; i < kSampleSlots; ++i)
    speeds << QStringLiteral("sampler_SetParameter(%1, 5, %2, 10)").arg(i).arg(i == 3 ? "1.25" : "1");
  EXPECT_EQ(sampler.callsTo("sampler_SetParameter"), speeds);
  // The new engine slots take the volumes the slots had.
  EXPECT_EQ(sampler.mainVolume[3], settings.masterVolume * 0.25);
  EXPECT_EQ(sampler.mainVolume[0], settings.masterVolume);
  QSet<QString> decks;
  // Cuts the first argument out of a logged call, so "dsp_asio_setVolumes(2, ..." gives "2". The
  // set folds repeated calls for the same deck into one entry.
  for (const QString& call : engine.callsTo({"dsp_asio_setVolumes"})) decks << call.section('(', 1).section(',', 0, 0);
  EXPECT_EQ(decks, (QSet<QString>{"0", "1", "2", "3"}));
  EXPECT_EQ(sample(0).outputToPlayer, -1);
}

TEST_F(SampleSlotTest, RateOfTheSamplerFollowsTheDriver) {
  struct Case {
    const char* driver;
    bool running;
    double rate;
  };
  engine.sampleRate = 96000;
  settings.sampleRate = 48000;
  // The three cases pair a driver with an expected source of the rate: a running ASIO driver gives
  // the engine's 96000, a running DirectSound the 48000 of the settings, and a stopped engine
  // 44100 whatever the settings hold.
  for (const Case& c : {Case{"asio - JACK", true, 96000}, Case{"DirectSound", true, 48000},
                        Case{"DirectSound", false, 44100}}) {
    // Without clearing the flag, the second and third rounds would find the sampler started and
    // log no sampler_Init at all.
    samplerStarted = false;
    sampler.takeLog();
    settings.outputDriver = c.driver;
    soundEngineRunning = c.running;
    initSampler();
    EXPECT_EQ(sampler.callsTo("sampler_Init"), QStringList{QStringLiteral("sampler_Init(%1)").arg(c.rate)}) << c.driver;
  }
}

TEST_F(SampleSlotTest, BendRisesToItsLimitGlidesBackAndSwitchesKeyLockOnlyWhenItWasOff) {
  for (const double keyLock : {0.0, 1.0}) {
    SCOPED_TRACE(keyLock);
    CSample& s = loadedSlot(0, "/music/a.wav");
    sampler.parameters[{0, kKeyLockTempo}] = keyLock;
    s.setPitch(1.1, 10);
    sampler.takeLog();
    s.setPitchMode(5, 1.5, 0);
    // With key lock off, the bend puts the slot's speed of 1.1 into the key lock tempo; with key
    // lock already on, the value 1.0 stays as it was.
    EXPECT_EQ(sampler.parameter(0, kKeyLockTempo), keyLock == 0 ? 1.1 : 1.0);
    clock.advanceMs(100);
    s.Update(20);
    EXPECT_NEAR(s.Pitch, 1.105, 1e-9);
    clock.advanceMs(1400);
    s.Update(20);
    EXPECT_NEAR(s.Pitch, 1.175, 1e-9);
    s.setPitchMode(5, 1.5, 0);  // held: the same mode keeps the start time
    // The bend has now run for 3000 ms, which would add 0.15 if nothing held it at 0.075.
    clock.advanceMs(1500);
    s.Update(20);
    EXPECT_NEAR(s.Pitch, 1.175, 1e-9);
    sampler.takeLog();
    s.setPitchMode(0, 0, 0);
    // Ending the bend sends the unbent speed before any other parameter, with 20 as its last
    // argument where a plain setPitch in these tests passes 10.
    EXPECT_EQ(sampler.callsTo("sampler_SetParameter").first(), "sampler_SetParameter(0, 5, 1.1, 20)");
    EXPECT_EQ(s.Pitch, 1.1);
    // The key lock tempo is back at the value planted before the bend, 0 or 1, so a bend leaves no
    // lasting change to key lock.
    EXPECT_EQ(sampler.parameter(0, kKeyLockTempo), keyLock);
    s.Update(20);
    EXPECT_EQ(s.Pitch, 1.1);
  }
  // A bend down, and a bend whose amount falls to 0, which ends it.
  CSample& s = sample(0);
  // Slot 0 still has the speed 1.1 from the last round. Bending down for 600 ms takes off 0.05 x
  // 0.6 = 0.03, which leaves 1.07.
  s.setPitchMode(5, -1.5, 0);
  clock.advanceMs(600);
  s.Update(20);
  EXPECT_NEAR(s.Pitch, 1.07, 1e-9);
  // An amount of 0 ends the bend although the mode passed is still 5: the speed returns to 1.1 and
  // pitchMode reads 0.
  s.setPitchMode(5, 0, 0);
  s.Update(20);
  EXPECT_EQ(s.Pitch, 1.1);
  EXPECT_EQ(s.pitchMode(), 0);
}

// A started sampler is not enough for a bend: with no sample loaded the request is dropped, the
// mode stays 0 and the later Update sends nothing either.
TEST_F(SampleSlotTest, BendBeforeAnyLoadDoesNothing) {
  initSampler();
  sampler.takeLog();
  sample(1).setPitchMode(5, 1.5, 0);
  clock.advanceMs(500);
  sample(1).Update(20);
  EXPECT_EQ(sample(1).pitchMode(), 0);
  EXPECT_TRUE(sampler.log.isEmpty());
}

TEST_F(SampleSlotTest, FourBeatLoopFromTheTagOrSixBpmAndTheBeatsJustPlayed) {
  CSample& s = loadedSlot(2, "/music/a.wav");
  sampler.parameters[{2, kPosition}] = 1000;
  // At 6 BPM a beat lasts 10 seconds, so four beats are 40 s x 44100 = 1764000 frames. The loop
  // out is sent as computed, even past the 441000 frames of this file.
  s.setLoop(4);  // no tag BPM, no detected tempo: 6 BPM
  EXPECT_EQ(sampler.parameter(2, kLoopIn), 1000);
  EXPECT_EQ(sampler.parameter(2, kLoopOut), 1000 + 1764000);
  EXPECT_EQ(sampler.parameter(2, kLoopOn), 1);
  s.setLoop(4);  // a second press switches it off
  EXPECT_EQ(sampler.parameter(2, kLoopOn), 0);

  s.tag().setBPM(120);
  sampler.parameters[{2, kPlayState}] = 1;
  sampler.parameters[{2, kPosition}] = 200000;
  // At 120 BPM four beats are 2 s, or 88200 frames. The slot is playing and loopSetStart is off,
  // so the loop covers the beats that end at the current position.
  s.setLoop(4);
  EXPECT_EQ(sampler.parameter(2, kLoopIn), 200000 - 88200);
  EXPECT_EQ(sampler.parameter(2, kLoopOut), 200000);
  // Switches the loop off first, because setLoop on an active loop ends it and would not place a
  // new one under the changed setting.
  s.setLoop(4);
  settings.loopSetStart = true;
  s.setLoop(4);
  EXPECT_EQ(sampler.parameter(2, kLoopIn), 200000);
  EXPECT_EQ(sampler.parameter(2, kLoopOut), 200000 + 88200);
}

// The argument of getBPM chooses whether the slot's speed counts: a detected 100 at speed 1.5 is
// 100 with false and 150 with true. A tag of 128 takes precedence over the detector and gives 192.
TEST_F(SampleSlotTest, BpmFallsBackFromTagToDetectorToSix) {
  CSample& s = loadedSlot(1, "/music/a.wav");
  sampler.parameters[{1, kSpeed}] = 1.5;
  EXPECT_EQ(s.getBPM(false), 6);
  sampler.detectedBpm[1] = 100;
  EXPECT_EQ(s.getBPM(false), 100);
  EXPECT_EQ(s.getBPM(true), 150);
  s.tag().setBPM(49);  // below 50 the detector wins
  EXPECT_EQ(s.getBPM(false), 100);
  s.tag().setBPM(128);
  EXPECT_EQ(s.getBPM(true), 192);
}

TEST_F(SampleSlotTest, FollowingADeckCarriesTheMasterVolumeOnce) {
  settings.masterVolume = 0.5;
  DeckState& d = players[2];
  d.volume = 0.8f;
  d.crossfaderGain = 1.0f;
  d.cueLevel = 0.25f;
  setDeckAmplification(2, 2.0);
  // Deck 2's mainGain already contains the master. Multiplying it by the master again would give
  // 0.5 x 0.4 x 2 = 0.4 where 0.8 is expected below.
  ApplyVolumes(2);  // mainGain holds the master: 0.4
  initSampler();
  CSample& s = sample(1);
  s.setOutputChannel(1);
  s.outputToPlayer = 2;
  for (const int mode : {0, 4}) {
    SCOPED_TRACE(mode);
    settings.outputMode = mode;
    // A value no volume call would leave behind: if it is still -1 after Update, no cue volume was
    // sent, which is what output mode 4 expects.
    sampler.cueVolume[1] = -1;
    s.Update(20);
    EXPECT_NEAR(sampler.mainVolume[1], 0.5 * 0.8 * 2.0, 1e-6);  // master x deck level x amplifier
    // In mode 4 the slot goes to pair 2, the deck it follows; in mode 0 it keeps the pair 1 chosen
    // through setOutputChannel.
    EXPECT_EQ(sampler.outputPair[1], mode == 4 ? 2 : 1);
    EXPECT_NEAR(sampler.cueVolume[1], mode == 4 ? -1 : 0.5 * 0.25 * 2.0, 1e-6);
  }
  setDeckAmplification(2, 1.0);
}

TEST_F(SampleSlotTest, VolumesBeforeInitAreIgnoredAndNegativeResendsTheStoredOne) {
  CSample& s = sample(0);
  s.setMainVolume(0.5);
  s.setCueVolume(0.5);
  EXPECT_TRUE(sampler.log.isEmpty());
  settings.masterVolume = 0.5;
  initSampler();
  sampler.takeLog();
  s.setMainVolume(0.6);
  // A negative volume leaves the stored 0.6 alone and sends it again, so the log holds 0.6 x 0.5 =
  // 0.3 twice. The cue volume goes out under pair -1 as 0.4 x 0.5 = 0.2.
  s.setMainVolume(-1);
  s.setCueVolume(0.4);
  EXPECT_EQ(sampler.takeLog(), (QStringList{"sampler_SetVolume(0, 0, 0.3)", "sampler_SetVolume(0, 0, 0.3)",
                                            "sampler_SetVolume(0, -1, 0.2)"}));
  EXPECT_EQ(s.getMainVolume(), 0.6);
}

// The length is 1000 frames, so 999 is still inside the sample and stays, while 1000 is the end
// and is set back to 0 by the next updateSamplerSlots.
TEST_F(SampleSlotTest, SlotAtItsEndIsBackAtTheStartNextFrame) {
  CSample& s = loadedSlot(4, "/music/a.wav", 1000);
  sampler.parameters[{4, kPosition}] = 999;
  updateSamplerSlots();
  EXPECT_EQ(sampler.parameter(4, kPosition), 999);
  sampler.parameters[{4, kPosition}] = 1000;
  updateSamplerSlots();
  EXPECT_EQ(sampler.parameter(4, kPosition), 0);
  (void)s;
}

TEST_F(SampleSlotTest, CaptureFromALoopRunsInStepWithTheDeck) {
  initSampler();
  sampler.takeLog();
  players[1].fileName = "/music/deck.mp3";
  engine.parameters[{1, kLoopOn, 0}] = 1;
  engine.parameters[{1, kLoopIn, 0}] = 1000.4;
  engine.parameters[{1, kLoopOut, 0}] = 89200.6;
  engine.parameters[{1, kSpeed, 0}] = 1.02;
  engine.parameters[{1, kPlayState, 0}] = 1;
  engine.parameters[{1, kPosition, 0}] = 5000;
  CSample& s = sample(2);
  s.CreateFromLoop(1);
  // The loop bounds are rounded to whole frames, 1000.4 to 1000 and 89200.6 to 89201, but the
  // position is taken from the unrounded loop in: 5000 - 1000.4 = 3999.6. Repeat and speed are
  // sent before play state and position.
  EXPECT_EQ(sampler.takeLog(), (QStringList{"sampler_CreateFromPlayer(2, 1, 1000, 89201)",
                                            "sampler_SetParameter(2, 8, 1, 0)", "sampler_SetParameter(2, 5, 1.02, 10)",
                                            "sampler_SetParameter(2, 0, 1, 0)",
                                            "sampler_SetParameter(2, 1, 3999.6, 0)"}));
  EXPECT_TRUE(s.isLoop);
  EXPECT_EQ(s.file, "/music/deck.mp3");
  EXPECT_EQ(s.srcLoopStart, 1000.4);
  EXPECT_EQ(s.Tag, players[1].tag);  // the deck's own tag object
  EXPECT_TRUE(s.changed);

  // A deck before its loop in: no play state or position; a loop that is off: nothing.
  engine.parameters[{1, kPosition, 0}] = 500;
  s.CreateFromLoop(1);
  // The three calls left are the capture itself, repeat and speed.
  EXPECT_EQ(sampler.takeLog().size(), 3);
  engine.parameters[{1, kLoopOn, 0}] = 0.5;
  sample(3).CreateFromLoop(1);
  // A part whose end equals its start holds no frames, so no capture is sent.
  sample(3).CreateFromPlayerPart(1, 2000, 2000);
  EXPECT_TRUE(sampler.takeLog().isEmpty());
  EXPECT_TRUE(sample(3).changed);
  EXPECT_TRUE(sample(3).isLoaded());
  // The deck stands at frame 500 and the part starts at 100, so the slot starts at 400. Unlike
  // CreateFromLoop, this works while the deck's loop is off.
  sample(3).CreateFromPlayerPart(1, 100, 2000);
  EXPECT_EQ(sampler.log.first(), "sampler_CreateFromPlayer(3, 1, 100, 2000)");
  EXPECT_EQ(sampler.parameter(3, kPosition), 400);
}

TEST_F(SampleSlotTest, LoadCloseAndTime) {
  // Replaces the reading of tags from disk, so the paths in this test need not exist.
  setTagFileReader([](const QString& path) {
    auto tag = std::make_shared<CID3v2Tag>();
    tag->file = path;
    tag->setBPM(120);
    return tag;
  });
  initSampler();
  sampler.takeLog();
  CSample& s = sample(0);
  // Setting the field directly sends nothing; the 0.9 reaches the engine when LoadSample resends
  // the speed after loading.
  s.Pitch = 0.9;
  s.LoadSample("/music/a b.wav");
  EXPECT_EQ(sampler.takeLog(),
            (QStringList{"sampler_LoadSample(0, /music/a b.wav)", "sampler_SetParameter(0, 5, 0.9, 10)"}));
  EXPECT_EQ(s.audioFile, "/music/a b.wav");
  EXPECT_EQ(s.getBPM(false), 120);
  EXPECT_EQ(s.getTime(), 0);  // no rate known yet
  sampler.parameters[{0, kSampleRate}] = 48000;
  // Times are in milliseconds and positions in frames: 1000.5 ms x 48 frames per ms = 48024.
  s.setTime(1000.5);
  EXPECT_EQ(sampler.parameter(0, kPosition), 48024);
  EXPECT_EQ(s.getTime(), 1000.5);
  sampler.parameters[{0, kPlayState}] = 1;
  s.CloseSample();
  EXPECT_EQ(sampler.parameter(0, kPlayState), 0);
  EXPECT_TRUE(s.file.isEmpty() && s.audioFile.isEmpty() && !s.Tag);
  EXPECT_TRUE(s.isLoaded());
}

}  // namespace
}  // namespace turnova
