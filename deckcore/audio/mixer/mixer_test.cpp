#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "audio/mixer/cue_ring.h"
#include "audio/mixer/engine_state.h"
#include "audio/mixer/mix_entry.h"
#include "audio/mixer/mixer_test_support.h"
#include "audio/mixer/sample_convert.h"
#include "audio/recorder/recorder.h"
#include "deckcore/effects.h"
#include "utils/files.h"
#include "platform/audio/audio_device.h"

namespace deckcore {
namespace {

using namespace deckcore::test;
using tnv::platform::SampleType;

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override { cleanEngine(); }
  void TearDown() override { cleanEngine(); }
};

TEST(SampleConversion, EachDriverTypeWritesAndReadsAsSpecified) {
  struct Case {
    SampleType type;
    float x;
    std::vector<unsigned char> bytes;  // little-endian
  };
  const Case cases[] = {
      {SampleType::Int16, 0.3f, {0x00, 0x00}},
      {SampleType::Int16, -0.6f, {0xff, 0xff}},
      {SampleType::Int16, 1000.5f, {0xe8, 0x03}},      // 1000.9999 truncated
      {SampleType::Int16, 40000.0f, {0xff, 0x7f}},     // clamped, not wrapped
      {SampleType::Int32, 1.0f, {0xfe, 0xff, 0x00, 0x00}},  // × 65534
      {SampleType::Int32, -32768.0f, {0x00, 0x00, 0x01, 0x80}},
      {SampleType::Int24In32, -1.5f, {0x80, 0xfe, 0xff, 0xff}},  // × 256
      {SampleType::Int24Packed, 2.0f, {0x00, 0x02, 0x00}},
      {SampleType::Int24Packed, -32768.0f, {0x00, 0x00, 0x80}},
      {SampleType::Float32, 16384.0f, {0x00, 0x00, 0x00, 0x3f}},  // 0.5
  };
  for (const Case& c : cases) {
    unsigned char out[8] = {};
    writeDriverSample(c.type, out, 0, c.x);
    EXPECT_EQ(std::vector<unsigned char>(out, out + c.bytes.size()), c.bytes)
        << int(c.type) << " " << c.x;
  }
  // Inputs: the integer types into the 16-bit range.
  struct Read {
    SampleType type;
    std::vector<unsigned char> bytes;
    float value;
  };
  const Read reads[] = {
      {SampleType::Int16, {0x00, 0x80}, -32768.0f},
      {SampleType::Int24Packed, {0x00, 0x00, 0x01}, 256.0f},   // b2·2^24 × 2^-16
      {SampleType::Int24Packed, {0x80, 0x00, 0x00}, 0.5f},     // b0·2^8 × 2^-16
      {SampleType::Int32, {0x00, 0x00, 0x01, 0x00}, 1.0f},     // × 2^-16
      {SampleType::Int24In32, {0x00, 0x01, 0x00, 0x00}, 1.0f},  // × 2^-8
      {SampleType::Float32, {0x00, 0x00, 0x80, 0xbf}, -32768.0f},
  };
  for (const Read& r : reads)
    EXPECT_EQ(readDriverSample(r.type, r.bytes.data(), 0), r.value) << int(r.type);
}

// Interleaved 16-bit samples of a WAV file written by the null device.
std::vector<int16_t> wavSamples(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const std::string all(bytes.begin(), bytes.end());
  const size_t data = all.find("data");
  if (data == std::string::npos) return {};
  std::vector<int16_t> s((bytes.size() - data - 8) / 2);
  std::memcpy(s.data(), bytes.data() + data + 8, s.size() * 2);
  return s;
}

TEST_F(MixerTest, NullDeviceRenderOfADeckFollowsTheGainsSetThroughTheExports) {
  dsp_asio_initPlayer(0, 0, 0, 60.0);
  outputChainsWithoutDcFilter();
  loadAndPlay(0, toneFile("render.wav", 1000, 12000));
  dsp_asio_setVolumes(0, 0, 0.5, 0.5f);

  constexpr int kBlocks = 40, kCueFrom = 20, kFrames = 256, kChannels = 8;
  struct Run {
    std::atomic<int> blocks{0};
  } run;
  tnv::platform::NullDeviceOptions options;
  options.realTime = false;
  options.inputChannels = 2;
  options.outputChannels = kChannels;
  options.wavPath = tempPath("render_out.wav");
  auto device = tnv::platform::openNullDevice(options);
  tnv::platform::AudioStreamConfig config;
  config.inputChannels = 2;
  config.outputChannels = kChannels;
  config.sampleRate = 44100;
  config.bufferFrames = kFrames;
  config.type = SampleType::Int16;
  auto callback = [](const tnv::platform::AudioBlock& block, void* user) {
    auto* r = static_cast<Run*>(user);
    if (r->blocks == kCueFrom) dsp_asio_setVolumes(0, 1, 0.25, 0.5f);
    mixDeviceBlock(block);
    return ++r->blocks < kBlocks;
  };
  std::string error;
  ASSERT_TRUE(device->open(config, callback, &run, &error)) << error;
  ASSERT_TRUE(device->start(&error)) << error;
  EXPECT_TRUE(waitWhile([&] { return device->running(); }));
  device->stop();
  device->close();

  const auto out = wavSamples(options.wavPath);
  ASSERT_EQ(out.size(), size_t(kBlocks) * kFrames * kChannels);
  auto source = [](int f, int c) { return 12000 * std::sin(2 * std::numbers::pi * 1000 * f / 44100.0 + c * 0.5); };
  double masterWorst = 0, cueWorst = 0, cueBefore = 0, extra = 0;
  for (int f = 0; f < kBlocks * kFrames; ++f) {
    const int16_t* frame = &out[size_t(f) * kChannels];
    for (int c = 0; c < 2; ++c) {
      if (f >= 1000) masterWorst = std::max(masterWorst, std::fabs(frame[c] - 0.5 * source(f, c)));
      if (f < kCueFrom * kFrames) cueBefore = std::max(cueBefore, std::fabs(double(frame[2 + c])));
      if (f >= kCueFrom * kFrames + 1000)
        cueWorst = std::max(cueWorst, std::fabs(frame[2 + c] - 0.25 * source(f, c)));
    }
    for (int c = 4; c < kChannels; ++c) extra = std::max(extra, std::fabs(double(frame[c])));
  }
  EXPECT_LE(masterWorst, 1.0);
  EXPECT_EQ(cueBefore, 0.0);  // the cue ramp is silent until its gain is set
  EXPECT_LE(cueWorst, 1.0);
  EXPECT_EQ(extra, 0.0);
}

// Decks 0 and 1 pass their line inputs (unloaded, routed): deck 0 to the master, deck 1 to the cue.
struct LineInputs : MixerTest {
  DriverMemory mem{SampleType::Float32, 1024, 8, 8};
  void SetUp() override {
    MixerTest::SetUp();
    dsp_asio_initPlayer(0, 0, 0, 60.0);
    dsp_asio_initPlayer(1, 1, 0, 60.0);
    outputChainsWithoutDcFilter();
    dsp_asio_setVolumes(0, 0, 1.0, 0.5f);
    dsp_asio_setVolumes(1, 1, 1.0, 0.5f);
    const float inputs[4] = {1000, 2000, 300, 400};
    for (int c = 0; c < 4; ++c)
      for (int f = 0; f < mem.frames; ++f) writeDriverSample(mem.type, mem.in[c].data(), f, inputs[c]);
    mem.mix();  // the ramps reach their targets
  }
  float out(int channel) { return readDriverSample(mem.type, mem.out[channel].data(), mem.frames - 1); }
};

TEST_F(LineInputs, MasterToHeadphonesModes) {
  struct Case {
    int mode;
    double level;
    float cueLeft, cueRight;
  };
  const Case cases[] = {
      {0, 0.0, 300, 400},
      {0, 0.5, 800, 1400},
      {1, 0.5, 1000, 2000},  // an exact copy of the master after the level addition
      {2, 0.0, 1000, 400},   // master on the left ear, cue on the right
      {2, 0.25, 1000, 900},
  };
  for (const Case& c : cases) {
    mixOptions().masterToHeadphonesMode = c.mode;
    mixOptions().masterToHeadphonesLevel = c.level;
    mem.mix();
    EXPECT_EQ(out(0), 1000) << c.mode;
    EXPECT_EQ(out(1), 2000) << c.mode;
    EXPECT_EQ(out(2), c.cueLeft) << c.mode << " " << c.level;
    EXPECT_EQ(out(3), c.cueRight) << c.mode << " " << c.level;
  }
}

TEST_F(LineInputs, TimecodeOnAnUnloadedDeckIsNeverHeardNorStored) {
  const double before = dsp_asio_getPlayerParameter(0, 1, 4, 0);
  EXPECT_EQ(before, mem.frames);  // the line input is stored while it plays through
  dsp_asio_setFinalScratchInput(1, 0, 0, 0);
  mem.mix();
  EXPECT_EQ(out(0), 0.0f);
  EXPECT_EQ(out(1), 0.0f);
  EXPECT_EQ(out(2), 300.0f);  // deck 1 is not affected
  EXPECT_EQ(dsp_asio_getPlayerParameter(0, 1, 4, 0), before);
  dsp_asio_setFinalScratchInput(0, 0, 0, 0);
  mem.mix();
  EXPECT_EQ(out(0), 1000.0f);
}

TEST_F(LineInputs, FeedsTakeTheMasterOrTheRecordSource) {
  // Each setting recorded into a WAV file of its own; the last frame tells what was fed.
  auto lastFrame = [&](const std::string& name) {
    const std::string path = tempPath(name);
    setRecorderFeed(new Recorder(1, 44100, path, 2, 0));
    mem.mix();
    setRecorderFeed(nullptr);
    const std::string b = readFileToString(path);
    EXPECT_EQ(b.size(), 44u + 4u * mem.frames);
    int16_t v[2] = {};
    if (b.size() >= 48) std::memcpy(v, b.data() + b.size() - 4, 4);
    return std::pair<int, int>(v[0], v[1]);
  };
  EXPECT_EQ(lastFrame("feed_master.wav"), std::make_pair(1000, 2000));
  mixOptions().monoRecording = true;
  EXPECT_EQ(lastFrame("feed_mono.wav"), std::make_pair(1000, 1000));
  setRecordSource(3, 2);  // straight from the driver inputs
  EXPECT_EQ(lastFrame("feed_inputs.wav"), std::make_pair(400, 300));
}

// Every frame of every channel is set by each buffer: routed pairs take the mix, the other
// channels silence, whatever the driver's buffers held before.
TEST_F(LineInputs, EveryChannelOfTheBufferIsWrittenOverWhatItHeld) {
  for (auto& channel : mem.out) std::fill(channel.begin(), channel.end(), static_cast<unsigned char>(0x55));
  mem.mix();
  const float expected[8] = {1000, 2000, 300, 400, 0, 0, 0, 0};
  for (int c = 0; c < 8; ++c)
    for (int f = 0; f < mem.frames; ++f)
      ASSERT_EQ(readDriverSample(mem.type, mem.out[c].data(), f), expected[c]) << c << " " << f;
}

// Each driver type takes every frame of a mixed block as its one-sample conversion gives it:
// fractions of both signs and values past the 16-bit range (clamped on a pair without an output
// chain), over a block that is no whole number of vectors; a silent master and a pair nothing
// feeds are written as zeros.
TEST_F(MixerTest, EachDriverTypeTakesEveryFrameOfABlockAsItsOwnConversion) {
  dsp_asio_initPlayer(0, 0, 0, 60.0);
  dsp_effect_destroy(0);  // the frames reach the pair as the input gives them
  dsp_asio_setVolumes(0, 0, 0.0, 0.5f);
  dsp_asio_setVolumes(0, 2, 1.0, 0.5f);  // deck 0's line input into pair 2 (channels 4, 5) alone
  constexpr int kFrames = 301;
  auto value = [](int f, int c) { return ((f * 7919 + c * 104729) % 80001 - 40000) * 1.0078125f + 0.3125f; };
  for (SampleType type :
       {SampleType::Int16, SampleType::Int24Packed, SampleType::Int32, SampleType::Int24In32, SampleType::Float32}) {
    SCOPED_TRACE(int(type));
    const int bytes = tnv::platform::bytesPerSample(type);
    std::vector<std::vector<unsigned char>> out(8, std::vector<unsigned char>(size_t(kFrames) * bytes));
    std::vector<std::vector<float>> in(2, std::vector<float>(kFrames));
    for (int c = 0; c < 2; ++c)
      for (int f = 0; f < kFrames; ++f) in[c][f] = value(f, c) / 32768.0f;
    std::vector<void*> outs;
    for (auto& c : out) outs.push_back(c.data());
    const void* ins[2] = {in[0].data(), in[1].data()};
    DriverBuffers b;
    b.outputType = type;
    b.inputType = SampleType::Float32;
    b.frames = kFrames;
    b.outputs = outs.data();
    b.outputChannels = 8;
    b.inputs = ins;
    b.inputChannels = 2;
    for (int warm = 0; warm < 4; ++warm) mixDriverBuffers(b);  // the ramps reach their targets
    for (auto& c : out) std::fill(c.begin(), c.end(), static_cast<unsigned char>(0x55));
    mixDriverBuffers(b);
    for (int c = 0; c < 2; ++c) {
      std::vector<unsigned char> expected(size_t(kFrames) * bytes), silent(size_t(kFrames) * bytes);
      for (int f = 0; f < kFrames; ++f) {
        writeDriverSample(type, expected.data(), f, std::clamp(value(f, c), -32768.0f, 32767.0f));
        writeDriverSample(type, silent.data(), f, 0.0f);
      }
      EXPECT_EQ(out[4 + c], expected) << "pair 2, channel " << c;
      EXPECT_EQ(out[c], silent) << "master, channel " << c;
      EXPECT_EQ(out[6 + c], silent) << "pair 3, channel " << c;
    }
  }
}

TEST_F(LineInputs, AHeldMixerLockLeavesTheMixPlaying) {
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    enterMixerLock();
    held = true;
    while (!release) std::this_thread::yield();
    leaveMixerLock();
  });
  while (!held) std::this_thread::yield();
  mem.mix();
  EXPECT_EQ(out(0), 1000.0f);
  release = true;
  holder.join();
  mem.mix();
  EXPECT_EQ(out(0), 1000.0f);
}

