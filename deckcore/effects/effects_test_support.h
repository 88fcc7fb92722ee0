#pragma once
// Shared by the effect tests: deterministic signals, tone levels and a run of sox over raw floats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "audio/player/player_test_support.h"

namespace deckcore::test {

// Uniform white noise in -amplitude .. amplitude, the same for every run.
inline std::vector<float> whiteNoise(size_t count, float amplitude, unsigned seed = 7) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-amplitude, amplitude);
  std::vector<float> v(count);
  for (auto& x : v) x = d(gen);
  return v;
}

inline std::vector<float> tone(size_t count, double hz, double amplitude, double rate) {
  std::vector<float> v(count);
  for (size_t i = 0; i < count; ++i)
    v[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
  return v;
}

// Amplitude of frequency hz in v[from..] (Goertzel over whole periods is not required: long runs).
inline double levelAt(const std::vector<float>& v, size_t from, double hz, double rate) {
  const double w = 2 * std::numbers::pi * hz / rate, coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  size_t n = 0;
  for (size_t i = from; i < v.size(); ++i, ++n) {
    const double s0 = v[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return n ? std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)) * 2 / double(n) : 0.0;
}

// Runs `sox <raw mono float input> <raw mono float output> <effect>` at rate; samples are in
// the 16-bit range here and scaled to sox's -1..1 on the way.
inline std::vector<float> soxRun(const std::vector<float>& in, int rate, const std::string& effect) {
  const std::string a = tempPath("sox_in.f32"), b = tempPath("sox_out.f32");
  {
    std::ofstream f(a, std::ios::binary);
    for (float x : in) {
      const float s = x / 32768.0f;
      f.write(reinterpret_cast<const char*>(&s), sizeof s);
    }
  }
  const std::string raw = " -t raw -e floating-point -b 32 -c 1 -r " + std::to_string(rate) + " ";
  const std::string cmd = "sox -D -V1" + raw + a + raw + b + " " + effect;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<float> out;
  std::ifstream f(b, std::ios::binary);
  float s;
  while (f.read(reinterpret_cast<char*>(&s), sizeof s)) out.push_back(s * 32768.0f);
  return out;
}

}  // namespace deckcore::test
