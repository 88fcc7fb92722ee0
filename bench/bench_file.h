#pragma once
// Scratch files of a bench program: made in /tmp under the process's id, removed when the
// program ends.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tnv::bench {

// "/tmp/<stem>_<pid>.wav". The remover keeps its own copies of the paths, since a caller's
// static path may be destroyed before it.
inline std::string scratchWavPath(const std::string& stem) {
  struct Remover {
    std::vector<std::string> paths;
    ~Remover() {
      for (const std::string& p : paths) std::remove(p.c_str());
    }
  };
  static Remover remover;
  remover.paths.push_back("/tmp/" + stem + "_" + std::to_string(::getpid()) + ".wav");
  return remover.paths.back();
}

}  // namespace tnv::bench
