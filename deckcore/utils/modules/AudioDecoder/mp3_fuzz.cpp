// Any bytes as an MP3 file: the own framing opens it (with the exact-length scan when the
// first byte says), decodes it through, and seeks by the seek table forwards and back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "DecoderBackend.h"
#include "tests/support/fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string path = tnv::fuzz::writeScratch(".mp3", data + 1, size - 1);
  auto backend = deckcore::makeMp3Backend();
  deckcore::AudioDecoder::StreamInfo info;
  if (backend->open(path, data[0] & 1, 0, info) != 0) return 0;
  std::vector<uint8_t> buffer(deckcore::AudioDecoder::kMaxReadBytes);
  for (int i = 0; i < 256 && backend->read(deckcore::AudioDecoder::kMaxReadBytes, buffer.data()) > 0; ++i) {
  }
  for (uint32_t target : {info.length / 2, info.length + 1000, 0u, 1153u}) {
    backend->seek(target);
    backend->read(deckcore::AudioDecoder::kMaxReadBytes, buffer.data());
  }
  return 0;
}
