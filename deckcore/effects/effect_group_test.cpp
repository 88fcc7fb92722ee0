#include "effects/effect_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <utility>
#include <cstring>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "effects/agc_limiter.h"
#include "effects/effects_test_support.h"
#include "effects/vst_effect.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

TEST(EffectGroup, AFreshChainIsTheLimiterAlone) {
  EffectGroup chain(44100);
  agc_limiter alone(44100);
  auto left = test::whiteNoise(20000, 45000, 3), right = test::whiteNoise(20000, 45000, 4);
  for (size_t i = 0; i < left.size(); ++i) {
    float l = left[i], r = right[i], el = left[i], er = right[i];
    chain.processStereo(&l, &r);
    alone.processStereo(el, er);
    ASSERT_EQ(l, el) << i;
    ASSERT_EQ(r, er) << i;
  }
}

TEST(EffectGroup, StatesSwitchOnOnlyWithOne) {
  struct Case {
    int id, state, expected;
  };
  const Case cases[] = {
      {kEffectFlanger, 1, 1},  {kEffectFlanger, -1, 0}, {kEffectFlanger, 1, 1}, {kEffectFlanger, 2, 0},
      {kEffectReverb, 1, 0},   {3, 1, 0},               {16, 1, 0},            {kEffectEcho, 1, 1},
      {kEffectEcho, 0, 0},     {kEffectBitCrusher, 1, 1}, {kEffectTempo, 1, 1},  {kEffectThreeBand, 1, 0},
      {kEffectPluginFirst, 1, 0},  // no slot yet
  };
  EffectGroup chain(44100);
  for (const Case& c : cases) {
    EXPECT_EQ(chain.setEffectState(c.id, c.state), c.expected) << c.id << " " << c.state;
    EXPECT_EQ(chain.getEffectState(c.id), c.expected) << c.id << " " << c.state;
  }
  // Ids without an effect change nothing: the chain still equals the limiter alone.
  EffectGroup fresh(44100), touched(44100);
  for (int id : {3, 13, 16}) touched.setEffectState(id, 1), touched.setParameter(id, 0, 0, 5.0);
  for (int i = 0; i < 1000; ++i) {
    float a = float(20000 * std::sin(i * 0.05)), b = a, c = a, d = a;
    fresh.processStereo(&a, &b);
    touched.processStereo(&c, &d);
    ASSERT_EQ(a, c);
    ASSERT_EQ(b, d);
  }
}

TEST(EffectGroup, LazyEffectsAreBuiltOnlyWhereTheRulesSay) {
  EffectGroup chain(44100);
  EXPECT_EQ(chain.getParameter(kEffectBitCrusher, 0, 0), 0.0);
  EXPECT_EQ(chain.getParameter(kEffectBitCrusher, 2, 0), 0.0);  // still nothing built by the read
  chain.setParameter(kEffectBitCrusher, 0, 0, 8);
  EXPECT_EQ(chain.getParameter(kEffectBitCrusher, 0, 0), 8.0);
  EXPECT_GT(chain.getParameter(kEffectEcho, 1, 0), 0.0);  // a read builds the echo
  EXPECT_EQ(chain.getEffectState(kEffectEcho), 0);         // without switching it on
  EXPECT_EQ(chain.getParameter(kEffectBeatDetector, 0, 0), 0.0);
}

}  // namespace
}  // namespace deckcore

