// Timecode through the engine: a deck following a record on the null device's input, and the
// song analyser's timecode mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "audio/analysis/WavoAnalyser.h"
#include "audio/mixer/mixer_test_support.h"
#include "utils/files.h"
#include "deckcore/timecode_ids.h"
#include "effects/final_scratch_decoder.h"
#include "effects/timecode_code_tables.h"
#include "effects/timecode_decoders.h"
#include "platform/audio/audio_device.h"
#include "pinky_signal.h"
#include "timecode_generator.h"

namespace deckcore {
namespace {

using namespace deckcore::test;
using tnv::timecode::TimecodeGenerator;

constexpr double kFirstSlot = 26000;  // the record starts 10 s in
constexpr int kFrames = 256;

// The record on deck 1's input pair (channels 2 and 3); `shift` moves the needle.
struct Record {
  std::vector<float> signal;
  std::atomic<std::int64_t> shift{0};
};
Record& record() {
  static Record r;
  return r;
}
float recordInput(std::int64_t frame, int channel) {
  if (channel < 2) return 0.0f;
  const Record& r = record();
  const std::int64_t at = frame + r.shift.load(std::memory_order_relaxed);
  if (at < 0 || 2 * at + 1 >= static_cast<std::int64_t>(r.signal.size())) return 0.0f;
  return r.signal[static_cast<std::size_t>(2 * at + channel - 2)];
}

struct Follow {
  std::atomic<int> blocks{0};
  int total = 0;
  int holdAt = -1;  // from this block on the deck is held and the record jumps 5 s on
  // Per block: the deck's position (ms) and speed after the block, and the record's truth.
  std::vector<double> deckMs, speed, truthMs;
};

TEST(TimecodeThroughTheEngine, ADeckFollowsItsRecordUntilHeld) {
  cleanEngine();
  TimecodeGenerator gen(4, 3);
  record().signal = gen.render(kFirstSlot, 1.0, 14 * 44100);
  record().shift = 0;
  dsp_asio_initPlayer(1, 1, 0, 60.0);
  loadAndPlay(1, toneFile("follow.wav", 300, 1000, 40 * 44100));
  dsp_asio_setVolumes(1, 1, 1.0, 0.5f);
  dsp_asio_setFinalScratchInput(1, 1, 0, 0);
  dsp_asio_setPlayerParameter(1, kFsCodeType, 4.0, 2, 0);
  dsp_asio_setPlayerParameter(1, kFsPositionOffset, 0.0, 2, 0);

  Follow run;
  run.total = 12 * 44100 / kFrames;
  run.holdAt = 9 * 44100 / kFrames;
  tnv::platform::NullDeviceOptions options;
  options.realTime = false;
  options.inputChannels = options.outputChannels = 4;
  options.inputSignal = recordInput;
  auto device = tnv::platform::openNullDevice(options);
  tnv::platform::AudioStreamConfig config;
  config.inputChannels = config.outputChannels = 4;
  config.sampleRate = 44100;
  config.bufferFrames = kFrames;
  config.type = tnv::platform::SampleType::Float32;
  auto callback = [](const tnv::platform::AudioBlock& block, void* user) {
    auto* f = static_cast<Follow*>(user);
    const int n = f->blocks.load();
    if (n == f->holdAt) {
      dsp_asio_setFinalScratchInput(-1, 1, -1, 1);
      record().shift = 5 * 44100;
    }
    mixDeviceBlock(block);
    Player* p = deckSlot(1).player;
    f->deckMs.push_back(p ? p->getParameter(1, 0) / 44.1 : 0.0);
    f->speed.push_back(p ? p->getParameter(5, 0) : 0.0);
    const std::int64_t frame = std::int64_t(n + 1) * kFrames + record().shift.load();
    f->truthMs.push_back(TimecodeGenerator(4).truthMs(kFirstSlot, 1.0, frame));
    return (f->blocks = n + 1) < f->total;
  };
  std::string error;
  ASSERT_TRUE(device->open(config, callback, &run, &error)) << error;
  ASSERT_TRUE(device->start(&error)) << error;
  EXPECT_TRUE(waitWhile([&] { return device->running(); }));
  device->stop();
  device->close();
  ASSERT_EQ(run.blocks.load(), run.total);

  // Locked from the fourth second until the hold.
  const double word = 16 * gen.msPerPeak();
  double worstOffset = 0, worstSpeed = 0;
  for (int n = 4 * 44100 / kFrames; n < run.holdAt; ++n) {
    worstOffset = std::max(worstOffset, std::fabs(run.deckMs[n] - run.truthMs[n]));
    worstSpeed = std::max(worstSpeed, std::fabs(run.speed[n] - 1.0));
  }
  std::printf("locked: worst offset %.2f ms (a code word is %.2f ms), worst speed error %.4f\n", worstOffset, word,
              worstSpeed);
  EXPECT_LE(worstOffset, word);
  EXPECT_LE(worstSpeed, 0.01);
  // Held: the record jumped 5 s on, the deck went on from where it was.
  const int last = run.total - 1;
  const double elapsed = double(last - run.holdAt + 1) * kFrames / 44.1;
  EXPECT_NEAR(run.deckMs[last], run.deckMs[run.holdAt - 1] + elapsed, 100.0);
  EXPECT_GT(run.truthMs[last] - run.deckMs[last], 4000.0);
  cleanEngine();
}

TEST(TimecodeThroughTheEngine, ADeckFollowsAnMsPinkyRecordOnItsInput) {
  cleanEngine();
  tnv::timecode::PinkySignal signal(2);
  constexpr double kStart = 1000;  // frames: 9.6 s into the deck's time
  signal.setPosition(kStart);
  record().signal = signal.renderInterleaved(14 * 44100, 1.0);
  record().shift = 0;
  dsp_asio_initPlayer(1, 1, 0, 60.0);
  loadAndPlay(1, toneFile("follow_pinky.wav", 300, 1000, 40 * 44100));
  dsp_asio_setPlayerParameter(1, 0, 0.0, 0, 0);  // the record starts it
  dsp_asio_setFinalScratchInput(1, 1, 1, 0);
  ASSERT_EQ(deckSlot(1).msPinkyInput, 1);

  struct Run {
    int blocks = 0, total = 13 * 44100 / kFrames;
    std::vector<double> deckMs, speed, truthMs;
  } run;
  tnv::platform::NullDeviceOptions options;
  options.realTime = false;
  options.inputChannels = options.outputChannels = 4;
  options.inputSignal = recordInput;
  auto device = tnv::platform::openNullDevice(options);
  tnv::platform::AudioStreamConfig config;
  config.inputChannels = config.outputChannels = 4;
  config.sampleRate = 44100;
  config.bufferFrames = kFrames;
  config.type = tnv::platform::SampleType::Float32;
  auto callback = [](const tnv::platform::AudioBlock& block, void* user) {
    auto* r = static_cast<Run*>(user);
    mixDeviceBlock(block);
    Player* p = deckSlot(1).player;
    r->deckMs.push_back(p ? p->getParameter(1, 0) / 44.1 : 0.0);
    r->speed.push_back(p ? p->getParameter(5, 0) : 0.0);
    const double frames = kStart + double(r->blocks + 1) * kFrames / 512;
    r->truthMs.push_back(frames * 1000 / 86.1328125 - 2000);
    return ++r->blocks < r->total;
  };
  std::string error;
  ASSERT_TRUE(device->open(config, callback, &run, &error)) << error;
  ASSERT_TRUE(device->start(&error)) << error;
  EXPECT_TRUE(waitWhile([&] { return device->running(); }));
  device->stop();
  device->close();
  ASSERT_EQ(run.blocks, run.total);

  // Locked and settled from the eighth second on.
  double worstOffset = 0, worstSpeed = 0;
  for (int n = 8 * 44100 / kFrames; n < run.total; ++n) {
    worstOffset = std::max(worstOffset, std::fabs(run.deckMs[n] - run.truthMs[n]));
    worstSpeed = std::max(worstSpeed, std::fabs(run.speed[n] - 1.0));
  }
  std::printf("MsPinky locked: worst offset %.2f ms, worst speed error %.4f\n", worstOffset, worstSpeed);
  EXPECT_LE(worstOffset, 20.0);
  EXPECT_LE(worstSpeed, 0.01);
  cleanEngine();
}

TEST(TimecodeThroughTheEngine, AChainsTimecodeEffectDecodesWhatRunsThroughIt) {
  EffectGroup chain(44100);
  ASSERT_EQ(chain.setEffectState(kEffectTimecode, 1), 1);
  chain.setParameter(kEffectTimecode, kFsCodeType, 0, 4.0);
  const auto signal = TimecodeGenerator(4).render(kFirstSlot, 1.0, 44100);
  for (std::size_t i = 0; i + 1 < signal.size(); i += 2) {
    float l = signal[i], r = signal[i + 1];
    chain.processStereo(&l, &r);
  }
  EXPECT_GT(chain.getParameter(kEffectTimecode, kFsAcceptedPositions, 0), 100.0);
  EXPECT_NEAR(chain.getParameter(kEffectTimecode, kFsSpeed, 0), 1.0, 0.005);
}

// The chain's decoder runs at the chain's rate: the same record at the same speed reads the same
// at every output rate, also after the chain's rate changed under a running decoder.
TEST(TimecodeThroughTheEngine, AChainReadsTheSameSpeedAtEveryRate) {
  struct Case {
    double made, played, speed;
  };
  const Case cases[] = {{44100, 44100, 1.0}, {48000, 48000, 1.0}, {96000, 96000, 1.0},
                        {44100, 44100, 1.2}, {48000, 48000, 1.2}, {96000, 96000, 1.2},
                        {44100, 48000, 1.0}, {48000, 96000, 1.2}};
  for (const Case& c : cases) {
    EffectGroup chain(c.made);
    ASSERT_EQ(chain.setEffectState(kEffectTimecode, 1), 1);
    chain.setParameter(kEffectTimecode, kFsCodeType, 0, 4.0);
    if (c.played != c.made) chain.setSampleRate(c.played);
    const int rate = static_cast<int>(c.played);
    const auto signal = TimecodeGenerator(4).render(kFirstSlot, c.speed, 2 * rate, rate);
    for (std::size_t i = 0; i + 1 < signal.size(); i += 2) {
      float l = signal[i], r = signal[i + 1];
      chain.processStereo(&l, &r);
    }
    const double speed = chain.getParameter(kEffectTimecode, kFsSpeed, 0);
    std::printf("[figure] chain made at %.0f Hz, playing at %.0f Hz, record at %.1fx: speed %.5f\n", c.made,
                c.played, c.speed, speed);
    EXPECT_NEAR(speed, c.speed, c.speed * 0.001) << c.made << " -> " << c.played << " Hz at " << c.speed;
  }
  // The reference: a decoder left at 44.1 kHz reading the record played at 48 kHz.
  std::unique_ptr<FinalScratch> fixed(createFinalScratch(44100.0));
  fixed->setParameter(kFsCodeType, 4.0);
  const auto signal = TimecodeGenerator(4).render(kFirstSlot, 1.0, 2 * 48000, 48000);
  for (std::size_t i = 0; i + 1 < signal.size(); i += 2) fixed->processSample(signal[i], signal[i + 1]);
  std::printf("[figure] reference, a decoder at 44100 Hz reading a 48000 Hz record at 1.0x: speed %.5f\n",
              fixed->getParameter(kFsSpeed, 0));
}

TEST(TimecodeThroughTheEngine, TheSongAnalysersTimecodeModeFeedsItsDecoder) {
  const std::string data = ::testing::TempDir() + "/tnv_tc_data_" + std::to_string(::getpid());
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  struct RemoveData {
    const std::string& folder;
    ~RemoveData() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } removeData{data};
  TimecodeGenerator gen(5, 37);
  // The analyser's decoder runs at 48000 Hz: the file is made at that rate.
  const std::string path = tempPath("mixvibes.wav");
  ASSERT_TRUE(TimecodeGenerator::writeWav(path, gen.render(20000, 1.0, 3 * 48000, 48000), 48000));
  const auto entries = gen.table(19800, 30000);
  ASSERT_EQ(dsp_fs_initCodes(5, int(entries.size())), 1);
  for (std::size_t i = 0; i < entries.size(); ++i) dsp_fs_addCode(5, int(i), entries[i].key1, 0, entries[i].position);

  WavoAnalyser analyser;
  EXPECT_EQ(analyser.setParameter(8, 1), 0);  // the trace opened
  FinalScratchDecoder* decoder = analyser.timecodeDecoder();
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->getParameter(kFsCodeType), 5.0);
  ASSERT_EQ(analyser.loadSong(path), 0);
  EXPECT_TRUE(waitWhile([&] { return analyser.threadRunning(); }));
  EXPECT_GT(decoder->getParameter(kFsAcceptedPositions), 100.0);
  EXPECT_EQ(decoder->droppedTraceBytes(), 0);
  analyser.closeSong();
  EXPECT_TRUE(fileOrFolderExists(data + "/Turnova/logs/ts_code"));
  // The decoder formats its bits into a ring on the analysing thread's behalf, which writes them
  // out: every bit reaches the file.
  EXPECT_GT(std::filesystem::file_size(data + "/Turnova/logs/ts_code"), 100u);

  // A link planted where the trace goes, to a FIFO, is not written through: the FIFO stays one.
  const std::string trace = data + "/Turnova/logs/ts_code", target = data + "/elsewhere";
  std::remove(trace.c_str());
  ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
  ASSERT_EQ(symlink(target.c_str(), trace.c_str()), 0);
  EXPECT_EQ(analyser.setParameter(8, 1), -1);
  struct stat st {};
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  std::remove(trace.c_str());
  std::remove(target.c_str());
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace deckcore
