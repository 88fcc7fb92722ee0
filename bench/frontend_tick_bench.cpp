// The second front end's frame tick (Turnova::tick) offscreen: four decks playing a 48 kHz file
// from memory, automix running over three tracks, a sampler slot following deck 2 and a
// light-show client connected with its token, 10,000 ticks on a clock that moves 33 ms a tick.
// Between ticks (not timed) a fake device renders the 33 ms of audio, so the decks' positions
// move and automix changes tracks as it would. Reported: the time of a tick at p50 and p99
// against the 33 ms frame interval measured in the same run (frames paced by sleep_until), and
// heap allocations per tick (all ticks, and the share of ticks that allocate at all).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/player/offline_render.h"
#include "audio/player/player.h"
#include "audio/player/volume_ramp.h"
#include "audio/sampler/sampler.h"
#include "frontend/fake_audio_device.h"
#include "frontend/front_end_neighbours.h"
#include "frontend/front_end_settings.h"
#include "frontend/turnova.h"
#include "frontend/turnova_player.h"
#include "library/tags/id3_tag.h"

// Allocations of the thread that counts (the tick's), through every replaceable form of new.
namespace {
thread_local bool counting = false;
thread_local long allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  if (counting) ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  if (counting) ++allocations;
  const std::size_t align = static_cast<std::size_t>(a);
  if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using namespace deckcore;

const std::string kTrack = "/tmp/tnv_frontend_tick_bench_" + std::to_string(::getpid()) + ".wav";
constexpr int kTicks = 10000;
constexpr double kFrameMs = 33.0;

void writeTrack() {
  const int frames = 48000 * 30;
  std::vector<int16_t> s(static_cast<std::size_t>(frames) * 2);
  for (int f = 0; f < frames; ++f)
    s[2 * static_cast<std::size_t>(f)] = s[2 * static_cast<std::size_t>(f) + 1] =
        static_cast<int16_t>(10000 * std::sin(2 * std::numbers::pi * 440 * f / 48000.0));
  writeWav16(kTrack, s, 2, 48000);
}

// The light-show peer: connects, sends the token and drains what the link sends it.
struct LightShowClient {
  explicit LightShowClient(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~LightShowClient() {
    if (fd >= 0) ::close(fd);
  }
  void say(const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }
  void drain() {
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) received += n;
  }
  int fd = -1;
  bool connected = false;
  long received = 0;
};

struct TickRig {
  double now = 100000;
  FrontEndSettings settings;
  Turnova app;
  std::vector<int16_t> buffers[4];
  std::unique_ptr<Player> players[4];
  std::unique_ptr<Sampler> sampler;
  std::unique_ptr<FakeAudioDevice> device;
  int loads = 0;

  TickRig() {
    app.clock = [this] { return now; };
    app.settings = &settings;
    for (int n = 0; n < 4; ++n) {
      players[n] = std::make_unique<Player>();
      const int64_t bytes = players[n]->open(kTrack, 35, 0, 0);
      buffers[n].assign(static_cast<std::size_t>(bytes / 2), 0);
      players[n]->setBuffer(buffers[n].data(), bytes);
      while (players[n]->getParameter(55, 0) == 0) players[n]->getParameter(28, 0);
      TurnovaPlayer& deck = *app.players[n];
      deck.currentPlayer = players[n].get();
      deck.sourceLoaded = true;
      deck.tag = std::make_shared<CID3v2Tag>();
      deck.tag->path = kTrack;
      deck.ramp(0)->setTarget(0.25);
      deck.ramp(1)->setTarget(0.5);
      players[n]->setParameter(8, 1.0, 0);  // repeat: the decks go on playing for all the ticks
      players[n]->setParameter(0, 1.0, 0);  // play
    }
    // Automix's loads start the deck's own player again from the top.
    app.loadIntoDeck = [this](TurnovaPlayer* deck, const std::string& path, bool) {
      ++loads;
      Player* p = players[deck->index].get();
      p->setParameter(1, 0, 0);
      deck->currentPlayer = p;
      deck->tag = std::make_shared<CID3v2Tag>();
      deck->tag->path = path;
    };
    app.autoplayFiles = [] { return std::vector<std::string>{kTrack, kTrack + "?2", kTrack + "?3"}; };
    app.crossfaderSpeed = 2;
    app.automixRunning = true;

    sampler = std::make_unique<Sampler>(48000);
    sampler->createSample(0, 48000, 4800);
    std::vector<int16_t> samples(9600, 1000);
    sampler->appendSample(0, samples.data(), 4800);
    sampler->setOutputToPlayer(0, 2);
    app.sampler = sampler.get();

    device = std::make_unique<FakeAudioDevice>(&app, "bench");
    device->mixes = true;
    device->mainOutput = true;
    for (bool& on : device->decksOnDevice) on = true;
    device->mixOutputChannels[0][0] = 0;
    device->mixOutputChannels[0][1] = 1;
    device->open();
    app.lastTickTime = now;
  }
  ~TickRig() {
    device->close();
    app.sampler = nullptr;
    app.lightShowLink = nullptr;
    for (int n = 0; n < 4; ++n) app.players[n]->currentPlayer = nullptr;
  }
  // The audio of one frame, rendered between ticks.
  void render() {
    for (int b = 0; b < 6; ++b) device->pump();
  }
};

// The frame interval as a paced loop gets it on this machine now: frames slept to each 33 ms
// mark, the mean interval between their wake-ups.
double measuredFrameIntervalMs(int frames) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  auto last = start;
  for (int k = 1; k <= frames; ++k) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long>(k * kFrameMs * 1000)));
    last = clock::now();
  }
  return std::chrono::duration<double, std::milli>(last - start).count() / frames;
}

