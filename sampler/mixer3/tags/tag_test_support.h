#pragma once
// Shared by the tag tests: byte-built frames and ID3v2 tags, files in a scratch folder, and the
// reference tools (mutagen through the system's python3, sox, ffmpeg, sha256sum).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "deckcore/utils/test_support.h"
#include "tags/id3v2_tag.h"

namespace turnova::tagtest {

using deckcore::test::runCommand;
using deckcore::test::ScratchDir;

inline std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

inline std::string be32(std::uint32_t v) { return bytes({int(v >> 24), int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)}); }
inline std::string syncsafe(std::uint32_t v) {
  return bytes({int(v >> 21 & 127), int(v >> 14 & 127), int(v >> 7 & 127), int(v & 127)});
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

inline CID3Frame frame(const std::string& id, const std::string& addHeader, const std::string& data) {
  CID3Frame f;
  f.id = id;
  f.AddHeader = addHeader;
  f.Data = data;
  return f;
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
inline QString q(const std::string& path) { return QString::fromStdString(path); }

inline std::string sha256(const std::string& path) { return runCommand("sha256sum '" + path + "' | cut -c1-64"); }

// Runs a python3 script (with mutagen available) with arguments; its standard output.
inline std::string python(const std::string& script, const std::string& args = "") {
  return runCommand("/usr/bin/python3 - " + args + " <<'PY'\n" + script + "\nPY\n");
}

inline struct stat statOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

// A one-second 440 Hz MP3 from lame, without a tag, made once per test process.
inline const std::string& plainMp3() {
  static ScratchDir dir;
  static const std::string path = [] {
    const std::string wav = dir / "tone.wav", p = dir / "tone.mp3";
    runCommand("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 1 sine 440");
    runCommand("lame --silent -b 128 '" + wav + "' '" + p + "'");
    return p;
  }();
  return path;
}

}  // namespace turnova::tagtest
