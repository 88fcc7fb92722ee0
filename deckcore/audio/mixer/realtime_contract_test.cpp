// The real-time contract seen from the audio thread: what the mix does while four decks play
// and while the control thread swaps, closes and reroutes them.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>

#include <semaphore.h>
#include <sys/wait.h>
#include <unistd.h>

#include "audio/broadcast/broadcast_feed.h"
#include "audio/mixer/engine_state.h"
#include "audio/mixer/mix_entry.h"
#include "audio/mixer/mixer_test_support.h"
#include "audio/mixer/sample_convert.h"
#include "audio/video/cdg_player.h"
#include "audio/video/video_player_avcodec.h"
#include "audio_thread_guard.h"
#include "deckcore/deck.h"
#include "deckcore/effects.h"
#include "deckcore/output.h"
#include "deckcore/recorder.h"
#include "deckcore/sampler.h"
#include "effects/effect_group.h"
#include "platform/system/race_detector.h"
#include "utils/imaging/picture.h"
#include "utils/test_support.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

using namespace deckcore::test;
using tnv::platform::SampleType;
using tnv::testing::AudioThreadScope;
using tnv::testing::audioThreadCounts;
using tnv::testing::resetAudioThreadCounts;

constexpr int kBufferFrames = 256;

class RealtimeContract : public ::testing::Test {
 protected:
  void SetUp() override { cleanEngine(); }
  void TearDown() override { cleanEngine(); }

  static std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

  // Four decks as a set plays them: whole file, streaming, key lock, looping.
  static void loadFourDecks(const std::string& path) {
    for (int n = 0; n < 4; ++n) {
      dsp_asio_initPlayer(n, n, 0, 0.0);
      dsp_asio_setVolumes(n, 0, 1.0, 0.5f);
    }
    loadAndPlay(0, path);
    const std::u16string w = wide(path);
    ASSERT_EQ(dsp_asio_setPlayer2(1, 200000, 13, w.data(), int(w.size()), 0, 0), 0);
    dsp_asio_setPlayerParameter(1, 0, 1.0, 0, 0);
    loadAndPlay(2, path);
    dsp_asio_setPlayerParameter(2, 44, 1.06, 0, 0);  // key lock at 6 % up
    dsp_asio_setPlayerParameter(2, 5, 1.06, 0, 0);
    loadAndPlay(3, path);
    dsp_asio_setPlayerParameter(3, 13, 4410.0, 0, 0);
    dsp_asio_setPlayerParameter(3, 15, 26460.0, 0, 0);
    dsp_asio_setPlayerParameter(3, 14, 22050.0, 0, 0);
    dsp_asio_setPlayerParameter(3, 16, 1.0, 0, 0);
  }
};

// Mixes `buffers` buffers on a thread marked as the audio thread, paced like a device (one
// buffer, then the rest of its period for the other threads).
void mixAsAudioThread(int buffers) {
  std::thread audio([&] {
    DriverMemory mem{SampleType::Float32, kBufferFrames, 8, 8};
    AudioThreadScope marked;
    for (int i = 0; i < buffers; ++i) {
      mem.mix();
      std::this_thread::yield();
    }
  });
  audio.join();
}

