// Any bytes as a cue sheet (sheets come with downloaded and ripped albums): its header's
// performer and title read into the sheet's tag, the audio file it names looked for beside it.
#include <cstddef>
#include <cstdint>

#include "library/tags/id3_tag.h"
#include "tests/support/fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string sheet = tnv::fuzz::writeScratch(".cue", data, size);
  deckcore::CID3v2Tag tag;
  (void)deckcore::readCueSheetTag(tag, sheet);
  return 0;
}
