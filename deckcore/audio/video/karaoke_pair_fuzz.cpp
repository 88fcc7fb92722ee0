// Any bytes as a karaoke zip: members are chosen, extracted into the private folder and removed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/video/karaoke_pair.h"
#include "utils/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string archive = [] {
    std::string dir = "/tmp/tnv_karaoke_fuzz_XXXXXX";
    if (!::mkdtemp(dir.data())) std::abort();
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    return dir + "/track.zip";
  }();
  if (!deckcore::writeFileAtomically(archive, std::string_view(reinterpret_cast<const char*>(data), size)))
    return 0;
  deckcore::KaraokePair pair;
  pair.open(archive);
  pair.release();
  return 0;
}