void BM_FrontEndTick(benchmark::State& state) {
  writeTrack();
  double p50 = 0, p99 = 0, allocationsPerTick = 0, allocatingShare = 0, interval = 0, decksPlaying = 0;
  for (auto _ : state) {
    TickRig rig;
    NetworkConnection link("127.0.0.1", 0, "bench-token");
    rig.app.lightShowLink = &link;
    LightShowClient client(link.port());
    client.say("bench-token\n");
    for (int i = 0; i < 100; ++i) {  // settle: the client admitted, automix on air
      rig.now += kFrameMs;
      rig.app.tick();
      rig.render();
      client.drain();
    }
    if (!client.connected || !link.isConnected()) state.SkipWithError("the light-show client was not admitted");

    std::vector<double> ms(kTicks);
    long allocated = 0, allocatingTicks = 0, playingDeckTicks = 0;
    for (int i = 0; i < kTicks; ++i) {
      rig.now += kFrameMs;
      allocations = 0;
      counting = true;
      const auto t0 = std::chrono::steady_clock::now();
      rig.app.tick();
      const auto t1 = std::chrono::steady_clock::now();
      counting = false;
      ms[static_cast<std::size_t>(i)] = std::chrono::duration<double, std::milli>(t1 - t0).count();
      allocated += allocations;
      if (allocations > 0) ++allocatingTicks;
      rig.render();
      client.drain();
      for (int n = 0; n < 4; ++n) playingDeckTicks += rig.app.players[n]->getEngineParameter(0) > 0.5;
    }
    const double playing = static_cast<double>(playingDeckTicks) / kTicks;
    std::sort(ms.begin(), ms.end());
    p50 = ms[kTicks / 2];
    p99 = ms[kTicks * 99 / 100];
    allocationsPerTick = static_cast<double>(allocated) / kTicks;
    allocatingShare = 100.0 * static_cast<double>(allocatingTicks) / kTicks;
    interval = measuredFrameIntervalMs(60);
    decksPlaying = playing;
    std::printf("%d ticks: p50 %.4f ms, p99 %.4f ms, max %.3f ms; frame interval measured %.2f ms "
                "(p99 %.3f %% of it); %.3f heap allocations a tick, %.2f %% of ticks allocate; "
                "automix loads %d, decks playing a tick %.2f, light-show bytes received %ld\n",
                kTicks, p50, p99, ms.back(), interval, 100.0 * p99 / interval, allocationsPerTick, allocatingShare,
                rig.loads, playing, client.received);
  }
  state.counters["p50_ms"] = p50;
  state.counters["p99_ms"] = p99;
  state.counters["frame_interval_ms"] = interval;
  state.counters["p99_share_of_frame_pct"] = 100.0 * p99 / interval;
  state.counters["allocations_per_tick"] = allocationsPerTick;
  state.counters["allocating_ticks_pct"] = allocatingShare;
  state.counters["decks_playing"] = decksPlaying;
  std::remove(kTrack.c_str());
}
BENCHMARK(BM_FrontEndTick)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
