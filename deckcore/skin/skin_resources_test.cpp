// Pictures, colours, fonts and the scale change of a skin.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <zlib.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "platform/gdi/gdi_objects.h"
#include "skin/skin_load_jobs.h"
#include "skin/skin_test_support.h"
#include "utils/text.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::SkinFixture;
using testing::writePng;

void writeBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A PNG whose header asks for a picture far beyond any screen, with a valid header checksum.
std::string hugePng() {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  std::string chunk("IHDR", 4);
  // Width, then height, highest byte first as PNG wants it: 100000 is 00 01 86 A0.
  for (unsigned v : {100000u, 100000u})
    for (int s = 24; s >= 0; s -= 8) chunk += static_cast<char>((v >> s) & 0xFF);
  // The length is given because the bytes contain zeros, at which a plain literal would end.
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  const auto put32 = [&](unsigned v) {
    for (int s = 24; s >= 0; s -= 8) bytes += static_cast<char>((v >> s) & 0xFF);
  };
  // The length counts the 13 data bytes without the chunk type, while the checksum covers type and
  // data, which is why chunk starts with the type.
  put32(13);
  bytes += chunk;
  put32(static_cast<unsigned>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()))));
  return bytes;
}

TEST(SkinPictures, LookupPlacesCaseAndCache) {
  ScratchFolder root;
  SkinFixture f;
  f.skin.folder = root / "skins/dark/";
  ASSERT_TRUE(writePng(root / "skins/dark/knobs/big.png", 8, 4));
  ASSERT_TRUE(writePng(root / "skins/logo.png", 3, 3));
  ASSERT_TRUE(writePng(root / "support/onlysupport.png", 2, 2));
  writeBytes(root / "support/jpegsupport.jpg", "not looked at");
  std::string noise(4096, '\0');
  // A fixed seed gives the same noise on each run.
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  writeBytes(root / "skins/dark/x.png", noise);
  writeBytes(root / "skins/dark/huge.png", hugePng());

  Picture* big = f.skin.loadPicture("knobs/big");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->width, 8);
  // Backslashes and other letter case lead to the same file, so the same object must come back,
  // not a second copy.
  EXPECT_EQ(f.skin.loadPicture("knobs\\Big.PNG"), big);
  EXPECT_EQ(f.skin.loadPicture("knobs\\big"), big);
  EXPECT_EQ(f.skin.loadPicture("logo")->width, 3);
  EXPECT_EQ(f.skin.loadPicture("onlysupport")->width, 2);
  EXPECT_EQ(f.skin.loadPicture("jpegsupport"), nullptr);  // support folders hold .png only
  EXPECT_EQ(f.skin.loadPicture("nosuch"), nullptr);
  EXPECT_EQ(f.skin.loadPicture(""), nullptr);
  // A damaged file and a header with an absurd size behave alike: found, kept as an empty picture,
  // and answered from the cache the second time.
  for (const char* bad : {"x", "huge"}) {
    Picture* p = f.skin.loadPicture(bad);
    ASSERT_NE(p, nullptr) << bad;
    EXPECT_TRUE(p->empty()) << bad;
    EXPECT_EQ(f.skin.loadPicture(bad), p) << bad;
  }
  // Each bad file was asked for twice, yet logged once.
  EXPECT_EQ(f.surface.eventsOf("log").size(), 2u);  // one line for each unreadable file

  // Element areas by name, whole pictures by file.
  f.skin.elements.push_back(std::make_unique<SkinImageRef>("<name>Knob</name><position><x>2</x><y>1</y><width>4</width><height>2</height></position>", big));
  std::unique_ptr<SkinImageRef> byName = f.skin.findImageRef("<name>knob</name>");
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->sheet, big);
  EXPECT_FLOAT_EQ(byName->rect.left, 2);
  EXPECT_TRUE(f.skin.findImageRef("KNOB"));
  std::unique_ptr<SkinImageRef> byFile = f.skin.findImageRef("<file>logo</file>");
  ASSERT_TRUE(byFile);
  EXPECT_FLOAT_EQ(byFile->rect.width, 3);
  EXPECT_FALSE(f.skin.findImageRef("<file>nosuch</file>"));
  // The element starts at 2,1 in the sheet, so that pixel becomes 0,0 of the cut. The 16 bytes
  // compared are one full row: four pixels of four bytes.
  std::unique_ptr<Picture> cut = byName->extractPicture();
  EXPECT_EQ(cut->width, 4);
  EXPECT_EQ(std::memcmp(cut->pixelAt(0, 0), big->pixelAt(2, 1), 16), 0);
}

