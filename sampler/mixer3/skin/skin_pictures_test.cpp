// Skin pictures through the engine's picture exports: search order, depot, the cache of zoomed
// copies, picture strips, elements and image keys.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>

#include "platform/gdi/gdi.h"
#include "shell/app_globals.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "skin/skin.h"
#include "skin/skin_numbers.h"

namespace turnova {
namespace {

// A loadmemBytes of -1 means the memory loader was not called.
struct ExportCounts {
  int loads = 0, resizes = 0, loadmemBytes = -1;
};

// Runs the real picture engine with counting wrappers around its load and resize calls, so tests
// can tell a fresh load from a depot or cache hit. Each test has its own temporary program and
// cache folders.
class SkinPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    // Saved before the wrappers are set, since each of them captures the original function from
    // this copy.
    saved = pictureExports();
    PictureExports& e = pictureExports();
    e.loadW = [this, f = saved.loadW](const char16_t* p, int32_t n) { ++counts.loads; return f(p, n); };
    e.resize = [this, f = saved.resize](CpicHandle p, int32_t w, int32_t h, int32_t k) {
      ++counts.resizes;
      return f(p, w, h, k);
    };
    // Counted together with resize, so tests need not know which of the two does the scaling.
    e.resizebest = [this, f = saved.resizebest](CpicHandle p, int32_t w, int32_t h, int32_t k) {
      ++counts.resizes;
      return f(p, w, h, k);
    };
    e.loadmem = [this, f = saved.loadmem](const char* t, const uint8_t* b, int32_t n) {
      counts.loadmemBytes = n;
      return f(t, b, n);
    };
    programFolder = root.filePath("program");
    // Not created here: the first zoomed copy written has to make the folder itself.
    skinCacheDir = root.filePath("cache/skincache");
    currentSkin = "mini";
    skinZoom = 1.0;
    ASSERT_TRUE(QDir().mkpath(skinFolder()));
  }
  void TearDown() override {
    // The wrappers hold a pointer to this fixture and must not outlive it.
    pictureExports() = saved;
    programFolder = skinCacheDir = currentSkin = QString();
    skinZoom = 1.0;
  }

  QString skinFolder() const { return programFolder + "/skins/mini"; }
  static void savePicture(const QString& path, int w, int h, QRgb colour) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path)) << path.toStdString();
  }
  static QStringList filesUnder(const QString& folder) {
    // Sorted, so that two listings can be compared directly.
    QStringList files;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) files << it.next();
    files.sort();
    return files;
  }
  static void setModified(const QString& path, std::chrono::seconds fromNow) {
    std::filesystem::last_write_time(path.toStdString(), std::filesystem::file_time_type::clock::now() + fromNow);
  }

  QTemporaryDir root;
  PictureExports saved;
  ExportCounts counts;
};

