// Any bytes as an engine skin folder: the bytes up to the first "\n--\n" are the main file, each
// further piece an include file "i0.xml", "i1.xml" and so on, which the main file or other
// includes may name. The load reads what it can within its bounds.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "devices/skin_interface.h"
#include "skin/skin.h"
#include "tests/support/fuzz_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string skins = tnv::fuzz::scratchFolder() + "/skins";
  std::system(("mkdir -p '" + skins + "/f'").c_str());
  std::size_t at = 0;
  for (int piece = -1; at <= input.size(); ++piece) {
    std::size_t end = input.find("\n--\n", at);
    if (end == std::string::npos) end = input.size();
    const std::string file = piece < 0 ? skins + "/f.xml" : skins + "/f/i" + std::to_string(piece) + ".xml";
    std::ofstream(file, std::ios::binary) << input.substr(at, end - at);
    at = end + 4;
  }
  deckcore::SkinInterface surface;
  deckcore::Skin skin(&surface);
  skin.load(skins + "/f.xml");
  std::system(("rm -rf '" + skins + "'").c_str());
  return 0;
}
