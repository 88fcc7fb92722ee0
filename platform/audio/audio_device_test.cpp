#include "platform/audio/audio_device.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/audio/testing/alsa_null_devices.h"
#include "platform/audio/testing/frozen_jack_server.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/audio/testing/named_jack_server.h"
#include "platform/system/monotonic_clock.h"

namespace tnv::platform {
namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A signal whose every sample says which frame it belongs to: exact in float, so two
// renders can be compared bit for bit and a capture can be aligned by its first sample.
float frameCode(std::int64_t frame, int channel) {
  return static_cast<float>((frame % 4096) - 2048 + channel * 0.5) / 4096.0f;
}

struct Generator {
  std::int64_t frame = 0;
  std::atomic<int> calls{0};
  std::atomic<int> inputChannels{0};  // of the last block
  std::atomic<double> lastCallMs{0.0};
  std::vector<double> callTimes;  // reserved before start; the callback does not allocate
  int stopAfter = -1;
};

bool generate(const AudioBlock& block, void* user) {
  auto* g = static_cast<Generator*>(user);
  for (int c = 0; c < block.outputChannels; ++c)
    for (int f = 0; f < block.frames; ++f) {
      const float x = frameCode(g->frame + f, c);
      if (block.type == SampleType::Float32 && !block.interleaved)
        static_cast<float*>(block.outputs[c])[f] = x;
      else if (block.type == SampleType::Int16 && block.interleaved)
        static_cast<std::int16_t*>(block.outputs[0])[f * block.outputChannels + c] =
            static_cast<std::int16_t>(x * 32767);
    }
  g->frame += block.frames;
  g->inputChannels.store(block.inputChannels);
  const double now = monotonicMs();
  if (g->callTimes.size() < g->callTimes.capacity()) g->callTimes.push_back(now);
  g->lastCallMs.store(now);
  const int calls = g->calls.fetch_add(1) + 1;
  return g->stopAfter < 0 || calls < g->stopAfter;
}

std::string tempPath(const char* name) {
  return std::string(::testing::TempDir()) + name + std::to_string(getpid()) + ".wav";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(NullDevice, PacedInRealTimeOrAsFastAsPossible) {
  for (bool realTime : {true, false}) {
    NullDeviceOptions options;
    options.realTime = realTime;
    auto device = openNullDevice(options);
    Generator g;
    // Paced: 40 × 256 frames at 48 kHz, 213 ms of sound. Unpaced: 4000 buffers, 21 s of sound
    // made in a small part of that even on a loaded machine.
    g.stopAfter = realTime ? 40 : 4000;
    const double soundMs = g.stopAfter * 256 * 1000.0 / 48000;
    AudioStreamConfig config;
    std::string error;
    ASSERT_TRUE(device->open(config, &generate, &g, &error)) << error;
    const double t0 = monotonicMs();
    ASSERT_TRUE(device->start(&error));
    while (device->running() && monotonicMs() - t0 < 60000) sleepMs(1);  // bounds a hang
    const double took = monotonicMs() - t0;
    EXPECT_EQ(g.calls.load(), g.stopAfter);
    // Paced: never sooner than the audio it made (the last buffer is not waited out);
    // unpaced: much sooner than that.
    if (realTime)
      EXPECT_GE(took, soundMs - 5.33 - 1.0);
    else
      EXPECT_LT(took, soundMs / 4);
    device->close();
  }
}

TEST(NullDevice, WritesItsOutputsToWav) {
  struct Case {
    SampleType type;
    bool interleaved;
    int formatTag, bits;
  } cases[] = {{SampleType::Float32, false, 3, 32}, {SampleType::Int16, true, 1, 16}};
  for (const Case& c : cases) {
    NullDeviceOptions options;
    options.realTime = false;
    options.wavPath = tempPath("nullwav");
    auto device = openNullDevice(options);
    Generator g;
    g.stopAfter = 3;
    AudioStreamConfig config;
    config.type = c.type;
    config.interleaved = c.interleaved;
    config.bufferFrames = 100;
    ASSERT_TRUE(device->open(config, &generate, &g, nullptr));
    ASSERT_TRUE(device->start(nullptr));
    while (device->running()) sleepMs(1);
    device->close();
    const std::string wav = readFile(options.wavPath);
    const int bytes = c.bits / 8;
    ASSERT_EQ(wav.size(), 44u + 300u * 2 * bytes);
    auto u16 = [&](std::size_t at) { return (unsigned char)wav[at] | ((unsigned char)wav[at + 1] << 8); };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(u16(20), c.formatTag);
    EXPECT_EQ(u16(22), 2);
    EXPECT_EQ(u16(34), c.bits);
    // Frame 150, right channel, interleaved in the file whatever the device's layout.
    const std::size_t at = 44 + (150 * 2 + 1) * bytes;
    if (c.type == SampleType::Float32) {
      float x;
      std::memcpy(&x, &wav[at], 4);
      EXPECT_EQ(x, frameCode(150, 1));
    } else {
      EXPECT_EQ(static_cast<std::int16_t>(u16(at)), static_cast<std::int16_t>(frameCode(150, 1) * 32767));
    }
    std::remove(options.wavPath.c_str());
  }
}

TEST(NullDevice, MoreChannelsThanTheDeviceHasIsRefused) {
  auto device = openNullDevice({});
  AudioStreamConfig config;
  config.outputChannels = 6;
  std::string error;
  EXPECT_FALSE(device->open(config, &generate, nullptr, &error));
  EXPECT_NE(error.find("6 out"), std::string::npos) << error;
}

TEST(NullDevice, StalledDeviceStopsAtOnce) {
  NullDeviceOptions options;
  options.stalled = true;
  auto device = openNullDevice(options);
  Generator g;
  ASSERT_TRUE(device->open({}, &generate, &g, nullptr));
  ASSERT_TRUE(device->start(nullptr));
  sleepMs(50);
  device->close();  // returns although no callback ever comes (a hang ends the test)
  EXPECT_EQ(g.calls.load(), 0);
}

// Captures the float audio arriving on its two input ports.
class JackAudioCapture {
 public:
  explicit JackAudioCapture(std::size_t frames) : left_(frames), right_(frames) {
    client_ = jack_client_open("audiocapture", JackNoStartServer, nullptr);
    if (!client_) return;
    in_[0] = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    in_[1] = jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &JackAudioCapture::process, this);
    jack_activate(client_);
  }
  ~JackAudioCapture() {
    if (client_) jack_client_close(client_);
  }
  bool connectFrom(const std::string& client) {
    return client_ &&
           jack_connect(client_, (client + ":out_1").c_str(), jack_port_name(in_[0])) == 0 &&
           jack_connect(client_, (client + ":out_2").c_str(), jack_port_name(in_[1])) == 0;
  }
  std::size_t captured() const { return count_.load(); }
  const std::vector<float>& channel(int c) const { return c ? right_ : left_; }

 private:
  static int process(jack_nframes_t frames, void* self) {
    auto* c = static_cast<JackAudioCapture*>(self);
    const auto* l = static_cast<const float*>(jack_port_get_buffer(c->in_[0], frames));
    const auto* r = static_cast<const float*>(jack_port_get_buffer(c->in_[1], frames));
    std::size_t at = c->count_.load();
    // Start at the first non-silent buffer: before our client connects the ports are silent.
    if (at == 0 && l[0] == 0.0f && r[0] == 0.0f) return 0;
    for (jack_nframes_t f = 0; f < frames && at < c->left_.size(); ++f, ++at) {
      c->left_[at] = l[f];
      c->right_[at] = r[f];
    }
    c->count_.store(at);
    return 0;
  }
  jack_client_t* client_ = nullptr;
  jack_port_t* in_[2]{};
  std::vector<float> left_, right_;
  std::atomic<std::size_t> count_{0};
};

TEST(JackDevice, ServerRulesRateAndBufferAndCallsBackEvery5ms) {
  tnv::testing::JackTestServer server;
  ASSERT_TRUE(server.running());
  EXPECT_EQ(jackServerNames(), std::vector<std::string>{server.name()});
  std::string error;
  auto device = openJackDevice("turnova", &error);
  ASSERT_NE(device, nullptr) << error;
  // Two pairs on a server of two playback ports; the second goes nowhere until routed.
  EXPECT_EQ(device->availableOutputChannels(), 4);
  EXPECT_EQ(device->connectedOutputChannels(), 2);
  EXPECT_EQ(device->availableInputChannels(), 2);
  AudioStreamConfig config;
  config.sampleRate = 44100;  // not the server's: the server wins
  config.bufferFrames = 64;
  config.type = SampleType::Int16;
  config.inputChannels = 2;
  Generator g;
  g.callTimes.reserve(4096);
  ASSERT_TRUE(device->open(config, &generate, &g, &error)) << error;
  EXPECT_EQ(device->config().sampleRate, 48000.0);
  EXPECT_EQ(device->config().bufferFrames, 256);
  EXPECT_EQ(device->config().type, SampleType::Float32);
  ASSERT_TRUE(device->start(&error)) << error;
  for (int i = 0; i < 30000 && g.calls.load() <= 10; ++i) sleepMs(1);  // bounds a hang
  device->stop();
  const int calls = g.calls.load();
  sleepMs(30);
  EXPECT_EQ(g.calls.load(), calls) << "no callback after stop";
  // Every callback is one whole server period (256 frames at 48 kHz: 5.33 ms of sound); how
  // evenly a loaded machine spaces them in time is measured in bench_jack_pacing.
  EXPECT_GT(calls, 10);
  EXPECT_EQ(g.frame, std::int64_t{calls} * 256);
}

// A server that ends (SIGTERM: its clients are told) while a client runs: the client's close,
// made the moment the device says it stopped running, and the next open of a client come back.
// libjack's thread that reported the end is still leaving then; cancelled on its way out it would
// leave libjack's lock held for good, and the close or the open would wait forever.
TEST(JackDevice, AServerThatEndsNeverHoldsTheClientsCloseOrTheNextOpen) {
  const std::string name = "tnvends" + std::to_string(getpid());
  for (int cycle = 0; cycle < 12; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    tnv::testing::NamedJackServer server(name);
    std::string error;
    auto device = openJackDeviceOnServer(name, "turnova", &error);
    ASSERT_NE(device, nullptr) << error;
    Generator g;
    ASSERT_TRUE(device->open(AudioStreamConfig{}, &generate, &g, &error)) << error;
    ASSERT_TRUE(device->start(&error)) << error;
    for (int i = 0; i < 30000 && g.calls.load() == 0; ++i) sleepMs(1);  // bounds a hang
    ::kill(server.pid(), SIGTERM);
    const auto told = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (device->running() && std::chrono::steady_clock::now() < told) {
    }
    ASSERT_FALSE(device->running());
    std::atomic<bool> done{false};
    std::thread closer([&] {
      device.reset();
      tnv::testing::jackServerAnswers(name);  // a client's open, which finds no server
      done = true;
    });
    for (int i = 0; i < 30000 && !done.load(); ++i) sleepMs(1);
    if (!done.load()) {
      // The thread is held in libjack for good: nothing can end it; say so and stop.
      ADD_FAILURE() << "the close or the next open did not come back";
      std::fflush(nullptr);
      std::_Exit(1);
    }
    closer.join();
  }
}

// A server that stops answering (frozen, as a hung driver leaves it) would hold every request of
// its clients for good. The stop and close of a running device, its destruction and the next
// open on that server each come back after a bounded wait; the open says the server is gone.
TEST(JackDevice, AFrozenServerHoldsNeitherTheCloseNorTheNextOpen) {
  tnv::testing::ShortJackAnswerWaits shortWaits;
  tnv::testing::JackTestServer server;
  ASSERT_TRUE(server.running());
  std::string error;
  auto device = openJackDeviceOnServer(server.name(), "turnova", &error);
  ASSERT_NE(device, nullptr) << error;
  Generator g;
  ASSERT_TRUE(device->open(AudioStreamConfig{}, &generate, &g, &error)) << error;
  ASSERT_TRUE(device->start(&error)) << error;
  for (int i = 0; i < 30000 && g.calls.load() == 0; ++i) sleepMs(1);  // bounds a hang
  std::unique_ptr<AudioDevice> reopened;
  std::string reopenError;
  bool refusedAfterClose = false;
  int callsGivenUp = 0;
  // Two waits of the bounds; far more only guards the check itself.
  tnv::testing::runWhileFrozen(server, [&] {
    device->close();
    callsGivenUp = g.calls.load();
    refusedAfterClose = !device->open(AudioStreamConfig{}, &generate, &g, &reopenError);
    device.reset();
    reopened = openJackDeviceOnServer(server.name(), "turnova", &reopenError);
  }, 60000);
  EXPECT_TRUE(refusedAfterClose) << "a device given up opened again";
  EXPECT_EQ(reopened, nullptr);
  EXPECT_NE(reopenError.find("does not answer"), std::string::npos) << reopenError;
  // The server runs on a second of its time: the device given up, whose owner went on to free
  // what its callback uses, calls it no more.
  jack_status_t status{};
  jack_client_t* clock = jack_client_open("turnova_clock", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                          &status, server.name().c_str());
  ASSERT_NE(clock, nullptr);
  const jack_nframes_t from = jack_frame_time(clock);
  for (int i = 0; i < 30000 && jack_frame_time(clock) - from < 48000; ++i) sleepMs(1);
  EXPECT_GE(jack_frame_time(clock) - from, 48000u);
  jack_client_close(clock);
  EXPECT_EQ(g.calls.load(), callsGivenUp) << "the callback ran after its device was given up";
}

// Every JACK process of a user shares one metadata database, which a server that ends removes.
// The checks run many servers side by side: one that ended while another process started would
// leave that one a half-removed database, and every JACK client of the user would then die at
// start. The checks' servers leave it, whichever way they end.
TEST(JackTestServers, EndingOneLeavesTheDatabaseEveryJackProcessShares) {
  const std::string shared = "/dev/shm/jack_db-" + std::to_string(getuid()) + "/metadata.db";
  {
    tnv::testing::JackTestServer server;
    ASSERT_TRUE(server.running());
    ASSERT_EQ(access(shared.c_str(), F_OK), 0) << shared;
  }
  EXPECT_EQ(access(shared.c_str(), F_OK), 0) << "removed when a server ended";
  tnv::testing::NamedJackServer named("tnvkeep" + std::to_string(getpid()));
  ASSERT_TRUE(tnv::testing::jackServerAnswers(named.name()));
  named.kill();
  EXPECT_EQ(access(shared.c_str(), F_OK), 0) << "removed when a killed server ended";
}

TEST(JackDevice, CapturedOutputEqualsTheNullDeviceRender) {
  tnv::testing::JackTestServer server;
  ASSERT_TRUE(server.running());
  std::string error;
  auto device = openJackDevice("turnova", &error);
  ASSERT_NE(device, nullptr) << error;
  Generator live;
  ASSERT_TRUE(device->open({}, &generate, &live, &error)) << error;
  JackAudioCapture capture(48000);
  ASSERT_TRUE(device->start(&error)) << error;
  ASSERT_TRUE(capture.connectFrom(device->name()));
  const double t0 = monotonicMs();
  while (capture.captured() < 48000 && monotonicMs() - t0 < 60000) sleepMs(10);  // bounds a hang
  device->close();
  ASSERT_EQ(capture.captured(), 48000u);

  // The same callback through the null device, as fast as possible.
  NullDeviceOptions options;
  options.realTime = false;
  options.wavPath = tempPath("nullrender");
  auto null = openNullDevice(options);
  Generator offline;
  offline.stopAfter = 8192 / 256 + 1;
  ASSERT_TRUE(null->open({}, &generate, &offline, nullptr));
  ASSERT_TRUE(null->start(nullptr));
  while (null->running()) sleepMs(1);
  null->close();
  const std::string wav = readFile(options.wavPath);
  std::remove(options.wavPath.c_str());
  auto rendered = [&](std::int64_t frame, int c) {
    float x;
    std::memcpy(&x, &wav[44 + (frame * 2 + c) * 4], 4);
    return x;
  };
  // Align each captured buffer on its first sample (the code repeats every 4096 frames, as
  // does the render). A buffer is exactly the render, unless the shared machine made the
  // server miss our client for a cycle (silence or a stale buffer): those must stay rare.
  auto alignment = [&](float first) {
    for (std::int64_t f = 0; f < 4096; ++f)
      if (rendered(f, 0) == first) return f;
    return std::int64_t{-1};
  };
  int exact = 0, disturbed = 0;
  for (std::size_t b = 0; b + 256 <= 48000; b += 256) {
    const std::int64_t start = alignment(capture.channel(0)[b]);
    bool same = start >= 0;
    for (std::size_t i = 0; same && i < 256; ++i)
      for (int c = 0; c < 2; ++c)
        same = same && capture.channel(c)[b + i] == rendered(start + static_cast<std::int64_t>(i), c);
    ++(same ? exact : disturbed);
  }
  EXPECT_LE(disturbed, (exact + disturbed) / 20);
  EXPECT_GT(exact, 0);
}

// Inputs asked of a running output client (a deck's vinyl control on the output device) are
// added to it running: another program's connection to its outputs stays, the new inputs are
// connected to the capture ports and reach the callback, and the listener hears no gap beyond
// the cycles the server itself missed.
TEST(JackDevice, InputsAddedToARunningClientKeepItsConnectionsAndItsSound) {
  tnv::testing::JackTestServer server;
  ASSERT_TRUE(server.running());
  std::string error;
  auto device = openJackDevice("turnova", &error);
  ASSERT_NE(device, nullptr) << error;
  AudioStreamConfig config;
  config.inputChannels = 0;
  Generator g;
  ASSERT_TRUE(device->open(config, &generate, &g, &error)) << error;
  ASSERT_TRUE(device->start(&error)) << error;
  tnv::testing::JackRecorder listener(server.name(), 1, 48000 * 20);
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(listener.connect(device->name() + ":out_1", 0));
  listener.record(true);
  const auto waitFrames = [&](std::size_t n) {
    const double t0 = monotonicMs();
    while (listener.frames() < n && monotonicMs() - t0 < 60000) sleepMs(5);  // bounds a hang
    return listener.frames() >= n;
  };
  ASSERT_TRUE(waitFrames(48000 / 2));
  const int callsBefore = g.calls.load();

  config.inputChannels = 2;
  ASSERT_TRUE(device->open(config, &generate, &g, &error)) << error;
  EXPECT_TRUE(device->running());
  EXPECT_EQ(device->config().inputChannels, 2);
  ASSERT_TRUE(waitFrames(listener.frames() + 48000));
  listener.record(false);
  EXPECT_GT(g.calls.load(), callsBefore);
  EXPECT_EQ(g.inputChannels.load(), 2);

  // Checked while the client runs: stopping it takes its links away.
  jack_status_t status{};
  jack_client_t* probe = jack_client_open(tnv::testing::ownJackClientName("probe").c_str(), JackNoStartServer, &status);
  ASSERT_NE(probe, nullptr);
  const auto linked = [&](const std::string& from, const std::string& to) {
    jack_port_t* port = jack_port_by_name(probe, from.c_str());
    return port && jack_port_connected_to(port, to.c_str());
  };
  EXPECT_TRUE(linked(device->name() + ":out_1", listener.inputPort()));
  EXPECT_TRUE(linked(device->name() + ":out_1", "system:playback_1"));
  EXPECT_TRUE(linked("system:capture_1", device->name() + ":in_1"));
  EXPECT_TRUE(linked("system:capture_2", device->name() + ":in_2"));
  jack_client_close(probe);
  device->stop();

  // Whole silent periods from the first sound on: none beyond the server's own xruns.
  const std::vector<float>& heard = listener.channel(0);
  std::size_t first = 0;
  while (first < listener.frames() && heard[first] == 0.0f) ++first;
  int silent = 0;
  for (std::size_t b = first; b + 256 <= listener.frames(); b += 256)
    silent += std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(b),
                          heard.begin() + static_cast<std::ptrdiff_t>(b + 256), [](float v) { return v == 0.0f; });
  EXPECT_LE(silent, device->xruns()) << "of " << (listener.frames() - first) / 256 << " periods";
}

