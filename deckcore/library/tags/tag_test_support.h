#pragma once
// Shared by the tag tests: byte-built ID3 tags and frames, files in a scratch folder, and the
// reference tools (mutagen through the system's python3, sox, sha256sum).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "library/tags/id3_tag.h"
#include "utils/test_support.h"
#include "utils/text.h"

namespace deckcore::test {

inline std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

inline std::string be32(uint32_t v) { return bytes({int(v >> 24), int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)}); }
inline std::string syncsafe(uint32_t v) {
  return bytes({int(v >> 21 & 127), int(v >> 14 & 127), int(v >> 7 & 127), int(v & 127)});
}

// Frames of each version: id, size, (flags), content.
inline std::string frame2(const std::string& id, const std::string& content) {
  const auto n = static_cast<uint32_t>(content.size());
  return id + bytes({int(n >> 16 & 255), int(n >> 8 & 255), int(n & 255)}) + content;
}
inline std::string frame3(const std::string& id, const std::string& content, uint16_t flags = 0) {
  return id + be32(uint32_t(content.size())) + bytes({flags >> 8, flags & 255}) + content;
}
inline std::string frame4(const std::string& id, const std::string& content, uint16_t flags = 0) {
  return id + syncsafe(uint32_t(content.size())) + bytes({flags >> 8, flags & 255}) + content;
}
inline std::string id3Tag(int version, int flags, const std::string& body) {
  return "ID3" + bytes({version, 0, flags}) + syncsafe(uint32_t(body.size())) + body;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string sha256(const std::string& path) { return runCommand("sha256sum '" + path + "' | cut -c1-64"); }

// Runs a python3 script (with mutagen available) with arguments; its standard output.
inline std::string python(const std::string& script, const std::string& args = "") {
  return runCommand("/usr/bin/python3 - " + args + " <<'PY'\n" + script + "\nPY\n");
}

inline struct stat statOf(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st;
}

// A one-second 440 Hz MP3 without a tag, made once per test process.
inline const std::string& plainMp3() {
  static ScratchDir dir;
  static const std::string path = [] {
    const std::string p = dir / "tone.mp3";
    runCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:d=1 -c:a libmp3lame -id3v2_version 0 '" + p + "'");
    return p;
  }();
  return path;
}

}  // namespace deckcore::test
