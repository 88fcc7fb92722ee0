// Any bytes as a karaoke zip: members are chosen, extracted into the private folder and removed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/video/karaoke_pair.h"
#include "utils/files.h"

namespace {
// A writable array, because mkdtemp replaces the X's in place.
char folder[] = "/tmp/tnv_karaoke_fuzz_XXXXXX";
char archive[sizeof folder + 16];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once per process: later inputs reuse the folder and the archive path.
  static const bool ready = [] {
    if (!::mkdtemp(folder)) std::abort();
    ::setenv("XDG_RUNTIME_DIR", folder, 1);
    std::snprintf(archive, sizeof archive, "%s/track.zip", folder);
    // The lambda captures nothing, as atexit takes a plain function pointer. The archive is
    // unlinked first so that the folder is empty.
    std::atexit([] {
      ::unlink(archive);
      ::rmdir(folder);
    });
    return true;
  }();
  (void)ready;
  if (!deckcore::writeFileAtomically(archive, std::string_view(reinterpret_cast<const char*>(data), size)))
    return 0;
  deckcore::KaraokePair pair;
  pair.open(archive);
  // Releases explicitly; the destructor then repeats it on an empty pair.
  pair.release();
  return 0;
}
