// The audio thread while four decks load their tracks on the loading thread and the library
// answers searches on another: it neither allocates, frees, waits on a lock nor reads a file.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "audio/mixer/mixer_test_support.h"
#include "audio_thread_guard.h"
#include "deckcore/deck.h"
#include "library/cache/library_test_support.h"

namespace deckcore {
namespace {

using namespace deckcore::test;
using tnv::platform::SampleType;
using tnv::testing::AudioThreadScope;
using tnv::testing::audioThreadCounts;
using tnv::testing::resetAudioThreadCounts;

constexpr int kBufferFrames = 256;

TEST(LoadingRealtime, FourDecksLoadingAndASearchCostTheAudioThreadNothing) {
  if (!tnv::testing::audioThreadGuardAvailable()) GTEST_SKIP() << "the sanitizers own the C library hooks";
  cleanEngine();
  // A library to search while the decks load.
  ScratchDir dir;
  const std::string music = dir / "music/";
  std::filesystem::create_directories(music);
  for (int i = 0; i < 40; ++i) {
    writeTaggedMp3(music + std::to_string(i) + ".mp3",
                   {{"TIT2", "Deep House " + std::to_string(i)}, {"TPE1", i % 2 ? "Lover" : "Moonlight"}});
  }
  testing::internal::CaptureStdout();
  TagCache cache(dir / "tagcache2.db");
  cache.getFolder(music, false, false, false, 0);

  // Four decks given 2-minute tracks, playing at once: their decoding is left to the loading thread.
  const std::string path = toneFile("rt_loading.wav", 440, 8000, 120 * 44100);
  const std::u16string wide(path.begin(), path.end());
  for (int n = 0; n < 4; ++n) {
    dsp_asio_initPlayer(n, n, 0, 0.0);
    dsp_asio_setVolumes(n, 0, 1.0, 0.5f);
    const double bytes = dsp_asio_setPlayer(n, wide.data(), static_cast<int>(wide.size()), 35, 0, 0.0, 0);
    ASSERT_GT(bytes, 0);
    ASSERT_EQ(dsp_asio_setPlayerBuffer(n, static_cast<int64_t>(bytes)), 0);
    dsp_asio_setPlayerParameter(n, 0, 1.0, 0, 0);
  }

  std::atomic<bool> stop{false};
  std::atomic<int> searches{0};
  std::thread searching([&] {
    const char* const texts[] = {"deep", "house 1", "lover", "moon", "deep house 3"};
    for (int i = 0; !stop.load(); ++i) {
      TagCacheDirectory* found = cache.getFolder(std::string("search:") + texts[i % 5] + " " + std::to_string(i % 7),
                                                 false, true, false, 0);
      if (found != nullptr) searches.fetch_add(1);
    }
  });
  resetAudioThreadCounts();
  std::thread audio([&] {
    DriverMemory mem{SampleType::Float32, kBufferFrames, 8, 8};
    AudioThreadScope marked;
    // Two seconds of buffers, each followed by the rest of its period for the other threads.
    for (int i = 0; i < 2 * 44100 / kBufferFrames; ++i) {
      mem.mix();
      std::this_thread::sleep_for(std::chrono::microseconds(2000));
    }
  });
  audio.join();
  const auto counts = audioThreadCounts();
  stop = true;
  searching.join();
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(counts.allocations, 0);
  EXPECT_EQ(counts.frees, 0);
  EXPECT_EQ(counts.blockingLocks, 0);
  EXPECT_EQ(counts.fileReads, 0);
  EXPECT_GT(searches.load(), 0);
  for (int n = 0; n < 4; ++n) EXPECT_GT(dsp_asio_getPlayerParameter(n, 1, 0, 0), 0.0) << "deck " << n << " played";
  cleanEngine();
}

}  // namespace
}  // namespace deckcore
