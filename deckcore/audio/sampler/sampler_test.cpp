/*
 * Checks the sampler from single slots up to the finished mixes: storing and reloading slots,
 * rendering them, capturing from decks, and the exported calls with their shared global sampler. A
 * typical test fills a slot by capture or from a generated file, sets its parameters, renders a
 * fixed number of frames and compares them with values known beforehand or with a second player.
 * Tests that need a streamed file decoded must run the load steps themselves before they render.
 * Sampler objects are local to the first group of tests, while the export tests share one
 * process-wide sampler and engine that have to be closed around each test.
 */
#include "audio/sampler/sampler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/analysis/test_signals.h"
#include "audio/loading/track_loading.h"
#include "audio/mixer/mixer_test_support.h"
#include "audio/player/player_test_support.h"
#include "audio/player/wavo_player.h"
#include "deckcore/sampler.h"
#include "frontend/turnova.h"
#include "utils/files.h"
#include "audio/mixer/mix_entry.h"
#include "audio/mixer/sample_convert.h"
#include "platform/audio/audio_device.h"

using namespace deckcore;
using namespace deckcore::test;

namespace {

// At this rate 44100 frames are 1000 ms, the conversion behind the frame positions and times used
// below.
constexpr double kRate = 44100.0;

// Rendering here runs far faster than real time: players load on their own render path (or
// when a test pumps their load steps), frame-exactly, instead of from the paced loading thread.
struct SamplerTest : ::testing::Test {
  void SetUp() override {
    setTrackLoadingOption(false);
    if (trackLoadingRuns()) stopTrackLoading();
  }
};

// Runs the slot's load steps until it has nothing urgent left.
void pump(Player& p, double above = 2) {
  // The body is empty because reading parameter 28 does a load step itself and returns how much is
  // still pressing. The bound keeps a player that never finishes from hanging the test; reaching
  // it is not reported here, so the assertions that follow have to notice.
  for (int i = 0; i < 200000 && p.getParameter(28, 0) >= above; ++i) {
  }
}

// Each sample's value is its own frame number, so a misplaced, rotated or repeated frame shows in
// the data itself. The values fit 16 bits only up to frame 32767, and the longest ramp used here
// has 32000 frames.
std::vector<int16_t> stereoRamp(int frames) {
  return synth(frames, 2, [](int64_t f, int c) { return c == 0 ? f : -f; });
}

// A slot holding `frames` frames of a stereo ramp (left f, right -f), captured in memory.
void capture(Sampler& s, int n, int frames) {
  // A failed ASSERT leaves only this helper, not the calling test, which then goes on with an
  // unfilled slot.
  ASSERT_TRUE(s.createSample(n, kRate, frames));
  const auto samples = stereoRamp(frames);
  s.appendSample(n, samples.data(), frames);
}

// Lets sox, which has to be installed, decode the stored file, so the check does not rest on the
// project's own reader. The result is interleaved 16-bit samples without a header; the raw file
// has one fixed name and is overwritten by each call.
std::vector<int16_t> soxRaw(const std::string& path) {
  const std::string raw = tempPath("sox.raw");
  const std::string command = "sox '" + path + "' -t raw -e signed -b 16 '" + raw + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const std::string bytes = readFileToString(raw);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

std::string tempFolder(const std::string& name) {
  const std::string folder = tempPath(name);
  // Emptied first, so that a file left by an earlier run cannot make a store look successful.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

// ---- slot files and storing -----------------------------------------------------------------

TEST_F(SamplerTest, SlotFileLinesInTheTableOrderAndACaptureStoredBesideThem) {
  Sampler s(kRate);
  const std::string folder = tempFolder("set");
  const std::string tone = toneFile("slot.wav", 440, 8000, 4410);
  ASSERT_EQ(s.loadSample(0, tone), 0);
  // Parameter 8 is the loop switch, written to the slot file as LOOPSAMPLE.
  s.setParameter(0, 8, 1.0, 0);
  s.setVolume(0, 0, 0.75);
  s.setCueVolume(0, 0.5);
  // The index picks the band: 0, 3 and 6 come out as EQ_LOW, EQ_MID and EQ_HIGH.
  s.setEq(0, 0, -0.25);
  s.setEq(0, 3, 0.5);
  s.setEq(0, 6, 3000);
  s.setOutputToPlayer(0, 2);
  ASSERT_TRUE(s.saveSlotFile(0, folder + "/1.ini"));
  // An exact comparison, so it also fixes the line order, the quotes around text, the four
  // decimals of volumes and EQ values, the plain integers of the outputs, and -1 for loop points
  // that were not set.
  EXPECT_EQ(readFileToString(folder + "/1.ini"),
            "\"SOURCEFILE\",\"" + tone + "\"\n\"LOOPSAMPLE\",\"true\"\n\"VOLUME\",0.7500\n\"VOLUME_CUE\",0.5000\n"
            "\"OUTPUTCHANNEL\",0\n\"OUTPUTTOPLAYER\",2\n\"EQ_LOW\",-0.2500\n\"EQ_MID\",0.5000\n"
            "\"EQ_HIGH\",3000.0000\n\"SOURCELOOP_START\",-1.0000\n\"SOURCELOOP_END\",-1.0000\n");

  // A capture has no file of its own, so saving 3.ini must also write its frames to 3.wav in the
  // same folder. The source path set next is only remembered text; the samples do not come from
  // it.
  capture(s, 2, 1000);
  s.setSourceFile(2, "/music/track.mp3");
  s.setLoopPoints(2, 100, 1100);
  s.setVolume(2, 2, 0.3);
  s.setEq(2, 3, -0.5);
  ASSERT_TRUE(s.saveSlotFile(2, folder + "/3.ini"));
  EXPECT_EQ(soxRaw(folder + "/3.wav"), stereoRamp(1000));
  EXPECT_TRUE(s.getPlayer(2)->isStreaming());  // reloaded from the stored file
  EXPECT_NE(readFileToString(folder + "/3.ini").find("\"SOURCEFILE\",\"/music/track.mp3\""), std::string::npos);

  // A second sampler shares no state with the first, so whatever it reports must have come from
  // the files.
  Sampler fresh(kRate);
  fresh.loadSlotFile(2, folder + "/3.ini");
  fresh.loadSlotFile(0, folder + "/1.ini");
  EXPECT_TRUE(fresh.getPlayer(2)->isStreaming());
  EXPECT_EQ(fresh.getParameter(2, 2, 0), 1000);  // 3.wav, not the track it came from
  EXPECT_EQ(fresh.sourceFile(2), "/music/track.mp3");
  EXPECT_EQ(fresh.loopStart(2), 100);
  EXPECT_EQ(fresh.loopEnd(2), 1100);
  // Exact equality holds because 0.3 is written as 0.3000, which reads back as the same double. A
  // value with more than four decimals would not survive the round trip.
  EXPECT_EQ(fresh.getVolume(2), 0.3);
  EXPECT_EQ(fresh.getOutputChannel(2), 2);
  EXPECT_EQ(fresh.getEq(2, 3), -0.5);
  EXPECT_EQ(fresh.getVolume(0), 0.75);
  EXPECT_EQ(fresh.getCueVolume(0), 0.5);
  EXPECT_EQ(fresh.getOutputToPlayer(0), 2);
  EXPECT_EQ(fresh.getParameter(0, 8, 0), 1.0);
  EXPECT_EQ(fresh.getEq(0, 0), -0.25);
  EXPECT_EQ(fresh.getEq(0, 6), 3000);
  EXPECT_EQ(fresh.sourceFile(0), tone);
}

TEST_F(SamplerTest, SlotFileReadingSkipsWhatItDoesNotKnow) {
  Sampler s(kRate);
  const std::string folder = tempFolder("odd");
  const std::string tone = toneFile("odd.wav", 440, 8000, 4410);
  // Written in binary mode so that the carriage returns reach the reader as they stand.
  FILE* f = std::fopen((folder + "/1.ini").c_str(), "wb");
  const std::string text = "\"SOURCEFILE\",\"" + tone + "\"\r\n\"volume\",0.9\r\n\"VOLUME_2\",0.1\r\n"
                           "\"VOLUME\",0.2500,extra\r\n\"VOLUME_CUE\",0.4\r\nnonsense\r\n";
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  s.loadSlotFile(0, folder + "/1.ini");
  EXPECT_EQ(s.getParameter(0, 4, 0), 44100);  // the source file streams: there is no 1.wav
  EXPECT_EQ(s.getVolume(0), 0.0);             // lower-case key and a three-part line ignored
  EXPECT_EQ(s.getCueVolume(0), 0.4);
  // A slot file that does not exist leaves the slot without a player.
  s.loadSlotFile(1, folder + "/missing.ini");
  EXPECT_EQ(s.getPlayer(1), nullptr);
}

TEST_F(SamplerTest, StoreRotatesTheCaptureByItsOffset) {
  struct Case {
    int64_t offset;
    int firstFrame;
  };
  // A positive offset moves the capture later in the file, wrapping at its length: with 100, frame
  // 0 lands at output frame 100 and the output starts with frame 900. An offset of -100 starts it
  // with frame 100, and 1100 wraps once around the 1000 frames to act like 100.
  for (const Case c : {Case{0, 0}, Case{100, 900}, Case{-100, 100}, Case{1100, 900}}) {
    Sampler s(kRate);
    capture(s, 1, 1000);
    const std::string path = tempPath("rotated.wav");
    ASSERT_TRUE(s.storeToDisk(1, path, c.offset));
    const auto out = soxRaw(path);
    // 1000 frames of two channels: rotating neither drops nor adds a frame.
    ASSERT_EQ(out.size(), 2000u);
    for (int i = 0; i < 1000; ++i) {
      const int f = (c.firstFrame + i) % 1000;
      ASSERT_EQ(out[2 * i], f) << c.offset << " at " << i;
      ASSERT_EQ(out[2 * i + 1], -f) << c.offset << " at " << i;
    }
  }
}

TEST_F(SamplerTest, AFailedStoreKeepsTheCapturePlayingFromMemory) {
  Sampler s(kRate);
  const std::string folder = tempFolder("readonly");
  // An earlier file already sits at the target path, to show that a failed store leaves its
  // content alone.
  FILE* f = std::fopen((folder + "/2.wav").c_str(), "wb");
  std::fputs("old", f);
  std::fclose(f);
  ::chmod(folder.c_str(), 0555);
  capture(s, 1, 1000);
  s.setParameter(1, 0, 1.0, 0);
  Player* before = s.getPlayer(1);
  // Root ignores the folder's mode, so the first path is skipped for it. The second path lies in a
  // folder that does not exist and fails for root as well.
  const bool readOnly = ::access(folder.c_str(), W_OK) != 0;  // root writes anyway
  for (const std::string& path : {folder + "/2.wav", tempPath("no/such/folder/x.wav")}) {
    if (!readOnly && path.starts_with(folder)) continue;
    EXPECT_FALSE(s.storeToDisk(1, path, 0)) << path;
    // The same pointer means that the player was not rebuilt, so the play state and the 1000
    // captured frames stay as they were.
    EXPECT_EQ(s.getPlayer(1), before);
    EXPECT_TRUE(s.isCreated(1));
    EXPECT_EQ(s.getParameter(1, 0, 0), 1.0);
    EXPECT_EQ(s.getParameter(1, 2, 0), 1000);
  }
  EXPECT_FALSE(s.saveSlotFile(1, tempPath("no/such/folder/2.ini")));
  EXPECT_EQ(readFileToString(folder + "/2.wav"), "old");
  ::chmod(folder.c_str(), 0755);
}

// ---- playing --------------------------------------------------------------------------------

TEST_F(SamplerTest, VolumesPutTheSlotOnItsPairAndTheCueVolumeOnTheCuePair) {
  Sampler s(kRate);
  capture(s, 3, 32000);
  s.setParameter(3, 0, 1.0, 0);
  // Measures the gain reaching each pair once the ramps have settled. The six calls below render
  // 5000 frames each, 30000 in all, so the capture of 32000 never runs out.
  auto settled = [&] {
    float l[4], r[4];
    for (int i = 0; i < 5000; ++i) s.renderFrame(l, r);
    std::vector<double> gains;
    // The position has already moved past the last rendered frame, hence the minus one. After 5000
    // frames the last left value is 4999 before gain, and dividing the output by it gives the
    // gain.
    const double source = s.getParameter(3, 1, 0) - 1;  // the ramp's value left f, right -f
    for (int k = 0; k < 4; ++k) gains.push_back(std::round(l[k] / source * 100) / 100);
    return gains;
  };
  struct Case {
    int pair;
    double volume;
    std::vector<double> gains;
  };
  const Case cases[] = {
      {1, 0.5, {0, 0.5, 0, 0}},        // the cue pair as main pair carries the main volume
      {0, 0.8, {0.8, 0, 0, 0}},        // no cue volume yet
      {-1, 0.25, {0.8, 0.25, 0, 0}},   // the cue volume joins the main pair
      {2, 0.6, {0, 0.25, 0.6, 0}},
  };
  // Settings carry over from case to case. A pair of -1 marks a cue volume change, which leaves
  // the main pair and its volume alone.
  for (const Case& c : cases) {
    if (c.pair == -1)
      s.setCueVolume(3, c.volume);
    else
      s.setVolume(3, c.pair, c.volume);
    EXPECT_EQ(settled(), c.gains) << c.pair << " " << c.volume;
  }
  s.setOutputChannel(3, 3);  // the ramps follow only with the next volume call
  EXPECT_EQ(settled(), (std::vector<double>{0, 0.25, 0.6, 0}));
  // Takes no pair, so it applies the volume to the output chosen above: pair 2 falls to 0 and pair
  // 3 rises to 0.6.
  s.setMainVolume(3, 0.6);
  EXPECT_EQ(settled(), (std::vector<double>{0, 0.25, 0, 0.6}));
}

TEST_F(SamplerTest, BlockRenderersAddWhatTheFrameRendererAdds) {
  auto prepared = [](Sampler& s) {
    // Two slots on different main pairs, both also on the cue pair, so the cue output has to be a
    // sum of slots.
    for (int n : {0, 5}) {
      capture(s, n, 3000);
      s.setVolume(n, n == 0 ? 0 : 2, 0.5);
      s.setCueVolume(n, 0.25);
      s.setParameter(n, 0, 1.0, 0);
    }
  };
  // Rendering moves the play positions and ramps, so each renderer gets its own sampler, prepared
  // alike, and all three start from the same frame.
  Sampler byFrame(kRate), byBlock(kRate), toOutput(kRate);
  prepared(byFrame);
  prepared(byBlock);
  prepared(toOutput);
  constexpr int kFrames = 1024;
  std::vector<float> frameL[4], frameR[4];
  for (int i = 0; i < kFrames; ++i) {
    float l[4], r[4];
    byFrame.renderFrame(l, r);
    for (int k = 0; k < 4; ++k) frameL[k].push_back(l[k]), frameR[k].push_back(r[k]);
  }
  std::vector<float> mainL(kFrames), mainR(kFrames), cueL(kFrames), cueR(kFrames);
  byBlock.renderBlock(mainL.data(), mainR.data(), cueL.data(), cueR.data(), kFrames);
  std::vector<float> outL[4], outR[4];
  for (int k = 0; k < 4; ++k) {
    // Cleared because the renderer adds to its output. The four calls ask for the pairs of one and
    // the same block, so pairs 1 to 3 must still yield the frames that pair 0 got.
    outL[k].assign(kFrames, 0.0f);
    outR[k].assign(kFrames, 0.0f);
    toOutput.renderBlockToOutput(outL[k].data(), outR[k].data(), k, kFrames);
  }
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_NEAR(mainL[i], frameL[0][i], 0.01) << i;
    ASSERT_NEAR(cueR[i], frameR[1][i], 0.01) << i;
    for (int k = 0; k < 4; ++k) ASSERT_NEAR(outL[k][i], frameL[k][i], 0.01) << k << " " << i;
  }
  // Guards against comparing silence with silence: near frame 1023 slot 5 at volume 0.5 should be
  // well above 100.
  EXPECT_GT(std::fabs(frameL[2][kFrames - 1]), 100.0f);
}

TEST_F(SamplerTest, SeekOnBeatKeepsTheBeatPhase) {
  Sampler s(kRate);
  const auto click = testsignals::clickTrack(120, 30, kRate);
  ASSERT_TRUE(s.createSample(0, kRate, static_cast<int64_t>(click.size())));
  s.setParameter(0, 6, 1.0, 0);  // beat analysis
  std::vector<int16_t> frames;
  for (float v : click) frames.insert(frames.end(), {static_cast<int16_t>(v), static_cast<int16_t>(v)});
  s.appendSample(0, frames.data(), static_cast<int>(click.size()));
  // The lower threshold keeps the steps going after the urgent loading, until the beat analysis
  // has had its share.
  pump(*s.getPlayer(0), 1);
  ASSERT_NEAR(s.getBeatParameter(0, 0), 120, 1);
  ASSERT_GT(s.getBeatParameter(0, 1), 12);
  s.setParameter(0, 1, 44100, 0);
  EXPECT_NEAR(s.getPositionMs(0), 1000, 1e-9);
  // The jump asked for is 1600 ms, which is 6.4 half beats of 250 ms. The fraction is dropped, so
  // it lands 1500 ms on, at 2500 instead of 2600.
  s.seekMsOnBeat(0, 2600);
  // Six whole half beats (250 ms at 120 BPM) of the detected tempo.
  EXPECT_NEAR(s.getPositionMs(0), 1000 + 6 * 30000 / s.getBeatParameter(0, 0), 1e-6);
  EXPECT_NEAR(s.getPositionMs(0), 2500, 5);
  s.setBeatParameter(0, 4, 0);  // a reset detector knows no tempo: the jump is exact
  s.seekMsOnBeat(0, 2600);
  EXPECT_NEAR(s.getPositionMs(0), 2600, 1e-6);
}

TEST_F(SamplerTest, ALongFileStreamsThroughItsOwnRingAfterASmallCapture) {
  // Ten minutes at 8 kHz: longer than the ring, in a file of modest size.
  constexpr int kFileRate = 8000;
  // The length is 600 * 8000 = 4.8 million frames. The two sines peak at 12000 together, within 16
  // bits.
  const auto music = synth(int64_t{600} * kFileRate, 1, [](int64_t f, int) {
    return 9000 * std::sin(2 * std::numbers::pi * 330 * f / kFileRate) + 3000 * std::sin(f * 0.001);
  });
  const std::string path = wavFile("ten_minutes.wav", music, 1, kFileRate);
  Sampler s(kRate);
  // The slot first owns a buffer of only 1000 frames, which the file loaded next must not be
  // squeezed into.
  capture(s, 0, 1000);
  ASSERT_EQ(s.loadSample(0, path), 0);
  // The reference: the same file in a player of its own, set to the sampler's rate, against which
  // the streamed slot is compared.
  LoadedPlayer whole(path, 13);
  whole->setParameter(3, kRate, 0);
  Player& slot = *s.getPlayer(0);
  // Positions count file frames. From 590 s there are 80000 left, and the 200000 output frames
  // below use about 36300 of them, so the end is not reached.
  for (double at : {0.0, 590.0 * kFileRate}) {
    float l, r;
    for (Player* p : {whole.player.get(), &slot}) {
      // Both are paused and rendered past the fade before the jump, so that no remainder of the
      // old position mixes into the comparison.
      p->setParameter(0, 0, 0);
      for (int i = 0; i < 2 * Player::kFadeFrames; ++i) p->renderFrame(l, r);  // the pause fade
      p->setParameter(1, at, 0);
    }
    // Fills the ring around the new position before either player starts; otherwise the slot could
    // begin on frames not yet decoded.
    pump(slot);
    for (Player* p : {whole.player.get(), &slot}) p->setParameter(0, 1, 0);
    int64_t differing = 0, loud = 0;
    for (int i = 0; i < 200000; ++i) {
      float a[2], b[2];
      whole->renderFrame(a[0], a[1]);
      slot.renderFrame(b[0], b[1]);
      // The ring's edges are read through a copy: the same taps, summed in another order.
      differing += std::fabs(a[0] - b[0]) > 0.01f || std::fabs(a[1] - b[1]) > 0.01f;
      loud += std::fabs(b[0]) > 5000;
      // Takes the place of the loading thread while the slot plays, keeping the ring ahead of the
      // position.
      if (i % 1024 == 0) pump(slot);
    }
    EXPECT_EQ(differing, 0) << at;
    // Two silent players would also agree, so part of the output has to be loud.
    EXPECT_GT(loud, 10000) << at;
  }
}

TEST_F(SamplerTest, CapturedLoopPlaysAsTheDecksLoopAndInPhaseWithIt) {
  const auto click = testsignals::clickTrack(120, 6, kRate);
  std::vector<int16_t> samples;
  // The right channel has half the left's level, so swapped channels would show.
  for (size_t i = 0; i < click.size(); ++i)
    samples.insert(samples.end(), {static_cast<int16_t>(click[i]), static_cast<int16_t>(click[i] * 0.5f)});
  const std::string path = wavFile("click.wav", samples, 2);
  // First a stopped deck standing at the loop's start, then one playing 30000 frames inside the
  // loop, so the slot has to take over both play state and phase.
  for (double startAt : {22050.0, 22050.0 + 30000.0}) {
    LoadedPlayer deck(path, 13);
    const double in = 22050, out = in + 4 * 22050;  // four beats at 120 BPM
    deck->setParameter(13, in, 0);
    deck->setParameter(15, out, 0);
    deck->setParameter(14, out - in, 0);
    deck->setParameter(16, 1, 0);
    deck->setParameter(1, startAt, 0);
    const bool inside = startAt > in;
    if (inside) deck->setParameter(0, 1, 0);
    float l, r;
    for (int i = 0; i < 64; ++i) deck->renderFrame(l, r);  // past the deck's own fade-in
    Sampler s(kRate);
    ASSERT_TRUE(s.createFromPlayerLoop(2, *deck));
    Player& slot = *s.getPlayer(2);
    EXPECT_EQ(slot.getParameter(2, 0), out - in);
    EXPECT_EQ(slot.getParameter(8, 0), 1.0);
    EXPECT_EQ(s.loopStart(2), in);
    EXPECT_EQ(s.loopEnd(2), out);
    EXPECT_EQ(slot.getParameter(0, 0), inside ? 1.0 : 0.0);
    // The slot counts from the loop's start, so the deck's position less the in point is the same
    // place in the music.
    EXPECT_EQ(slot.getParameter(1, 0), deck->getParameter(1, 0) - in);
    if (!inside)
      for (Player* p : {deck.player.get(), &slot}) p->setParameter(0, 1, 0);
    // The two are one from where the slot's fresh player has ramped its gain up (and the
    // resampler no longer reaches before the capture) to where the deck's filter starts to
    // read past its loop.
    const int frames = static_cast<int>(out - deck->getParameter(1, 0));
    int64_t differing = 0, compared = 0;
    for (int i = 0; i < frames; ++i) {
      float a[2], b[2];
      deck->renderFrame(a[0], a[1]);
      slot.renderFrame(b[0], b[1]);
      if (i < 600 || i >= frames - 64) continue;
      differing += a[0] != b[0] || a[1] != b[1];
      ++compared;
    }
    EXPECT_GT(compared, 20000);
    EXPECT_EQ(differing, 0) << startAt;
    // The slot repeats its loop where the deck jumps back.
    for (int i = 0; i < 4000; ++i) slot.renderFrame(l, r);
    // The comparison rendered the slot up to its loop end, so 4000 frames more bring it round to
    // about frame 4000.
    EXPECT_NEAR(slot.getParameter(1, 0), 4000, 1);
  }
}

// A capture of a stretch the deck has not decoded yet (a loop set soon after the load, ahead of
// the paced loading) holds the track's frames, not silence; from a whole-file deck and from a
// streaming one within the stretch its ring keeps ahead.
TEST_F(SamplerTest, ACaptureAheadOfTheDecksLoadingHoldsTheTracksFrames) {
  const auto samples = sine(6 * 44100, 2, 1000, 8000);
  const std::string path = wavFile("ahead.wav", samples, 2);
  const int64_t first = 44100, end = 3 * 44100;
  const auto check = [&](Player& deck, const char* kind) {
    ASSERT_LT(deck.getSample(end - 1, 0), 1) << kind << ": the deck has decoded the stretch already";
    Sampler s(kRate);
    ASSERT_TRUE(s.createFromPlayer(0, deck, first, end));
    Player& slot = *s.getPlayer(0);
    int64_t differing = 0;
    // Frame f of the slot is frame first + f of the track; the factor 2 picks the left channel out
    // of the interleaved samples.
    for (int64_t f = 0; f < end - first; ++f) differing += slot.getSample(f, 0) != samples[2 * (first + f)];
    EXPECT_EQ(differing, 0) << kind;
  };
  {
    std::vector<int16_t> buffer;  // outlives the player
    Player deck;
    // Opening returns the size in bytes the decoded track needs. The caller supplies that memory
    // as 16-bit samples, hence the halving.
    const int64_t bytes = deck.open(path, 13, 0, 0);
    ASSERT_GT(bytes, 0);
    buffer.assign(static_cast<size_t>(bytes / 2), 0);
    deck.setBuffer(buffer.data(), bytes);
    check(deck, "whole file");
  }
  {
    // A ring that keeps the stretch ahead of the play position (it fills 60 % of itself ahead).
    std::vector<int16_t> ring(2 * 8 * 44100);
    // Sixty percent of the 8 second ring is 4.8 seconds, which covers the stretch ending at 3
    // seconds. The ring is declared before the deck and so outlives it.
    WavoPlayer deck;
    ASSERT_EQ(deck.open(ring.data(), 8 * 44100, 13, path, 0, 0), 0);
    check(deck, "streaming");
  }
}

TEST_F(SamplerTest, SlotsFollowingADeckTakeItsGainAndOutput) {
  Sampler s(kRate);
  capture(s, 0, 100);
  capture(s, 1, 100);
  // Slot 0 follows player 2, while slot 1 follows none and has to keep its own volume.
  s.setOutputToPlayer(0, 2);
  s.setVolume(1, 0, 0.9);
  TurnovaMixer frontEnd;
  frontEnd.createDecks();
  TurnovaPlayer& deck = *frontEnd.players[2];  // on no crossfader side
  frontEnd.setMasterVolume(0.6);
  deck.setCueLevel(0.3);
  s.followDecks(frontEnd);
  EXPECT_DOUBLE_EQ(s.getVolume(0), 0.6);
  EXPECT_DOUBLE_EQ(s.getCueVolume(0), 0.3);
  EXPECT_EQ(s.getOutputChannel(0), 0);
  EXPECT_EQ(s.getVolume(1), 0.9);  // follows no deck
  // With an external mixer the slot moves from the common pair 0 to the pair of the deck it
  // follows, still taking the master volume and the cue level.
  frontEnd.useExternalMixer = true;
  frontEnd.setMasterVolume(0.4);
  s.followDecks(frontEnd);
  EXPECT_EQ(s.getOutputChannel(0), 2);  // the deck's own pair
  EXPECT_DOUBLE_EQ(s.getVolume(0), 0.4);
  EXPECT_DOUBLE_EQ(s.getCueVolume(0), 0.3);
}

// ---- the exports and the mixes --------------------------------------------------------------

struct SamplerExports : SamplerTest {
  // The exports work on global state, so each test starts with a cleaned engine and no sampler,
  // even if an earlier one broke off.
  void SetUp() override {
    SamplerTest::SetUp();
    cleanEngine();
    sampler_Close();
  }
  void TearDown() override {
    sampler_Close();
    cleanEngine();
  }
};

TEST_F(SamplerExports, EveryCallWaitsForInitAndIgnoresSlotsOutOfRange) {
  // The exports take UTF-16 text with its length. Widening byte by byte is correct only for ASCII
  // paths.
  const std::u16string tone = [] {
    const std::string p = toneFile("export.wav", 1000, 8000);
    return std::u16string(p.begin(), p.end());
  }();
  sampler_LoadSample(0, tone.data(), int(tone.size()));
  sampler_SetVolume(0, 0, 1.0);
  // Before sampler_Init the setters do nothing, the getter answers 0 and storing answers -1.
  EXPECT_EQ(sampler_GetVolume(0, 0), 0.0);
  EXPECT_EQ(sampler_StoreToDisk(0, tone.data(), int(tone.size()), 0), -1);
  sampler_Init(kRate);
  Sampler* first = getSampler();
  sampler_Init(kRate);
  EXPECT_EQ(getSampler(), first);  // one sampler
  // One below and one above the valid slots 0 to 7.
  for (int slot : {-1, 8}) {
    sampler_LoadSample(slot, tone.data(), int(tone.size()));
    sampler_SetVolume(slot, 0, 1.0);
    EXPECT_EQ(sampler_GetVolume(slot, 0), 0.0);
  }
  sampler_LoadSample(7, tone.data(), int(tone.size()));
  EXPECT_EQ(sampler_GetParameter(7, 2, 0), 44100);
  // Negative player indices reach the sampler's slots; -8 is slot 7.
  EXPECT_EQ(getPlayerByIndex(-8), first->getPlayer(7));
  sampler_SetVolume(7, -1, 0.3);
  sampler_SetVolume(7, 2, 0.7);
  EXPECT_EQ(sampler_GetVolume(7, -1), 0.3);
  // Pair -1 addresses the cue volume and other pairs the one main volume, so asking for pair 0
  // returns what was set on pair 2.
  EXPECT_EQ(sampler_GetVolume(7, 0), 0.7);
  sampler_SetEQParameter(7, 3, -0.5);
  EXPECT_EQ(sampler_GetEQParameter(7, 3), -0.5);
  sampler_CreateFromPlayer(6, 0, 0, 1000);  // deck 0 has no player
  EXPECT_EQ(first->getPlayer(6), nullptr);
  dsp_asio_initPlayer(0, 0, 0, 60.0);
  loadAndPlay(0, toneFile("deck.wav", 500, 8000));
  sampler_CreateFromPlayer(6, 0, 1000, 1000);  // nothing to take
  EXPECT_EQ(first->getPlayer(6), nullptr);
  // The end is exclusive: 1000 to 3000 takes 2000 frames, and slot frame 5 is deck frame 1005.
  sampler_CreateFromPlayer(6, 0, 1000, 3000);
  EXPECT_EQ(sampler_GetParameter(6, 2, 0), 2000);
  EXPECT_EQ(first->getPlayer(6)->getSample(5, 1), getPlayerByIndex(0)->getSample(1005, 1));
}

TEST_F(SamplerExports, APlayingSlotIsHeardInBothMixes) {
  sampler_Init(kRate);
  const std::string p = toneFile("heard.wav", 1000, 8000);
  const std::u16string tone(p.begin(), p.end());
  sampler_LoadSample(1, tone.data(), int(tone.size()));
  sampler_SetVolume(1, 0, 0.5);
  sampler_SetParameter(1, 0, 1.0, 0);
  DriverMemory mem{tnv::platform::SampleType::Float32, 4096, 4, 2};
  // The first buffer takes the start of playback and the volume ramp; only the second, overwriting
  // it, is measured.
  mem.mix();
  mem.mix();
  std::vector<float> master(mem.frames);
  for (int f = 0; f < mem.frames; ++f)
    master[f] = readDriverSample(mem.type, mem.out[0].data(), f);
  // The tone's 8000 at volume 0.5 gives 4000.
  EXPECT_NEAR(toneLevel(master, 0, 1, 1000, kRate), 4000, 200);

  std::vector<int16_t> block(4096 * 4);
  for (int i = 0; i < 2; ++i) bassMix(block.data(), int(block.size() * 2), 4 * 256 + 9);
  std::vector<float> left;
  // Four interleaved channels, so every fourth sample is the first pair's left channel.
  for (size_t i = 0; i < block.size(); i += 4) left.push_back(block[i]);
  EXPECT_NEAR(toneLevel(left, 0, 1, 1000, kRate), 4000, 200);
}

// A sampler that reports whether the mixer lock was free when it was deleted.
std::atomic<int> deletedOutsideTheLock{-1};
struct LockProbe : Sampler {
  LockProbe() : Sampler(kRate) {}
  // Runs while the sampler is being deleted. Taking the lock succeeds only if it is free, and it
  // is given back at once; the flag keeps its initial -1 if no probe is ever deleted.
  ~LockProbe() override {
    const bool free = tryEnterMixerLock();
    if (free) leaveMixerLock();
    deletedOutsideTheLock = free ? 1 : 0;
  }
};

TEST_F(SamplerExports, CloseDeletesAfterTheMixerLockWhileTheMixesRun) {
  // The exchange hands back the sampler that was installed, which the caller then owns; deleting
  // null is harmless.
  delete exchangeSampler(new LockProbe);
  sampler_Close();
  EXPECT_EQ(deletedOutsideTheLock, 1);

  const std::string p = toneFile("close.wav", 700, 8000, 22050);
  const std::u16string tone(p.begin(), p.end());
  std::atomic<bool> stop{false};
  std::atomic<long> buffers{0};
  std::thread render([&] {
    DriverMemory mem{tnv::platform::SampleType::Float32, 256, 4, 2};
    std::vector<int16_t> block(256 * 4);
    while (!stop) {
      mem.mix();
      bassMix(block.data(), int(block.size() * 2), 4 * 256 + 9);
      ++buffers;
    }
  });
  for (int round = 0; round < 20; ++round) {
    sampler_Init(kRate);
    sampler_LoadSample(round % 8, tone.data(), int(tone.size()));
    sampler_SetVolume(round % 8, 0, 1.0);
    sampler_SetParameter(round % 8, 0, 1.0, 0);
    // The buffer under way may have begun before the slot was playing, so one more is not enough.
    // The second started after this line and has met the new sampler in both mixes.
    const long before = buffers;
    while (buffers < before + 2) std::this_thread::yield();
    sampler_Close();
  }
  stop = true;
  // Joined before the last check, so nothing is still rendering and the locals the thread refers
  // to are alive until it ends.
  render.join();
  EXPECT_EQ(getSampler(), nullptr);
}

TEST_F(SamplerExports, StreamedSlotsAndDecksFindTheTempoAndGainOfATrackLoadedWhole) {
  // Short enough for the streams to decode it whole ahead of a stopped play position.
  const auto click = testsignals::clickTrack(120, 12, kRate);
  const std::string path = tempPath("click120.wav");
  ASSERT_TRUE(testsignals::writeWav(path, click, click, int(kRate)));
  const std::u16string wide(path.begin(), path.end());
  // Runs down to 0 rather than to the urgent threshold, so analysis is finished as well as
  // decoding.
  auto loadAll = [](Player& p) {
    for (int i = 0; i < 2000000 && p.getParameter(28, 0) > 0; ++i) {
    }
  };

  sampler_Init(kRate);
  sampler_LoadSample(4, wide.data(), int(wide.size()));
  sampler_SetParameter(4, 6, 1.0, 0);  // beat analysis
  loadAll(*getSampler()->getPlayer(4));
  EXPECT_NEAR(sampler_GetBPMParameter(4, 0), 120, 1);

  std::vector<int16_t> buffer;  // outlives the player
  Player whole;
  // Beat analysis is switched on before the track is opened and loaded.
  whole.setParameter(6, 1.0, 0);
  buffer.resize(static_cast<size_t>(whole.open(path, 13, 0, 0) / 2));
  whole.setBuffer(buffer.data(), int64_t(buffer.size()) * 2);
  loadAll(whole);
  dsp_asio_initPlayer(1, -1, 0, 60.0);
  ASSERT_EQ(dsp_asio_setPlayer2(1, 1 << 20, 13, wide.data(), int(wide.size()), 0, 0), 0);
  dsp_asio_setPlayerParameter(1, 6, 1.0, 0, 0);
  loadAll(*getPlayerByIndex(1));
  EXPECT_NEAR(dsp_asio_getPlayerParameter(1, 0, 1, 0), 120, 1);
  // The streamed deck must agree with the whole-file player more closely than either has to match
  // the nominal 120.
  EXPECT_NEAR(dsp_asio_getPlayerParameter(1, 0, 1, 0), whole.getBeatParameter(0, 0), 0.5);
  // Both players must report 1 here before their parameter 25 is compared; the check for a value
  // other than 0 then rules out two unset results agreeing.
  ASSERT_EQ(whole.getParameter(54, 0), 1.0);
  ASSERT_EQ(dsp_asio_getPlayerParameter(1, 54, 0, 0), 1.0);
  EXPECT_EQ(dsp_asio_getPlayerParameter(1, 25, 0, 0), whole.getParameter(25, 0));
  EXPECT_NE(whole.getParameter(25, 0), 0.0);
  dsp_asio_setPlayerParameter(1, 5, 0.0, 1, 0);  // kind 1 reaches the detector
  EXPECT_EQ(dsp_asio_getPlayerParameter(1, 5, 1, 0), 0.0);
}