TEST_F(SkinPicturesTest, SkinFolderComesFirstAndTheDepotLoadsOnce) {
  // The same name lies in two folders with different sizes; a width of 8 shows that the skin's own
  // folder won.
  savePicture(skinFolder() + "/knob.png", 8, 6, qRgb(255, 0, 0));
  savePicture(programFolder + "/skins/knob.bmp", 4, 4, qRgb(0, 255, 0));
  savePicture(skinFolder() + "/Parts/Dial.PNG", 3, 3, qRgb(0, 0, 255));
  CSkin skin;
  auto first = skin.LoadPic3("knob", "", false);
  auto second = skin.LoadPic3("knob", "", false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(first->filename.endsWith("skins/mini/knob.png"));
  EXPECT_EQ(first->right, 8);
  // One load for two requests: the second was answered from the depot, with the same object.
  EXPECT_EQ(counts.loads, 1);
  EXPECT_EQ(skin.getNbPicturesInDepot(), 1);
  EXPECT_EQ(skin.pictureMemSize, 8 * 6 * 4);

  // Names written on systems that ignore case and use "\" between folders.
  auto dial = skin.LoadPic3("parts\\dial", "", false);
  ASSERT_TRUE(dial);
  EXPECT_EQ(dial->right, 3);
  EXPECT_FALSE(skin.LoadPic3("missing", "", false));
  EXPECT_EQ(lastLogLine, "Warning: File not found : missing.png");
}

TEST_F(SkinPicturesTest, ZoomedCopiesAreCachedAndRenewedWhenTheSourceChanges) {
  skinZoom = 1.25;
  const QString source = skinFolder() + "/sub/knob.png";
  savePicture(source, 40, 20, qRgb(10, 20, 30));
  const auto run = [&] {
    counts = {};
    // A new skin starts with an empty depot, so only the cached file can save the second run its
    // scaling.
    CSkin skin;
    auto p = skin.LoadPic3("sub\\knob", "", false);
    EXPECT_TRUE(p && p->right == 50 && p->bottom == 25);
    return counts;
  };
  // The first run has no copy yet and must scale: 40 x 20 at 1.25 gives 50 x 25.
  EXPECT_GE(run().resizes, 1);
  const QStringList cached = filesUnder(skinCacheDir);
  ASSERT_EQ(cached.size(), 1);
  EXPECT_EQ(QFileInfo(cached[0]).fileName(), "mini_resized_sub_knob_1280_50x25.bmp");

  ExportCounts second = run();
  // No scaling and a single load, that of the cached copy.
  EXPECT_EQ(second.resizes, 0);
  EXPECT_EQ(second.loads, 1);

  // The cached copy is dated well in the past first, so that its rewrite shows in its time
  // however soon it follows (file times advance in clock ticks).
  const auto cacheTime = [&] { return std::filesystem::last_write_time(cached[0].toStdString()); };
  setModified(cached[0], -std::chrono::seconds(60));
  setModified(source, std::chrono::hours(24));  // edited on a later day
  auto before = cacheTime();
  EXPECT_GE(run().resizes, 1);
  EXPECT_GT(cacheTime(), before);

  // The copy is only five seconds older than its source, yet it must be renewed: the times are
  // compared in full, not by day.
  setModified(cached[0], -std::chrono::seconds(60));  // edited later the same day
  setModified(source, -std::chrono::seconds(55));
  before = cacheTime();
  EXPECT_GE(run().resizes, 1);
  EXPECT_GT(cacheTime(), before);
  // Size and zoom did not change, so each renewal went over the same file.
  EXPECT_EQ(filesUnder(skinCacheDir).size(), 1);
}

TEST_F(SkinPicturesTest, NamesReachingOutOfTheFoldersFindAndWriteNothing) {
  skinZoom = 1.25;
  // The targets really exist, so a null result means the path was refused, not that the file was
  // missing. The zoom is on because only then would a cached copy be written.
  savePicture(programFolder + "/x.png", 4, 4, qRgb(1, 2, 3));
  savePicture(root.filePath("abs/x.png"), 4, 4, qRgb(1, 2, 3));
  // The name "link/x" has no dots and starts in the skin's folder, but the link leads out of it.
  QFile::link(root.filePath("abs"), skinFolder() + "/link");
  const QStringList before = filesUnder(root.path());
  CSkin skin;
  for (const QString& name : {QString("../../x"), QString("..\\..\\x"), root.filePath("abs/x"), QString("link/x")})
    EXPECT_FALSE(skin.LoadPic3(name, "", false)) << name.toStdString();
  EXPECT_EQ(counts.loads, 0);
  EXPECT_EQ(filesUnder(root.path()), before);
}

TEST_F(SkinPicturesTest, StripFramesAreScaledOneByOne) {
  skinZoom = 1.5;
  // Ten 40x40 frames; frame i has its own blue in both its fill and its 1-pixel border.
  QImage strip(400, 40, QImage::Format_RGB32);
  for (int i = 0; i < 10; ++i)
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        // Only red and green differ between border and fill, so scaling inside a frame leaves its
        // blue alone; a change in blue can only come from a neighbouring frame.
        const bool border = x == 0 || y == 0 || x == 39 || y == 39;
        strip.setPixel(40 * i + x, y, qRgb(border ? 255 : 0, border ? 0 : 200, 10 + 24 * i));
      }
  ASSERT_TRUE(strip.save(skinFolder() + "/buttons.png"));
  CSkin skin;
  auto p = skin.LoadPic3("buttons", "", false, 40, 40);
  ASSERT_TRUE(p);
  // Ten frames of 40 become ten of 60.
  EXPECT_EQ(p->right, 600);
  EXPECT_EQ(p->bottom, 60);
  auto* dc = static_cast<tnv::gdi::HDC>(p->hdc);
  for (int y = 0; y < 60; ++y) {
    // Blue is the third byte of the colour value, above green and red.
    const auto blueAt = [&](int x) { return int((tnv::gdi::GetPixel(dc, x, y) >> 16) & 0xFF); };
    // Column 59 is the last of frame 0, with blue 10, and column 60 the first of frame 1, with
    // blue 34. Scaling the strip as a whole would mix the two here.
    EXPECT_NEAR(blueAt(59), 10, 1) << "row " << y;
    EXPECT_NEAR(blueAt(60), 34, 1) << "row " << y;
  }
}