namespace deckcore {
namespace {

TEST(EffectGroup, OneKnobFilterPositions) {
  struct Case {
    double position, cutoff, mix;
  };
  const Case cases[] = {{0, 5, -1}, {0.45, 17500, -1}, {0.5, 0, 0}, {0.55, 5, -1}, {1, 17500, -1}};
  EffectGroup chain(44100);
  for (const Case& c : cases) {
    chain.setParameter(kEffectFilter, 100, 0, c.position);
    EXPECT_EQ(chain.getParameter(kEffectFilter, 100, 0), c.position);
    EXPECT_EQ(chain.getParameter(kEffectFilter, 5, 0), c.mix) << c.position;
    if (c.mix != 0) {
      EXPECT_NEAR(chain.getParameter(kEffectFilter, 0, 0), c.cutoff, 0.01) << c.position;
    }
  }
}

TEST(EffectGroup, ThreeBandKillsSendFullCutAndReleaseTheGain) {
  EffectGroup chain(44100);
  chain.setParameter(kEffectThreeBand, 0, 0, 0.7);
  chain.setParameter(kEffectThreeBand, 2, 0, 1);
  EXPECT_EQ(chain.getParameter(kEffectEqualiser, 0, 0), -1.0);
  EXPECT_NEAR(chain.getParameter(kEffectThreeBand, 0, 0), 0.7, 1e-12);
  chain.setParameter(kEffectThreeBand, 2, 0, 0);
  EXPECT_NEAR(chain.getParameter(kEffectEqualiser, 0, 0), 0.7, 1e-12);
  chain.setParameter(kEffectThreeBand, 5, 0, 1);
  EXPECT_EQ(chain.getParameter(kEffectThreeBand, 5, 0), 1.0);
  EXPECT_EQ(chain.getParameter(kEffectEqualiser, 1, 0), -1.0);
  chain.setParameter(kEffectThreeBand, 3, 0, 5);  // clamped
  EXPECT_EQ(chain.getParameter(kEffectThreeBand, 3, 0), 1.0);
}

TEST(EffectGroup, ResponseShowsTheLowShelfAndNeverTouchesTheLiveFilters) {
  EffectGroup flat(44100), shelf(44100);
  for (EffectGroup* g : {&flat, &shelf}) g->setEffectState(kEffectEqualiser, 1);
  shelf.setParameter(kEffectThreeBand, 0, 0, 1.0);
  std::vector<float> a(512), b(512);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    while (!stop) {
      float l = 1000, r = -1000;
      shelf.processStereo(&l, &r);
    }
  });
  flat.getFrequencyResponse(a.data(), -1);
  shelf.getFrequencyResponse(b.data(), -1);
  stop = true;
  audio.join();
  const double lowDb = 10 * std::log10(b[2] / a[2]);
  EXPECT_NEAR(lowDb, 12, 2.5);
  EXPECT_NEAR(10 * std::log10(b[300] / a[300]), 0, 1);
}

std::string plugin(const char* name) { return std::string(TNV_BIN_DIR) + "/plugins/" + name + ".so"; }

TEST(EffectGroup, LoadingIntoTheThirdSlotBuildsAndLinksTheFirstThree) {
  EffectGroup chain(44100);
  chain.loadPlugin(102, plugin("tnv_test_vst"));
  VstEffect* s100 = chain.getPluginSlot(100);
  VstEffect* s101 = chain.getPluginSlot(101);
  VstEffect* s102 = chain.getPluginSlot(102);
  ASSERT_TRUE(s100 && s101 && s102);
  EXPECT_EQ(chain.getPluginSlot(103), nullptr);
  EXPECT_EQ(s100->getNext(), s101);
  EXPECT_EQ(s101->getNext(), s102);
  EXPECT_TRUE(s102->isLoaded());
  EXPECT_EQ(chain.getEffectNameString(102), "Test Gain");
  EXPECT_EQ(chain.getParameterCount(102), 2);
  EXPECT_EQ(chain.getParameter(102, 5, 0), 0.0);  // beyond the count
  chain.setParameter(102, 1, 0, 0.75);
  EXPECT_EQ(chain.getParameter(102, 1, 0), 0.75);
  char name[256];
  std::memset(name, 'x', sizeof name);
  chain.getParameterName(102, 0, name);  // the plug-in writes 34 characters
  EXPECT_EQ(std::string(name), "Gain of the test plug-in (doubled)");
  EXPECT_EQ(chain.getPresetNameString(102, 1), "Bright");
}

// Plug-ins swapped a thousand times while another thread runs the chain: the audio thread
// never meets a closed plug-in (ThreadSanitizer and AddressSanitizer builds check the rest).
TEST(EffectGroup, PluginSwapsWhileTheChainRuns) {
  EffectGroup chain(44100);
  chain.loadPlugin(100, plugin("tnv_test_vst"));
  chain.setEffectState(100, 1);
  std::atomic<bool> stop{false};
  std::atomic<long> pairs{0};
  std::thread audio([&] {
    while (!stop) {
      float l = 100, r = 100;
      chain.processStereo(&l, &r);
      pairs.fetch_add(1, std::memory_order_relaxed);
    }
  });
  for (int i = 0; i < 1000; ++i)
    chain.loadPlugin(100, i % 3 == 2 ? std::string() : plugin(i % 2 ? "tnv_test_vst" : "tnv_test_dsp"));
  stop = true;
  audio.join();
  EXPECT_GT(pairs.load(), 0);
}

}  // namespace
}  // namespace deckcore

