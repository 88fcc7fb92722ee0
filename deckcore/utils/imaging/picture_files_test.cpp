/*
 * Tests loading and saving of pictures, mostly by comparing them with what ImageMagick and djpeg
 * make of the same files. The suite's setup has a Python script make the sample files once, and
 * the tests load them through Picture::loadFile or from memory. Other tests feed in damaged,
 * randomly changed or cut data, and headers that announce huge sizes, and expect an empty or a
 * whole picture. Saved files are read back by our own loader and by the outside tools, which must
 * be installed for the tests to pass.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "utils/imaging/imaging_test_support.h"
#include "utils/imaging/picture.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;
using testing::px;
using testing::Px;
using testing::readBytes;
using testing::runOutput;
using testing::scratchDir;
using testing::setPx;

// Files made once for the whole suite by the fixture script (python, ImageMagick, cjpeg).
class PictureFiles : public ::testing::Test {
 protected:
  // ctest runs each test in its own process: the first one makes the files, under a lock,
  // into a folder named after the script's content; the others reuse them.
  static void SetUpTestSuite() {
    const std::string script = std::string(TNV_SOURCE_DIR) + "/deckcore/utils/imaging/make_picture_fixtures.py";
    const fs::path root = fs::current_path() / "imaging_fixtures";
    fs::create_directories(root);
    dir() = root / std::to_string(std::hash<std::string>{}(readBytes(script)));
    // The lock file lies beside the content folder, not in it, because that folder may be deleted
    // below while the lock is held.
    const int lock = open((root / "lock").c_str(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(lock, 0);
    // Waits until the process that holds the lock closes it. The system also drops the lock when a
    // process ends, so a crashed one does not block the rest.
    flock(lock, LOCK_EX);
    // The "done" file is written last, so a folder left half made by a failed run lacks it and is
    // built again from nothing.
    if (!fs::exists(dir() / "done")) {
      fs::remove_all(dir());
      fs::create_directories(dir());
      ASSERT_EQ(std::system(("python3 " + script + " " + dir().string()).c_str()), 0);
      testing::writeBytes(dir() / "done", "");
    }
    close(lock);
  }
  // Returned by reference so that the setup can assign it; the local static keeps one value for
  // the whole process.
  static fs::path& dir() {
    static fs::path d;
    return d;
  }
  static std::string file(const char* name) { return (dir() / name).string(); }
};

// ImageMagick's RGBA bytes of a file, top row first.
std::string referenceRgba(const std::string& file) { return runOutput("convert '" + file + "' rgba:-"); }

// A file and the state loading should leave it in. compareAlpha is false where the file has no
// alpha of its own to compare, as with 24-bit BMP: we keep 0 there while the reference reports
// opaque. It has no effect for premultiplied files, whose alpha is always checked.
struct LosslessCase {
  const char* file;
  int mode;           // transparencyMode after loading
  bool compareAlpha;  // the reference's alpha means the same as ours
  int width, height;
};

TEST_F(PictureFiles, LosslessFilesDecodeEqualToImageMagick) {
  const LosslessCase cases[] = {
      {"rgb24.bmp", kModeCopy, false, 3, 2},
      {"rgb24_topdown.bmp", kModeCopy, false, 5, 4},
      {"rgb24_offset.bmp", kModeCopy, false, 7, 3},
      {"alpha32.bmp", kModePremultiplied, true, 4, 3},
      {"key32.bmp", kModeColourKey, true, 4, 3},
      {"rle8.bmp", kModeCopy, false, 10, 4},
      {"opaque.png", kModeCopy, true, 9, 5},
      {"key.png", kModeColourKey, true, 9, 5},
      {"partial.png", kModePremultiplied, true, 3, 2},
      {"many.gif", kModeCopy, false, 160, 120},
      {"interlaced.gif", kModeCopy, false, 160, 120},
      {"transparent.gif", kModeColourKey, true, 20, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Picture p;
    p.loadFile(file(c.file));
    ASSERT_EQ(p.width, c.width);
    ASSERT_EQ(p.height, c.height);
    EXPECT_EQ(p.transparencyMode, c.mode);
    EXPECT_EQ(p.path, file(c.file));
    const std::string ref = referenceRgba(file(c.file));
    // Four bytes a pixel on both sides; without this check the index below could run past the
    // reference's end.
    ASSERT_EQ(ref.size(), p.byteCount());
    int mismatches = 0;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const auto* q = reinterpret_cast<const uint8_t*>(ref.data()) + 4 * (y * p.width + x);
        const unsigned r = q[0], g = q[1], b = q[2], a = q[3];
        // Reorders the reference's red, green, blue to our blue, green, red. Alpha starts as the
        // picture's own value, so it matches itself unless a branch below replaces it.
        Px expected{int(b), int(g), int(r), px(p, x, y)[3]};
        // Repeats the loader's premultiplying: colour is scaled by (a + 1) / 256 and the fourth
        // byte holds transparency. At a = 255 the colour is unchanged and the byte is 0; at a = 0
        // the colour becomes 0 and the byte 255.
        if (c.mode == kModePremultiplied)
          expected = {int((b * (a + 1)) >> 8), int((g * (a + 1)) >> 8), int((r * (a + 1)) >> 8), int(255 - a)};
        else if (c.compareAlpha)
          expected[3] = int(a);
        // A transparent pixel's colour is not defined by the reference.
        if (c.mode == kModeColourKey && a == 0) expected = {px(p, x, y)[0], px(p, x, y)[1], px(p, x, y)[2], 0};
        // The counter rises only for pixels that differ, and just the first four are reported, so
        // a wholly wrong picture does not flood the output.
        if (px(p, x, y) != expected && ++mismatches < 5) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// Checks the fourth byte itself at chosen pixels, including the kinds where the comparison with
// ImageMagick leaves alpha out.
TEST_F(PictureFiles, AlphaBytesFollowTheFileKind) {
  struct Case {
    const char* file;
    int mode;
    int x, y, alpha;
  } cases[] = {
      {"rgb24.bmp", kModeCopy, 1, 0, 0},             // 24 bits carry no alpha
      {"zero32.bmp", kModeColourKey, 1, 0, 0},       // all alpha 0: every pixel counts as transparent
      {"many.gif", kModeCopy, 1, 0, 0},              // no transparency: the copy leaves alpha 0
      {"transparent.gif", kModeColourKey, 0, 0, 0},  // black is the key
      {"transparent.gif", kModeColourKey, 1, 0, 255},
      {"rle8.bmp", kModeCopy, 1, 3, 10},             // a colour-table entry's fourth byte
  };
  for (const auto& c : cases) {
    Picture p;
    p.loadFile(file(c.file));
    ASSERT_FALSE(p.empty()) << c.file;
    EXPECT_EQ(p.transparencyMode, c.mode) << c.file;
    EXPECT_EQ(px(p, c.x, c.y)[3], c.alpha) << c.file;
  }
}

TEST_F(PictureFiles, PartialAlphaIsStoredPremultipliedWithTransparency) {
  Picture p;
  p.loadFile(file("partial.png"));
  EXPECT_EQ(p.transparencyMode, kModePremultiplied);
  // Scaled by 129 / 256: 200 gives 100, 100 gives 50 and 50 gives 25, each rounded down;
  // transparency is 255 - 128 = 127.
  EXPECT_EQ(px(p, 2, 1), (Px{25, 50, 100, 127}));  // (200, 100, 50) at alpha 128
  EXPECT_EQ(px(p, 0, 0)[3], 0);                    // opaque pixels store transparency 0
}

TEST_F(PictureFiles, JpegsDecodeEqualToDjpeg) {
  for (const char* name : {"baseline.jpg", "grey.jpg"}) {
    SCOPED_TRACE(name);
    Picture p;
    p.loadFile(file(name));
    ASSERT_EQ(p.width, 33);
    ASSERT_EQ(p.height, 17);
    EXPECT_EQ(p.transparencyMode, kModeCopy);
    // djpeg writes a PPM (colour) or PGM (grey) with a one-line header.
    const std::string ref = runOutput("djpeg -pnm '" + file(name) + "' | tail -c +" +
                                      std::to_string(std::string("P6\n33 17\n255\n").size() + 1));
    // The header takes 13 bytes in both formats, as only the digit after P differs, so tail starts
    // at byte 14. What is left is one byte a pixel for grey and three for colour.
    const int comps = std::string(name) == "grey.jpg" ? 1 : 3;
    ASSERT_EQ(ref.size(), size_t(33 * 17 * comps));
    for (int i = 0; i < 33 * 17; ++i) {
      const auto* q = reinterpret_cast<const uint8_t*>(ref.data()) + comps * i;
      // Grey is repeated in all three colours. Alpha is 0 in both kinds, since a JPEG carries
      // none.
      const Px expected = comps == 3 ? Px{q[2], q[1], q[0], 0} : Px{q[0], q[0], q[0], 0};
      ASSERT_EQ(px(p, i % 33, i / 33), expected) << i;
    }
  }
}

TEST_F(PictureFiles, CmykJpegBecomesColourNotGrey) {
  Picture p;
  p.loadFile(file("cmyk.jpg"));
  ASSERT_EQ(p.width, 33);
  const std::string ref = runOutput("convert '" + file("cmyk.jpg") + "' -colorspace sRGB rgb:-");
  ASSERT_EQ(ref.size(), size_t(33 * 17 * 3));
  int worst = 0;
  for (int i = 0; i < 33 * 17; ++i)
    for (int k = 0; k < 3; ++k)
      worst = std::max(worst, std::abs(px(p, i % 33, i / 33)[2 - k] - int(uint8_t(ref[3 * i + k]))));
  // Our conversion multiplies ink by black and divides by 255 in whole numbers, so a small
  // rounding difference from ImageMagick is accepted. The index 2 - k above pairs its red, green,
  // blue with our blue, green, red.
  EXPECT_LE(worst, 2);
}

TEST_F(PictureFiles, KindComesFromTheLastFourCharactersWithoutCase) {
  const fs::path d = scratchDir();
  const std::string jpeg = readBytes(file("baseline.jpg"));
  // Exactly four characters are compared, and "jpeg" needs no dot, so "cjpeg" counts. The tail of
  // "d.jpe" is ".jpe", which matches nothing, and "jpg" is too short on its own; with its folder
  // in front the tail is "/jpg".
  struct Case {
    const char* name;
    bool loads;
  } cases[] = {{"a.JPEG", true}, {"b.Jpg", true}, {"cjpeg", true}, {"d.jpe", false}, {"jpg", false}};
  for (const auto& c : cases) {
    testing::writeBytes(d / c.name, jpeg);
    Picture p;
    p.loadFile((d / c.name).string());
    EXPECT_EQ(p.width, c.loads ? 33 : 0) << c.name;
    EXPECT_EQ(isPictureFile(c.name), c.loads) << c.name;
  }
  EXPECT_TRUE(isPictureFile("x.PNG"));
  EXPECT_TRUE(isPictureFile("y.gif"));
  EXPECT_TRUE(isPictureFile("z.bmp"));
}

TEST_F(PictureFiles, JpegFromMemoryOnlyForJpegTypes) {
  const std::string jpeg = readBytes(file("baseline.jpg"));
  const auto* bytes = reinterpret_cast<const uint8_t*>(jpeg.data());
  for (const char* type : {"image/jpeg", "IMAGE/JPG", "jpg", "jpeg"}) {
    Picture p;
    p.loadFromMemory(type, bytes, int64_t(jpeg.size()));
    EXPECT_EQ(p.width, 33) << type;
  }
  Picture png;
  // The bytes are a valid JPEG, so only the type can be the reason for the empty result.
  png.loadFromMemory("image/png", bytes, int64_t(jpeg.size()));
  EXPECT_TRUE(png.empty());
  // Cut short, the data still decodes (the rest filled in by the library); no bytes, nothing.
  Picture cut, none;
  cut.loadFromMemory("jpg", bytes, int64_t(jpeg.size() - 100));
  EXPECT_EQ(cut.width, 33);
  // A count of 0 is refused before the decoder starts, unlike the cut data above, which still has
  // a readable header.
  none.loadFromMemory("jpg", bytes, 0);
  EXPECT_TRUE(none.empty());
}

TEST_F(PictureFiles, DamagedOrUnsupportedFilesLeaveAnEmptyPicture) {
  const fs::path d = scratchDir();
  const std::string bmp = readBytes(file("rgb24.bmp"));
  // Overwrites one header field in a copy of a good BMP, so each case differs from a loadable file
  // in a single point. Offset 10 is the pixel data's place, 14 the header size, 18 the width and
  // 28 the bits per pixel. The value's low bytes are copied first, which needs a little-endian
  // machine.
  auto withField = [&](size_t offset, uint32_t value, size_t bytes) {
    std::string b = bmp;
    std::memcpy(b.data() + offset, &value, bytes);
    return b;
  };
  // Empty bytes mean that no file is written, so missing.bmp tests a path that cannot be opened.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"missing.bmp", ""},
      {"notbm.bmp", "XM" + bmp.substr(2)},
      {"header108.bmp", withField(14, 108, 4)},
      {"bits16.bmp", withField(28, 16, 2)},
      {"huge.bmp", withField(18, 50000, 4)},
      {"zerowidth.bmp", withField(18, 0, 4)},
      {"lowoffset.bmp", withField(10, 20, 4)},
      {"short.bmp", bmp.substr(0, 30)},
      {"garbage.jpg", "not a jpeg at all"},
      {"garbage.png", "\x89PNG\r\n\x1a\n rubbish"},
      {"garbage.gif", "GIF89a"},
  };
  for (const auto& c : cases) {
    if (!c.bytes.empty()) testing::writeBytes(d / c.name, c.bytes);
    Picture p;
    ASSERT_TRUE(p.allocate(2, 2));  // loading discards what the picture held
    p.loadFile((d / c.name).string());
    EXPECT_TRUE(p.empty()) << c.name;
    EXPECT_EQ(p.width, 0) << c.name;
    EXPECT_EQ(p.transparencyMode, kModeCopy) << c.name;
  }
}

TEST_F(PictureFiles, RunLengthDataBeyondThePictureIsDropped) {
  // 2 x 2 RLE8: a run of 200, a delta far right and up, an absolute run past the edge.
  std::string table(1024, '\0');
  table[4] = 1;  // colour 1: blue 1
  // The run of 200 fills both pixels of the bottom row and drops 198, leaving x at 200. The delta
  // adds 127 to x and to the row, and since row 127 is above a picture of height 2, the reader
  // stops there. The length 20 is given because the data contains zeros.
  const std::string data("\xC8\x01\x00\x02\x7F\x7F\x00\x05\x01\x01\x01\x01\x01\x00\x00\x00\x01\x01\x00\x01", 20);
  std::string b = "BM";
  // Appends v in n bytes, lowest first. From the ninth byte on it writes 0 without shifting,
  // because shifting a 64-bit value by 64 or more is undefined; the 16-byte filler below relies on
  // this.
  auto le = [&](uint64_t v, int n) { for (int i = 0; i < n; ++i) b += char(i < 8 ? v >> (8 * i) : 0); };
  le(54 + 1024 + data.size(), 4), le(0, 4), le(54 + 1024, 4);
  // The trailing zeros cover the count of colours used, which the reader takes as 256 entries.
  // That matches the 1024-byte table.
  le(40, 4), le(2, 4), le(2, 4), le(1, 2), le(8, 2), le(1, 4), le(data.size(), 4), le(0, 16);
  const fs::path f = scratchDir() / "overrun.bmp";
  testing::writeBytes(f, b + table + data);
  Picture p;
  p.loadFile(f.string());
  ASSERT_EQ(p.width, 2);
  // BMP rows run from the bottom up, so the first row in the data is y = 1 here.
  EXPECT_EQ(px(p, 0, 1)[0], 1);
  EXPECT_EQ(px(p, 1, 1)[0], 1);
}

TEST_F(PictureFiles, MutatedFilesLoadOrFailWithoutHarm) {
  // Random byte changes and cuts in every kind of file: each load ends with an empty picture
  // or a whole one (run under a sanitizer, this also shows any read or write out of bounds).
  const fs::path d = scratchDir();
  // A fixed seed gives the same sequence on each run, so a failing round can be repeated.
  std::mt19937 random(20261213);
  for (const char* name : {"rgb24.bmp", "alpha32.bmp", "rle8.bmp", "key.png", "transparent.gif", "interlaced.gif",
                           "baseline.jpg", "grey.jpg"}) {
    const std::string original = readBytes(file(name));
    const std::string ext = fs::path(name).extension().string();
    for (int round = 0; round < 60; ++round) {
      std::string bytes = original;
      const int changes = 1 + int(random() % 8);
      // One to eight bytes change, at places taken modulo the size; the same place may be hit
      // twice.
      for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = char(random() % 256);
      // Every fourth round also cuts the file, to between 0 and one byte less than its full
      // length. The cut comes last, so it may remove some of the changes.
      if (round % 4 == 0) bytes.resize(random() % bytes.size());
      const fs::path f = d / ("m" + ext);
      testing::writeBytes(f, bytes);
      Picture p;
      p.loadFile(f.string());
      if (p.empty()) continue;
      ASSERT_LE(p.width, kMaxPictureSide) << name << " round " << round;
      ASSERT_LE(p.height, kMaxPictureSide) << name << " round " << round;
      // Reads the last byte the picture's size promises; volatile keeps the compiler from removing
      // the read.
      volatile uint8_t last = p.pixelAt(p.width - 1, p.height - 1)[3];
      (void)last;
    }
  }
}

TEST_F(PictureFiles, SavedBmpReadsBackInEveryToolAndTwiceGivesTheSameBytes) {
  const fs::path d = scratchDir();
  Picture p;
  p.loadFile(file("rgb24.bmp"));
  setPx(p, 0, 0, {1, 2, 3, 99});  // mode 0 writes 24 bits whatever the alpha bytes hold
  ASSERT_TRUE(p.saveBmp((d / "a.bmp").string()));
  // The second save must give the same bytes, which shows that the first left nothing changed that
  // matters to the file.
  ASSERT_TRUE(p.saveBmp((d / "b.bmp").string()));
  const std::string a = readBytes(d / "a.bmp");
  EXPECT_EQ(a, readBytes(d / "b.bmp"));
  ASSERT_EQ(a.size(), 54u + 2 * 12);  // 3 pixels: 9 data bytes and 3 filler bytes a row
  // Byte 28 is the low byte of the bits per pixel.
  EXPECT_EQ(a[28], 24);
  EXPECT_EQ(runOutput("identify -format '%m %wx%h' '" + (d / "a.bmp").string() + "'"), "BMP3 3x2");
  const std::string ref = referenceRgba((d / "a.bmp").string());
  ASSERT_EQ(ref.size(), 24u);
  EXPECT_EQ(uint8_t(ref[0]), 3);  // red first in the reference
  EXPECT_EQ(uint8_t(ref[2]), 1);
  Picture back;
  back.loadFile((d / "a.bmp").string());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(px(back, x, y)[k], px(p, x, y)[k]);
  EXPECT_FALSE(p.saveBmp((d / "no" / "such" / "folder.bmp").string()));
}

TEST_F(PictureFiles, PremultipliedPictureSavesAsStraightAlphaAndStaysSo) {
  const fs::path d = scratchDir();
  Picture p;
  p.loadFile(file("partial.png"));
  ASSERT_EQ(p.transparencyMode, kModePremultiplied);
  EXPECT_FALSE(p.saveBmp((d / "missing" / "x.bmp").string()));
  EXPECT_EQ(p.transparencyMode, kModePremultiplied);  // no conversion until the file is open
  ASSERT_TRUE(p.saveBmp((d / "a.bmp").string()));
  EXPECT_EQ(p.transparencyMode, kModeAlpha);
  // Undoing the scaling does not quite restore the file's colours: 100 * 256 / 129 gives 198 where
  // the PNG had 200, and likewise 99 for 100 and 49 for 50. Alpha is 255 - 127 = 128 again.
  EXPECT_EQ(px(p, 2, 1), (Px{49, 99, 198, 128}));  // c * 256 / 129
  // The picture now holds straight alpha, so this save must not convert a second time, or the
  // bytes would differ.
  ASSERT_TRUE(p.saveBmp((d / "b.bmp").string()));
  const std::string a = readBytes(d / "a.bmp");
  EXPECT_EQ(a, readBytes(d / "b.bmp"));
  EXPECT_EQ(a[28], 32);
  Picture back;
  back.loadFile((d / "a.bmp").string());
  EXPECT_EQ(back.transparencyMode, kModePremultiplied);
}

// Offsets of the marker segments of a JPEG, in order, with their payloads.
std::vector<std::pair<int, std::string>> jpegSegments(const std::string& j) {
  std::vector<std::pair<int, std::string>> out;
  // Skips the two-byte start-of-image marker, which has no length.
  size_t i = 2;
  while (i + 4 <= j.size() && uint8_t(j[i]) == 0xFF) {
    const int marker = uint8_t(j[i + 1]);
    // The length is stored high byte first and counts its own two bytes. A payload of 10 has
    // length 12, and the next marker lies 2 + 12 = 14 bytes on.
    const size_t len = uint8_t(j[i + 2]) << 8 | uint8_t(j[i + 3]);
    out.push_back({marker, j.substr(i + 4, len - 2)});
    // Compressed data follows the start-of-scan header without any length, so the walk has to end
    // here.
    if (marker == 0xDA) break;
    i += 2 + len;
  }
  return out;
}

TEST_F(PictureFiles, SavedJpegCarriesTheApp1BlockAndReadsInDjpegAndIdentify) {
  const fs::path d = scratchDir();
  Picture p;
  p.loadFile(file("baseline.jpg"));
  // The explicit length keeps the zeros, at which a plain literal would end.
  p.app1Block = std::string("Exif\0\0MM\0*", 10);
  ASSERT_TRUE(p.saveJpeg((d / "a.jpg").string(), 90));
  ASSERT_TRUE(p.saveJpeg((d / "b.jpg").string(), 90));
  const std::string a = readBytes(d / "a.jpg");
  EXPECT_EQ(a, readBytes(d / "b.jpg"));
  const auto segments = jpegSegments(a);
  ASSERT_GE(segments.size(), 2u);
  EXPECT_EQ(segments[0].first, 0xE0);  // the library's JFIF header, then our block
  EXPECT_EQ(segments[1].first, 0xE1);
  EXPECT_EQ(segments[1].second, p.app1Block);
  EXPECT_EQ(runOutput("identify -format '%m %wx%h' '" + (d / "a.jpg").string() + "'"), "JPEG 33x17");
  // "P6" marks a colour PPM, so djpeg could decode the file and did not take it for grey.
  EXPECT_EQ(runOutput("djpeg -pnm '" + (d / "a.jpg").string() + "' | head -c 2"), "P6");
  p.app1Block.clear();
  ASSERT_TRUE(p.saveJpeg((d / "c.jpg").string(), 90));
  for (const auto& s : jpegSegments(readBytes(d / "c.jpg"))) EXPECT_NE(s.first, 0xE1);
  EXPECT_FALSE(p.saveJpeg((d / "missing" / "x.jpg").string(), 90));
}

TEST_F(PictureFiles, JpegToMemoryFailsRatherThanCutTheFile) {
  const fs::path d = scratchDir();
  Picture p;
  p.loadFile(file("many.gif"));
  // Quality 85 is what saveJpegToMemory uses by itself; another value here would make the
  // comparison below fail.
  ASSERT_TRUE(p.saveJpeg((d / "q85.jpg").string(), 85));
  const std::string whole = readBytes(d / "q85.jpg");
  std::vector<uint8_t> buffer(whole.size() + 100);
  // Carries the buffer's capacity in and the number of bytes written out, so it has to be set
  // again before each call.
  size_t size = buffer.size();
  ASSERT_TRUE(p.saveJpegToMemory(buffer.data(), &size));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), size), whole);
  // One byte too few: the call must fail and report size 0 rather than deliver a cut JPEG.
  size = whole.size() - 1;
  EXPECT_FALSE(p.saveJpegToMemory(buffer.data(), &size));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(p.jpegBytes(85).size(), whole.size());
}

}  // namespace
}  // namespace deckcore

namespace deckcore {
namespace {

// The CRC-32 that PNG chunks carry, worked out bit by bit. Without a right checksum libpng would
// reject the header for that, and the test would say nothing about its size.
uint32_t crc32Of(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    // 0 - (c & 1) is all ones when the low bit is set and 0 otherwise, so the constant is applied
    // only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string le16(int v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// Headers that announce pictures of side × side in a few bytes: 65535 lies beyond any picture
// (65500 for JPEG, its own limit); 16000 is a picture's size, but no data follows to fill it.
std::vector<std::pair<std::string, std::string>> hugeHeaders(int side) {
  // Caps the JPEG's side at the library's own limit, above which it would raise an error before
  // our size check is reached.
  const int jpegSide = std::min(side, 65500);
  std::string gif = "GIF89a" + le16(side) + le16(side) + std::string("\0\0\0", 3);
  gif += std::string("\x2C\0\0\0\0", 5) + le16(side) + le16(side) + std::string("\0\x02\x02\x4C\x01\0\x3B", 7);
  std::string bmp = "BM" + le32(54) + le32(0) + le32(54) + le32(40) + le32(side) + le32(side) + le16(1) +
                    le16(24) + le32(0) + le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0);
  // Four bytes of pixel data follow the two-colour table: one run of 255 and the end code. At 4096
  // pixels a byte they allow 16384 pixels, far below the 256 million of a 16000 square.
  std::string rle = "BM" + le32(0) + le32(0) + le32(54 + 8) + le32(40) + le32(side) + le32(side) + le16(1) +
                    le16(8) + le32(1) + le32(0) + le32(2835) + le32(2835) + le32(2) + le32(0) +
                    std::string("\0\0\0\0\xFF\xFF\xFF\0" "\xFF\x01\0\x01", 12);
  // Type and data are kept together because the checksum covers both, while the chunk's length of
  // 13 counts the data alone: two sides of 4 bytes and 5 more.
  const std::string ihdr = "IHDR" + be32(side) + be32(side) + std::string("\x08\x06\0\0\0", 5);
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32Of(ihdr));
  std::string jpeg = std::string("\xFF\xD8\xFF\xC0\0\x11\x08", 7) + std::string(1, char(jpegSide >> 8)) +
                     std::string(1, char(jpegSide & 0xFF)) + std::string(1, char(jpegSide >> 8)) +
                     std::string(1, char(jpegSide & 0xFF)) + std::string("\x03\x01\x11\0\x02\x11\0\x03\x11\0", 10) +
                     std::string("\xFF\xDA\0\x0C\x03\x01\0\x02\x11\x03\x11\0\x3F\0\xFF\xD9", 16);
  return {{"huge.gif", gif}, {"huge.bmp", bmp}, {"huge_rle8.bmp", rle}, {"huge.png", png}, {"huge.jpg", jpeg}};
}

// The most memory this process has ever held, in kilobytes on Linux. It never falls, so a
// measurement needs a process without earlier peaks.
long peakKilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST_F(PictureFiles, HugeSizesInATinyHeaderAreRefusedBeforeAnyAllocation) {
  std::vector<std::pair<std::string, std::string>> files = hugeHeaders(65535);
  // The prefix goes in front so that the ending, which chooses the loader, stays the same.
  for (auto& f : hugeHeaders(16000)) files.push_back({"16000_" + f.first, f.second});
  for (const auto& [name, bytes] : files) {
    const std::string path = ::testing::TempDir() + "/tnv_" + std::to_string(getpid()) + "_" + name;
    {
      // The block closes the stream, so its buffer is written out before the child opens the file.
      std::ofstream out(path, std::ios::binary);
      out << bytes;
    }
    // In a child process of its own, whose peak memory starts at what it holds now.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const long before = peakKilobytes();
      Picture p;
      p.loadFile(path);
      // Either sign of an empty picture is enough.
      const bool refused = p.width == 0 || p.pixels == nullptr;
      // _exit skips the exit handlers and buffered output copied from the parent, and the status
      // carries the verdict. The limit is 64 MB, whereas the pixels of a 16000 square would take
      // about 1 GB.
      _exit(refused && peakKilobytes() - before < 64 * 1024 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal has not exited normally, so a crash while loading counts as a
    // failure too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " (" << bytes.size() << " bytes)";
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace deckcore
