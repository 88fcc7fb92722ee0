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
#include "tests/support/tag_bytes.h"

namespace deckcore::test {

using tnv::testing::be32;
using tnv::testing::bytes;
using tnv::testing::frame2;
using tnv::testing::frame3;
using tnv::testing::frame4;
using tnv::testing::id3Tag;
using tnv::testing::readFile;
using tnv::testing::statOf;
using tnv::testing::syncsafe;
using tnv::testing::writeFile;

inline std::string sha256(const std::string& path) { return runCommand("sha256sum '" + path + "' | cut -c1-64"); }

// Runs a python3 script (with mutagen available) with arguments; its standard output.
inline std::string python(const std::string& script, const std::string& args = "") {
  return runCommand("/usr/bin/python3 - " + args + " <<'PY'\n" + script + "\nPY\n");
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
