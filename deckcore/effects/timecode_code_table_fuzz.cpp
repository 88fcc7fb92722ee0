// Any bytes as a timecode code-table file (the tables ship as files beside the program and can
// be replaced): the load refuses or publishes a table, and lookups of the keys the file holds,
// and of keys it does not, answer without reading outside the table. The kind and version the
// reader expects are taken from the input's own header, so most inputs get past it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "effects/timecode_code_tables.h"
#include "tests/support/fuzz_scratch_file.h"

namespace {

int32_t le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return int32_t(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using deckcore::TimecodeCodeTables;
  if (size < 16) return 0;
  const int kind = data[8] % TimecodeCodeTables::kKinds;
  const int version = le32(data + 4);
  const std::string path = tnv::fuzz::writeScratch(".tbl", data, size);
  TimecodeCodeTables::loadFile(path, kind, version);
  for (size_t at = 16; at + 8 <= size && at < 16 + 12 * 8; at += 4) {
    const int32_t a = le32(data + at), b = le32(data + at + 4);
    (void)TimecodeCodeTables::lookupFinalScratchCode(a);
    (void)TimecodeCodeTables::lookupVirtualDjCode(a, b);
    (void)TimecodeCodeTables::lookupSslCode(a);
    (void)TimecodeCodeTables::lookupMixVibesCode(a);
    (void)TimecodeCodeTables::lookupTraktorCode(a, b);
  }
  (void)TimecodeCodeTables::publishedCount(kind);
  return 0;
}
