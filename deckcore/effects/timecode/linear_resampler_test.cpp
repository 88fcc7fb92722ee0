/*
 * Checks the resampler on ramps whose interpolated values are known in advance. A helper makes one
 * process call, trims the outputs to the written count and records how much input was taken. The
 * tests then cover start-up from silence, a call stopped by lack of room, and a saved state
 * continued in a second object.
 */
#include "effects/timecode/linear_resampler.h"

#include <gtest/gtest.h>

#include <vector>

namespace deckcore::timecode {
namespace {

struct Output {
  std::vector<float> left, right;
  int consumed = 0;
};

// One call over 1, 2, 3, ... (left) and their negatives (right).
Output resample(LinearResampler& resampler, int inputs, int room, double step, float first = 1.0f) {
  std::vector<float> inL(inputs), inR(inputs);
  for (int i = 0; i < inputs; ++i) {
    inL[i] = first + i;
    inR[i] = -(first + i);
  }
  Output run;
  run.left.resize(room);
  run.right.resize(room);
  int in = inputs, out = room;
  resampler.process(inL.data(), inR.data(), run.left.data(), run.right.data(), in, out, step);
  run.left.resize(out);
  run.right.resize(out);
  run.consumed = in;
  return run;
}

// The steps 0.5, 1 and 2 are exact in binary, so the outputs can be compared for equality. The
// right channel carries the negated ramp, which shows up any mixing of the channels.
TEST(LinearResampler, StepsFromReset) {
  struct Case {
    double step;
    int inputs;
    std::vector<float> expected;
  };
  const Case cases[] = {
      // Two samples of start-up, then the input.
      {1.0, 4, {0, 0, 1, 2, 3, 4}},
      // Two outputs per input: one on a sample, one halfway to the next.
      {0.5, 3, {0, 0, 0, 0.5, 1, 1.5, 2, 2.5, 3}},
      // One output per two inputs.
      {2.0, 8, {0, 1, 3, 5, 7}},
  };
  for (const Case& c : cases) {
    LinearResampler resampler;
    const Output run = resample(resampler, c.inputs, 64, c.step);
    EXPECT_EQ(run.left, c.expected) << "step " << c.step;
    for (size_t k = 0; k < run.right.size(); ++k) EXPECT_EQ(run.right[k], -run.left[k]);
    EXPECT_EQ(run.consumed, c.inputs);
  }
}

TEST(LinearResampler, ShortOutputRoomLeavesInputUnconsumed) {
  LinearResampler resampler;
  const Output run = resample(resampler, 100, 10, 1.0);
  EXPECT_EQ(run.left.size(), 10u);
  EXPECT_EQ(run.consumed, 10);
  // The outputs are 0, 0, 1 to 8, because the start-up delays the ramp by two samples; sample 10
  // is consumed but still held.
  EXPECT_EQ(run.left.back(), 8.0f);
  // The caller passes the rest on and the stream continues where it stopped.
  const Output rest = resample(resampler, 90, 10, 1.0, 11.0f);
  EXPECT_EQ(rest.left, (std::vector<float>{9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
  EXPECT_EQ(LinearResampler().inputsNeeded(10, 1.5), 15);
}

TEST(LinearResampler, SavedStateContinuesSampleForSample) {
  LinearResampler original;
  resample(original, 37, 200, 0.7);
  float left[2], right[2];
  ASSERT_EQ(original.getStateL(left, 2), 2);
  ASSERT_EQ(original.getStateR(right, 2), 2);
  EXPECT_EQ(original.getStateL(left, 1), -1);
  LinearResampler copy;
  ASSERT_EQ(copy.setStateL(left, 2), 2);
  ASSERT_EQ(copy.setStateR(right, 2), 2);
  // The phase must be copied too, since the two samples alone do not say where the next output
  // falls.
  copy.setPhase(original.getPhase());
  for (const double step : {0.7, 1.3, 2.5}) {
    const Output a = resample(original, 50, 200, step, 100.0f);
    const Output b = resample(copy, 50, 200, step, 100.0f);
    EXPECT_EQ(a.left, b.left) << step;
    EXPECT_EQ(a.right, b.right) << step;
    EXPECT_EQ(a.consumed, b.consumed);
  }
  original.reset();
  EXPECT_EQ(original.getPhase(), 0.0);
  // The first output after a reset is the zeroed previous sample, not one left from the ramp.
  EXPECT_EQ(resample(original, 1, 1, 1.0).left, std::vector<float>{0});
}

}  // namespace
}  // namespace deckcore::timecode
