// Any bytes as a FLAC, Ogg, MP4 or WMA file (the first byte picks which): the tag is read, then
// written back where the format is written.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "library/tags/id3_tag.h"
#include "utils/files.h"

namespace {
char folder[] = "/tmp/tnv_tag_fuzz_XXXXXX";
constexpr const char* kNames[] = {"t.flac", "t.ogg", "t.m4a", "t.wma"};
std::string files[4];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    if (!::mkdtemp(folder)) std::abort();
    for (int i = 0; i < 4; ++i) files[i] = std::string(folder) + "/" + kNames[i];
    std::atexit([] {
      for (const auto& f : files) ::unlink(f.c_str());
      ::rmdir(folder);
    });
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const std::string& path = files[data[0] % 4];
  if (!deckcore::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)))
    return 0;
  deckcore::CID3v2Tag tag;
  tag.readFromFile(path);
  tag.setFrame("TIT2", "A longer title than most files hold", 3);
  tag.addTimingEvent(1234, 224);
  tag.writeToFile(path);
  return 0;
}
