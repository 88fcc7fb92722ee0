// Any bytes as an ID3v2 tag whose cover is asked for: APIC frames split into MIME type,
// description and picture bytes, cover links ("-->") taken out and fetched, pictures decoded
// and scaled. Every fetch goes through a proxy on a closed local port, so fuzzing never
// leaves the machine whatever address an input names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "library/tags/id3_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool offline = [] {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      setenv(name, "http://127.0.0.1:1", 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    return true;
  }();
  (void)offline;
  deckcore::CID3v2Tag tag;
  if (!tag.parseTag(data, size)) return 0;
  tag.getCoverPicture(64, 48);  // scaled into a box
  tag.getCoverPicture(0, 0);    // at its own size
  return 0;
}
