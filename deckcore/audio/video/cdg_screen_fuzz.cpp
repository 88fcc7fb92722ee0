// Any bytes as a CD+G packet stream.
#include <cstddef>
#include <cstdint>

#include "audio/video/cdg_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Allocated once for all inputs; the reset makes each result depend on its own bytes alone.
  static deckcore::CdgScreen screen;
  screen.reset();
  // A tail shorter than one packet is left out.
  for (size_t at = 0; at + deckcore::CdgScreen::kPacketBytes <= size; at += deckcore::CdgScreen::kPacketBytes)
    screen.decodePacket(data + at);
  return 0;
}