TEST(JackDevice, MoreOutputsThanTwoPairsOrThePlaybackPortsAreRefused) {
  tnv::testing::JackTestServer server;
  ASSERT_TRUE(server.running());
  auto device = openJackDevice("turnova", nullptr);
  ASSERT_NE(device, nullptr);
  AudioStreamConfig config;
  config.outputChannels = 8;
  std::string error;
  EXPECT_FALSE(device->open(config, &generate, nullptr, &error));
  EXPECT_NE(error.find("8 out"), std::string::npos) << error;
}

TEST(JackDevice, NoServerIsAClearError) {
  setenv("JACK_DEFAULT_SERVER", "tnv_no_such_server", 1);
  std::string error;
  EXPECT_EQ(openJackDevice("turnova", &error), nullptr);
  EXPECT_NE(error.find("no server"), std::string::npos);
  EXPECT_TRUE(jackServerNames().empty());
}

TEST(PortAudio, MissingDevicesAreClearErrorsAndRealOnesOpen) {
  tnv::testing::declareAlsaNullDevices();
  const auto outputs = portAudioOutputDevices();
  const auto inputs = portAudioInputDevices();
  std::string error;
  EXPECT_EQ(openPortAudioOutput(static_cast<int>(outputs.size()), &error), nullptr);
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
  EXPECT_EQ(openPortAudioInput(-1, &error), nullptr);
  if (outputs.empty()) GTEST_SKIP() << "no sound devices on this machine";
  auto device = openPortAudioOutput(0, &error);
  ASSERT_NE(device, nullptr) << error;
  AudioStreamConfig config;
  config.outputChannels = outputs[0].outputChannels + 1;
  EXPECT_FALSE(device->open(config, &generate, nullptr, &error));
  EXPECT_NE(error.find(outputs[0].name), std::string::npos);
}