TEST_F(MixerTest, BlockCallbackRoutesMasterPairTwoAndCueToTheirChannels) {
  const double hz[3] = {450, 1500, 3000};  // whole cycles in the measured frames
  const int pairOf[3] = {0, 2, 1};
  for (int n = 0; n < 3; ++n) {
    dsp_asio_initPlayer(n, -1, 0, 60.0);
    dsp_asio_setVolumes(n, pairOf[n], 1.0, 0.5f);
    loadAndPlay(n, toneFile("tone" + std::to_string(n) + ".wav", hz[n], 8000));
  }
  struct Case {
    int channels;
    std::vector<double> leftTone;  // tone expected on each left channel (0: silence)
  };
  const Case cases[] = {{6, {450, 1500, 3000}}, {4, {450, 3000}}, {2, {450}}};
  for (const Case& c : cases) {
    const int frames = 441;
    std::vector<int16_t> block(size_t(frames) * c.channels);
    std::vector<float> v;
    for (int i = 0; i < 12; ++i) {
      bassMix(block.data(), int(block.size() * 2), c.channels * 256 + 9);
      if (i >= 4) v.insert(v.end(), block.begin(), block.end());
    }
    for (int pair = 0; pair < c.channels / 2; ++pair)
      for (double tone : hz) {
        const double level = toneLevel(v, 2 * pair, c.channels, tone, 44100);
        if (tone == c.leftTone[pair])
          EXPECT_NEAR(level, 8000, 400) << c.channels << " pair " << pair << " " << tone;
        else
          EXPECT_LT(level, 40) << c.channels << " pair " << pair << " " << tone;
      }
  }
}

