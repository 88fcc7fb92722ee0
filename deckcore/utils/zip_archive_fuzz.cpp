// Any bytes as a zip archive: its member names are listed and each one reduced to the file
// name extraction would write; a name that kept a folder part or a control character would
// let an archive write outside its folder.
#include <cstddef>
#include <cstdint>

#include "tests/support/fuzz_scratch_file.h"
#include "utils/zip_archive.h"

namespace {
void checkName(std::string_view name) {
  const std::string safe = deckcore::safeMemberFileName(name);
  if (safe.empty()) return;
  if (safe == "." || safe == ".." || safe.size() > 255) __builtin_trap();
  for (unsigned char c : safe)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkName(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const std::string& name : deckcore::listZipEntries(tnv::fuzz::writeScratch(".zip", data, size)))
    checkName(name);
  return 0;
}
