#include "audio/output/asio_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "audio/mixer/mix_entry.h"
#include "deckcore/output.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/system/monotonic_clock.h"

namespace deckcore {
namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Samples getASIOLastCallbackTime until it has taken `count` distinct values (each one a
// buffer switch) and returns them; the time limit only bounds a hang.
std::vector<double> callbackTimes(std::size_t count) {
  std::vector<double> seen;
  const double giveUp = tnv::platform::monotonicMs() + 30000;
  while (seen.size() < count && tnv::platform::monotonicMs() < giveUp) {
    const double t = getASIOLastCallbackTime();
    if (t != 0 && (seen.empty() || t != seen.back())) seen.push_back(t);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  return seen;
}

// The typical spacing of buffer switches, printed as a figure: a sampler that a loaded machine
// wakes late misses switches, so it is no measure of the output.
void printMedianGap(const std::vector<double>& times, double expectedMs) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  if (!gaps.empty())
    std::printf("median buffer switch spacing %.3f ms (one buffer is %.3f ms)\n", gaps[gaps.size() / 2], expectedMs);
}

TEST(AsioOutput, RunsOnTheJackServerAtItsRate) {
  tnv::testing::JackTestServer server;
  ASSERT_TRUE(server.running());
  const std::string driver = "JACK (" + server.name() + ")";
  char name[33];
  ASSERT_GT(getAsioDriverName(0, name), 0);
  EXPECT_EQ(std::string(name), driver.substr(0, 32));
  dsp_asio_setSamplerate(44100);
  ASSERT_EQ(dsp_asio_create(name), 0);
  EXPECT_EQ(dsp_asio_getSampleRate(), 48000);
  EXPECT_EQ(engineRate(), 48000) << "chains and players made from now on must run at the server's rate";
  dsp_asio_setSamplerate(96000);  // the server's rate stays the fact
  EXPECT_EQ(dsp_asio_getSampleRate(), 48000);
  const std::pair<int, int> rates[] = {{48000, 1}, {44100, 0}, {88200, 0}, {192000, 0}};
  for (auto [rate, can] : rates) EXPECT_EQ(dsp_asio_canSamplerate(rate), can) << rate;
  // Two pairs of outputs on the server's two playback ports: the second pair goes nowhere (7).
  const std::pair<int, double> parameters[] = {{0, 4}, {1, 2}, {4, 48000}, {5, 19}, {6, 19}, {7, 2}, {8, 0}};
  for (auto [id, value] : parameters) EXPECT_EQ(dsp_asio_getASIOParameter(id), value) << id;
  EXPECT_GE(dsp_asio_getASIOParameter(2), 256);  // output latency: at least one period

  const auto times = callbackTimes(20);
  ASSERT_EQ(times.size(), 20u) << "the server calls the output back";
  EXPECT_EQ(int(asioDriver().preferredBufferSize), 256) << "every switch is one server period";
  printMedianGap(times, 256 * 1000.0 / 48000);
  EXPECT_GE(getASIOCPUUsage(), 0.0);

  dsp_asio_destroy();
  EXPECT_EQ(getASIOLastCallbackTime(), 0.0);
  sleepMs(20);
  EXPECT_EQ(getASIOLastCallbackTime(), 0.0) << "no buffer after destroy";
  EXPECT_FALSE(asioRunning());
}

TEST(AsioOutput, NullDriverRunsAtTheEngineRate) {
  setenv("JACK_DEFAULT_SERVER", "tnv_no_such_server", 1);
  char name[33];
  ASSERT_GT(getAsioDriverName(0, name), 0);
  EXPECT_STREQ(name, "Null output") << "without a server the null driver is the only one";
  dsp_asio_setSamplerate(44100);
  ASSERT_EQ(dsp_asio_create("Null output"), 0);
  EXPECT_EQ(dsp_asio_getSampleRate(), 44100);
  EXPECT_EQ(dsp_asio_canSamplerate(96000), 1);
  EXPECT_EQ(dsp_asio_getASIOParameter(0), 8);
  const auto times = callbackTimes(20);
  ASSERT_EQ(times.size(), 20u) << "the null output calls back";
  EXPECT_EQ(int(asioDriver().preferredBufferSize), 256);
  printMedianGap(times, 256 * 1000.0 / 44100);
  dsp_asio_destroy();
}

TEST(AsioOutput, UnknownDriverAndNamesPastTheList) {
  setenv("JACK_DEFAULT_SERVER", "tnv_no_such_server", 1);
  EXPECT_EQ(dsp_asio_create("JACK (default)"), -1);
  EXPECT_EQ(dsp_asio_create(nullptr), -1);
  EXPECT_FALSE(asioRunning());
  char name[33];
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(getAsioDriverName(1, name), -1);
  EXPECT_EQ(getAsioDriverName(-1, name), -1);
  EXPECT_EQ(name[0], 'x') << "buffer untouched";
  EXPECT_EQ(getAsioDriverName(0, nullptr), -1);
}

TEST(AsioOutput, ChannelSlotsAreClampedToTheDriver) {
  setenv("JACK_DEFAULT_SERVER", "tnv_no_such_server", 1);
  ASSERT_EQ(dsp_asio_create("Null output"), 0);  // 2 inputs, 8 outputs
  struct Case {
    int slot;
    ChannelSlot asked, kept;
  } cases[] = {
      {0, {0, 1, 8, 9}, {0, 1, 0, 1}},      // slot 0 falls back to its own sides
      {2, {0, 1, 8, 9}, {0, 1, -1, -1}},    // other slots lose the pair
      {1, {2, 3, 6, 7}, {-1, -1, 6, 7}},
      {3, {1, 0, 4, 5}, {1, 0, 4, 5}},
  };
  for (const Case& c : cases) {
    dsp_asio_setChannels(c.slot, c.asked.inputLeft, c.asked.inputRight, c.asked.outputLeft,
                         c.asked.outputRight);
    const ChannelSlot& s = channelSlot(c.slot);
    EXPECT_EQ(s.inputLeft, c.kept.inputLeft) << c.slot;
    EXPECT_EQ(s.inputRight, c.kept.inputRight) << c.slot;
    EXPECT_EQ(s.outputLeft, c.kept.outputLeft) << c.slot;
    EXPECT_EQ(s.outputRight, c.kept.outputRight) << c.slot;
  }
  const ChannelSlot before = channelSlot(3);
  dsp_asio_setChannels(4, 7, 7, 7, 7);  // no such slot
  EXPECT_EQ(channelSlot(3).outputLeft, before.outputLeft);
  // Neither a control panel nor hardware monitoring exists here; the output keeps running.
  EXPECT_EQ(dsp_asio_ShowControlPanel(), -1000);
  EXPECT_EQ(dsp_asio_setDirectMonitoring(2, 5, 1.0), -1000);
  EXPECT_TRUE(asioRunning());
  dsp_asio_destroy();
}

}  // namespace
}  // namespace deckcore
