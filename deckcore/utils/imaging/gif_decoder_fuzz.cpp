// Any bytes as a GIF stream: screen, images, colour tables and the first image's pixels.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "utils/imaging/gif_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  deckcore::GifDecoder gif(std::vector<uint8_t>(data, data + size));
  for (const deckcore::GifImage& image : gif.images())
    if (!image.indices.empty() && image.indices.size() != size_t(image.width) * image.height) __builtin_trap();
  return 0;
}