namespace deckcore {
namespace {

// The block calls against pair-by-pair (and sample-by-sample) calls on a twin chain: the same
// switches, the same settings changed at the same frames (block edges), blocks of uneven sizes. Gliding filters,
// the limiter at full scale, the statistics windows and the isolator must all match exactly.
TEST(EffectGroup, ABlockEqualsItsPairsOneByOne) {
  using Setup = void (*)(EffectGroup&);
  struct Case {
    const char* name;
    Setup setup;
    Setup change;  // made before the block that starts at frame 9000
  };
  const Case cases[] = {
      {"deck defaults",
       [](EffectGroup& c) {
         for (auto [id, on] : {std::pair{9, 0}, {7, 0}, {1, 0}, {6, 1}, {4, 1}, {10, 1}, {8, 1}, {0, 1}})
           c.setEffectState(id, on);
       },
       [](EffectGroup& c) {
         c.setParameter(kEffectEqualiser, 0, 0, -0.8);
         c.setParameter(kEffectEqualiser, 3, 0, 0.6);
         c.setParameter(kEffectLimiter, 0, 0, 3.0);
       }},
      {"kills and the filter knob",
       [](EffectGroup& c) {
         c.setEffectState(kEffectEqualiser, 1);
         c.setEffectState(kEffectFilter, 1);
         c.setEffectState(kEffectClip, 1);
         c.setParameter(kEffectEqualiser, 8, 0, 1);
         c.setParameter(kEffectEqualiser, 1, 0, 0.5);
         c.setParameter(kEffectFilter, 100, 0, 0.2);
       },
       [](EffectGroup& c) {
         c.setParameter(kEffectFilter, 100, 0, 0.9);
         c.setParameter(kEffectEqualiser, 0, 0, -1.0);
       }},
      {"isolator",
       [](EffectGroup& c) {
         c.setEffectState(kEffectEqualiser, 1);
         c.setParameter(kEffectEqualiser, 8, 0, 2);
         c.setParameter(kEffectEqualiser, 1, 0, -0.5);
       },
       [](EffectGroup& c) { c.setParameter(kEffectEqualiser, 1, 0, 0.7); }},
      {"echo, flanger, stereo, gapper, crusher, analyser",
       [](EffectGroup& c) {
         for (int id : {kEffectEcho, kEffectFlanger, kEffectStereo, kEffectGapper, kEffectBitCrusher, kEffectAnalyser})
           c.setEffectState(id, 1);
         c.setParameter(kEffectFlanger, 1, 0, 0.5);
         c.setParameter(kEffectGapper, 0, 0, 5000);
         c.setParameter(kEffectGapper, 1, 0, 0.8);
       },
       [](EffectGroup& c) { c.setParameter(kEffectFlanger, 5, 0, 0.6); }},
      {"clipped without the limiter, highest peaks reset",
       [](EffectGroup& c) {
         c.setEffectState(kEffectLimiter, 0);
         c.setEffectState(kEffectClip, 1);
       },
       [](EffectGroup& c) { c.setParameter(kEffectStatistics, 6, 0, 0); }},
      // The gain falls a step a frame: the limiter leaves samples beyond the 16-bit range for
      // the clip, then a larger input gain.
      {"limiter without the fast drop, clipped",
       [](EffectGroup& c) {
         c.setEffectState(kEffectClip, 1);
         c.setParameter(kEffectLimiter, 8, 0, 0.0);
       },
       [](EffectGroup& c) { c.setParameter(kEffectLimiter, 0, 0, 2.0); }},
      // The echo's runs: delays shorter than a block, a left extra, both cuts, swap, the send,
      // feedback gliding to a new gain, a shorter delay moving the write point.
      {"echo feedback changed mid-run",
       [](EffectGroup& c) {
         c.setEffectState(kEffectEcho, 1);
         for (auto [n, v] : {std::pair{2, 0.6}, {1, 100.0}, {7, 37.0}, {9, 0.5}, {5, 200.0}, {4, 8000.0}, {8, 1.0}})
           c.setParameter(kEffectEcho, n, 0, v);
       },
       [](EffectGroup& c) {
         for (auto [n, v] : {std::pair{2, 0.2}, {1, 60.0}, {9, 0.0}, {8, 0.0}}) c.setParameter(kEffectEcho, n, 0, v);
       }},
      {"echo at delay 0 gliding below zero, then frozen",
       [](EffectGroup& c) {
         c.setEffectState(kEffectEcho, 1);
         for (auto [n, v] : {std::pair{2, 0.9}, {1, 0.0}, {7, 300.0}, {9, -0.3}}) c.setParameter(kEffectEcho, n, 0, v);
       },
       [](EffectGroup& c) {
         for (auto [n, v] : {std::pair{6, 1.0}, {2, -0.5}}) c.setParameter(kEffectEcho, n, 0, v);
       }},
      {"echo played backwards",
       [](EffectGroup& c) {
         c.setEffectState(kEffectEcho, 1);
         for (auto [n, v] : {std::pair{2, 0.5}, {1, 2000.0}}) c.setParameter(kEffectEcho, n, 0, v);
       },
       [](EffectGroup& c) {
         for (auto [n, v] : {std::pair{0, -0.7}, {1, 50.0}}) c.setParameter(kEffectEcho, n, 0, v);
       }},
  };
  const int kFrames = 20000;
  // Full scale and beyond, so the limiter and the clip statistics act; and a quiet signal with
  // one loud burst, so the limiter's resting stretches meet a sudden reduction.
  std::vector<float> loudL = test::whiteNoise(kFrames, 50000, 11), loudR = test::whiteNoise(kFrames, 30000, 12);
  std::vector<float> quietL = test::whiteNoise(kFrames, 20000, 13), quietR = test::whiteNoise(kFrames, 8000, 14);
  for (int i = 5000; i < 5600; ++i) quietL[i] *= 2.5f;
  // A NaN and an infinity among quiet samples: the limiter's and the clip's shortcuts must not
  // take them for quiet ones.
  std::vector<float> oddL(quietL), oddR(quietR);
  oddL[3000] = std::numeric_limits<float>::quiet_NaN();
  oddR[12000] = std::numeric_limits<float>::infinity();
  const struct Signal {
    const char* name;
    const std::vector<float>& left;
    const std::vector<float>& right;
  } signals[] = {{"loud", loudL, loudR}, {"quiet with a burst", quietL, quietR}, {"a NaN and an infinity", oddL, oddR}};
  // Equal values, or the same bits (a NaN is never equal to itself).
  const auto same = [](float a, float b) { return a == b || std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
  // Pairs, and the mono form on the left channel alone.
  for (const bool mono : {false, true})
    for (const Signal& signal : signals)
      for (const Case& c : cases) {
        const std::string name = std::string(c.name) + ", " + signal.name + (mono ? ", mono" : "");
        EffectGroup one(44100), block(44100);
        c.setup(one);
        c.setup(block);
        std::vector<float> oneL(signal.left), oneR(signal.right), blockL(signal.left), blockR(signal.right);
        const int sizes[] = {1, 7, 64, 256, 1000, 333};
        bool changed = false;
        for (int at = 0, k = 0; at < kFrames; ++k) {
          const int n = std::min(sizes[k % 6], kFrames - at);
          if (!changed && at >= 9000) {
            c.change(one);
            c.change(block);
            changed = true;
          }
          for (int i = at; i < at + n; ++i) mono ? one.processMono(&oneL[i]) : one.processStereo(&oneL[i], &oneR[i]);
          mono ? block.processMonoBlock(&blockL[at], n) : block.processStereoBlock(&blockL[at], &blockR[at], n);
          at += n;
        }
        for (int i = 0; i < kFrames; ++i) {
          ASSERT_PRED2(same, oneL[i], blockL[i]) << name << " frame " << i;
          ASSERT_PRED2(same, oneR[i], blockR[i]) << name << " frame " << i;
        }
        for (int p : {0, 1, 2, 3, 4}) {
          const double a = one.getParameter(kEffectStatistics, p, 0), b = block.getParameter(kEffectStatistics, p, 0);
          EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << name << " statistic " << p << ": " << a << " " << b;
        }
      }
}

// Several chains run together against twins each running its own blocks: the DC filters run
// side by side only where a chain has them on, from each chain's own state, and must give every
// sample and statistic exactly as the chain alone.
TEST(EffectGroup, ChainsRunTogetherEqualEachChainAlone) {
  using Setup = void (*)(EffectGroup&);
  const Setup deck = [](EffectGroup& c) {
    for (auto [id, on] : {std::pair{9, 0}, {7, 0}, {1, 0}, {6, 1}, {4, 1}, {10, 1}, {8, 1}, {0, 1}})
      c.setEffectState(id, on);
  };
  const Setup clipOnly = [](EffectGroup& c) { c.setEffectState(kEffectClip, 1); };
  const Setup noClip = [](EffectGroup&) {};  // the DC filter runs only with the clip
  const Setup dcOff = [](EffectGroup& c) {
    c.setEffectState(kEffectClip, 1);
    c.setEffectState(kEffectDcFilter, 0);
  };
  const Setup echoAndFilter = [](EffectGroup& c) {
    c.setEffectState(kEffectClip, 1);
    c.setEffectState(kEffectEcho, 1);
    c.setEffectState(kEffectFilter, 1);
    c.setParameter(kEffectFilter, 100, 0, 0.8);
  };
  struct Case {
    const char* name;
    std::vector<Setup> chains;
    float amplitude;
  };
  const Case cases[] = {
      {"the DC filter on in some chains, off in others", {deck, noClip, dcOff, clipOnly}, 30000},
      {"five chains: two groups", {deck, clipOnly, echoAndFilter, deck, clipOnly}, 40000},
      {"one chain", {clipOnly}, 20000},
      {"eight chains, none filtering", {noClip, dcOff, noClip, dcOff, noClip, dcOff, noClip, dcOff}, 20000},
      // States decay through denormals, which the filter flushes.
      {"signals near the denormal range", {clipOnly, deck, clipOnly, clipOnly}, 1e-36f},
  };
  const int kFrames = 6000;
  for (const Case& c : cases) {
    const int count = static_cast<int>(c.chains.size());
    std::vector<std::unique_ptr<EffectGroup>> together, alone;
    std::vector<std::vector<float>> togetherL, togetherR, aloneL, aloneR;
    for (int k = 0; k < count; ++k) {
      together.push_back(std::make_unique<EffectGroup>(44100));
      alone.push_back(std::make_unique<EffectGroup>(44100));
      c.chains[k](*together[k]);
      c.chains[k](*alone[k]);
      // A different signal for each, offset so that every chain's filter state differs.
      std::vector<float> l = test::whiteNoise(kFrames, c.amplitude, 21 + k);
      std::vector<float> r = test::whiteNoise(kFrames, c.amplitude * 0.6f, 41 + k);
      for (int i = 0; i < kFrames; ++i) l[i] += c.amplitude * 0.2f * static_cast<float>(k - 2), r[i] -= c.amplitude * 0.1f;
      togetherL.push_back(l), togetherR.push_back(r), aloneL.push_back(l), aloneR.push_back(r);
    }
    const int sizes[] = {1, 7, 64, 256, 1000, 333, 512};
    for (int at = 0, b = 0; at < kFrames; ++b) {
      const int n = std::min(sizes[b % 7], kFrames - at);
      std::vector<EffectGroup*> chains;
      std::vector<float*> left, right;
      for (int k = 0; k < count; ++k) {
        chains.push_back(together[k].get());
        left.push_back(&togetherL[k][at]);
        right.push_back(&togetherR[k][at]);
        alone[k]->processStereoBlock(&aloneL[k][at], &aloneR[k][at], n);
      }
      EffectGroup::processStereoBlocks(chains.data(), left.data(), right.data(), count, n);
      at += n;
    }
    for (int k = 0; k < count; ++k) {
      for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(aloneL[k][i]), std::bit_cast<uint32_t>(togetherL[k][i]))
            << c.name << ", chain " << k << ", frame " << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(aloneR[k][i]), std::bit_cast<uint32_t>(togetherR[k][i]))
            << c.name << ", chain " << k << ", frame " << i;
      }
      for (int p : {0, 1, 2, 3, 4})
        EXPECT_EQ(alone[k]->getParameter(kEffectStatistics, p, 0), together[k]->getParameter(kEffectStatistics, p, 0))
            << c.name << ", chain " << k << ", statistic " << p;
    }
  }
}

