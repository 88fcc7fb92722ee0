#include "effects/effect_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "effects/agc_limiter.h"
#include "effects/effects_test_support.h"
#include "effects/vst_effect.h"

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