TEST_F(SkinPicturesTest, OversizedPicturesLoadEmptyAndMemoryGetsItsFullLength) {
  // A header announcing 10000 x 10000 pixels, with no pixels behind it.
  QFile bomb(skinFolder() + "/bomb.png");
  ASSERT_TRUE(bomb.open(QIODevice::WriteOnly));
  bomb.write(QByteArray("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x27\x10\x00\x00"
                        "\x27\x10\x08\x06\x00\x00\x00\xba\x4e\x62\x27\x00\x00\x00\x00\x49\x44\x41\x54\x35\xaf\x06\x1e",
                        45));
  bomb.close();
  CSkin skin;
  auto p = skin.LoadPic3("bomb", "", false);
  // The result is an empty picture, not null, and the zero load count shows the engine was not
  // asked to open the file.
  ASSERT_TRUE(p);
  EXPECT_EQ(p->right, 0);
  EXPECT_EQ(counts.loads, 0);
  EXPECT_EQ(skin.pictureMemSize, 0);

  CPicture cover;
  // Zero bytes would end a C string at once, so the count of 300 shows that the length is passed
  // separately.
  const QByteArray jpeg(300, '\0');
  cover.loadPicMem(jpeg, "image/jpeg", 1.0, true);
  EXPECT_EQ(counts.loadmemBytes, 300);
  EXPECT_EQ(cover.filename, "memory");

  CPicture blank;
  // A side of 0 makes no picture and raises nothing.
  blank.createPicture(0, 5);
  EXPECT_EQ(blank.pic, nullptr);
  blank.createPicture(7, 5);
  EXPECT_NE(blank.hdc, nullptr);
  EXPECT_EQ(blank.right, 7);
}

TEST_F(SkinPicturesTest, ElementsAndImageKeys) {
  skinZoom = 1.5;
  CSkin skin;
  // The sheet is made by hand, since the elements only need something to point to.
  skin.elementsPic = std::make_shared<CPicture>();
  skin.elementsPic->createPicture(100, 100);
  skin.addElementFromXML("<name>play</name><position><x>10</x><y>4</y><width>20</width><height>7</height></position>");
  skin.addElementFromXML("<name>Stop</name><position><x>2</x><y>2</y><x2>12</x2><y2>40</y2></position>");
  // The first element added has index 1. Its right edge is the rounded left plus the rounded
  // width, 15 + 30.
  const CExtendedRect& play = *skin.elements[1]->position;
  EXPECT_EQ(play.left, 15);
  EXPECT_EQ(play.top, 6);
  EXPECT_EQ(play.Width, 30);
  EXPECT_EQ(play.Height, 10);  // 10.5 to even
  EXPECT_EQ(play.right, 45);
  EXPECT_EQ(play.direction, 0);
  // Sizes come from the scaled edges: 18 - 3 = 15 and 60 - 3 = 57.
  const CExtendedRect& stop = *skin.elements[2]->position;
  EXPECT_EQ(stop.right, 18);
  EXPECT_EQ(stop.Width, 15);
  EXPECT_EQ(stop.Height, 57);
  EXPECT_EQ(stop.direction, 1);
  EXPECT_THROW(skin.addElementFromXML("<position><x>30000</x></position>"), OverflowError);

  // Bare text is matched without regard to case and comes back in lower case.
  QString bare = "PLAY";
  auto ref = skin.getImage(bare);
  ASSERT_TRUE(ref && ref->pic);
  EXPECT_EQ(ref->position, skin.elements[1]->position);  // shares the element's rectangle
  EXPECT_EQ(bare, "play");
  auto image = ref->getCImgRef();
  ASSERT_TRUE(image);
  // The source size is that of the whole sheet, 100, while the target has the element's own width.
  EXPECT_EQ(image->srcWidth, 100);
  EXPECT_EQ(image->Width, 30);

  QString named = "<name>stop</name>";
  EXPECT_EQ(skin.getImage(named)->position, skin.elements[2]->position);
  // An unknown name gives an empty record, whereas empty text gives null.
  QString unknown = "<name>none</name>";
  auto empty = skin.getImage(unknown);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->getCImgRef());
  QString nothing;
  EXPECT_FALSE(skin.getImage(nothing));

  // Without zoom the file keeps its size, so its rectangle must be exactly 12 x 9.
  skinZoom = 1.0;
  savePicture(skinFolder() + "/back.png", 12, 9, qRgb(5, 5, 5));
  QString file = "<file>back</file>";
  auto whole = skin.getImage(file);
  ASSERT_TRUE(whole && whole->pic);
  EXPECT_EQ(whole->position->Width, 12);
  EXPECT_EQ(whole->position->bottom, 9);
}

}  // namespace
}  // namespace turnova
