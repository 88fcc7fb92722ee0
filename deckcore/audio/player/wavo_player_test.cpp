#include "audio/player/wavo_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <thread>

#include "audio/loading/track_loading.h"
#include "audio/loading/waveform_store.h"
#include "audio/player/player_test_support.h"

using namespace deckcore;
using namespace deckcore::test;

namespace {

constexpr int64_t kFileFrames = 441000;  // 10 s
constexpr int64_t kRing = 16384;         // well under a second

// Two tones and a little high-frequency content, so that every tap of the filter matters.
double music(int64_t f, int c) {
  const double t = f / 44100.0;
  return 9000 * std::sin(2 * std::numbers::pi * 330 * t + c) + 4000 * std::sin(2 * std::numbers::pi * 5100 * t) +
         1500 * std::sin(2 * std::numbers::pi * 15000 * t + 2 * c);
}

const std::string& longFile() {
  static const std::string path = wavFile("long.wav", synth(kFileFrames, 2, music), 2);
  return path;
}

struct Streaming {
  std::vector<int16_t> ring = std::vector<int16_t>(kRing * 2);
  WavoPlayer player;
  Streaming() {
    // Rendering here runs far faster than real time: the player loads from its own render
    // path, frame-exactly, instead of from the paced loading thread.
    player.setParameter(34, 0.0, 0);
    EXPECT_EQ(player.open(ring.data(), kRing, 35, longFile(), 0, 0), 0);
    fill();
  }
  void fill() {
    for (int i = 0; i < 1000 && player.loadStep(0) >= 2; ++i) {
    }
  }
};

}  // namespace

TEST(WavoPlayer, PlaysSampleIdenticalToTheWholeFilePlayer) {
  for (double speed : {1.0, 1.03}) {
    LoadedPlayer whole(longFile());
    Streaming s;
    WavoPlayer& w = s.player;
    for (Player* p : {whole.player.get(), static_cast<Player*>(&w)}) {
      p->setParameter(5, speed, 0);
      p->setParameter(0, 1, 0);
    }
    int64_t frames = 0, differing = 0;
    while (whole->playState() != 0 && frames < 500000) {
      float a[2], b[2];
      whole->renderFrame(a[0], a[1]);
      w.renderFrame(b[0], b[1]);
      differing += (a[0] != b[0]) + (a[1] != b[1]);
      ++frames;
    }
    EXPECT_EQ(differing, 0) << "speed " << speed;
    EXPECT_EQ(w.playState(), 0) << "speed " << speed;
    EXPECT_GT(frames, 420000) << "speed " << speed;
    EXPECT_LT(w.oldestKept(), w.writeHead());
  }
}

TEST(WavoPlayer, SeekBeyondTheRingRefillsThenFadesIn) {
  Streaming s;
  WavoPlayer& w = s.player;
  w.setParameter(0, 1, 0);
  renderFrames(w, 1000);
  w.setParameter(1, 300000, 0);
  EXPECT_EQ(w.pendingDecoderSeek(), 298500);
  // Until the next load step the deck renders (next to) silence: the old stream's crossfade
  // under a fade-in that restarts every frame.
  for (float v : renderFrames(w, 20)) EXPECT_LE(std::fabs(v), 0.02 * 14500 + 1);
  // Each silent frame renews the request for 1500 frames before the position.
  EXPECT_EQ(w.pendingDecoderSeek(), w.playPosition() - 1500);
  s.fill();
  EXPECT_EQ(w.oldestKept(), w.playPosition() - 1500);
  EXPECT_GT(w.writeHead(), 300100);
  const double at = w.playPosition();
  const auto out = renderFrames(w, 200);
  for (int i = 0; i < 200; ++i) {
    const double expected = std::lround(music(static_cast<int64_t>(at) + i, 0));
    // The last silent frame took the first step of the fade-in.
    const double gain = std::min(1.0, (i + 2) / 50.0);
    EXPECT_NEAR(out[2 * i], expected * gain, 1.0 + 0.003 * std::fabs(expected)) << i;
  }
}

TEST(WavoPlayer, PositionsOutsideTheRingAskForTheRightSeek) {
  struct Case { double speed, position; int64_t seek; };
  // The ring holds [298500, ~315000) after a seek to 300000.
  for (Case c : {Case{1, 250000, 248500}, Case{-1, 250000, 210000}, Case{1, 50000, 0},
                 Case{-1, 120000, 0}, Case{1, 450000, 448500}}) {
    Streaming s;
    WavoPlayer& w = s.player;
    w.setParameter(1, 300000, 0);
    s.fill();
    ASSERT_EQ(w.oldestKept(), 298500);
    w.setParameter(5, c.speed, 0);
    EXPECT_EQ(w.mapPosition(c.position), -1.0);
    EXPECT_EQ(w.pendingDecoderSeek(), c.seek) << c.speed << " " << c.position;
    EXPECT_EQ(w.mapPosition(305000), 305000 - w.writeHead() + w.framesLoaded() +
                                          (305000 - w.writeHead() + w.framesLoaded() < 0 ? kRing : 0));
  }
}