TEST_F(MixerTest, PreviewPlaysIntoTheConfiguredPairsWithEveryDeckUnrouted) {
  dsp_asio_initPlayer(kPreviewSlot, -1, 0, 60.0);
  dsp_asio_setVolumes(kPreviewSlot, 1, 1.0, 0.5f);  // headphones only
  loadAndPlay(kPreviewSlot, toneFile("preview.wav", 1500, 8000));
  DriverMemory mem{SampleType::Float32, 3528, 8, 8};  // whole cycles of 1500 Hz
  mem.mix();
  mem.mix();
  std::vector<float> cue(mem.frames), master(mem.frames);
  for (int f = 0; f < mem.frames; ++f) {
    master[f] = readDriverSample(mem.type, mem.out[0].data(), f);
    cue[f] = readDriverSample(mem.type, mem.out[2].data(), f);
  }
  EXPECT_NEAR(toneLevel(cue, 0, 1, 1500, 44100), 8000, 400);
  EXPECT_LT(toneLevel(master, 0, 1, 1500, 44100), 1.0);
}

TEST(CueRingPacing, HeadphonesStartAfterOneAndAHalfBlocksAndNothingIsOverwritten) {
  CueRing ring;
  ring.open();
  constexpr int kBlock = 100;
  ring.noteBlock(kBlock);
  std::vector<float> out(2 * kBlock);
  for (int f = 0; f < 149; ++f) ring.write(float(f + 1), -float(f + 1));
  ring.read(out.data(), kBlock);
  EXPECT_EQ(out[2 * (kBlock - 1)], 0.0f);  // 149 frames: still refilling
  ring.write(150, -150);
  ring.read(out.data(), kBlock);
  for (int f = 0; f < kBlock; ++f) ASSERT_EQ(out[2 * f], float(f + 1)) << f;
  EXPECT_EQ(out[1], -1.0f);

  // A reader that stops: the writer drops, counted, and the reader later gets the oldest frames.
  ring.reset();
  const int64_t extra = 10;
  for (int64_t f = 0; f < CueRing::kCapacity + extra; ++f) ring.write(float(f % 30000), 0);
  EXPECT_EQ(ring.droppedFrames(), extra);
  ring.read(out.data(), kBlock);
  for (int f = 0; f < kBlock; ++f) ASSERT_EQ(out[2 * f], float(f)) << f;
}

