/*
 * These tests drive the deck exports as a host would and then check both the results and the
 * engine's shared slots. Most of the fixture's cases begin by preparing a slot with
 * dsp_asio_initPlayer, and those that need a track load a generated tone file. Because the engine
 * state is global, the fixture cleans it around each test. The tables of cases run in order, and
 * in several of them a row depends on the state the previous row left.
 */
#include <gtest/gtest.h>

#include "audio/loading/track_loading.h"
#include "audio/mixer/engine_state.h"
#include "audio/mixer/mixer_test_support.h"
#include "audio/player/player.h"
#include "audio/player/volume_ramp.h"
#include "audio/sampler/sampler.h"
#include "deckcore/deck.h"

namespace deckcore {
namespace {

using namespace deckcore::test;

// Cleans before as well as after, so a test starts from a known state even if something else in
// the process touched the engine.
class DeckExports : public ::testing::Test {
 protected:
  void SetUp() override { cleanEngine(); }
  void TearDown() override { cleanEngine(); }
};

// The lookup depends on the loading and loaded flags and not just on the pointer: closing with
// deleteFlag 0 hides the player while the slot still owns it.
TEST_F(DeckExports, PlayerByIndexOnlyWhileLoaded) {
  dsp_asio_initPlayer(2, 2, 0, 60.0);
  loadAndPlay(2, toneFile("index.wav", 500, 1000, 4410));
  Player* p = deckSlot(2).player;
  EXPECT_EQ(getPlayerByIndex(2), p);
  deckSlot(2).isLoading = true;  // as during a load export
  EXPECT_EQ(getPlayerByIndex(2), nullptr);
  deckSlot(2).isLoading = false;
  dsp_asio_closePlayer(2, 0);
  EXPECT_EQ(getPlayerByIndex(2), nullptr);
  EXPECT_EQ(deckSlot(2).player.load(), p);  // closed, still owned
  EXPECT_EQ(deckSlot(2).channelSlot, -1);
  for (int i : {5, -1, 100}) EXPECT_EQ(getPlayerByIndex(i), nullptr) << i;
}

TEST_F(DeckExports, SamplerSlotsAreNegativeIndexes) {
  // Its getPlayer does no range check, so index -9 has to be turned away before the sampler is
  // asked.
  struct Slots : Sampler {
    Player players[8];
    Slots() : Sampler(44100) {}
    Player* getPlayer(int n) override { return &players[n]; }
  };
  EXPECT_EQ(getPlayerByIndex(-1), nullptr);  // no sampler
  auto* sampler = new Slots;
  EXPECT_EQ(exchangeSampler(sampler), nullptr);
  // Index -1 is sampler player 0 and -8 is player 7, so the player number is -index - 1.
  const std::pair<int, Player*> cases[] = {
      {-1, &sampler->players[0]}, {-8, &sampler->players[7]}, {-9, nullptr}};
  for (auto [i, expected] : cases) EXPECT_EQ(getPlayerByIndex(i), expected) << i;
  // Withdrawn from the engine first, so no lookup can reach the deleted players.
  delete exchangeSampler(nullptr);
}

TEST_F(DeckExports, ResetKeepsDecksAfterTheFirstCallAndLiveSourcesStartUnset) {
  for (int d = 0; d < 4; ++d) {
    EXPECT_EQ(deckSlot(d).liveAppendSource, -1);
    EXPECT_EQ(deckSlot(d).liveOverdubSource, -1);
  }
  dsp_asio_initPlayer(1, 3, 0, 60.0);
  loadAndPlay(1, toneFile("reset.wav", 500, 1000, 4410));
  // An arbitrary marker, to show that the reset keeps channel routing as well as the deck.
  channelSlot(3).outputLeft = 6;
  resetEngineState();
  EXPECT_NE(getPlayerByIndex(1), nullptr);
  EXPECT_EQ(deckSlot(1).channelSlot, 3);
  EXPECT_EQ(channelSlot(3).outputLeft, 6);
}

TEST_F(DeckExports, LoadsReuseAWholeFilePlayerAndReportFailedOpensAsLoaded) {
  const std::string path = toneFile("reuse.wav", 500, 1000, 4410);
  dsp_asio_initPlayer(0, 0, 0, 60.0);
  loadAndPlay(0, path);
  Player* first = deckSlot(0).player;
  loadAndPlay(0, path);
  // Both loads are of the whole-file kind, so playerOfKind returns the player already there.
  EXPECT_EQ(deckSlot(0).player.load(), first);
  EXPECT_EQ(deckSlot(0).isStreaming, 0);

  const std::u16string missing = u"/nonexistent/track.wav";
  // A failed open gives a negative result, yet the slot ends as loaded and no longer loading.
  EXPECT_LT(dsp_asio_setPlayer(0, missing.data(), int(missing.size()), 13, 0, 0.0, 0), 0);
  EXPECT_TRUE(deckSlot(0).isLoaded);
  EXPECT_FALSE(deckSlot(0).isLoading);
  EXPECT_EQ(dsp_asio_setPlayer2(5, 100000, 13, missing.data(), 1, 0, 0), -1);
}

TEST_F(DeckExports, StreamingLoadsSizeTheirRingAndSwapPlayerKinds) {
  const std::string path = toneFile("stream.wav", 500, 1000, 44100);
  const std::u16string wide(path.begin(), path.end());
  dsp_asio_initPlayer(1, 1, 0, 60.0);
  loadAndPlay(1, path);
  Player* whole = deckSlot(1).player;
  struct Case {
    int ringFrames;
    int64_t bufferBytes;  // the slot's memory after the load
  };
  // 100000 frames need 400000 bytes. 50000 falls under the 250000-byte threshold and 62500 sits
  // exactly on it, so both keep the memory as it is. 200000 frames exceed it and grow it to
  // 800000.
  const Case cases[] = {{100000, 400000}, {50000, 400000}, {62500, 400000}, {200000, 800000}};
  for (const Case& c : cases) {
    EXPECT_EQ(dsp_asio_setPlayer2(1, c.ringFrames, 13, wide.data(), int(wide.size()), 0, 0), 0) << c.ringFrames;
    EXPECT_EQ(deckSlot(1).pcmBufferBytes, c.bufferBytes) << c.ringFrames;
    EXPECT_EQ(deckSlot(1).isStreaming, 1);
    EXPECT_TRUE(deckSlot(1).player.load()->isStreaming());
    EXPECT_NE(getPlayerByIndex(1), nullptr);
  }
  // The streaming player was built before the whole-file one was deleted, so their addresses must
  // differ.
  EXPECT_NE(deckSlot(1).player.load(), whole);
  dsp_asio_setPlayer(1, wide.data(), int(wide.size()), 13, 0, 0.0, 0);  // whole-file again
  EXPECT_EQ(deckSlot(1).isStreaming, 0);
  EXPECT_FALSE(deckSlot(1).player.load()->isStreaming());
}

// The rows build on each other: smaller and equal requests keep the block, and 2 bytes more
// replace it, leaving size + 2 held.
TEST_F(DeckExports, PlayerBufferIsKeptWithinTheTolerance) {
  dsp_asio_initPlayer(0, 0, 0, 60.0);
  loadAndPlay(0, toneFile("buffer.wav", 500, 1000, 4410));
  DeckSlot& d = deckSlot(0);
  const int64_t size = d.pcmBufferBytes;
  int16_t* memory = d.pcmBuffer;
  struct Case {
    int64_t bytes;
    bool kept;
  };
  const Case cases[] = {{size - 1000, true}, {size, true}, {size + 2, false}};
  for (const Case& c : cases) {
    const int64_t before = d.pcmBufferBytes;
    int16_t* const at = d.pcmBuffer;
    EXPECT_EQ(dsp_asio_setPlayerBuffer(0, c.bytes), 0);
    EXPECT_EQ(d.pcmBufferBytes, c.kept ? before : c.bytes) << c.bytes;
    // The address is compared only for a kept block, since the allocator may hand a new block the
    // old address.
    if (c.kept) {
      EXPECT_EQ(d.pcmBuffer, at);
    }
  }
  EXPECT_NE(memory, nullptr);
  EXPECT_EQ(dsp_asio_setPlayerBuffer(0, size + 20000000), 0);  // far beyond: a new block
  // About 20000000 bytes would be spare, above the tolerance of 10111222, so the block is replaced
  // by one of exactly this size.
  EXPECT_EQ(dsp_asio_setPlayerBuffer(0, size), 0);             // far below: smaller again
  EXPECT_EQ(d.pcmBufferBytes, size);
  EXPECT_EQ(dsp_asio_setPlayerBuffer(0, -4), -1);
  // Zero bytes frees the memory and still counts as success.
  EXPECT_EQ(dsp_asio_setPlayerBuffer(0, 0), 0);
  EXPECT_EQ(d.pcmBuffer, nullptr);
}

TEST_F(DeckExports, VolumesSetTheRampOfADeckAndPairOnly) {
  // Channel -1 leaves the deck unrouted, but the ramps are built all the same.
  dsp_asio_initPlayer(3, -1, 0, 60.0);
  dsp_asio_setVolumes(3, 2, 0.7, 0.25f);
  // getGainRamp takes the pair first and the deck second, the reverse of dsp_asio_setVolumes.
  VolumeRamp* ramp = getGainRamp(2, 3);
  ASSERT_NE(ramp, nullptr);
  EXPECT_DOUBLE_EQ(ramp->getTarget(), 0.7);
  // 0.25 is exact in a float, so the exact comparison holds after the widening to double.
  EXPECT_DOUBLE_EQ(ramp->getBalance(), 0.25);
  for (int k : {0, 1, 3}) EXPECT_EQ(getGainRamp(k, 3)->getTarget(), 0.0) << k;
  // A bad slot or pair on either side of its range must be ignored without a crash.
  for (auto [n, pair] : {std::pair{5, 0}, {3, 4}, {-1, 0}, {3, -1}}) dsp_asio_setVolumes(n, pair, 1.0, 0.5f);
  dsp_asio_setVolumes(2, 0, 1.0, 0.5f);  // deck 2 has no ramps: nothing happens
  EXPECT_EQ(getGainRamp(0, 2), nullptr);
  dsp_asio_destroyPlayer(3);
  EXPECT_EQ(getGainRamp(2, 3), nullptr);
  EXPECT_FALSE(hasDeckChain(3));
}

TEST_F(DeckExports, InitPlayerPreparesTheSlotByRiaaMode) {
  dsp_asio_initPlayer(1, 1, 1, 60.0);
  EXPECT_TRUE(deckSlot(1).riaaOn);
  EXPECT_TRUE(hasDeckChain(1));
  // The line-in store exists because channel 1 is a valid routing; an unrouted slot would get
  // none.
  EXPECT_NE(getInputWaveform(1), nullptr);
  EXPECT_NE(getOutputChain(0), nullptr);
  EXPECT_NE(getOutputChain(1), nullptr);
  dsp_asio_initPlayer(1, 1, 2, 60.0);  // other modes leave the filter alone
  EXPECT_TRUE(deckSlot(1).riaaOn);
  // Two effects in one call: mode 0 switches the filter off, and channel 7 becomes -1.
  dsp_asio_initPlayer(1, 7, 0, 60.0);  // no such channel slot: unrouted
  EXPECT_FALSE(deckSlot(1).riaaOn);
  EXPECT_EQ(deckSlot(1).channelSlot, -1);
  // RIAA mode 1 is passed on purpose, to show that it has no effect above slot 3.
  dsp_asio_initPlayer(4, 0, 1, 60.0);  // the preview has no chain and no filter
  EXPECT_FALSE(hasDeckChain(4));
  EXPECT_EQ(deckSlot(4).riaaFilter, nullptr);
  dsp_asio_initPlayer(5, 0, 0, 60.0);
}

TEST_F(DeckExports, ParametersByKind) {
  dsp_asio_initPlayer(0, 0, 0, 60.0);
  // Kind 4 with id 4 is the output rate, here the fallback value.
  EXPECT_EQ(dsp_asio_getPlayerParameter(0, 4, 4, 0), 44100);  // before any rate is known
  EXPECT_EQ(dsp_asio_getPlayerParameter(0, 2, 4, 0), 44100.0 * 3599);
  // Deck 2 was never initialised, so it reads 0 and not the fallback rate.
  EXPECT_EQ(dsp_asio_getPlayerParameter(2, 4, 4, 0), 0);  // no input store
  EXPECT_EQ(dsp_asio_getPlayerParameter(0, 5, 0, 0), 0);  // no player
  EXPECT_EQ(dsp_asio_getPlayerParameter(9, 4, 4, 0), 0);
  loadAndPlay(0, toneFile("params.wav", 500, 1000, 4410));
  dsp_asio_setPlayerParameter(0, 5, 1.25, 0, 0);
  EXPECT_EQ(dsp_asio_getPlayerParameter(0, 5, 0, 0), 1.25);

  dsp_asio_setFinalScratchInput(1, 0, 0, 0);  // the first decoder
  dsp_asio_setPlayerParameter(0, 20, 5.0, 2, 0);
  // The same decoder value is read by two routes, through kind 2 and through the direct export.
  EXPECT_EQ(dsp_asio_getPlayerParameter(0, 20, 2, 0), 5.0);
  EXPECT_EQ(dsp_asio_getFinalScratchParameter(0, 20), 5.0);
  EXPECT_EQ(dsp_asio_getPlayerParameter(0, 20, 3, 0), 0.0);  // no second decoder
  EXPECT_EQ(dsp_asio_getPlayerParameter(0, 20, 7, 0), 0.0);
}

// A deck plays on a real-time output: switching the loading thread off through the deck exports
// would leave the audio thread to decode files itself, so the thread stays on.
TEST_F(DeckExports, TheLoadingThreadStaysOnForTheDecks) {
  dsp_asio_initPlayer(0, 0, 0, 0.0);
  loadAndPlay(0, toneFile("loading_on.wav", 440, 8000, 4410));
  // Parameter 34 with value 0.0 asks for the thread to stop; the export passes 1.0 on instead.
  // Both the option and the running thread are checked.
  dsp_asio_setPlayerParameter(0, 34, 0.0, 0, 0);
  EXPECT_TRUE(trackLoadingOption());
  EXPECT_TRUE(trackLoadingRuns());
}

TEST_F(DeckExports, TimecodeInputSwitchesAndHold) {
  struct Step {
    int enable, type, hold;
    int fs, pinky, expectedHold;
  };
  // Each row starts from the inputs the row before left. The third passes -1 for both enable and
  // type, so the inputs stay at 0 and 1 while the hold drops back to 0.
  const Step steps[] = {
      {1, 0, 0, 1, 0, 0},    // follow the first decoder
      {1, 1, 1, 0, 1, 1},    // the second takes over
      {-1, -1, 0, 0, 1, 0},  // hold only
      {0, 1, 0, 0, 0, 0},    // stop
  };
  for (const Step& s : steps) {
    dsp_asio_setFinalScratchInput(s.enable, 2, s.type, s.hold);
    EXPECT_EQ(deckSlot(2).finalScratchInput, s.fs) << s.enable << s.type;
    EXPECT_EQ(deckSlot(2).msPinkyInput, s.pinky) << s.enable << s.type;
    EXPECT_EQ(deckSlot(2).timecodeHold, s.expectedHold) << s.enable << s.type;
  }
  // Both decoders outlive the switching: stopping an input does not delete its decoder.
  EXPECT_NE(getFinalScratchDecoder(2), nullptr);
  EXPECT_NE(getMsPinkyDecoder(2), nullptr);
  dsp_asio_setFinalScratchInput(0, 3, 0, 0);  // disabling creates nothing
  EXPECT_EQ(getFinalScratchDecoder(3), nullptr);
}

TEST_F(DeckExports, LiveRecordingSources) {
  int mode = -5;
  EXPECT_EQ(dsp_asio_getLiveRecording(1, &mode), -1);
  dsp_asio_setLiveRecording(1, 2, 1);
  EXPECT_EQ(dsp_asio_getLiveRecording(1, &mode), 2);
  EXPECT_EQ(mode, 1);
  dsp_asio_setLiveRecording(1, 3, 0);
  EXPECT_EQ(dsp_asio_getLiveRecording(1, &mode), 3);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(deckSlot(1).liveOverdubSource, -1);
  // An invalid source clears the recording, and the null mode pointer must be accepted.
  dsp_asio_setLiveRecording(1, -1, 0);
  EXPECT_EQ(dsp_asio_getLiveRecording(1, nullptr), -1);
}

// A table of 3 takes indexes 0-2 and refuses 3 and -1; an entry for kind 9 is refused too. No deck
// is involved, so the fixture is not used.
TEST(TimecodeCodes, TablesTakeEntriesInsideThemOnly) {
  EXPECT_EQ(dsp_fs_initCodes(2, 3), 1);
  const std::pair<int, int> cases[] = {{0, 1}, {2, 3}, {3, 0}, {-1, 0}};
  for (auto [index, result] : cases) EXPECT_EQ(dsp_fs_addCode(2, index, 1, 2, 3), result) << index;
  EXPECT_EQ(dsp_fs_addCode(9, 0, 1, 2, 3), 0);
}

}  // namespace
}  // namespace deckcore
