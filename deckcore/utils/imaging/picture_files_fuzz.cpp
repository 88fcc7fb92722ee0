// Any bytes as a picture file: the first byte chooses BMP (with RLE8), PNG, JPEG, GIF, or JPEG
// from memory as a tag's picture arrives. A picture that loads is read at its last pixel.
#include <cstddef>
#include <cstdint>

#include "tests/support/fuzz_scratch_file.h"
#include "utils/imaging/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kExtensions[] = {".bmp", ".png", ".jpg", ".gif"};
  const int kind = data[0] % 5;
  deckcore::Picture picture;
  if (kind == 4)
    picture.loadFromMemory("image/jpeg", data + 1, int64_t(size - 1));
  else
    picture.loadFile(tnv::fuzz::writeScratch(kExtensions[kind], data + 1, size - 1));
  if (picture.empty()) return 0;
  if (picture.width > deckcore::kMaxPictureSide || picture.height > deckcore::kMaxPictureSide) __builtin_trap();
  volatile uint8_t last = picture.pixelAt(picture.width - 1, picture.height - 1)[3];
  (void)last;
  return 0;
}