TEST(CueRingPacing, LatencyGrowsAfterRepeatedUnderruns) {
  CueRing ring;
  ring.open();
  ring.noteBlock(64);
  std::vector<float> out(2 * 64);
  for (int i = 0; i < 34; ++i) ring.read(out.data(), 64);  // silent: 33 underruns of 65 frames
  EXPECT_DOUBLE_EQ(ring.latencyBlocks(), 1.7);
  for (int i = 0; i < 34 * 2 * 60; ++i) ring.read(out.data(), 64);
  EXPECT_DOUBLE_EQ(ring.latencyBlocks(), 12.0);
}

// The control thread loads, closes and dismantles decks while the render thread mixes: the
// render thread only ever tries the mixer lock, and with ThreadSanitizer no race is reported.
// TNV_RACE_MS sets the run's length (the sanitizer run uses 10000).
TEST_F(MixerTest, ControlThreadSwapsPlayersWhileTheMixRuns) {
  const std::string paths[2] = {toneFile("race0.wav", 450, 8000, 22050), toneFile("race1.wav", 900, 8000, 22050)};
  std::atomic<bool> stop{false};
  std::atomic<long> buffers{0};
  std::thread render([&] {
    DriverMemory mem{SampleType::Float32, 256, 8, 8};
    while (!stop) {
      mem.mix();
      ++buffers;
      // A driver hands out buffers at its own pace; a loop without a pause would keep the
      // mixer lock from the control thread's waits far longer than any device does.
      std::this_thread::yield();
    }
  });
  constexpr int kSwaps = 8;
  for (int round = 0; round < kSwaps; ++round) {
    const int n = round % 2 ? kPreviewSlot : round % 4 / 2;
    dsp_asio_initPlayer(n, n == kPreviewSlot ? -1 : n, 1, 60.0);
    dsp_asio_setVolumes(n, 0, 1.0, 0.5f);
    dsp_asio_setVolumes(n, 1, 1.0, 0.5f);
    const std::u16string wide(paths[round % 2].begin(), paths[round % 2].end());
    const double bytes = dsp_asio_setPlayer(n, wide.data(), int(wide.size()), 13, 0, 0.0, 0);
    ASSERT_GT(bytes, 0.0);
    dsp_asio_setPlayerBuffer(n, int64_t(bytes));
    dsp_asio_setPlayerParameter(n, 0, 1.0, 0, 0);
    // Let the mix render the player for a few buffers before it goes.
    for (const long seen = buffers.load(); buffers.load() < seen + 8;) std::this_thread::yield();
    dsp_asio_closePlayer(n, 1);
    dsp_asio_setPlayerBuffer(n, 0);
    dsp_asio_destroyPlayer(n);
  }
  stop = true;
  render.join();
  EXPECT_GT(buffers.load(), kSwaps * 8);
}

}  // namespace
}  // namespace deckcore