TEST(AudioThreadGuard, CountsWhatAMarkedThreadDoesAndNothingElse) {
  if (!tnv::testing::audioThreadGuardAvailable()) GTEST_SKIP() << "the sanitizers own the C library hooks";
  std::mutex m;
  const std::string path = toneFile("rt_guard.wav", 440, 8000, 64);
  auto breach = [&] {
    delete new std::string(64, 'x');
    std::lock_guard<std::mutex> hold(m);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    char b[16];
    if (f) {
      [[maybe_unused]] const size_t got = std::fread(b, 1, sizeof b, f);
      std::fclose(f);
    }
  };
  resetAudioThreadCounts();
  std::thread([&] { breach(); }).join();
  EXPECT_TRUE(audioThreadCounts().clean());
  std::thread([&] {
    AudioThreadScope marked;
    breach();
    m.try_lock() ? m.unlock() : void();  // trying is allowed
  }).join();
  const auto c = audioThreadCounts();
  EXPECT_GE(c.allocations, 1);
  EXPECT_GE(c.frees, 1);
  EXPECT_EQ(c.blockingLocks, 1);
  EXPECT_GE(c.fileReads, 2);
  EXPECT_TRUE(c.writes == 0 && c.sleeps == 0 && c.waits == 0) << c.writes << " " << c.sleeps << " " << c.waits;

  // Writes and sends, sleeps, condition and semaphore waits and read-write locks.
  resetAudioThreadCounts();
  std::thread([] {
    AudioThreadScope marked;
    int pair[2];
    if (::pipe(pair) == 0) {
      [[maybe_unused]] const ssize_t written = ::write(pair[1], "x", 1);
      if (std::FILE* f = ::fdopen(pair[1], "w")) {
        std::fprintf(f, "%d", int(written));
        std::fclose(f);
      }
      ::close(pair[0]);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(10));
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::microseconds(10));
    sem_t semaphore;
    ::sem_init(&semaphore, 0, 1);
    ::sem_wait(&semaphore);
    ::sem_destroy(&semaphore);
    std::shared_mutex shared;
    shared.lock_shared();
    shared.unlock_shared();
  }).join();
  const auto more = audioThreadCounts();
  EXPECT_GE(more.writes, 2);
  EXPECT_GE(more.sleeps, 1);
  EXPECT_GE(more.waits, 2);
  EXPECT_GE(more.blockingLocks, 2);  // the condition's mutex and the read lock
}

TEST_F(RealtimeContract, SteadyPlaybackOfFourDecksNeitherAllocatesLocksNorReads) {
  if (!tnv::testing::audioThreadGuardAvailable()) GTEST_SKIP() << "the sanitizers own the C library hooks";
  loadFourDecks(toneFile("rt_four.wav", 440, 8000, 8 * 44100));
  // Two seconds of audio; the decks have started, their first buffers are behind them.
  mixAsAudioThread(16);
  resetAudioThreadCounts();
  mixAsAudioThread(2 * 44100 / kBufferFrames);
  const auto c = audioThreadCounts();
  EXPECT_EQ(c.allocations, 0);
  EXPECT_EQ(c.frees, 0);
  EXPECT_EQ(c.blockingLocks, 0);
  EXPECT_EQ(c.fileReads, 0);
  // The decks did play: the loop deck is still inside its loop, the others moved on.
  EXPECT_GT(dsp_asio_getPlayerParameter(0, 1, 0, 0), 44100.0);
  const double looped = dsp_asio_getPlayerParameter(3, 1, 0, 0);
  EXPECT_GE(looped, 4410.0);
  EXPECT_LT(looped, 26460.0);
}

// The program shows each deck's spectrum by default: the analyser in every deck chain takes its
// block a buffer under one try of its lock, not one try a sample (at 64 frames, 256 a period).
TEST_F(RealtimeContract, EachDecksSpectrumAnalyserIsTriedOnceABuffer) {
  if (!tnv::testing::audioThreadGuardAvailable()) GTEST_SKIP() << "the sanitizers own the C library hooks";
  loadFourDecks(toneFile("rt_spectrum.wav", 440, 8000, 8 * 44100));
  constexpr int kBuffers = 40;
  const auto triesOver = [&](int analyser) {
    for (int n = 0; n < 4; ++n) dsp_setEffectState(n, 1, analyser);
    mixAsAudioThread(4);
    resetAudioThreadCounts();
    mixAsAudioThread(kBuffers);
    return audioThreadCounts().lockTries;
  };
  const long without = triesOver(0), with = triesOver(1);
  EXPECT_LE(with - without, 4 * kBuffers) << with << " tries with the analysers, " << without << " without";
  EXPECT_GE(with - without, 4 * kBuffers / 2) << "the analysers were fed";
}

