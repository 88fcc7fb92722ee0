#pragma once
// Test support: two ALSA null PCMs, "tnvmain" and "tnvphones", declared in a private
// .asoundrc (HOME points at it), so the system device path runs where there is no sound
// card. Takes effect only when called before the process first lists sound devices. More PCMs
// may be added (extra, in .asoundrc's own words), as a `file` PCM whose captures read a file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace tnv::testing {

inline void declareAlsaNullDevices(const std::string& extra = std::string()) {
  const std::string home = ::testing::TempDir() + "tnvalsa" + std::to_string(getpid());
  mkdir(home.c_str(), 0700);
  std::ofstream(home + "/.asoundrc") << "pcm.tnvmain { type null }\npcm.tnvphones { type null }\n" << extra;
  setenv("HOME", home.c_str(), 1);
}

}  // namespace tnv::testing
