#pragma once
// Shared by the engine skin's tests: a skin over the fake control surface, a scratch folder, and
// pictures written as PNG files.
#include <png.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fake_skin_interface.h"
#include "skin/skin.h"
#include "utils/files.h"
#include "tests/support/build_paths.h"

namespace deckcore::testing {

inline std::string vocabularyFolder() { return std::string(TNV_SOURCE_DIR) + "/tests/fixtures/skin_vocabulary"; }

// A scratch folder removed at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "skin_test_XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// A w by h PNG of one colour (BGRA bytes), its folders made.
inline bool writePng(const std::string& path, int w, int h, unsigned bgra = 0xFF3366CCu) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<unsigned> pixels(static_cast<std::size_t>(w) * h);
  for (std::size_t k = 0; k < pixels.size(); ++k) pixels[k] = bgra ^ static_cast<unsigned>(k * 2654435761u & 0x3F3F3F);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_BGRA;
  return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

struct SkinFixture {
  FakeSkinInterface surface{vocabularyFolder()};
  Skin skin{&surface};
};

}  // namespace deckcore::testing
