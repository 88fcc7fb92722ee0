// Any bytes as a .m3u or .m3u8 list (lists are shared and downloaded; the first byte picks the
// extension): the list fills from a tag cache holding a few tracks, every entry reads back, and
// the listing writes out as a list again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "library/folders/tag_cache_directory.h"
#include "tests/support/fuzz_tag_cache.h"
#include "utils/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tnv::fuzz::FuzzLibrary library;
  if (size < 1) return 0;
  const std::string list = library.dir + (data[0] & 1 ? "/lists/fuzz.m3u8" : "/lists/fuzz.m3u");
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!deckcore::writeFileAtomically(list, text)) return 0;
  deckcore::TagCacheDirectory folder(list, library.cache->mainDatabase(), library.cache.get(), false, false, 0);
  for (int i = 0; i < folder.getNbTags(); ++i) (void)folder.getTag(i);
  for (int i = 0; i < folder.getNbFolders(); ++i) (void)folder.getFolder(i);
  (void)folder.writePlaylist(library.dir + "/lists/written.m3u", data[0] & 2);
  return 0;
}