TEST(PortAudio, CardsDevicesAreFoundByTheirAlsaName) {
  const struct {
    const char* portAudio;
    const char* alsa;
  } cases[] = {{"HDA Intel PCH: ALC892 Analog (hw:0,0)", "hw:0,0"},
               {"USB Audio CODEC: - (hw:12,3)", "hw:12,3"},
               {"default", ""},
               {"pulse", ""},
               {"tnvmain", ""},
               {"dmix (hw:0,0) copy", ""},
               {"broken (hw:,0)", ""},
               {"broken (hw:1,)", ""},
               {"broken (hw:a,0)", ""}};
  for (const auto& c : cases) EXPECT_EQ(alsaHardwareName(c.portAudio), c.alsa) << c.portAudio;
  tnv::testing::declareAlsaNullDevices();
  std::string error;
  EXPECT_EQ(openPortAudioOutputByName("hw:9,7", &error), nullptr);
  EXPECT_NE(error.find("\"hw:9,7\""), std::string::npos) << error;
  EXPECT_EQ(openPortAudioOutputByName("", &error), nullptr);
  // A device named by its whole name opens too (the null PCM declared above).
  const auto outputs = portAudioOutputDevices();
  if (std::none_of(outputs.begin(), outputs.end(), [](const AudioDeviceInfo& d) { return d.name == "tnvmain"; }))
    GTEST_SKIP() << "devices were listed before this test declared its own";
  EXPECT_NE(openPortAudioOutputByName("tnvmain", &error), nullptr) << error;
}

}  // namespace
}  // namespace tnv::platform
