/*
 * Drives the speech exports as a caller would, checking the frame rhythm, the behaviour without an
 * analyser and the bin a tone lands in. The analyser is shared by the whole process, so each test
 * creates its own and destroys it at the end.
 */
#include "effects/speech_reco.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "deckcore/speech.h"

namespace deckcore {
namespace {

TEST(SpeechReco, FramesCompleteEvery128SamplesOnlyWithAnAnalyser) {
  speech_Destroy();
  EXPECT_EQ(speech_AddSample(1.0f), 0);
  float a[256], b[128];
  EXPECT_EQ(speech_getFFT(a, b), 0);
  ASSERT_NE(speech_Init(), nullptr);
  ASSERT_NE(speech_Init(), nullptr);  // replaces the first one, which is freed
  // The fullest frame starts at index 384, so it completes after 512 - 384 = 128 samples.
  for (int i = 1; i <= 1024; ++i) EXPECT_EQ(speech_AddSample(0.0f), i % 128 == 0 ? 1 : 0) << i;
  EXPECT_EQ(speech_getFFT(a, b), 128);
  for (float v : a) ASSERT_TRUE(std::isfinite(v));
  for (float v : b) ASSERT_TRUE(std::isfinite(v));
  speech_Destroy();
  EXPECT_EQ(speech_AddSample(1.0f), 0);
}

TEST(SpeechReco, ToneAt1kHzPeaksInItsBin) {
  ASSERT_NE(speech_Init(), nullptr);
  for (int i = 0; i < 4096; ++i)
    speech_AddSample(float(10000 * std::sin(2 * std::numbers::pi * 1000 * i / 44100.0)));
  float spectrum[256], second[128];
  speech_getFFT(spectrum, second);
  int top = 1;
  for (int j = 1; j < 256; ++j)
    if (spectrum[j] > spectrum[top]) top = j;
  // 1000 * 512 / 44100 is about 11.6, between these two bins.
  EXPECT_TRUE(top == 11 || top == 12) << top;
  EXPECT_FLOAT_EQ(spectrum[top], 1.0f);
  speech_Destroy();
}

}  // namespace
}  // namespace deckcore
