// The DC filter run side by side against each channel's own scalar steps, bit for bit: any lane
// count, whole tiles and leftovers, and states that the flush changes (signed zeros, denormals,
// a state decaying through the denormals to +0 in the middle of a block); and the largest
// outputs it reports against those of the scalar steps.
#include "effects/dc_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace deckcore {
namespace {

struct LaneCase {
  const char* name;
  float state;       // every lane's starting state
  float amplitude;   // input samples in [-amplitude, amplitude]; 0: silence
  float denormalIn;  // put at frame 3 of every lane
};

TEST(DcFilterLanes, GiveEachChannelsScalarStepsBitForBit) {
  const LaneCase cases[] = {
      {"music", 1200.0f, 30000.0f, 0.0f},
      {"negative zero state", -0.0f, 30000.0f, 0.0f},
      {"denormal state", 1e-41f, 1.0f, 0.0f},
      {"denormal input", 0.0f, 0.0f, -1e-40f},
      {"decay through denormals", 1e-36f, 0.0f, 0.0f},
      {"negative zero input", 0.5f, 0.0f, -0.0f},
      {"a NaN", 0.0f, 30000.0f, std::numeric_limits<float>::quiet_NaN()},
  };
  const auto magnitude = [](float v) {
    std::int32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits & 0x7fffffff;
  };
  std::mt19937 random(7);
  for (const LaneCase& c : cases)
    for (int lanes = 1; lanes <= kDcFilterLanes; ++lanes)
      for (int count : {1, 7, 8, 9, 256, 301, 9000}) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << lanes << " lanes, " << count << " frames");
        std::uniform_real_distribution<float> sample(-c.amplitude, c.amplitude);
        std::vector<std::vector<float>> side(lanes, std::vector<float>(count)), own;
        for (auto& lane : side)
          for (float& s : lane) s = c.amplitude > 0 ? sample(random) : 0.0f;
        if (count > 3)
          for (auto& lane : side) lane[3] = c.denormalIn;
        own = side;
        std::vector<float> states(lanes, c.state), ownStates(lanes, c.state);
        // Each lane a little apart, so a lane mixed up with another shows.
        for (int k = 0; k < lanes; ++k) states[k] = ownStates[k] = c.state * (1.0f + 0.125f * k);
        std::vector<float*> pointers;
        for (auto& lane : side) pointers.push_back(lane.data());
        DcLargest largest;
        dcFilterLanes(pointers.data(), states.data(), lanes, count, &largest);
        for (int k = 0; k < lanes; ++k) {
          for (float& s : own[k]) dcFilterStep(s, ownStates[k]);
          EXPECT_EQ(0, std::memcmp(side[k].data(), own[k].data(), sizeof(float) * count)) << "lane " << k;
          EXPECT_EQ(0, std::memcmp(&states[k], &ownStates[k], sizeof(float))) << "lane " << k;
          std::int32_t butLast = 0, all = 0;
          for (int f = 0; f < count; ++f) {
            butLast = all;
            all = std::max(all, magnitude(own[k][f]));
          }
          EXPECT_EQ(butLast, largest.butLast[k]) << "lane " << k;
          EXPECT_EQ(all, largest.all[k]) << "lane " << k;
        }
      }
}

}  // namespace
}  // namespace deckcore
