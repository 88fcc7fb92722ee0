// A timecode record played into the engine's JACK input by another JACK client: the deck whose
// input it is follows it through the buffer-switch mix, on a server running 64-frame periods.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "audio/mixer/engine_state.h"
#include "audio/mixer/mixer_test_support.h"
#include "audio/output/asio_output.h"
#include "deckcore/deck.h"
#include "deckcore/output.h"
#include "pinky_signal.h"
#include "platform/audio/testing/jack_test_server.h"

namespace deckcore {
namespace {

using namespace deckcore::test;

constexpr double kServerRate = 48000;
constexpr double kStartFrame = 1000;  // 9.6 s into the deck's time
constexpr int kDeck = 0;

// The record player: a JACK client playing the MsPinky signal on two ports. At the start of each
// period it notes the deck's position beside the frames it has played before: the engine has
// taken exactly those by then (the record player feeds it, so the server runs it first).
struct RecordPlayer {
  explicit RecordPlayer(std::size_t periods) : signal(2, kServerRate) {
    signal.setPosition(kStartFrame);
    deckMs.reserve(periods);
    speed.reserve(periods);
    played.reserve(periods);
    engineCalls.reserve(periods);
  }
  bool open() {
    jack_status_t status{};
    client = jack_client_open("tnv_record_player", JackNoStartServer, &status);
    if (!client) return false;
    left = jack_port_register(client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    right = jack_port_register(client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, &RecordPlayer::process, this);
    jack_set_xrun_callback(client, &RecordPlayer::xrun, this);
    return left && right && jack_activate(client) == 0;
  }
  // Into the engine's first two inputs.
  bool connect() {
    const char** ports = jack_get_ports(client, "Turnova.*:in_", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    if (!ports) return false;
    const bool ok = ports[0] && ports[1] && jack_connect(client, jack_port_name(left), ports[0]) == 0 &&
                    jack_connect(client, jack_port_name(right), ports[1]) == 0;
    jack_free(ports);
    return ok;
  }
  ~RecordPlayer() {
    if (client) jack_client_close(client);
  }

  static int process(jack_nframes_t frames, void* self) {
    auto* p = static_cast<RecordPlayer*>(self);
    if (p->deckMs.size() < p->deckMs.capacity()) {
      const Player* deck = deckSlot(kDeck).player;
      p->deckMs.push_back(deck ? deck->playPosition() / 44.1 : 0.0);
      p->speed.push_back(deck ? deck->speed() : 0.0);
      p->played.push_back(p->frames);
      p->engineCalls.push_back(asioCallbackCount());
    }
    auto* l = static_cast<float*>(jack_port_get_buffer(p->left, frames));
    auto* r = static_cast<float*>(jack_port_get_buffer(p->right, frames));
    p->signal.render(l, r, static_cast<int>(frames), 1.0);
    for (jack_nframes_t i = 0; i < frames; ++i) {
      l[i] /= 32768.0f;  // JACK's full scale
      r[i] /= 32768.0f;
    }
    p->frames += frames;
    p->periods.fetch_add(1);
    return 0;
  }
  static int xrun(void* self) {
    static_cast<RecordPlayer*>(self)->xruns.fetch_add(1);
    return 0;
  }
  // The deck position that played frames stand for: the record's lead-in of 2000 ms taken off.
  static double truthMs(std::int64_t frames) {
    return (kStartFrame + frames * 44100.0 / kServerRate / 512) * 1000 / 86.1328125 - 2000;
  }

  jack_client_t* client = nullptr;
  jack_port_t* left = nullptr;
  jack_port_t* right = nullptr;
  tnv::timecode::PinkySignal signal;
  std::int64_t frames = 0;
  std::vector<double> deckMs, speed;
  std::vector<std::int64_t> played;
  std::vector<std::uint64_t> engineCalls;  // the engine's buffer switches before each period
  std::atomic<long> periods{0};
  std::atomic<int> xruns{0};
};

TEST(JackTimecode, ADeckFollowsAnMsPinkyRecordPlayedIntoItsInput) {
  tnv::testing::JackTestServer server(64, static_cast<int>(kServerRate), tnv::testing::JackTestServer::Mode::Synchronous);
  ASSERT_TRUE(server.running());
  cleanEngine();
  char name[33];
  ASSERT_GT(getAsioDriverName(0, name), 0);
  ASSERT_EQ(dsp_asio_create(name), 0);
  dsp_asio_setChannels(kDeck, 0, 1, 0, 1);
  dsp_asio_initPlayer(kDeck, kDeck, 0, 60.0);
  loadAndPlay(kDeck, toneFile("jack_follow.wav", 300, 1000, 40 * 44100));
  // As the program does at each load: the deck plays at the server's rate, not its file's.
  ASSERT_EQ(dsp_asio_getSampleRate(), static_cast<int>(kServerRate));
  dsp_asio_setPlayerParameter(kDeck, 3, kServerRate, 0, 0);
  dsp_asio_setPlayerParameter(kDeck, 0, 0.0, 0, 0);  // the record starts it
  dsp_asio_setFinalScratchInput(1, kDeck, 1, 0);      // the deck's input feeds its MsPinky decoder
  dsp_asio_setPlayerParameter(kDeck, 3, 2.0, 3, 0);   // third generation

  constexpr int kSeconds = 15;
  const std::size_t periods = kSeconds * static_cast<std::size_t>(kServerRate) / 64;
  RecordPlayer player(periods);
  ASSERT_TRUE(player.open());
  ASSERT_TRUE(player.connect());
  // The limit only bounds a hang: a loaded machine runs the dummy server's periods late.
  for (int i = 0; i < 12000 && player.deckMs.size() < periods; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  jack_deactivate(player.client);
  dsp_asio_destroy();
  ASSERT_EQ(player.deckMs.size(), periods);

  // Locked, and the follower's speed smoothing settled, from the eighth second on.
  double worstMs = 0, worstSpeed = 0;
  for (std::size_t i = 8 * static_cast<std::size_t>(kServerRate) / 64; i < periods; ++i) {
    worstMs = std::max(worstMs, std::fabs(player.deckMs[i] - RecordPlayer::truthMs(player.played[i])));
    worstSpeed = std::max(worstSpeed, std::fabs(player.speed[i] - 1.0));
  }
  // Periods after which the engine had not finished exactly one buffer switch: input it never
  // took, which the follower, once locked, may keep as a steady offset. Counted from the first
  // second on: the order of the two clients settles while the record player connects.
  int missed = 0;
  for (std::size_t i = static_cast<std::size_t>(kServerRate) / 64; i < periods; ++i)
    missed += player.engineCalls[i] - player.engineCalls[i - 1] != 1;
  std::printf("JACK, 64-frame periods: worst offset %.2f ms, worst speed error %.4f, %d xruns, %d periods missed, worst callback %.2f ms\n",
              worstMs, worstSpeed, player.xruns.load(), missed, asioWorstCallbackMs());
  if (worstMs > 20.0) {
    // Where the offset came from: at lock, or drifting in later.
    std::printf("offset (ms) and speed each half second:");
    for (std::size_t i = 0; i < periods; i += static_cast<std::size_t>(kServerRate) / 64 / 2)
      std::printf(" %.1f/%.4f", player.deckMs[i] - RecordPlayer::truthMs(player.played[i]), player.speed[i]);
    std::printf("\n");
  }
  cleanEngine();
  // The server runs synchronously: a late machine delays the periods (the dummy driver counts
  // those as xruns) but every client still runs in each, so the engine must have taken every
  // period the record played.
  EXPECT_EQ(missed, 0) << "periods the engine did not take";
  EXPECT_LE(worstMs, 20.0);
  EXPECT_LE(worstSpeed, 0.01);
}

}  // namespace
}  // namespace deckcore