TEST(WavoPlayer, ReportsWriteHeadUrgencyAndItsLoadStates) {
  std::vector<int16_t> ring(kRing * 2);
  WavoPlayer w;
  w.setParameter(34, 0.0, 0);
  ASSERT_EQ(w.open(ring.data(), kRing, 13, longFile(), 0, 0), 0);
  EXPECT_EQ(w.getParameter(33, 0), 1.0);
  EXPECT_EQ(w.getParameter(27, 0), 1.0);
  EXPECT_EQ(w.loadStep(0), 4);  // urgent while stopped
  w.setParameter(0, 1, 0);
  EXPECT_EQ(w.loadStep(0), 3);  // urgent while playing
  for (int i = 0; i < 200; ++i) w.loadStep(0);
  EXPECT_EQ(w.getParameter(27, 0), 0.0);  // 60 % of the ring ahead: nothing urgent
  EXPECT_GT(w.getParameter(7, 0), kRing * 0.6);
  EXPECT_LE(w.getParameter(7, 0), kRing);
  w.setParameter(1, 437000, 0);  // less than 60 % of the ring before the end
  renderFrames(w, 1);
  for (int i = 0; i < 100; ++i) w.loadStep(0);
  EXPECT_EQ(w.getParameter(7, 0), kFileFrames);  // the file's end: the length, not the ring
  EXPECT_EQ(w.getParameter(27, 0), 0.0);
  const int64_t head = w.writeHead();
  EXPECT_EQ(w.loadStep(0), 0);
  EXPECT_EQ(w.writeHead(), head);
}

TEST(WavoPlayer, BlockRenderStaysOnTheBlockPathWhetherOrNotTheLoaderDecodes) {
  // Frames that take the general way, one at a time (postProcess runs only there).
  // Registered with the loading thread only once built, and out of it before its own part goes.
  struct Counting : WavoPlayer {
    Counting() : WavoPlayer(false) { startLoading(); }
    ~Counting() override { unregisterPlayer(this); }
    int64_t general = 0;
    void postProcess(float& left, float& right) override {
      ++general;
      WavoPlayer::postProcess(left, right);
    }
  };
  struct Case { const char* name; int64_t ring; };
  // The loader's steps find work now and then, or (in a short ring) mostly none: the pace
  // check must come round every 8192 frames either way.
  for (Case c : {Case{"whole file in the ring", kFileFrames + 1024}, Case{"short ring", kRing}}) {
    std::vector<int16_t> ring(static_cast<size_t>(c.ring * 2));
    Counting w;
    w.setParameter(34, 0.0, 0);
    ASSERT_EQ(w.open(ring.data(), c.ring, 35, longFile(), 0, 0), 0);
    for (int i = 0; i < 10000 && w.loadStep(0) >= 2; ++i) {
    }
    w.setParameter(0, 1, 0);
    std::vector<float> left(256), right(256);
    const int blocks = 400;  // well past several 8192-frame loading checks
    for (int b = 0; b < blocks; ++b) w.renderBlock(left.data(), right.data(), 256);
    ASSERT_EQ(w.playState(), kPlaying) << c.name;
    // The fade-in, then one frame per load interval at most.
    EXPECT_LT(w.general, blocks * 256 / 16) << c.name;
  }
}

TEST(WavoPlayer, PeaksABusyStoreRefusedArriveWithTheNextBlock) {
  // Holds a store's lock from another thread (a mutex must not be tried by its owner).
  struct Busy {
    std::promise<void> release;
    std::thread holder;
    explicit Busy(WaveformStore& store) {
      std::promise<void> held;
      std::future<void> isHeld = held.get_future();
      holder = std::thread([&store, &held, done = release.get_future()] {
        auto lock = store.hold();
        held.set_value();
        done.wait();
      });
      isHeld.wait();
    }
    ~Busy() {
      release.set_value();
      holder.join();
    }
  };
  struct Run {
    std::vector<float> overview, blocks;
  };
  // Loads the file step by step, the store busy during step `busyStep` (-1: never).
  auto load = [](bool streaming, int busyStep) {
    std::vector<int16_t> memory;
    std::unique_ptr<Player> p;
    if (streaming) {
      auto w = std::make_unique<WavoPlayer>();
      w->setParameter(34, 0.0, 0);
      // Loading stops with 60 % of the ring ahead: twice the file holds it all.
      memory.resize(kFileFrames * 4);
      EXPECT_EQ(w->open(memory.data(), kFileFrames * 2, 35, longFile(), 0, 0), 0);
      p = std::move(w);
    } else {
      p = std::make_unique<Player>();
      p->setParameter(34, 0.0, 0);
      const int64_t bytes = p->open(longFile(), 35, 0, 0);
      memory.resize(static_cast<size_t>(bytes / 2));
      p->setBuffer(memory.data(), bytes);
    }
    for (int i = 0; i < 5000; ++i) {
      if (i == busyStep) {
        Busy busy(p->waveformStore());
        p->loadStep(0);
      } else {
        p->loadStep(0);
      }
    }
    Run r;
    WaveformStore& s = p->waveformStore();
    for (int i = 0; i < s.getStripeCount(); ++i) r.overview.push_back(s.getOverviewValue(i));
    for (int i = 0; i < s.getBlockCount(); ++i) r.blocks.push_back(s.getBlockLevel(i));
    EXPECT_GT(r.overview.back(), 0.0f) << streaming;  // loaded to the end
    return r;
  };
  for (bool streaming : {true, false}) {
    const Run plain = load(streaming, -1);
    for (int busyStep : {0, 3}) {
      const Run held = load(streaming, busyStep);
      EXPECT_EQ(held.overview, plain.overview) << streaming << " " << busyStep;
      EXPECT_EQ(held.blocks, plain.blocks) << streaming << " " << busyStep;
    }
  }
}

TEST(WavoPlayer, FailedOpenAndEmptySource) {
  std::vector<int16_t> ring(kRing * 2);
  WavoPlayer w;
  EXPECT_LT(w.open(ring.data(), kRing, 13, tempPath("absent.wav"), 0, 0), 0);
  w.setParameter(0, 1, 0);
  for (float v : renderFrames(w, 100)) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(w.open(ring.data(), kRing, 13, "", 0, 0), 0);
  EXPECT_EQ(w.length(), 1);
  EXPECT_EQ(w.channels(), 2);
}
