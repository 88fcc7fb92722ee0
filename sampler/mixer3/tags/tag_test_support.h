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
#include "tests/support/tag_bytes.h"

namespace turnova::tagtest {

using deckcore::test::runCommand;
using deckcore::test::ScratchDir;

using tnv::testing::be32;
using tnv::testing::bytes;
using tnv::testing::frame3;
using tnv::testing::frame4;
using tnv::testing::id3Tag;
using tnv::testing::readFile;
using tnv::testing::statOf;
using tnv::testing::syncsafe;
using tnv::testing::writeFile;

inline CID3Frame frame(const std::string& id, const std::string& addHeader, const std::string& data) {
  CID3Frame f;
  f.id = id;
  f.AddHeader = addHeader;
  f.Data = data;
  return f;
}

inline QString q(const std::string& path) { return QString::fromStdString(path); }

inline std::string sha256(const std::string& path) { return runCommand("sha256sum '" + path + "' | cut -c1-64"); }

// Runs a python3 script (with mutagen available) with arguments; its standard output.
inline std::string python(const std::string& script, const std::string& args = "") {
  return runCommand("/usr/bin/python3 - " + args + " <<'PY'\n" + script + "\nPY\n");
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
