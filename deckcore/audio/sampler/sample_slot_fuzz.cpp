// Any bytes as a sample-slot file (slot files travel with shared sample sets): the slot takes
// what it can read, a stored sample beside it included, renders a few blocks with the values
// read, and saves its settings back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/sampler/sampler.h"
#include "tests/support/fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static deckcore::Sampler sampler(44100);
  const std::string file = tnv::fuzz::writeScratch(".ini", data, size);
  const int slot = size > 0 ? data[0] % deckcore::Sampler::kSlots : 0;
  sampler.loadSlotFile(slot, file);
  float main[2][256], cue[2][256];
  for (int block = 0; block < 4; ++block) sampler.renderBlock(main[0], main[1], cue[0], cue[1], 256);
  (void)sampler.saveSlotFile(slot, tnv::fuzz::scratchFolder() + "/saved.ini");
  sampler.unloadSample(slot);
  return 0;
}
