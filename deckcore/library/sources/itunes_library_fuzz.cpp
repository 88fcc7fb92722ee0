// Any bytes as the user's iTunes library file: the reader thread scans it for tracks and
// playlists, and every playlist it adds is read back with its locations turned into paths, as
// the "itunes:" folders do. The bytes are also read as one location on their own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "deckcore/itunes.h"
#include "library/sources/itunes_reader.h"
#include "utils/files.h"

namespace {

// Playlists are kept for the whole process (the texts handed out must stay valid), so a long
// run stops reading files once this many have piled up and goes on with the locations alone.
constexpr int32_t kMostPlaylists = 500000;

// A scratch folder holding the one input file, removed at exit.
struct Scratch {
  Scratch() {
    char name[] = "/tmp/tnv_itunes_library_fuzz.XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    folder = name;
    file = folder + "/iTunes Music Library.xml";
  }
  ~Scratch() {
    ::unlink(file.c_str());
    ::rmdir(folder.c_str());
  }
  std::string folder, file;
};

const std::string& libraryFile() {
  static const Scratch scratch;
  return scratch.file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)deckcore::iTunesLocationToPath(bytes).size();
  const int32_t before = iTunesGetNbPlaylists();
  if (before > kMostPlaylists || !deckcore::writeFileAtomically(libraryFile(), bytes)) return 0;
  if (initItunesPlaylists(libraryFile().c_str()) == 0) return 0;
  while (deckcore::isITunesReaderRunning()) std::this_thread::yield();
  const int32_t after = iTunesGetNbPlaylists();
  for (int32_t i = before; i < after; ++i) {
    int32_t length = -1;
    const char* name = iTunesGetPlaylistName(i, &length);
    if (!name || length < 0) __builtin_trap();
    for (int32_t j = 0; j < iTunesGetNbFilesInPlaylist(i); ++j) {
      const char* location = iTunesGetFilename(i, j, &length);
      if (!location) __builtin_trap();
      (void)deckcore::iTunesLocationToPath(std::string_view(location, size_t(length))).size();
    }
  }
  return 0;
}