TEST_F(RealtimeContract, PlayerSwapThroughTheExportsCostsTheAudioThreadNothing) {
  if (!tnv::testing::audioThreadGuardAvailable()) GTEST_SKIP() << "the sanitizers own the C library hooks";
  const std::string path = toneFile("rt_swap.wav", 660, 8000, 2 * 44100);
  dsp_asio_initPlayer(0, 0, 0, 0.0);
  dsp_asio_setVolumes(0, 0, 1.0, 0.5f);
  loadAndPlay(0, path);
  std::atomic<bool> stop{false};
  std::atomic<long> buffers{0};
  resetAudioThreadCounts();
  std::thread audio([&] {
    DriverMemory mem{SampleType::Float32, kBufferFrames, 8, 8};
    AudioThreadScope marked;
    while (!stop) {
      mem.mix();
      ++buffers;
      std::this_thread::yield();
    }
  });
  const std::u16string w = wide(path);
  for (int round = 0; round < 4; ++round) {
    // A whole-file player replaced by a streaming one and back, then closed and deleted.
    const bool streaming = round % 2 == 0;
    if (streaming)
      ASSERT_EQ(dsp_asio_setPlayer2(0, 100000, 13, w.data(), int(w.size()), 0, 0), 0);
    else
      loadAndPlay(0, path);
    dsp_asio_setPlayerParameter(0, 0, 1.0, 0, 0);
    for (const long seen = buffers.load(); buffers.load() < seen + 4;) std::this_thread::yield();
  }
  dsp_asio_closePlayer(0, 1);
  dsp_asio_setPlayerBuffer(0, 0);
  for (const long seen = buffers.load(); buffers.load() < seen + 4;) std::this_thread::yield();
  stop = true;
  audio.join();
  const auto c = audioThreadCounts();
  EXPECT_TRUE(c.clean()) << c.allocations << " allocations, " << c.frees << " frees, " << c.blockingLocks
                         << " blocking locks, " << c.fileReads << " file reads";
}

