#pragma once
// Where a test or bench finds the build's programs and data (TNV_BIN_DIR) and the source tree
// (TNV_SOURCE_DIR), found when it runs instead of written into its code: an object holding the
// checkout's path would be compiled anew in every clone, out of the compiler cache's reach. The
// build puts every test and bench in its bin folder and names the source tree in
// bin/source-dir.txt.
// Thread rules: the functions may be called from any thread (the folders are found once, under
// the statics' guard; the joined paths are kept for the process under a mutex).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

namespace tnv::testing {

// The folder of the running executable.
inline const char* buildBinDir() {
  static const std::string dir = [] {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
      std::fprintf(stderr, "the executable's folder is unknown: /proc/self/exe cannot be read\n");
      std::abort();
    }
    const std::string exe(path, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/'));
  }();
  return dir.c_str();
}

// The source tree the build was made from.
inline const char* buildSourceDir() {
  static const std::string dir = [] {
    const std::string file = std::string(buildBinDir()) + "/source-dir.txt";
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line) || line.empty()) {
      std::fprintf(stderr, "the source tree is unknown: %s cannot be read\n", file.c_str());
      std::abort();
    }
    return line;
  }();
  return dir.c_str();
}

// A folder joined with a relative part, kept for the process (so it may stand where a string
// literal stood).
inline const char* joinedBuildPath(const char* folder, const char* rest) {
  static std::mutex lock;
  static std::set<std::string> kept;
  const std::lock_guard<std::mutex> hold(lock);
  return kept.insert(std::string(folder) + rest).first->c_str();
}

}  // namespace tnv::testing

#define TNV_BIN_DIR (::tnv::testing::buildBinDir())
#define TNV_SOURCE_DIR (::tnv::testing::buildSourceDir())
// TNV_BIN_PATH("/turnova"): the folder with a literal part, as a string of the process's life.
#define TNV_BIN_PATH(rest) (::tnv::testing::joinedBuildPath(TNV_BIN_DIR, rest))
#define TNV_SOURCE_PATH(rest) (::tnv::testing::joinedBuildPath(TNV_SOURCE_DIR, rest))
