#include "audio/sampler/slot_mix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace deckcore {
namespace {

// The slot mix adds to the bit what the ramp's own mixInto adds, and leaves the ramp where
// mixInto leaves it: arrived ramps (any balance, block lengths around the four-frame runs)
// and ramps still moving.
TEST(SlotMix, AddsWhatTheRampsMixIntoAdds) {
  struct Case {
    double target, balance;
    bool arrived;
    int count;
  };
  const Case cases[] = {
      {0.5, 0.5, true, 256},   {0.25, 0.5, true, 1},  {0.7, 0.5, true, 3},     {0.9, 0.5, true, 7},
      {0.6, 0.0, true, 255},   {0.6, 1.0, true, 256}, {0.33, 0.3, true, 1023}, {0.0, 0.5, true, 64},
      {0.8, 0.5, false, 256},  {0.8, 0.7, false, 13},
  };
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-32768.0f, 32767.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " " << c.balance << " " << c.count);
    std::vector<float> sourceL(c.count), sourceR(c.count), destL(c.count), destR(c.count);
    for (int i = 0; i < c.count; ++i) {
      sourceL[i] = value(random);
      sourceR[i] = value(random);
      destL[i] = value(random) / 8.0f;
      destR[i] = value(random) / 8.0f;
    }
    VolumeRamp a, b;
    for (VolumeRamp* r : {&a, &b}) {
      r->setBalance(c.balance);
      r->setTarget(c.target);
      for (int i = 0; i < (c.arrived ? 100000 : 10) && r->getGain() != r->getTarget(); ++i) r->step();
      ASSERT_EQ(r->getGain() == r->getTarget(), c.arrived);
    }
    std::vector<float> expectL = destL, expectR = destR;
    a.mixInto(sourceL.data(), sourceR.data(), expectL.data(), expectR.data(), c.count);
    mixSlot(b, sourceL.data(), sourceR.data(), destL.data(), destR.data(), c.count);
    EXPECT_EQ(std::memcmp(destL.data(), expectL.data(), sizeof(float) * c.count), 0);
    EXPECT_EQ(std::memcmp(destR.data(), expectR.data(), sizeof(float) * c.count), 0);
    EXPECT_EQ(b.getGain(), a.getGain());
  }
}

}  // namespace
}  // namespace deckcore
