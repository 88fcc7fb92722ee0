// Any bytes as one of the two records an audio CD's tracks are named from, cached beside the
// tag-cache database (the first byte picks which): the CD-database record (DTITLE, DGENRE, DYEAR
// and TTITLE lines, as a server sent it) or the drive's CD-TEXT reply (a 4-byte header, then
// 18-byte packs). The disc is a three-track image; the whole audio-CD fill names its tracks,
// and tracks beyond the disc are asked for on their own.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/sources/cd_toc.h"
#include "library/sources/cd_track_tags.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"

namespace {

struct Disc {
  Disc() {
    char name[] = "/tmp/tnv_cd_records_fuzz.XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    dir = name;
    // No settings file: the CD database is never asked, the cached record is all there is.
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    std::ofstream(dir + "/disc.bin").close();
    std::filesystem::resize_file(dir + "/disc.bin", uint64_t(50161) * 2352);
    std::ofstream(dir + "/disc.cue") << "FILE \"disc.bin\" BINARY\n"
                                        "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                        "  TRACK 02 AUDIO\n    INDEX 01 03:28:12\n"
                                        "  TRACK 03 AUDIO\n    INDEX 01 06:58:40\n";
    std::string id;
    const int n = deckcore::readCdToc(dir + "/disc.cue", id);
    if (n != 3) std::abort();
    std::filesystem::create_directories(dir + "/db/cddb");
    cache = std::make_unique<deckcore::TagCache>(dir + "/db/tagcache2.db");
    const std::string stem = dir + "/db/cddb/" + id + "_3";
    record = stem + ".txt";
    cdText = stem + ".toc";
  }
  ~Disc() {
    cache.reset();
    deckcore::setCddbCacheFolder("");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir, record, cdText;
  std::unique_ptr<deckcore::TagCache> cache;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Disc disc;
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Without a record the fill falls back to the CD-TEXT, so each kind is read through the fill.
  const bool record = (data[0] & 1) == 0;
  ::unlink(disc.record.c_str());
  ::unlink(disc.cdText.c_str());
  if (!deckcore::writeFileAtomically(record ? disc.record : disc.cdText, bytes)) return 0;
  deckcore::TagCacheDirectory folder(disc.dir + "/disc.cue", disc.cache->mainDatabase(), disc.cache.get(), false, false, 0);
  if (folder.getNbTags() != 3) __builtin_trap();
  for (const char* track : {"/Track00.cda", "/Track04.cda", "/Track99.cda"}) {
    deckcore::CID3v2Tag tag;
    if (record) deckcore::readCddbTrackTag(tag, disc.dir + "/disc.cue" + track);
    else deckcore::readCdTextTrackTag(disc.dir + "/disc.cue" + track, tag);
  }
  return 0;
}
