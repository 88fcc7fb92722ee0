// Any bytes as a WAV or an AIFF file (the first byte chooses): the own readers open it, read
// it through, seek where the remaining bytes say and read again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "DecoderBackend.h"
#include "tests/support/fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool aiff = data[0] & 1;
  const std::string path = tnv::fuzz::writeScratch(aiff ? ".aif" : ".wav", data + 1, size - 1);
  auto backend = aiff ? deckcore::makeAiffBackend() : deckcore::makeWavBackend();
  deckcore::AudioDecoder::StreamInfo info;
  if (backend->open(path, false, 0, info) != 0) return 0;
  std::vector<uint8_t> buffer(deckcore::AudioDecoder::kMaxReadBytes);
  for (int i = 0; i < 64 && backend->read(deckcore::AudioDecoder::kMaxReadBytes, buffer.data()) > 0; ++i) {
  }
  const uint32_t target = size > 4 ? uint32_t(data[1] | data[2] << 8 | data[3] << 16) : 0;
  backend->seek(target);
  backend->read(deckcore::AudioDecoder::kMaxReadBytes, buffer.data());
  backend->seek(info.length);
  backend->read(deckcore::AudioDecoder::kMaxReadBytes, buffer.data());
  return 0;
}
