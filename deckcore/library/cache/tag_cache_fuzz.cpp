// Any bytes as the database file of a mounted drive (a drive carries its own tag cache from
// machine to machine): SQLite's quick check, the open sequence (migrations, prefix rewrite,
// resumption of unfinished work) and the drive's rows read back, then unmounted.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "library/cache/tag_cache.h"

namespace {

struct Place {
  Place() {
    char folder[] = "/tmp/tnv_tag_cache_fuzz.XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    dir = folder;
    cache = std::make_unique<deckcore::TagCache>(dir + "/tagcache2.db");
  }
  ~Place() {
    cache.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  std::unique_ptr<deckcore::TagCache> cache;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Place place;
  const std::string drive = place.dir + "/drive.db";
  for (const char* extra : {"-journal", "-wal", "-shm"}) ::unlink((drive + extra).c_str());
  FILE* f = std::fopen(drive.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  if (place.cache->mount(drive, "/media/fuzz/")) {
    deckcore::SQLDatabase* db = place.cache->getDatabaseForPath("/media/fuzz/a.mp3");
    if (db == place.cache->mainDatabase()) __builtin_trap();  // a mounted drive answers for its paths
    db->allRows("SELECT path FROM folders");
    db->allRows("SELECT name, folder FROM files");
    db->allRows("SELECT file, name, value FROM frames");
    db->allRows("SELECT filename, tag FROM storedtags");
    // Resumed work of the drive runs no further than this input.
    place.cache->stopThreads();
    place.cache->unmount("/media/fuzz/");
  }
  return 0;
}
