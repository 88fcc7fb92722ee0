#pragma once
// Fuzz targets over the engine's library: a tag cache in a private folder made once (removed
// when the process ends) with a few tracks in music/ and an empty lists/ folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "library/cache/sql_database.h"
#include "library/cache/tag_cache.h"

namespace tnv::fuzz {

struct FuzzLibrary {
  FuzzLibrary() {
    char name[] = "/tmp/tnv_library_fuzz.XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    dir = name;
    std::filesystem::create_directories(dir + "/music");
    std::filesystem::create_directories(dir + "/lists");
    std::filesystem::create_directories(dir + "/db");
    for (const char* file : {"ABBA - Love Song.mp3", "Someone - Deep House.mp3", "Lovers - Techno 130.mp3"})
      std::ofstream(dir + "/music/" + file) << "";
    cache = std::make_unique<deckcore::TagCache>(dir + "/db/tagcache2.db");
    cache->getFolder(dir + "/music/", false, false, false, 0);
    if (!cache->mainDatabase()->isOpen()) std::abort();
  }
  ~FuzzLibrary() {
    cache.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  std::unique_ptr<deckcore::TagCache> cache;
};

}  // namespace tnv::fuzz
