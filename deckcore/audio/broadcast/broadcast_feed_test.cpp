#include "audio/broadcast/broadcast_feed.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "audio/mixer/engine_state.h"
#include "audio/recorder/recorder.h"
#include "deckcore/recorder.h"
#include "utils/test_support.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;

// A program folder of the test's own holding the test plug-in under one of the five names.
class BroadcastFeed : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(program);
    setBroadcastPluginFolder(program);
  }
  void TearDown() override {
    dsp_asio_closeShouter();
    setBroadcastPluginFolder("");
  }
  std::string install(const char* name, const std::string& folder = "") {
    const std::string to = (folder.empty() ? program : folder) + "/" + name;
    fs::copy_file(std::string(TNV_BIN_DIR) + "/libtnv_test_dsp_plugin.so", to, fs::copy_options::overwrite_existing);
    ::chmod(to.c_str(), 0755);
    return to;
  }
  template <typename T>
  T& counter(void* library, const char* name) {
    return *static_cast<T*>(dlsym(library, name));
  }
  // The recorders' own thread also processes the feed every 100 ms; when it holds the feed, a
  // process() of the test's returns at once and the block arrives from that thread instead.
  int sampleCallsOnceDelivered(void* library, int want) {
    int* calls = &counter<int>(library, "testSampleCalls");
    for (int i = 0; i < 2000 && __atomic_load_n(calls, __ATOMIC_ACQUIRE) < want; ++i) ::usleep(1000);
    return __atomic_load_n(calls, __ATOMIC_ACQUIRE);
  }
  test::ScratchDir dir;
  std::string program = dir / "program";
};

TEST_F(BroadcastFeed, FeedsFullBlocksAndHandsTheWindowOver) {
  const std::string path = install("dsp_oddcast_v2.so");
  const intptr_t window = static_cast<intptr_t>(0x7f0012345679);  // beyond a float's precision
  const intptr_t handle = dsp_asio_initShouter(6, 44100, window);
  ASSERT_NE(handle, 0);
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr) << "the recorder loaded the plug-in";
  EXPECT_EQ(counter<void*>(lib, "testWindow"), reinterpret_cast<void*>(window));

  EXPECT_EQ(dsp_asio_initShouter(6, 44100, window), handle);
  EXPECT_EQ(counter<int>(lib, "testInitCalls"), 1);

  Recorder* r = getBroadcastFeed();
  ASSERT_EQ(reinterpret_cast<intptr_t>(r), handle);
  r->addSample(123, 0);
  for (int f = 1; f < 1500; ++f) r->addSample(f, -f);
  r->process();
  EXPECT_EQ(sampleCallsOnceDelivered(lib, 1), 1);
  EXPECT_EQ(counter<int>(lib, "testLastFrames"), 1024);
  EXPECT_EQ(counter<short>(lib, "testFirstSample"), 123);
  for (int f = 0; f < 548; ++f) r->addSample(1, 1);  // the 476 waiting make a second block
  r->process();
  EXPECT_EQ(sampleCallsOnceDelivered(lib, 2), 2);

  dsp_asio_closeShouter();
  EXPECT_EQ(counter<int>(lib, "testQuitCalls"), 1);
  EXPECT_EQ(getBroadcastFeed(), nullptr);
  dlclose(lib);
}

TEST_F(BroadcastFeed, AnUnusablePlugInFailsTheStartAndInstallsNothing) {
  const std::string outside = dir / "elsewhere";
  fs::create_directory(outside);
  struct Case {
    const char* why;
    int format;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"missing", 8, [] {}},
      {"a link to a folder others may change", 4,
       [&] {
         fs::create_symlink(install("dsp_sc.so", outside), program + "/dsp_sc.so");
         ::chmod(outside.c_str(), 0777);
       }},
      {"writable by others", 5, [&] { ::chmod(install("dsp_oddcast.so").c_str(), 0757); }},
      {"writable by its group", 6, [&] { ::chmod(install("dsp_oddcast_v2.so").c_str(), 0775); }},
      {"owned by another user", 7,
       [&] {
         const std::string p = install("dsp_oddcast_v3.so");
         if (geteuid() == 0) ::chown(p.c_str(), 65534, 65534);
         else fs::remove(p);  // without root the case reads as a missing file
       }},
      {"not a broadcast format", 3, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    c.prepare();
    EXPECT_EQ(dsp_asio_initShouter(c.format, 44100, 1), 0);
    EXPECT_EQ(getBroadcastFeed(), nullptr);
  }
  // A sound plug-in in a folder its group may write is refused too; with the folder mended it
  // loads (from the descriptor it was checked on).
  ::chmod(install("dsp_edcast.so").c_str(), 0755);
  ::chmod(program.c_str(), 0775);
  EXPECT_EQ(dsp_asio_initShouter(8, 44100, 1), 0);
  ::chmod(program.c_str(), 0755);
  EXPECT_NE(dsp_asio_initShouter(8, 44100, 1), 0);
  dsp_asio_closeShouter();
}

}  // namespace
}  // namespace deckcore
