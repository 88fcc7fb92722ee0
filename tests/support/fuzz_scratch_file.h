#pragma once
// Fuzz targets whose reader takes a path: each input is written to one private scratch file
// (by extension) in a folder made once and removed when the process ends.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace tnv::fuzz {

inline const std::string& scratchFolder() {
  static const std::string folder = [] {
    char name[] = "/tmp/tnv_fuzz_XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    static std::string kept = name;
    std::atexit([] { std::system(("rm -rf '" + kept + "'").c_str()); });
    return kept;
  }();
  return folder;
}

// The file at `path` made to hold exactly the bytes.
inline void writeBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// The scratch file "input<extension>" holding the bytes; its path.
inline std::string writeScratch(const std::string& extension, const uint8_t* data, size_t size) {
  const std::string path = scratchFolder() + "/input" + extension;
  writeBytes(path, data, size);
  return path;
}

}  // namespace tnv::fuzz
