// The front end's JACK role against private dummy servers the test starts and stops: the
// server's rate and period are adopted, a deck is heard by an independent client at its level,
// a server that does not answer is an error, a server that dies and comes back is reconnected
// by the watchdog, and while the server answers neither an open for inputs nor a restart request
// makes the client anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "audio/player/player.h"
#include "audio/player/volume_ramp.h"
#include "frontend/asio_device.h"
#include "frontend/turnova.h"
#include "frontend/turnova_player.h"
#include "platform/audio/testing/named_jack_server.h"

namespace deckcore {
namespace {

constexpr double kPi = 3.14159265358979323846;

class SinePlayer : public Player {
 public:
  SinePlayer(double frequency, double amplitude) : Player(false), f_(frequency), a_(amplitude) {}
  void renderBlock(float* left, float* right, int frames) override {
    for (int i = 0; i < frames; ++i, ++n_) {
      const auto v = static_cast<float>(a_ * std::sin(2 * kPi * f_ * static_cast<double>(n_) / 48000.0));
      left[i] = v;
      right[i] = v;
    }
  }

 private:
  double f_, a_;
  long n_ = 0;
};

bool jackdInstalled() { return std::system("command -v jackd >/dev/null 2>&1") == 0; }

std::string serverName() { return "tnvfe" + std::to_string(getpid()); }

template <class F>
bool waitFor(F done, int ms) {
  for (int t = 0; t < ms; t += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

struct AsioFixture : ::testing::Test {
  void SetUp() override {
    if (!jackdInstalled()) {
      if (std::getenv("CI")) FAIL() << "jackd missing";
      GTEST_SKIP() << "jackd missing";
    }
    server = std::make_unique<tnv::testing::NamedJackServer>(serverName());
    ASSERT_TRUE(tnv::testing::jackServerAnswers(serverName()));
  }
  std::unique_ptr<tnv::testing::NamedJackServer> server;
};

TEST_F(AsioFixture, AdoptsTheServersRateAndPeriodAndIsHeardAtItsLevel) {
  Turnova app;
  SinePlayer tone(1000, 16384);  // half scale
  app.players[0]->currentPlayer = &tone;
  app.players[0]->sourceLoaded = true;
  app.players[0]->ramp(0)->setTarget(1.0);
  app.players[0]->ramp(0)->setBalance(0.5);
  ASIODevice device(&app, "ASIO - " + serverName(), false);
  device.mixes = true;
  device.mainOutput = true;
  device.decksOnDevice[0] = true;
  device.mixOutputChannels[0][0] = 0;
  device.mixOutputChannels[0][1] = 1;
  app.setSampleRate(nullptr, 44100);
  ASSERT_TRUE(device.open()) << device.errorText;
  EXPECT_TRUE(device.errorText.empty());
  EXPECT_DOUBLE_EQ(device.sampleRate, 48000);
  EXPECT_EQ(device.getBlockFrames(), 256);
  EXPECT_DOUBLE_EQ(app.getSampleRate(), 48000);  // applyDeviceSampleRate

  // The front end's outputs reach the physical ports; an independent client listens there too.
  tnv::testing::JackRecorder listener(serverName(), 1, 48000 * 5);
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(listener.connect(std::string(ASIODevice::kClientName) + ":out_1", 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the ramp settles
  listener.record(true);
  ASSERT_TRUE(waitFor([&] { return listener.frames() >= 48000u * 5; }, 60000));
  const std::vector<float>& got = listener.channel(0);
  double peak = 0;
  bool nan = false;
  for (float v : got) {
    nan |= std::isnan(v);
    peak = std::max(peak, static_cast<double>(std::abs(v)));
  }
  EXPECT_FALSE(nan);
  // The level of the tone: the median of 10 ms blocks (ten whole periods of it each), so that a
  // period the loaded machine missed is not taken for a quieter tone.
  constexpr size_t kBlock = 480;
  std::vector<double> blocks;
  for (size_t at = 0; at + kBlock <= got.size(); at += kBlock) {
    double sum = 0;
    for (size_t i = at; i < at + kBlock; ++i) sum += static_cast<double>(got[i]) * got[i];
    blocks.push_back(sum / kBlock);
  }
  ASSERT_FALSE(blocks.empty());
  std::nth_element(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() / 2), blocks.end());
  const double peakDb = 20 * std::log10(peak);
  const double rmsDb = 10 * std::log10(blocks[blocks.size() / 2]) + 3.0103;  // sine: peak = rms + 3.01 dB
  EXPECT_NEAR(peakDb, -6.02, 0.1);
  EXPECT_NEAR(rmsDb, -6.02, 0.1);
  std::printf("xruns counted: %d\n", device.glitches());
  device.close();
}

TEST_F(AsioFixture, AServerThatDoesNotAnswerIsAnError) {
  Turnova app;
  ASIODevice device(&app, "ASIO - tnvnobody" + std::to_string(getpid()), false);
  EXPECT_FALSE(device.open());
  EXPECT_TRUE(device.errorFlag);
  EXPECT_EQ(device.errorText, "Error finding ASIO device (tnvnobody" + std::to_string(getpid()) + ")");
  EXPECT_FALSE(device.isOpen());
}

TEST_F(AsioFixture, AServerThatDiesIsRestartedOnceItIsBack) {
  Turnova app;
  std::atomic<double> now{1000};  // the injected clock, read by JACK's thread too
  ASIODevice device(&app, serverName(), false);
  device.clock = [&] { return now.load(); };
  device.mixes = true;
  device.decksOnDevice[0] = true;
  device.mixOutputChannels[0][0] = 0;
  device.mixOutputChannels[0][1] = 1;
  ASSERT_TRUE(device.open()) << device.errorText;
  ASSERT_TRUE(waitFor([&] { return device.lastCheckTime.load() > 0; }, 10000));
  server->kill();
  ASSERT_TRUE(waitFor([&] { return device.checkWatchdog() == -3; }, 20000));
  EXPECT_FALSE(device.isOpen());  // nothing answers yet
  ASSERT_TRUE(server->start());
  int result = -1;
  for (int attempt = 0; attempt < 50 && result != -3; ++attempt) {
    now = now.load() + 2500;
    result = device.checkWatchdog();
    if (result != -3) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(result, -3);
  EXPECT_TRUE(device.isOpen());
  // The reopened client runs again.
  EXPECT_TRUE(waitFor([&] { return device.lastCheckTime.load() > 0; }, 10000));
  device.close();
}

// A device that becomes an input too (a deck's vinyl control) and a restart request on a server
// that answers keep the client: an independent client's link to its output stays and it hears
// the deck throughout.
TEST_F(AsioFixture, AnOpenForInputsAndARestartRequestKeepTheClientAndItsLinks) {
  Turnova app;
  SinePlayer tone(1000, 16384);
  app.players[0]->currentPlayer = &tone;
  app.players[0]->sourceLoaded = true;
  app.players[0]->ramp(0)->setTarget(1.0);
  ASIODevice device(&app, serverName(), false);
  device.mixes = true;
  device.decksOnDevice[0] = true;
  device.mixOutputChannels[0][0] = 0;
  device.mixOutputChannels[0][1] = 1;
  ASSERT_TRUE(device.open()) << device.errorText;
  tnv::testing::JackRecorder listener(serverName(), 1, 48000 * 20);
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(listener.connect(std::string(ASIODevice::kClientName) + ":out_1", 0));
  listener.record(true);
  ASSERT_TRUE(waitFor([&] { return listener.frames() > 48000 / 2; }, 30000));

  device.inputDevice = true;
  ASSERT_TRUE(device.open()) << device.errorText;
  ASSERT_TRUE(waitFor([&] { return device.lastCheckTime.load() > 0; }, 10000));
  device.restartRequest = true;
  EXPECT_EQ(device.checkWatchdog(), -2);
  EXPECT_TRUE(device.isOpen());
  const std::size_t after = listener.frames();
  ASSERT_TRUE(waitFor([&] { return listener.frames() > after + 48000; }, 30000));
  listener.record(false);

  jack_status_t status{};
  jack_client_t* probe = jack_client_open(tnv::testing::ownJackClientName("probe").c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                          &status, serverName().c_str());
  ASSERT_NE(probe, nullptr);
  jack_port_t* out = jack_port_by_name(probe, "Turnova:out_1");
  EXPECT_TRUE(out && jack_port_connected_to(out, listener.inputPort().c_str()));
  jack_client_close(probe);
  // Silent periods from the tone's start: only blocks the main thread's lock turned to silence
  // may be, never the stretch a client made anew leaves.
  const std::vector<float>& heard = listener.channel(0);
  std::size_t first = 0;
  while (first < listener.frames() && heard[first] == 0.0f) ++first;
  int silent = 0;
  for (std::size_t b = first; b + 256 <= listener.frames(); b += 256)
    silent += std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(b),
                          heard.begin() + static_cast<std::ptrdiff_t>(b + 256), [](float v) { return v == 0.0f; });
  EXPECT_LE(silent, device.silentBlocks.load() + device.glitches());
  device.close();
}

}  // namespace
}  // namespace deckcore
