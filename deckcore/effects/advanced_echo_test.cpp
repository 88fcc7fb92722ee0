#include "effects/advanced_echo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace deckcore {
namespace {

// Runs count pairs of silence (or an impulse at `at`) and returns both channels.
struct Output {
  std::vector<float> left, right;
};
Output play(AdvancedEcho& e, int count, int at = -1, float level = 10000) {
  Output r;
  for (int i = 0; i < count; ++i) {
    float l = i == at ? level : 0.0f, rr = l;
    e.processStereo(l, rr);
    r.left.push_back(l);
    r.right.push_back(rr);
  }
  return r;
}

std::unique_ptr<AdvancedEcho> settledEcho(double echoGain) {
  auto e = std::make_unique<AdvancedEcho>(44100);
  e->setParameter(2, echoGain);
  play(*e, 1000);  // the dry and echo gains glide in
  return e;
}

TEST(AdvancedEcho, ReturnsComeEveryDelayEachHalfThePrevious) {
  auto e = settledEcho(0.5);
  e->setParameter(7, 2205);
  const Output r = play(*e, 4410 * 4 + 2205 + 10, 0);
  EXPECT_EQ(r.left[0], 10000.0f);
  EXPECT_EQ(r.left[4410], 0.0f);
  double expected = 10000;
  for (int k = 1; k <= 3; ++k) {
    expected *= 0.5;
    EXPECT_NEAR(r.right[4410 * k], expected, expected * 0.01) << k;
    EXPECT_EQ(r.right[4410 * k - 1], 0.0f);
    EXPECT_NEAR(r.left[6615 * k], expected, expected * 0.01) << k;  // the left echo comes 2205 later
  }
}

TEST(AdvancedEcho, FreezeKeepsTheLineCirculatingWhileSilent) {
  auto e = settledEcho(0.0);
  play(*e, 10, 5);  // recorded by the line through the dry path
  e->setParameter(6, 1);
  const Output frozen = play(*e, 4410 * 3);
  for (float v : frozen.left) ASSERT_EQ(v, 0.0f);
  e->setParameter(6, 0);
  e->setParameter(2, 1.0);
  const Output after = play(*e, 4410 * 2);
  int loudest = 0;
  for (int i = 1; i < int(after.left.size()); ++i)
    if (std::fabs(after.left[i]) > std::fabs(after.left[loudest])) loudest = i;
  EXPECT_GT(after.left[loudest], 5000.0f);
  EXPECT_EQ((10 + 4410 * 3 + loudest) % 4410, 5);
}

TEST(AdvancedEcho, ReverseReadsBackAndCountsTheDistance) {
  AdvancedEcho e(44100);
  e.setParameter(0, -1.0);
  play(e, 44100);
  EXPECT_DOUBLE_EQ(e.getParameter(0), 44100);
  play(e, 100);
  EXPECT_DOUBLE_EQ(e.getParameter(0), 100);
  // Plays what was recorded backwards: an impulse written 50 pairs back comes out 50 pairs on.
  AdvancedEcho f(44100);
  play(f, 1000);
  play(f, 101, 50);
  f.setParameter(0, -1.0);
  const Output back = play(f, 120);
  int loudest = 0;
  for (int i = 0; i < 120; ++i)
    if (std::fabs(back.left[i]) > std::fabs(back.left[loudest])) loudest = i;
  EXPECT_NEAR(loudest, 50, 1);
}

TEST(AdvancedEcho, ExtremeDelaysStayInsideTheLine) {
  for (double delay : {1e6, -5.0, 2147483647.0, 1e300, std::nan("")}) {
    auto e = settledEcho(0.9);
    e->setParameter(1, delay);
    e->setParameter(7, delay);
    EXPECT_GE(e->getParameter(1), 0);
    EXPECT_LT(e->getParameter(1), AdvancedEcho::kFrames);
    const Output r = play(*e, 3000, 0);
    for (float v : r.left) ASSERT_TRUE(std::isfinite(v)) << delay;
  }
  auto e = settledEcho(0.5);
  e->setParameter(1, 1e6);  // wraps to 1e6 - 4 x 220500
  const Output r = play(*e, 118010, 0);
  EXPECT_NEAR(r.right[118000], 5000, 50);
}

// Blocks against pairs on a twin echo over more than the whole line, so both the writes and
// the delayed reads cross the line's end inside blocks; uneven block sizes.
TEST(AdvancedEcho, BlocksCrossTheLineEndAsPairsDo) {
  struct Case {
    double delay, leftExtra, send;
  };
  const Case cases[] = {{100, 0, 0}, {3000, 450, 0.4}};
  const int frames = AdvancedEcho::kFrames + 20000;
  for (const Case& c : cases) {
    AdvancedEcho pairs(44100), blocks(44100);
    for (AdvancedEcho* e : {&pairs, &blocks}) {
      e->setParameter(2, 0.5);
      e->setParameter(1, c.delay);
      e->setParameter(7, c.leftExtra);
      e->setParameter(9, c.send);
    }
    std::vector<float> l(frames), r(frames);
    for (int i = 0; i < frames; ++i) {
      l[i] = float(9000 * std::sin(i * 0.013));
      r[i] = float(6000 * std::sin(i * 0.029));
    }
    std::vector<float> bl(l), br(r);
    const int sizes[] = {256, 97, 1024, 5};
    for (int at = 0, k = 0; at < frames; ++k) {
      const int n = std::min(sizes[k % 4], frames - at);
      for (int i = at; i < at + n; ++i) pairs.processStereo(l[i], r[i]);
      blocks.processBlock(&bl[at], &br[at], n);
      at += n;
    }
    for (int i = 0; i < frames; ++i) {
      ASSERT_EQ(l[i], bl[i]) << "delay " << c.delay << " frame " << i;
      ASSERT_EQ(r[i], br[i]) << "delay " << c.delay << " frame " << i;
    }
  }
}

}  // namespace
}  // namespace deckcore