TEST(SkinColours, GrammarAndPixels) {
  SkinFixture f;
  f.skin.colors.emplace_back("red", 0x0000FFu);
  // The two readers differ above the range: for 300 parseColor stops at 255, while SkinColor keeps
  // the low byte, 44. Both turn -1 into 255.
  EXPECT_EQ(f.skin.parseColor("<r>300</r><g>128</g><b>-1</b>"), 255u + 128u * 256 + 255u * 65536);
  EXPECT_EQ(SkinColor("<r>300</r><g>128</g><b>-1</b>").color, 44u + 128u * 256 + 255u * 65536);
  EXPECT_EQ(f.skin.parseColor(" Red "), 0x0000FFu);
  EXPECT_EQ(f.skin.parseColor("<name>RED</name>"), 0x0000FFu);
  EXPECT_EQ(f.skin.parseColor("nosuch"), 0u);
  EXPECT_EQ(SkinColor("").name, "empty");
  EXPECT_EQ(SkinColor("<name>a</name><r>1</r>").name, "a");
  // "#FF0000" is read straight as 0x00BBGGRR: blue, and the pixels drawn with it are blue.
  const unsigned blue = f.skin.parseColor("#FF0000");
  Picture p;
  ASSERT_TRUE(p.allocate(2, 2));
  p.fillRectangle(0, 0, 2, 2, blue);
  // Pixels lie in memory as blue, green, red, the reverse of the colour value, where red is the
  // lowest byte.
  EXPECT_EQ(p.pixelAt(1, 1)[0], 0xFF);  // B
  EXPECT_EQ(p.pixelAt(1, 1)[2], 0x00);  // R
  uint32_t pixel;
  std::memcpy(&pixel, p.pixelAt(0, 0), 4);
  // The top byte is masked off, as it is no part of the colour.
  EXPECT_EQ(tnv::gdi::colourOf(pixel & 0xFFFFFFu), blue);

  ScratchFolder root;
  writeBytes(root / "genres.txt", "<genre><name>Rock</name><r>255</r></genre><genre><name>Jazz</name><b>1</b></genre>");
  f.skin.loadGenreColors(root / "genres.txt");
  // A missing file adds nothing and leaves the entries already read alone.
  f.skin.loadGenreColors(root / "missing.txt");
  ASSERT_EQ(f.skin.genreColors.size(), 2u);
  EXPECT_EQ(f.skin.genreColors[1].name, "Jazz");
  EXPECT_EQ(f.skin.genreColors[1].color, 65536u);
}

TEST(SkinFonts, DefinitionsAndDefaults) {
  SkinFixture f;
  // The skin starts without fonts, so this first request makes the default one and the later
  // lookups must return that same object.
  SkinFont* byDefault = f.skin.getFont("");
  EXPECT_EQ(f.skin.getFont("DEFAULT"), byDefault);
  EXPECT_EQ(f.skin.getFont("nosuch"), byDefault);
  EXPECT_EQ(byDefault->face, "Arial");
  // Point sizes become negative heights by 96/72: 12 gives -16, and 9.9 counts as 9 and gives -12.
  // An explicit size wins over points, and 1e400, too large for a double, leaves the default of
  // 14.
  struct Row {
    const char* definition;
    float height;
    int quality;
  } rows[] = {
      {"<pointsize>12</pointsize>", -16, 5},
      {"<pointsize>9.9</pointsize>", -12, 5},
      {"<pointsize>1</pointsize><size>20</size>", 20, 5},
      {"<cleartype>no</cleartype>", 14, 4},
      {"<cleartype>Auto</cleartype>", 14, 5},
      {"<pointsize>1e400</pointsize>", 14, 5},
  };
  for (const Row& r : rows) {
    SkinFont* font = f.skin.addFont(r.definition);
    EXPECT_FLOAT_EQ(font->height, r.height) << r.definition;
    EXPECT_EQ(font->quality, r.quality) << r.definition;
    EXPECT_NE(font->handle, nullptr) << r.definition;
  }
  SkinFont grow("<size>-10</size>");
  // A positive step enlarges the text whatever the sign of the height, so -10 grows to -13.
  grow.adjustSize(3);
  EXPECT_FLOAT_EQ(grow.height, -13);
  grow.adjustSize(-11);
  EXPECT_FLOAT_EQ(grow.height, -2);
  // At -2 a further step down changes nothing; the height must not reach zero or change sign.
  grow.adjustSize(-1);
  EXPECT_FLOAT_EQ(grow.height, -2);
}

TEST(SkinFonts, DefaultBoldIsMadeOnceByConcurrentLoadThreads) {
  SkinFixture f;
  std::vector<std::thread> threads;
  std::vector<SkinFont*> got(8);
  // The vector has its full size before the first thread starts and each thread writes only its
  // own slot, so the results need no lock.
  for (std::size_t k = 0; k < got.size(); ++k) threads.emplace_back([&, k] { got[k] = f.skin.getFont("defaultbold"); });
  for (auto& t : threads) t.join();
  // All eight may find the font missing, but the search and the making happen under one lock, so
  // just one is added.
  EXPECT_EQ(f.skin.fonts.size(), 1u);
  for (SkinFont* font : got) EXPECT_EQ(font, got[0]);
  EXPECT_FLOAT_EQ(got[0]->weight, 700);
}

std::set<std::string> treeOf(const std::string& folder) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) files.insert(e.path().string());
  return files;
}

// Shifts the file's own time, so the test need not wait for the clock.
void touchLater(const std::string& path, int seconds) {
  const auto when = fs::last_write_time(path) + std::chrono::seconds(seconds);
  fs::last_write_time(path, when);
}

