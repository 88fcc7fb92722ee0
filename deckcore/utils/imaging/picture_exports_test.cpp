/*
 * Calls the cpic_ functions as an outside caller would, then looks behind the handles to check
 * pixels and fields. One test opens the built library and finds the functions by name; the others
 * call them directly. Pictures are created or loaded, drawn on, blitted, stored and read back, and
 * the handles are destroyed at the end of each test. Pixels are compared as blue, green, red,
 * alpha.
 */
#include "deckcore/picture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "utils/imaging/imaging_test_support.h"
#include "utils/imaging/picture.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

using testing::px;
using testing::Px;

// Reaches the Picture behind a handle, for pixels and the APP1 block, which no export returns. It
// dereferences at once, so the handle must not be null.
Picture& P(CpicHandle h) { return *static_cast<Picture*>(h); }

TEST(PictureExports, LibraryExportsEveryNameAndHandlesArePointerSized) {
  static_assert(sizeof(CpicHandle) == sizeof(void*));
  // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here with
  // dlerror's text and not at a later call.
  void* lib = dlopen((std::string(TNV_BIN_DIR) + "/libdeckcore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name :
       {"cpic_create", "cpic_load", "cpic_loadW", "cpic_loadmem", "cpic_destroy", "cpic_resize", "cpic_resizebest",
        "cpic_rotate90", "cpic_rotate", "cpic_getHDC", "cpic_getWidth", "cpic_getHeight", "cpic_getTransparencyMode",
        "cpic_setTransparencyMode", "cpic_bitblt", "cpic_fillRectangle", "cpic_fillTransparent", "cpic_storeBMP",
        "cpic_storeBMPW", "cpic_storeJPGW"})
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  // A picture made by the library itself, drawn and read back through its exports.
  auto create = reinterpret_cast<decltype(&cpic_create)>(dlsym(lib, "cpic_create"));
  auto width = reinterpret_cast<decltype(&cpic_getWidth)>(dlsym(lib, "cpic_getWidth"));
  auto destroy = reinterpret_cast<decltype(&cpic_destroy)>(dlsym(lib, "cpic_destroy"));
  CpicHandle h = create(0, 5);
  // A width of 0 is raised to 1, so even this request gives a picture with pixels.
  EXPECT_EQ(width(h), 1);
  // Must come before dlclose, since the function's code goes away with the library.
  destroy(h);
  dlclose(lib);
}

TEST(PictureExports, MissingFileGivesAnEmptyPictureWithoutContext) {
  const std::u16string path = u"/no/such/picture.png";
  CpicHandle h = cpic_loadW(path.c_str(), -1);
  // A failed load is told by the zero size and missing context, not by a null handle.
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(cpic_getWidth(h), 0);
  EXPECT_EQ(cpic_getHeight(h), 0);
  EXPECT_EQ(cpic_getHDC(h), nullptr);
  // Resizing and turning what failed to load still gives pictures the caller frees.
  CpicHandle r = cpic_resize(h, 4, 4, kFilterLanczos);
  CpicHandle t = cpic_rotate90(h, 6);
  // Resizing allocates the size asked for even from an empty source, while turning keeps the empty
  // size.
  EXPECT_EQ(cpic_getWidth(r), 4);
  EXPECT_EQ(cpic_getWidth(t), 0);
  for (CpicHandle x : {h, r, t}) cpic_destroy(x);
  cpic_destroy(nullptr);
}

TEST(PictureExports, CreatedPictureHasAContextThatDrawsIntoItsPixels) {
  CpicHandle h = cpic_create(4, 3);
  auto dc = static_cast<tnv::gdi::HDC>(cpic_getHDC(h));
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(tnv::gdi::GetBkMode(dc), tnv::gdi::TRANSPARENT);
  cpic_fillRectangle(h, 0, 0, 2, 1, 0x00332211);
  // The colour 0x00332211 holds blue, green and red from high to low. The right edge is exclusive:
  // filling x from 0 to 2 covers columns 0 and 1, and column 2 keeps the zeros it was created
  // with.
  EXPECT_EQ(px(P(h), 1, 0), (Px{0x33, 0x22, 0x11, 255}));
  EXPECT_EQ(px(P(h), 2, 0), (Px{0, 0, 0, 0}));
  cpic_destroy(h);
}

TEST(PictureExports, UnknownModeIsStoredAndThenBlitsNothing) {
  CpicHandle s = cpic_create(2, 2), t = cpic_create(2, 2);
  cpic_fillRectangle(s, 0, 0, 2, 2, 0x00FFFFFF);
  // The mode that counts in a blit is the source's, so it is set on s and not on t.
  cpic_setTransparencyMode(s, 7);
  EXPECT_EQ(cpic_getTransparencyMode(s), 7);
  cpic_bitblt(t, 0, 0, 2, 2, s, 0, 0);
  EXPECT_EQ(px(P(t), 1, 1), (Px{0, 0, 0, 0}));
  cpic_setTransparencyMode(s, 0);
  // At x = -1 the source's column 1 lands in target column 0, and its column 0 is clipped away.
  // Target column 1 gets nothing and stays zero.
  cpic_bitblt(t, -1, 0, 2, 2, s, 0, 0);
  EXPECT_EQ(px(P(t), 0, 1), (Px{255, 255, 255, 255}));
  EXPECT_EQ(px(P(t), 1, 1), (Px{0, 0, 0, 0}));
  cpic_bitblt(t, 0, 0, 2, 2, nullptr, 0, 0);
  cpic_fillTransparent(t, 0, 0, 1, 1, 0, 0);
  // Black at opacity 0 still moves white from 255 to 254, so this fixes the blend's exact
  // arithmetic.
  EXPECT_EQ(px(P(t), 0, 0), (Px{254, 254, 254, 255}));
  for (CpicHandle x : {s, t}) cpic_destroy(x);
}

TEST(PictureExports, StoresWriteFilesAndTheApp1BlockStaysUntilReplaced) {
  const auto dir = testing::scratchDir();
  CpicHandle h = cpic_create(8, 8);
  cpic_fillRectangle(h, 0, 0, 4, 8, 0x000000FF);
  const std::string bmp = (dir / "a.bmp").string();
  EXPECT_EQ(cpic_storeBMP(h, bmp.c_str()), 1);
  const std::u16string bmpW = u"" + std::u16string(bmp.begin(), bmp.end()) + u"w.bmp";
  EXPECT_EQ(cpic_storeBMPW(h, bmpW.c_str(), int32_t(bmpW.size())), 1);
  // The second name is the first with "w.bmp" added, hence a.bmpw.bmp. Both exports must write the
  // same bytes.
  EXPECT_EQ(testing::readBytes(bmp), testing::readBytes(dir / "a.bmpw.bmp"));
  EXPECT_EQ(cpic_storeBMP(h, (dir / "no" / "x.bmp").string().c_str()), 0);

  const std::string jpg = (dir / "a.jpg").string();
  const std::u16string jpgW(jpg.begin(), jpg.end());
  const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0};
  ASSERT_EQ(cpic_storeJPGW(h, jpgW.c_str(), -1, 80, exif, 6), 1);
  EXPECT_EQ(P(h).app1Block, std::string("Exif\0\0", 6));
  // The segment length 0x0008 is the 6 bytes of the block plus the 2 of the length itself. The
  // literal is split because "\x08E" would read the E as another hex digit.
  EXPECT_NE(testing::readBytes(jpg).find(std::string("\xFF\xE1\x00\x08" "Exif\0\0", 10)), std::string::npos);
  ASSERT_EQ(cpic_storeJPGW(h, jpgW.c_str(), -1, 80, nullptr, 0), 1);
  // A null block removes the earlier one from the picture, not just from this file.
  EXPECT_TRUE(P(h).app1Block.empty());
  EXPECT_EQ(testing::readBytes(jpg).find("Exif"), std::string::npos);

  // Loaded back by 8-bit and UTF-16 path, and from memory.
  CpicHandle a = cpic_load(bmp.c_str());
  CpicHandle b = cpic_loadW(jpgW.c_str(), int32_t(jpgW.size()));
  const std::string bytes = testing::readBytes(jpg);
  CpicHandle c = cpic_loadmem("image/jpeg", reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
  for (CpicHandle x : {a, b, c}) EXPECT_EQ(cpic_getWidth(x), 8);
  // The fill set alpha to 255, but a mode 0 picture is stored with 24 bits, so alpha comes back as
  // 0.
  EXPECT_EQ(px(P(a), 0, 0), (Px{0, 0, 255, 0}));
  for (CpicHandle x : {h, a, b, c}) cpic_destroy(x);
}

TEST(PictureExports, ResizeBestReturnsOnlyTheFinalPicture) {
  CpicHandle h = cpic_create(400, 200);
  CpicHandle r = cpic_resizebest(h, 100, 50, kFilterSpline36);
  EXPECT_EQ(cpic_getWidth(r), 100);
  EXPECT_EQ(cpic_getHeight(r), 50);
  CpicHandle t = cpic_create(400, 200);
  // The target is made beforehand; rotating allocates nothing for the caller.
  cpic_rotate(h, t, 0.5, 1);
  EXPECT_EQ(cpic_getWidth(h), 400);  // the source is left as it was
  for (CpicHandle x : {h, r, t}) cpic_destroy(x);
}

}  // namespace
}  // namespace deckcore