// The control thread does what a DJ does, as fast as it can, while the null device's thread
// mixes: under the race detector every unordered access between them is reported.
TEST_F(RealtimeContract, ControlThreadStressWhileTheNullDeviceMixes) {
  const char* seconds = std::getenv("TNV_STRESS_SECONDS");
  const int rounds = (seconds ? std::atoi(seconds) : 2) * 20;
  const std::string whole = toneFile("rt_stress0.wav", 440, 8000, 44100);
  const std::string streamed = toneFile("rt_stress1.wav", 880, 8000, 3 * 44100);
  ASSERT_EQ(dsp_asio_create("Null output"), 0);
  std::mt19937 random(13);
  const std::u16string w0 = wide(whole), w1 = wide(streamed);
  const double startedAt = getASIOLastCallbackTime();
  for (int round = 0; round < rounds; ++round) {
    const int n = round % 4;
    dsp_asio_initPlayer(n, n, 0, 0.0);
    dsp_asio_setVolumes(n, 0, 0.8, 0.5f);
    if (random() % 2) {
      const double bytes = dsp_asio_setPlayer(n, w0.data(), int(w0.size()), 13, 0, 0.0, 0);
      dsp_asio_setPlayerBuffer(n, static_cast<int64_t>(bytes));
    } else {
      dsp_asio_setPlayer2(n, 100000, 13, w1.data(), int(w1.size()), 0, 0);
    }
    dsp_asio_setPlayerParameter(n, 0, 1.0, 0, 0);
    dsp_asio_setPlayerParameter(n, 1, double(random() % 100000), 0, 0);
    dsp_asio_setPlayerParameter(n, 5, 0.5 + (random() % 100) / 50.0, 0, 0);
    dsp_asio_setPlayerParameter(n, 13, 1000.0, 0, 0);
    dsp_asio_setPlayerParameter(n, 15, 12000.0, 0, 0);
    dsp_asio_setPlayerParameter(n, 16, double(random() % 2), 0, 0);
    if (round % 3 == 0) dsp_asio_setPlayerParameter(n, 44, 1.1, 0, 0);
    // A pair rerouted away and back while the mix runs.
    dsp_asio_setChannels(n, -1, -1, -1, -1);
    dsp_asio_setChannels(n, 2 * n, 2 * n + 1, 2 * n, 2 * n + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    dsp_asio_getPlayerParameter(n, 10, 0, int(random() % 300));
    dsp_asio_getPlayerParameter(n, 18, 0, int(random() % 300));
    if (random() % 3 == 0) {
      dsp_asio_closePlayer(n, random() % 2);
      if (random() % 2) dsp_asio_setPlayerBuffer(n, 0);
    }
    if (random() % 4 == 0) dsp_asio_destroyPlayer(n);
  }
  EXPECT_GT(getASIOLastCallbackTime(), startedAt);  // the mix ran throughout
  dsp_asio_destroy();
}

// Puts a player the exports do not make (a karaoke or video deck) into deck slot n, playing.
void installPlayer(int n, Player* player) {
  std::unique_ptr<Player> old;
  {
    MixerLockHold hold;
    old.reset(deckSlot(n).player.exchange(player));
    deckSlot(n).isStreaming = 1;
    deckSlot(n).isLoaded = true;
  }
  dsp_asio_setPlayerParameter(n, 0, 1.0, 0, 0);
}

// Every kind of source renders two seconds through the mix on a thread marked as the audio
// thread: nothing the contract forbids happens there, while the control and drawing threads do
// what they do beside a playing source.
TEST_F(RealtimeContract, EverySourceRendersUnderTheGuard) {
  if (!tnv::testing::audioThreadGuardAvailable()) GTEST_SKIP() << "the sanitizers own the C library hooks";
  const std::string tone = toneFile("rt_every.wav", 440, 8000, 4 * 44100);
  const std::u16string toneWide = wide(tone);
  const ScratchDir dir;
  // A karaoke pair: its graphics stream and its sound.
  ASSERT_EQ(std::system(("python3 " + std::string(TNV_SOURCE_DIR) + "/deckcore/audio/video/cdg_fixtures.py stream " +
                         dir.path() + " 4 40 177 >/dev/null")
                            .c_str()),
            0);
  std::filesystem::rename(dir / "stream.cdg", dir / "song.cdg");
  std::filesystem::copy_file(tone, dir / "song.wav");
  const std::string video = dir / "clip.mp4";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -f lavfi -i "
                         "sine=frequency=440:sample_rate=44100:duration=4 -c:v mpeg4 -g 25 -c:a aac " + video)
                            .c_str()),
            0);
  std::filesystem::create_directory(dir / "program");
  std::filesystem::copy_file(std::string(TNV_BIN_DIR) + "/libtnv_test_dsp_plugin.so", dir / "program/dsp_oddcast_v2.so");
  std::vector<int16_t> karaokeRing(2 * 65536), videoRing(2 * 65536);
  CDGPlayer* karaoke = nullptr;
  VideoPlayerAVCodec* clip = nullptr;

  auto deckPlays = [&] {
    dsp_asio_initPlayer(0, 0, 0, 0.0);
    dsp_asio_setVolumes(0, 0, 1.0, 0.5f);
    loadAndPlay(0, tone);
  };
  struct Source {
    const char* name;
    std::function<void()> start;
    bool sounds = true;  // the master carries it
  };
  const Source sources[] = {
      {"deck, whole file", deckPlays},
      {"deck, streaming",
       [&] {
         dsp_asio_initPlayer(0, 0, 0, 0.0);
         dsp_asio_setVolumes(0, 0, 1.0, 0.5f);
         ASSERT_EQ(dsp_asio_setPlayer2(0, 100000, 13, toneWide.data(), int(toneWide.size()), 0, 0), 0);
         dsp_asio_setPlayerParameter(0, 0, 1.0, 0, 0);
       }},
      {"sampler slot",
       [&] {
         sampler_Init(44100.0);
         sampler_LoadSample(2, toneWide.data(), int(toneWide.size()));
         sampler_SetVolume(2, 0, 1.0);
         sampler_SetParameter(2, 0, 1.0, 0);
       }},
      {"recorder feed",
       [&] {
         deckPlays();
         const std::u16string out = wide(dir / "take.wav");
         ASSERT_EQ(dsp_asio_initRecorder(1, out.data(), int(out.size()), 44100, 0, -1, -1), 0);
       }},
      {"broadcast feed",
       [&] {
         deckPlays();
         setBroadcastPluginFolder(dir / "program");
         ASSERT_NE(dsp_asio_initShouter(6, 44100, 0), 0);
       }},
      {"plug-in slot",
       [&] {
         deckPlays();
         const std::u16string plugin = wide(std::string(TNV_BIN_DIR) + "/plugins/tnv_test_vst.so");
         dsp_loadVSTEffect(0, 100, plugin.data(), int(plugin.size()));
         ASSERT_EQ(dsp_getEffectState(0, 100) >= 0, true);
         dsp_setEffectState(0, 100, 1);
       }},
      {"karaoke deck",
       [&] {
         dsp_asio_initPlayer(0, 0, 0, 0.0);
         dsp_asio_setVolumes(0, 0, 1.0, 0.5f);
         karaoke = new CDGPlayer;
         ASSERT_EQ(karaoke->open(karaokeRing.data(), 65536, 35, dir / "song.cdg", 0, 0), 0);
         installPlayer(0, karaoke);
       }},
      {"video deck",
       [&] {
         dsp_asio_initPlayer(0, 0, 0, 0.0);
         dsp_asio_setVolumes(0, 0, 1.0, 0.5f);
         clip = new VideoPlayerAVCodec;
         ASSERT_EQ(clip->open(videoRing.data(), 65536, 35, std::string(), 0, 0), 0);
         ASSERT_EQ(clip->openVideo(video), 0);
         installPlayer(0, clip);
       }},
  };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    cleanEngine();
    karaoke = nullptr;
    clip = nullptr;
    source.start();
    if (HasFatalFailure()) return;
    std::atomic<bool> stop{false};
    // The drawing thread draws the picture decks, and seeks the karaoke deck now and then.
    std::thread drawing([&] {
      Picture target;
      target.allocate(160, 120);
      for (int k = 0; !stop; ++k) {
        if (karaoke) {
          if (k % 20 == 19) dsp_asio_setPlayerParameter(0, 1, 0.0, 0, 0);
          karaoke->drawFrame(&target, 0, 0, 160, 120, 0, nullptr, 0);
        }
        if (clip) clip->drawFrame(&target, 0, 0, 160, 120, 0, nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    DriverMemory mem{SampleType::Float32, kBufferFrames, 8, 8};
    float peak = 0.0f;
    std::thread audio([&] {
      for (int i = 0; i < 16; ++i) {
        mem.mix();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      resetAudioThreadCounts();
      for (int i = 0; i < 2 * 44100 / kBufferFrames; ++i) {
        {
          AudioThreadScope marked;
          mem.mix();
        }
        for (int f = 0; f < mem.frames; ++f)
          peak = std::max(peak, std::abs(readDriverSample(mem.type, mem.out[0].data(), f)));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    });
    audio.join();
    const auto c = audioThreadCounts();
    stop = true;
    drawing.join();
    EXPECT_TRUE(c.clean()) << c.allocations << " allocations, " << c.frees << " frees, " << c.blockingLocks
                           << " blocking locks, " << c.fileReads << " file reads, " << c.writes << " writes, "
                           << c.sleeps << " sleeps, " << c.waits << " waits, " << c.tlsAccesses << " TLS accesses";
    if (source.sounds) {
      EXPECT_GT(peak, 1000.0f);
    }
    dsp_asio_closeRecorder();
    dsp_asio_closeShouter();
    setBroadcastPluginFolder("");
    sampler_Close();
  }
  cleanEngine();
}

// While three decks loop, a control thread does what a set does between tracks, 200 times (50
// under the race detector, whose every round costs the audio thread's mixes many times over,
// and 50 still make each action meet the others at least once): loads and unloads the fourth
// deck, switches sampler slots, starts and stops the recorder, and adds and removes a deck
// chain and an output chain. Every master buffer keeps the decks'
// sound: no control action silences the mix. On the guard's build the audio thread also does
// nothing the contract forbids meanwhile; under the race detector every unordered access
// between the two threads is reported.
TEST_F(RealtimeContract, ControlActionsNeverSilenceTheMaster) {
  const std::string loop = toneFile("rt_master_loop.wav", 440, 4000, 2 * 44100);
  const std::string track = toneFile("rt_master_track.wav", 660, 4000, 22050);
  const std::u16string trackWide = wide(track);
  for (int n = 0; n < 4; ++n) {
    dsp_asio_initPlayer(n, n, 0, 0.0);
    dsp_asio_setVolumes(n, 0, 1.0, 0.5f);
  }
  for (int n = 0; n < 3; ++n) {
    loadAndPlay(n, loop);
    dsp_asio_setPlayerParameter(n, 13, 4410.0, 0, 0);
    dsp_asio_setPlayerParameter(n, 15, 30870.0, 0, 0);
    dsp_asio_setPlayerParameter(n, 14, 22050.0, 0, 0);
    dsp_asio_setPlayerParameter(n, 16, 1.0, 0, 0);
  }
  sampler_Init(44100.0);
  const std::string dir = tempPath("rt_master_takes");
  std::filesystem::create_directories(dir);
  std::atomic<bool> stop{false};
  std::atomic<long> buffers{0}, silentBuffers{0};
  const bool guarded = tnv::testing::audioThreadGuardAvailable();
  std::thread audio([&] {
    DriverMemory mem{SampleType::Float32, kBufferFrames, 8, 8};
    for (int i = 0; i < 16; ++i) mem.mix();  // the decks' first buffers are behind them
    resetAudioThreadCounts();
    while (!stop) {
      {
        AudioThreadScope marked;
        mem.mix();
      }
      float peak = 0.0f;
      for (int f = 0; f < mem.frames; ++f)
        peak = std::max(peak, std::abs(readDriverSample(mem.type, mem.out[0].data(), f)));
      if (peak < 100.0f) ++silentBuffers;
      ++buffers;
      std::this_thread::yield();
    }
  });
  std::mt19937 random(57);
  int actions = 0;
#ifdef TNV_RACE_DETECTOR
  constexpr int kRounds = 50;
#else
  constexpr int kRounds = 200;
#endif
  for (int round = 0; round < kRounds; ++round, actions += 6) {
    const double bytes = dsp_asio_setPlayer(3, trackWide.data(), int(trackWide.size()), 13, 0, 0.0, 0);
    dsp_asio_setPlayerBuffer(3, static_cast<int64_t>(bytes));
    dsp_asio_setPlayerParameter(3, 0, 1.0, 0, 0);
    dsp_asio_closePlayer(3, static_cast<int>(random() % 2));
    const int slot = round % 4;
    sampler_LoadSample(slot, trackWide.data(), int(trackWide.size()));
    sampler_SetVolume(slot, 0, 0.5);
    sampler_SetParameter(slot, 0, 1.0, 0);
    if (round % 2 == 0) {
      const std::string out = dir + "/take" + std::to_string(round % 8) + ".wav";
      const std::u16string outWide = wide(out);
      ASSERT_EQ(dsp_asio_initRecorder(1, outWide.data(), int(outWide.size()), 44100, 0, -1, -1), 0) << out;
    } else {
      dsp_asio_closeRecorder();
    }
    dsp_effect_destroy(3);
    dsp_effect_create(3, 44100.0f);
    EffectGroup* old = getOutputChain(2);
    setOutputChain(round % 2 == 0 ? new EffectGroup(44100.0) : nullptr, 2);
    delete old;
    if (round % 50 == 49) sampler_Close(), sampler_Init(44100.0);
  }
  for (const long seen = buffers.load(); buffers.load() < seen + 4;) std::this_thread::yield();
  stop = true;
  audio.join();
  dsp_asio_closeRecorder();
  sampler_Close();
  delete getOutputChain(2);
  setOutputChain(nullptr, 2);
  EXPECT_EQ(silentBuffers.load(), 0) << "of " << buffers.load() << " buffers over " << actions << " control actions";
  std::printf("[figure] silent master buffers: %ld of %ld, over %d control actions\n", silentBuffers.load(),
              buffers.load(), actions);
  if (guarded) {
    const auto c = audioThreadCounts();
    EXPECT_TRUE(c.clean()) << c.allocations << " allocations, " << c.frees << " frees, " << c.blockingLocks
                           << " blocking locks, " << c.fileReads << " file reads, " << c.writes << " writes, "
                           << c.sleeps << " sleeps, " << c.waits << " waits, " << c.tlsAccesses << " TLS accesses";
  }
}

// Runs the exit probe; its exit status, or -1 when it did not exit normally.
int runExitProbe(const std::string& track, const char* mode) {
  // No server is started for the driver list: the probe uses the null output.
  const std::string command = "JACK_NO_START_SERVER=1 " + std::string(TNV_BIN_DIR) + "/deckcore_exit_probe " + TNV_BIN_DIR +
                              "/libdeckcore.so " + track + " " + mode + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EngineExit, AProgramEndingWithDecksPlayingAndLoadingExitsCleanly) {
#ifdef TNV_SANITIZED
  GTEST_SKIP() << "the probe loads the library into a program without the sanitizer runtime";
#endif
  const std::string track = toneFile("rt_exit.wav", 440, 8000, 20 * 44100);
  for (int run = 0; run < 50; ++run) ASSERT_EQ(runExitProbe(track, "leave"), 0) << "run " << run;
}

TEST(EngineExit, DestroyAndUnloadLeaveNoEngineThread) {
#ifdef TNV_SANITIZED
  GTEST_SKIP() << "the probe loads the library into a program without the sanitizer runtime";
#endif
  const std::string track = toneFile("rt_unload.wav", 440, 8000, 20 * 44100);
  EXPECT_EQ(runExitProbe(track, "unload"), 0);  // threads left beyond those before the engine
}

}  // namespace
}  // namespace deckcore