TEST(SkinScale, FromOriginalsThroughTheCacheFolder) {
  ScratchFolder root;
  const std::string cache = root / "cache";
  fs::create_directories(cache);
  // This setting lives outside the skin, so the test clears it at its end; otherwise later tests
  // would use a folder that is gone.
  setSkinPictureCacheFolder(cache);
  ASSERT_TRUE(writePng(root / "skins/dark/knob.png", 37, 21));
  // The returned picture belongs to the fixture's skin and lives no longer than that.
  const auto makeSkin = [&](SkinFixture& f) {
    f.skin.folder = root / "skins/dark/";
    f.skin.name = "dark";
    f.skin.addFont("<name>t</name><pointsize>12</pointsize>");
    f.skin.addFont("<name>tiny</name><size>-2</size>");
    f.skin.addWindow(std::make_unique<SkinWindow>(&f.skin, "<object><name>k</name><position><x>10</x><width>37</width></position></object>", "w"));
    return f.skin.loadPicture("knob");
  };
  SkinFixture f;
  Picture* knob = makeSkin(f);
  // A copy of the bytes, because the scale change replaces the pixels behind the pointer.
  std::vector<uint8_t> original(knob->pixels, knob->pixels + knob->byteCount());
  // Only 0.005 away from the applied scale, below the 0.01 step, so nothing may change.
  f.skin.setScale(1.005);
  EXPECT_DOUBLE_EQ(f.skin.appliedScale, 1.0);
  EXPECT_EQ(knob->width, 37);
  f.skin.setScale(2.0);
  EXPECT_EQ(knob->width, 74);
  EXPECT_EQ(knob->height, 42);
  EXPECT_FLOAT_EQ(f.skin.getFont("t")->height, -32);
  EXPECT_FLOAT_EQ(f.skin.windows[0]->findObject("k")->rect.left, 20);
  EXPECT_EQ(f.skin.resampleCount.load(), 1);
  // The full source path is flattened into the name, and 2048 is the scale 2.0 times 1024.
  const std::string cacheFile = cache + "/dark_resized_" + replaceAll(replaceAll(root / "skins/dark/knob.png", "/", "_"), ".", "_") + "2048.bmp";
  EXPECT_TRUE(fs::exists(cacheFile)) << cacheFile;

  {  // Another start at the same scale reads the cache file.
    SkinFixture again;
    Picture* p = makeSkin(again);
    again.skin.setScale(2.0);
    EXPECT_EQ(again.skin.cacheLoadCount.load(), 1);
    EXPECT_EQ(again.skin.resampleCount.load(), 0);
    EXPECT_EQ(p->width, 74);
  }
  // Five seconds put the source past the cache file written just before.
  touchLater(root / "skins/dark/knob.png", 5);
  {  // A source newer than the cache file is resampled again.
    SkinFixture again;
    makeSkin(again);
    again.skin.setScale(2.0);
    EXPECT_EQ(again.skin.resampleCount.load(), 1);
    EXPECT_EQ(again.skin.cacheLoadCount.load(), 0);
  }
  // The detour over 1.5 shows that the way back starts from the file: pixels scaled down from 56
  // would not match the original bytes.
  f.skin.setScale(1.5);
  f.skin.setScale(1.0);
  ASSERT_EQ(knob->width, 37);
  EXPECT_EQ(std::vector<uint8_t>(knob->pixels, knob->pixels + knob->byteCount()), original);
  EXPECT_FLOAT_EQ(f.skin.getFont("t")->height, -16);
  f.skin.setScale(0.5);
  // Half of -2 would be -1, but the smallest height is kept, while -16 halves to -8.
  EXPECT_FLOAT_EQ(f.skin.getFont("tiny")->height, -2);
  EXPECT_FLOAT_EQ(f.skin.getFont("t")->height, -8);
  setSkinPictureCacheFolder("");
}

TEST(SkinScale, HostileSkinNamesStayInsideTheCacheFolder) {
  ScratchFolder root;
  // The cache lies three levels deep, so a name that climbed two folders up would still land under
  // root, where the tree comparison sees it.
  const std::string cache = root / "a/b/cache";
  fs::create_directories(cache);
  ASSERT_TRUE(writePng(root / "skins/dark/knob.png", 5, 5));
  setSkinPictureCacheFolder(cache);
  const std::set<std::string> before = treeOf(root.path);
  // Cleaned, these become ______x, a_b, __ and ______y: four different names, hence four files.
  for (const char* hostile : {"../../x", "a/b", "..", "..\\..\\y"}) {
    SkinFixture f;
    f.skin.folder = root / "skins/dark/";
    f.skin.name = hostile;
    f.skin.loadPicture("knob");
    f.skin.setScale(2.0);
  }
  setSkinPictureCacheFolder("");
  std::vector<std::string> added;
  for (const std::string& file : treeOf(root.path))
    if (!before.count(file)) added.push_back(file);
  // One file for each name; a temporary file left behind would raise the count.
  EXPECT_EQ(added.size(), 4u);
  for (const std::string& file : added) EXPECT_EQ(fs::path(file).parent_path().string(), cache) << file;
}

}  // namespace
}  // namespace deckcore
