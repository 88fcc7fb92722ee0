// Vinyl control over a real JACK server on the dummy back end: the deck's input pair is the
// engine's JACK input ports, and a client of the test plays a tone into them.
#include <QStandardPaths>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "decks/asio_setup.h"
#include "deckcore/deck.h"
#include "decks/deck_engine.h"
#include "platform/audio/testing/jack_test_server.h"
#include "shell/deckcore_binding.h"
#include "vinyl/timecode_kind.h"
#include "vinyl/vinyl_test_support.h"

TNV_DECKCORE_IMPORT(dsp_asio_getFinalScratchParameter)

namespace turnova::testing {
namespace {

// The deck's code-table decoder read directly: the player parameters read 0 for a deck
// without a track.
double decoderValue(int deck, int id) { return dc::dsp_asio_getFinalScratchParameter(deck, id); }

// Plays a 1 kHz tone on two output ports and counts the frames it has played.
class ToneClient {
 public:
  ToneClient() {
    jack_status_t status{};
    client_ = jack_client_open("tone", JackNoStartServer, &status);
    if (!client_) return;
    left_ = jack_port_register(client_, "out_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    right_ = jack_port_register(client_, "out_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    rate_ = jack_get_sample_rate(client_);
    jack_set_process_callback(client_, &ToneClient::process, this);
    jack_activate(client_);
  }
  ~ToneClient() {
    if (!client_) return;
    jack_deactivate(client_);
    jack_client_close(client_);
  }
  bool ok() const { return client_ && left_ && right_; }
  jack_client_t* client() const { return client_; }
  bool connectTo(const std::string& leftPort, const std::string& rightPort) {
    return jack_connect(client_, jack_port_name(left_), leftPort.c_str()) == 0 &&
           jack_connect(client_, jack_port_name(right_), rightPort.c_str()) == 0;
  }
  std::uint64_t frames() const { return frames_.load(std::memory_order_acquire); }
  // Returns once the server has run at least that many more frames through the client; false
  // only when it stopped running altogether.
  bool waitFrames(std::uint64_t count) {
    const std::uint64_t until = frames() + count;
    const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (frames() < until) {
      if (std::chrono::steady_clock::now() > hang) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  std::uint32_t rate() const { return rate_; }

 private:
  static int process(jack_nframes_t n, void* self) {
    auto* t = static_cast<ToneClient*>(self);
    auto* l = static_cast<float*>(jack_port_get_buffer(t->left_, n));
    auto* r = static_cast<float*>(jack_port_get_buffer(t->right_, n));
    const std::uint64_t first = t->frames_.load(std::memory_order_relaxed);
    for (jack_nframes_t i = 0; i < n; ++i) {
      const double phase = 2.0 * M_PI * 1000.0 * static_cast<double>(first + i) / t->rate_;
      l[i] = static_cast<float>(0.5 * std::sin(phase));
      r[i] = static_cast<float>(0.5 * std::cos(phase));
    }
    t->frames_.store(first + n, std::memory_order_release);
    return 0;
  }
  jack_client_t* client_ = nullptr;
  jack_port_t* left_ = nullptr;
  jack_port_t* right_ = nullptr;
  std::uint32_t rate_ = 48000;
  std::atomic<std::uint64_t> frames_{0};
};

// The engine's JACK input ports named in_1 and in_2 (the test's own client excluded).
std::vector<std::string> engineInputs(jack_client_t* client) {
  std::vector<std::string> names;
  const char** ports = jack_get_ports(client, ":in_[12]$", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
  for (const char** p = ports; p && *p; ++p)
    if (std::string(*p).rfind("tone:", 0) != 0) names.emplace_back(*p);
  jack_free(ports);
  std::sort(names.begin(), names.end());
  return names;
}

class VinylOnJack : public VinylTest {
 protected:
  void TearDown() override {
    CloseASIO();
    setDeckEngine(&engine);
    VinylTest::TearDown();
  }
};

TEST_F(VinylOnJack, AnAsioInputRoutesTheJackInputPairToTheDecksDecoderUntilItStops) {
  if (QStandardPaths::findExecutable("jackd").isEmpty()) GTEST_SKIP() << "jackd is not installed";
  tnv::testing::JackTestServer server(256, 48000);
  ASSERT_TRUE(server.running()) << "jackd -d dummy did not start";
  const QString driver = QStringLiteral("ASIO - JACK (%1)").arg(QString::fromStdString(server.name()));
  settings.outputDriver = driver;
  settings.inputDevice[0] = driver;
  settings.inputAsioChannels[0] = "0/1";
  settings.outputAsioChannels[0] = "0/1";
  settings.vinylGain[0] = 1.5f;
  asioOpen = false;
  setDeckEngine(nullptr);  // deckcore itself

  startVinylControl(0, 0, static_cast<int>(TimecodeKind::Turnova));
  ASSERT_TRUE(asioOpen);
  ASSERT_TRUE(vinylActive[0]);
  // The decoder was there before the settings came, so it holds them.
  EXPECT_EQ(decoderValue(0, 20), 4.0);
  EXPECT_FLOAT_EQ(static_cast<float>(decoderValue(0, 19)),
                  settings.vinylGain[0]);

  ToneClient tone;
  ASSERT_TRUE(tone.ok());
  const std::vector<std::string> inputs = engineInputs(tone.client());
  ASSERT_EQ(inputs.size(), 2u);
  ASSERT_TRUE(tone.connectTo(inputs[0], inputs[1]));
  ASSERT_TRUE(tone.waitFrames(tone.rate() / 2));
  constexpr int kSamplesProcessed = 6;
  constexpr int kSignalStrength = 13;
  const double heard = decoderValue(0, kSamplesProcessed);
  EXPECT_GT(heard, 0.0);
  EXPECT_GT(decoderValue(0, kSignalStrength), 0.0);
  std::printf("decoder took %.0f frames of the tone; signal strength %.0f\n", heard,
              decoderValue(0, kSignalStrength));

  // Stopped, the pair no longer reaches the decoder: its frame count stands while the tone runs on.
  stopVinylControl(0);
  EXPECT_FALSE(vinylActive[0]);
  ASSERT_TRUE(tone.waitFrames(4 * 256));
  const double atStop = decoderValue(0, kSamplesProcessed);
  ASSERT_TRUE(tone.waitFrames(tone.rate() / 4));
  EXPECT_EQ(decoderValue(0, kSamplesProcessed), atStop);
}

}  // namespace
}  // namespace turnova::testing
