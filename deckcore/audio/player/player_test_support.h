#pragma once
// Fixtures for the player tests: short synthesised WAV files and a loaded player over them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/player/offline_render.h"
#include "audio/player/player.h"

namespace deckcore::test {

// Test processes run in parallel: each writes its own files, removed when it ends.
inline std::string tempPath(const std::string& name) {
  struct Files {
    std::vector<std::string> paths;
    ~Files() {
      // Some names are folders the test filled.
      std::error_code ignored;
      for (const auto& p : paths) std::filesystem::remove_all(p, ignored);
    }
  };
  static Files files;
  const std::string path = ::testing::TempDir() + "/tnv_player_" + std::to_string(::getpid()) + "_" + name;
  files.paths.push_back(path);
  return path;
}

// Interleaved 16-bit samples of frames frames; value(frame, channel).
inline std::vector<int16_t> synth(int64_t frames, int channels,
                                  const std::function<double(int64_t, int)>& value) {
  std::vector<int16_t> s(static_cast<size_t>(frames * channels));
  for (int64_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      s[f * channels + c] = static_cast<int16_t>(std::lround(value(f, c)));
  return s;
}

inline std::vector<int16_t> sine(int64_t frames, int channels, double hz, double amplitude,
                                 double rate = 44100) {
  return synth(frames, channels, [=](int64_t f, int c) {
    return amplitude * std::sin(2 * std::numbers::pi * hz * f / rate + c * 0.5);
  });
}

inline std::string wavFile(const std::string& name, const std::vector<int16_t>& samples,
                           int channels, int rate = 44100) {
  const std::string path = tempPath(name);
  EXPECT_TRUE(writeWav16(path, samples, channels, rate));
  return path;
}

// Steps the player's loading until the whole track is loaded, drawn and analysed. The loading
// thread takes steps too (a step that finds it busy returns 0 at once), so the end is judged by
// the player's state; the time limit only bounds a hang.
inline void loadCompletely(Player& p) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (p.getParameter(55, 0) == 0 && std::chrono::steady_clock::now() < until) p.getParameter(28, 0);
}

// A player with the file open, its buffer attached and fully loaded.
struct LoadedPlayer {
  // The buffer outlives the player: the loading thread may step the player until it is gone.
  std::vector<int16_t> buffer;
  std::unique_ptr<Player> player = std::make_unique<Player>();

  explicit LoadedPlayer(const std::string& path, int taps = 35) {
    const int64_t bytes = player->open(path, taps, 0, 0);
    EXPECT_GT(bytes, 0) << path;
    if (bytes <= 0) return;
    buffer.assign(static_cast<size_t>(bytes / 2), 0);
    player->setBuffer(buffer.data(), bytes);
    loadCompletely(*player);
  }
  Player& operator*() { return *player; }
  Player* operator->() { return player.get(); }
};

// Frequency of channel 0 from its upward zero crossings over [from, to) frames.
inline double measuredHz(const std::vector<float>& stereo, int64_t from, int64_t to, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (int64_t i = from + 1; i < to; ++i) {
    const double a = stereo[2 * (i - 1)], b = stereo[2 * i];
    if (a < 0 && b >= 0) {
      const double at = (i - 1) + a / (a - b);
      if (first < 0)
        first = at;
      else
        ++crossings;
      last = at;
    }
  }
  return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

}  // namespace deckcore::test