// The same chain twice among those run together runs as twice in a row.
TEST(EffectGroup, AChainTwiceAmongThoseRunTogetherRunsTwiceInARow) {
  EffectGroup together(44100), alone(44100);
  for (EffectGroup* c : {&together, &alone}) c->setEffectState(kEffectClip, 1);
  std::vector<float> l1 = test::whiteNoise(256, 20000, 3), r1 = test::whiteNoise(256, 20000, 4);
  std::vector<float> l2 = test::whiteNoise(256, 20000, 5), r2 = test::whiteNoise(256, 20000, 6);
  for (float& v : l1) v += 5000;
  std::vector<float> a1 = l1, b1 = r1, a2 = l2, b2 = r2;
  EffectGroup* chains[] = {&together, &together};
  float* left[] = {l1.data(), l2.data()};
  float* right[] = {r1.data(), r2.data()};
  EffectGroup::processStereoBlocks(chains, left, right, 2, 256);
  alone.processStereoBlock(a1.data(), b1.data(), 256);
  alone.processStereoBlock(a2.data(), b2.data(), 256);
  EXPECT_EQ(a1, l1);
  EXPECT_EQ(b1, r1);
  EXPECT_EQ(a2, l2);
  EXPECT_EQ(b2, r2);
}

}  // namespace
}  // namespace deckcore
