#pragma once
// Shared by the imaging tests: pixel values, small pictures, scratch folders and tool output.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "utils/imaging/picture.h"

namespace deckcore::testing {

using Px = std::array<int, 4>;  // blue, green, red, alpha

inline Px px(const Picture& p, int x, int y) {
  const uint8_t* q = p.pixelAt(x, y);
  return {q[0], q[1], q[2], q[3]};
}

inline void setPx(Picture& p, int x, int y, Px v) {
  uint8_t* q = p.pixelAt(x, y);
  for (int i = 0; i < 4; ++i) q[i] = static_cast<uint8_t>(v[i]);
}

inline void fillAll(Picture& p, Px v) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) setPx(p, x, y, v);
}

// A fresh folder under the build tree for one test's files.
inline std::filesystem::path scratchDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = std::filesystem::current_path() / "imaging_scratch" / (std::string(info->test_suite_name()) + "." + info->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Standard output of a shell command, binary-safe.
inline std::string runOutput(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    pclose(f);
  }
  return out;
}

inline std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace deckcore::testing
