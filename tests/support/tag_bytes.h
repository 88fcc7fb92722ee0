#pragma once
// Byte-built ID3v2 tags and frames and whole-file reads and writes, for the engine's and the
// main program's tag tests alike (each has its own tag classes; these build only bytes).
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

namespace tnv::testing {

inline std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

inline std::string be32(std::uint32_t v) {
  return bytes({int(v >> 24), int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)});
}
inline std::string syncsafe(std::uint32_t v) {
  return bytes({int(v >> 21 & 127), int(v >> 14 & 127), int(v >> 7 & 127), int(v & 127)});
}

// Frames of each version: id, size, (flags), content.
inline std::string frame2(const std::string& id, const std::string& content) {
  const auto n = static_cast<std::uint32_t>(content.size());
  return id + bytes({int(n >> 16 & 255), int(n >> 8 & 255), int(n & 255)}) + content;
}
inline std::string frame3(const std::string& id, const std::string& content, std::uint16_t flags = 0) {
  return id + be32(std::uint32_t(content.size())) + bytes({flags >> 8, flags & 255}) + content;
}
inline std::string frame4(const std::string& id, const std::string& content, std::uint16_t flags = 0) {
  return id + syncsafe(std::uint32_t(content.size())) + bytes({flags >> 8, flags & 255}) + content;
}
inline std::string id3Tag(int version, int flags, const std::string& body) {
  return "ID3" + bytes({version, 0, flags}) + syncsafe(std::uint32_t(body.size())) + body;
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

inline struct stat statOf(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st;
}

}  // namespace tnv::testing
