// End to end through the exports: an MP3 played by deck 0 at speed 1.0 with 100 taps on a JACK
// dummy server, captured by a separate JACK client, equals the same file decoded by mpg123's
// own program, sample for sample once the play fade-in has passed.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer/engine_state.h"
#include "audio/mixer/mixer_test_support.h"
#include "deckcore/deck.h"
#include "deckcore/output.h"
#include "effects/effect_group.h"
#include "platform/audio/testing/jack_test_server.h"
#include "ci_skip.h"

namespace deckcore {
namespace {

using namespace deckcore::test;

constexpr int kRate = 44100;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::vector<int16_t> readRaw(const std::string& path) {
  std::vector<int16_t> samples;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    int16_t block[4096];
    for (size_t got; (got = std::fread(block, 2, 4096, f)) > 0;) samples.insert(samples.end(), block, block + got);
    std::fclose(f);
  }
  return samples;
}

// Two input ports written into a buffer made before activation.
struct Capture {
  jack_client_t* client = nullptr;
  jack_port_t* in[2]{};
  std::vector<float> frames;  // interleaved
  std::atomic<size_t> written{0};
  std::atomic<bool> armed{false};  // capturing starts with the play

  explicit Capture(size_t capacity) : frames(capacity * 2) {}
  ~Capture() {
    if (client) jack_client_close(client);
  }
  static int process(jack_nframes_t n, void* self) {
    auto* c = static_cast<Capture*>(self);
    if (!c->armed.load(std::memory_order_acquire)) return 0;
    const auto* l = static_cast<const float*>(jack_port_get_buffer(c->in[0], n));
    const auto* r = static_cast<const float*>(jack_port_get_buffer(c->in[1], n));
    size_t at = c->written.load(std::memory_order_relaxed);
    for (jack_nframes_t i = 0; i < n && at + 1 < c->frames.size(); ++i, at += 2) {
      c->frames[at] = l[i];
      c->frames[at + 1] = r[i];
    }
    c->written.store(at, std::memory_order_release);
    return 0;
  }
  bool open() {
    client = jack_client_open("capture", JackNoStartServer, nullptr);
    if (!client) return false;
    in[0] = jack_port_register(client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    in[1] = jack_port_register(client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client, &process, this);
    return jack_activate(client) == 0;
  }
};

TEST(JackPlayback, DeckAtSpeedOneEqualsTheDecoderProgramAfterTheFadeIn) {
  if (!run("command -v lame mpg123 sox >/dev/null 2>&1")) TNV_SKIP_UNLESS_CI() << "needs lame, mpg123 and sox";
  const std::string base = tempPath("jack_playback");
  const std::string wav = base + ".wav", mp3 = base + ".mp3", raw = base + ".raw";
  tempPath("jack_playback.wav");
  tempPath("jack_playback.mp3");
  tempPath("jack_playback.raw");
  // Tones and band-limited noise well inside the resampler's pass band.
  ASSERT_TRUE(run("sox -V1 -n -r 44100 -c 2 -b 16 '" + wav +
                  "' synth 12 sine 440 pinknoise lowpass 12000 gain -6"));
  ASSERT_TRUE(run("lame --quiet -b 192 '" + wav + "' '" + mp3 + "'"));
  ASSERT_TRUE(run("mpg123 -q -s '" + mp3 + "' > '" + raw + "'"));
  const std::vector<int16_t> decoded = readRaw(raw);
  ASSERT_GT(decoded.size(), size_t(kRate) * 2 * 10);

  // Synchronous: a late machine delays the cycles, but the capture still takes every one the
  // engine plays, so the comparison below holds under any load.
  tnv::testing::JackTestServer server(1024, kRate, tnv::testing::JackTestServer::Mode::Synchronous);
  ASSERT_TRUE(server.running());
  cleanEngine();
  Capture capture(size_t(kRate) * 8);
  ASSERT_TRUE(capture.open());
  ASSERT_EQ(dsp_asio_create(("JACK (" + server.name() + ")").c_str()), 0);
  ASSERT_EQ(jack_connect(capture.client, "Turnova:out_1", "capture:in_1"), 0);
  ASSERT_EQ(jack_connect(capture.client, "Turnova:out_2", "capture:in_2"), 0);
  dsp_asio_initPlayer(0, 0, 0, 0.0);
  // The deck's and the master's chains only clip: a limiter or DC filter would change samples.
  for (EffectGroup* chain : {getOutputChain(0), getOutputChain(1), deckSlot(0).deckChain.load()})
    if (chain) {
      chain->setEffectState(kEffectLimiter, 0);
      chain->setEffectState(kEffectDcFilter, 0);
    }
  const std::u16string wide(mp3.begin(), mp3.end());
  const double bytes = dsp_asio_setPlayer(0, wide.data(), static_cast<int>(wide.size()), 100, 0, 0.0, 0);
  ASSERT_GT(bytes, 0);
  ASSERT_EQ(dsp_asio_setPlayerBuffer(0, static_cast<int64_t>(bytes)), 0);
  loadWholeTrack(0);
  dsp_asio_setVolumes(0, 0, 1.0, 0.5f);
  dsp_asio_setVolumes(0, 1, 0.0, 0.5f);
  capture.armed = true;
  dsp_asio_setPlayerParameter(0, 0, 1.0, 0, 0);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (capture.written.load(std::memory_order_acquire) + 2 < capture.frames.size() &&
         std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  dsp_asio_destroy();
  jack_client_close(capture.client);
  capture.client = nullptr;
  cleanEngine();

  const size_t got = capture.written.load(std::memory_order_acquire) / 2;
  std::vector<int> captured(got * 2);
  for (size_t i = 0; i < got * 2; ++i) captured[i] = static_cast<int>(std::lround(capture.frames[i] * 32768.0f));
  size_t loud = 0;  // the first clearly sounding frame
  while (loud < got && std::abs(captured[2 * loud]) < 64 && std::abs(captured[2 * loud + 1]) < 64) ++loud;
  ASSERT_LT(loud + kRate * 5, got) << "too little was captured";
  // Where a stretch one second in lies in the decoder's output, matched exactly.
  const size_t probe = loud + kRate;
  const long decodedFrames = static_cast<long>(decoded.size() / 2);
  long found = -1;
  for (long at = 0; at + 256 < decodedFrames && found < 0; ++at) {
    int k = 0;
    while (k < 256 && captured[2 * (probe + k)] == decoded[2 * (at + k)] &&
           captured[2 * (probe + k) + 1] == decoded[2 * (at + k) + 1])
      ++k;
    if (k == 256) found = at;
  }
  ASSERT_GE(found, 0) << "the capture matches the decoder's output nowhere";
  // Capture frame f holds decoded frame f + lead; the deck started at decoded frame 0 and its
  // fade-in lasts 50 frames.
  const long lead = found - static_cast<long>(probe);
  const long from = std::max(-lead + 50, 0L);
  const long to = std::min(static_cast<long>(got), decodedFrames - lead);
  ASSERT_GT(to - from, kRate * 4L);
  int64_t differing = 0, worst = 0, firstDiff = -1;
  for (long f = from; f < to; ++f)
    for (int c = 0; c < 2; ++c) {
      const long d = std::labs(captured[2 * f + c] - decoded[2 * (f + lead) + c]);
      differing += d != 0;
      worst = std::max<int64_t>(worst, d);
      if (d != 0 && firstDiff < 0) firstDiff = f + lead;
    }
  EXPECT_EQ(differing, 0) << "largest difference " << worst << ", first at decoded frame " << firstDiff;
  EXPECT_EQ(from + lead, 50) << "compared from the end of the fade-in";
}

}  // namespace
}  // namespace deckcore
