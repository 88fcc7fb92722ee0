// Any bytes as what an online catalogue's server sent (the first byte picks which): the VidNest
// genre list or a genre's song list, read from the catalogue's cache folder as a young download,
// or a MediaNet search reply, sent by a local listener over HTTP. Each becomes the catalogue
// folder's sub-folders or tracks, whose frames are then read back.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/sources/online_catalogues.h"
#include "library/sources/online_settings.h"
#include "library/tags/id3_tag.h"
#include "utils/files.h"
#include "utils/fuzz_reply_server.h"

namespace {

struct Catalogues {
  Catalogues() {
    char name[] = "/tmp/tnv_catalogue_reply_fuzz.XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    dir = name;
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    const std::string settings = deckcore::onlineSettingsPath();
    std::filesystem::create_directories(std::filesystem::path(settings).parent_path());
    // MediaNet asks the listener; VidNest has no server, so it only reads its cache.
    std::ofstream(settings) << "medianet_server=" << server.base() << "/api\nmedianet_api_key=Key\nmedianet_secret=Secret\n";
    ::chmod(settings.c_str(), 0600);
    std::filesystem::create_directories(dir + "/db/vidnest");
    cache = std::make_unique<deckcore::TagCache>(dir + "/db/tagcache2.db");
    deckcore::TransferLimits& limits = deckcore::catalogueTransferLimits();
    limits.connectTimeoutMs = 2000;
    limits.totalTimeoutMs = 5000;
    limits.maxBytes = 1 << 20;
  }
  ~Catalogues() {
    cache.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::unique_ptr<deckcore::TagCacheDirectory> folder(const std::string& path) {
    return std::make_unique<deckcore::TagCacheDirectory>(path, cache->mainDatabase(), cache.get(), false, false, 0);
  }
  deckcore::fuzz::ReplyServer server;
  std::string dir;
  std::unique_ptr<deckcore::TagCache> cache;
};

void readBack(deckcore::TagCacheDirectory& folder) {
  for (int i = 0; i < folder.getNbFolders(); ++i) (void)folder.getFolder(i).size();
  for (int i = 0; i < folder.getNbTags(); ++i) {
    const auto tag = folder.getTag(i);
    for (const char* id : {"TIT2", "TPE1", "TALB", "TCON", "TDRC", "TRCK", "TLEN", "TBPM"}) (void)tag->getFrameText(id);
    (void)tag->getCommentText();
    (void)tag->findFrame("APIC", true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Catalogues c;
  if (size < 1) return 0;
  const std::string_view reply(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      // Genre list: the names become sub-folders; no genre's list is fetched.
      if (!deckcore::writeFileAtomically(c.dir + "/db/vidnest/genres.xml", reply)) return 0;
      readBack(*c.folder("vidnest:"));
      break;
    }
    case 1: {
      // A song list, whole and searched; the genre names a list address no one is asked for.
      deckcore::writeFileAtomically(c.dir + "/db/vidnest/genres.xml",
                                    "<genres><genre><name>Pop</name><listurl>http://127.0.0.1:1/pop.xml</listurl></genre></genres>");
      if (!deckcore::writeFileAtomically(c.dir + "/db/vidnest/Pop.xml", reply)) return 0;
      readBack(*c.folder("vidnest:Pop/"));
      readBack(*c.folder("vidnest:Pop/a"));
      break;
    }
    default: {
      std::string sent = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(reply.size()) + "\r\n\r\n";
      sent += reply;
      std::thread serving([&] { c.server.serveOnce(reinterpret_cast<const uint8_t*>(sent.data()), sent.size()); });
      auto folder = c.folder("medianet:words");
      serving.join();
      readBack(*folder);
      break;
    }
  }
  return 0;
}
