// The real-time contract seen from the audio thread of the engine as the main program loads it:
// libdeckcore.so opened by path, its exports bound by name, the null device's own thread mixing.
// A library loaded at run time reaches thread-local storage through the loader, which may
// allocate and lock on a thread's first touch after any other library came or went: the guard
// counts those accesses here, where a statically linked test could not see them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "audio_thread_guard.h"
#include "../../../tests/support/build_paths.h"

namespace {

using tnv::testing::audioThreadCounts;
using tnv::testing::resetAudioThreadCounts;

// A 16-bit stereo WAV of a tone.
std::string toneWav(const std::string& name, double hz, int frames) {
  const std::string path = ::testing::TempDir() + "/tnv_loaded_" + std::to_string(::getpid()) + "_" + name;
  std::vector<int16_t> samples(2 * static_cast<std::size_t>(frames));
  for (int f = 0; f < frames; ++f)
    samples[2 * f] = samples[2 * f + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * f / 44100.0));
  auto u32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream o(path, std::ios::binary);
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  o.write("RIFF", 4), u32(o, 36 + bytes), o.write("WAVEfmt ", 8), u32(o, 16), u16(o, 1), u16(o, 2);
  u32(o, 44100), u32(o, 44100 * 4), u16(o, 4), u16(o, 16), o.write("data", 4), u32(o, bytes);
  o.write(reinterpret_cast<const char*>(samples.data()), bytes);
  return path;
}

struct LoadedEngine {
  void* library = dlopen(TNV_BIN_PATH("/libdeckcore.so"), RTLD_NOW | RTLD_LOCAL);
  template <class F>
  F bind(const char* name) {
    void* f = library ? dlsym(library, name) : nullptr;
    EXPECT_NE(f, nullptr) << name;
    return reinterpret_cast<F>(f);
  }
  ~LoadedEngine() {
    if (library) dlclose(library);
  }
};

TEST(LoadedEngine, TheNullDevicesMixTouchesNoThreadLocalStorageWhilePlugInsComeAndGo) {
  if (!tnv::testing::audioThreadGuardAvailable()) GTEST_SKIP() << "the sanitizers own the C library hooks";
  // The null device's thread names itself when it starts: from then on it is the audio thread.
  tnv::testing::markThreadsNamed("null audio");
  setenv("JACK_NO_START_SERVER", "1", 1);  // the driver list asks no server to start
  LoadedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto create = engine.bind<int (*)(const char*)>("dsp_asio_create");
  auto destroy = engine.bind<void (*)()>("dsp_asio_destroy");
  auto initPlayer = engine.bind<void (*)(int, int, int, double)>("dsp_asio_initPlayer");
  auto setPlayer = engine.bind<double (*)(int, const char16_t*, int, int, int, double, int)>("dsp_asio_setPlayer");
  auto setPlayer2 = engine.bind<int (*)(int, int, int, const char16_t*, int, int, int)>("dsp_asio_setPlayer2");
  auto setBuffer = engine.bind<int (*)(int, long long)>("dsp_asio_setPlayerBuffer");
  auto setParameter = engine.bind<void (*)(int, int, double, int, int)>("dsp_asio_setPlayerParameter");
  auto getParameter = engine.bind<double (*)(int, int, int, int)>("dsp_asio_getPlayerParameter");
  auto setVolumes = engine.bind<void (*)(int, int, double, float)>("dsp_asio_setVolumes");
  auto loadVst = engine.bind<void (*)(int, int, const char16_t*, int)>("dsp_loadVSTEffect");
  auto setEffectState = engine.bind<int (*)(int, int, int)>("dsp_setEffectState");
  auto lastCallback = engine.bind<double (*)()>("getASIOLastCallbackTime");
  ASSERT_FALSE(::testing::Test::HasFailure());

  ASSERT_EQ(create("Null output"), 0);
  const std::string track = toneWav("tone.wav", 440, 20 * 44100);
  const std::u16string path(track.begin(), track.end());
  for (int n = 0; n < 2; ++n) {
    initPlayer(n, n, 0, 0.0);
    setVolumes(n, 0, 1.0, 0.5f);
  }
  const double bytes = setPlayer(0, path.data(), int(path.size()), 13, 0, 0.0, 0);
  ASSERT_GT(bytes, 0);
  setBuffer(0, static_cast<long long>(bytes));
  setParameter(0, 0, 1.0, 0, 0);
  ASSERT_EQ(setPlayer2(1, 100000, 13, path.data(), int(path.size()), 0, 0), 0);
  setParameter(1, 0, 1.0, 0, 0);
  const std::string plain = TNV_BIN_PATH("/plugins/tnv_test_vst.so");
  const std::string withStorage = TNV_BIN_PATH("/plugins/tnv_test_vst_thread_local.so");
  const std::u16string plainWide(plain.begin(), plain.end()), storageWide(withStorage.begin(), withStorage.end());
  loadVst(0, 100, plainWide.data(), int(plainWide.size()));
  setEffectState(0, 100, 1);
  // The decks' first buffers, and what the mix starts once, are behind it.
  for (const double seen = lastCallback(); lastCallback() < seen + 200;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  resetAudioThreadCounts();
  const double start = lastCallback();
  // Two seconds of mixing while a plug-in with thread-local storage is loaded into the chain
  // running beside the first and unloaded again, and the test itself opens and closes it.
  for (int round = 0; round < 20; ++round) {
    loadVst(0, 101, storageWide.data(), int(storageWide.size()));
    setEffectState(0, 101, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (void* extra = dlopen(withStorage.c_str(), RTLD_NOW | RTLD_LOCAL)) dlclose(extra);
    loadVst(0, 101, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const double mixedMs = lastCallback() - start;
  const auto c = audioThreadCounts();
  const double position = getParameter(0, 1, 0, 0);
  destroy();
  EXPECT_GT(mixedMs, 1500.0);
  EXPECT_GT(position, 44100.0);  // the deck played
  EXPECT_EQ(c.tlsAccesses, 0);
  EXPECT_EQ(c.allocations, 0);
  EXPECT_EQ(c.frees, 0);
  EXPECT_EQ(c.blockingLocks, 0);
  EXPECT_EQ(c.fileReads, 0);
  EXPECT_EQ(c.writes, 0);
  EXPECT_EQ(c.waits, 0);
  // The device's own pacing sleeps between buffers, outside the mix: c.sleeps is not the mix's,
  // but shows that the guard watched the device's thread.
  EXPECT_GT(c.sleeps, 0);
  std::printf("[figure] loaded engine, %.0f ms mixed: %ld TLS accesses, %ld allocations, %ld frees, %ld locks, "
              "%ld file reads, %ld writes, %ld waits (%ld pacing sleeps)\n",
              mixedMs, c.tlsAccesses, c.allocations, c.frees, c.blockingLocks, c.fileReads, c.writes, c.waits, c.sleeps);
}

}  // namespace
