// Any bytes as a zipped panel-format skin: bytes that begin as a zip archive ("PK") are loaded
// as one, any other bytes are a layout text built over a sheet picture with masks to cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devices/skin_interface.h"
#include "skin/skin.h"
#include "tests/support/fuzz_scratch_file.h"
#include "utils/imaging/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    const std::string scratch = tnv::fuzz::scratchFolder();
    ::setenv("XDG_CACHE_HOME", (scratch + "/cache").c_str(), 1);
    deckcore::Picture sheet;
    sheet.allocate(64, 48);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) sheet.fillRectangle(x, y, x + 1, y + 1, static_cast<uint32_t>(x * 4 + y * 1024));
    sheet.saveBmp(scratch + "/sheet.bmp");
    return scratch + "/";
  }();
  deckcore::SkinInterface surface;
  deckcore::Skin skin(&surface);
  skin.panelScreenWidth = 1024;
  skin.panelScreenHeight = 768;
  if (size >= 2 && data[0] == 'P' && data[1] == 'K') {
    skin.load(tnv::fuzz::writeScratch(".zip", data, size));
  } else {
    skin.folder = folder;
    deckcore::SkinWindow window;
    window.buildPanelSkin(&skin, std::string(reinterpret_cast<const char*>(data), size), "sheet.bmp");
  }
  return 0;
}
