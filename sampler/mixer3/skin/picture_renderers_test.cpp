// The disc's turn and trail, the track picture's placement and the information display.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "decks/fake_engine.h"
#include "platform/window/console_window.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/shell_test_support.h"
#include "skin/info_display.h"
#include "skin/renderer_test_support.h"
#include "skin/skin_renderers.h"
#include "tags/id3v2_tag.h"
#include "tags/tag_cache.h"
#include "tags/tag_cache_directory.h"
#include "ci_skip.h"

namespace turnova {
namespace {

using namespace testing;

constexpr double kPi = 3.14159265358979;
// Colours keep red in the lowest byte and blue in the third, so blue is 0x00FF0000 and pure red
// would be 0x000000FF.
constexpr std::uint32_t kWhite = 0x00FFFFFF, kBlue = 0x00FF0000, kGreen = 0x0000FF00;

// Gives each test a fake engine, a black 420 x 420 buffer and a fresh object. The decks and the
// display's page, progress and history are globals, so they are put back afterwards to keep one
// test's values out of the next.
class PictureRenderersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    turnova::testing::testApp();
    players = {};
    obj.Init(4);
  }
  void TearDown() override {
    players = {};
    consolePage = 0;
    tableLoadProgress = 0;
    cpuHistory = {};
  }
  FakeEngine engine;
  std::shared_ptr<CPicture> buffer = solidPicture(420, 420, 0);
  CSkinObject obj;
};

TEST_F(PictureRenderersTest, TheDiscTurnsWithThePosition) {
  EXPECT_NEAR(discAngle(2700, true), kPi, 1e-9);
  // The period 1333.33 is rounded to 1333 for the remainder, 2000 - 1333 = 667, but the division
  // uses the unrounded period.
  EXPECT_NEAR(discAngle(2000, false), 667 / (60000 / 45.0) * 2 * kPi, 1e-9);
  // Positions before the start must still land within one turn: -2000 leaves -200, which becomes
  // 1600 / 1800 of a turn.
  for (double ms : {-1.0, -700.0, -2000.0}) {
    EXPECT_GE(discAngle(ms, true), 0) << ms;
    EXPECT_LT(discAngle(ms, true), 2 * kPi) << ms;
  }
}

TEST_F(PictureRenderersTest, TheDiscTrailIsShortWhileStoppedAndLongWhilePlaying) {
  placeObject(obj, 10, 10, 400, 400);  // centre (210, 210), dots at 160 pixels
  obj.valueSpecifier = QStringLiteral("33");
  obj.color = static_cast<std::int32_t>(kWhite);
  players[0].positionMs = 2700;  // angle pi: the newest dot left of the centre
  // Repeats the renderer's own formula for an object 400 wide at 10, so an angle of pi gives x =
  // 210 - 160 = 50.
  const auto dotAt = [](double angle) {
    return std::pair<int, int>(static_cast<int>(std::lround(200 * std::cos(angle) * 0.8 + 210)),
                               static_cast<int>(std::lround(200 * std::sin(angle) * 0.8 + 210)));
  };
  for (bool playing : {false, true}) {
    engine.parameters[{0, kParamPlayState, 0}] = playing ? 1 : 0;
    // A new buffer for each pass, or the dots of the stopped disc would still be there for the
    // playing one.
    buffer = solidPicture(420, 420, 0);
    skinDrawDisc(*buffer, obj, 0);
    // Ten dots have nine gaps, of 0.2 radians playing and 0.05 stopped.
    const double span = playing ? 1.8 : 0.45;
    const auto [xn, yn] = dotAt(kPi);
    // 255 * 0.9 is 229.5, cut to 229 or 0xE5.
    EXPECT_EQ(pixel(*buffer, xn, yn), 0x00E5E5E5u) << playing;  // nine tenths of white
    // The oldest dot is mixed fully to black and cannot be told from the buffer, so the one after
    // it is read: eight gaps behind the newest, with a tenth of white, 25 or 0x19. Even while
    // stopped the dots are about 8 pixels apart, so no newer dot covers this centre.
    const auto [x2, y2] = dotAt(kPi - span * 8 / 9);              // the second oldest
    EXPECT_EQ(pixel(*buffer, x2, y2), 0x00191919u) << playing;
  }
}

TEST_F(PictureRenderersTest, LargerTrackPicturesAreStretchedSmallerOnesSitTopLeft) {
  placeObject(obj, 10, 10, 100, 100);
  players[0].fileName = QStringLiteral("/music/a.mp3");
  struct Case {
    int size;
    int coloured;  // pixels of the picture's colour inside the object
  };
  for (const Case& c : {Case{300, 100 * 100}, Case{50, 50 * 50}}) {
    auto& state = obj.getStateInfo(0);
    // With the deck's file already noted here, the renderer skips its lookup and draws the picture
    // planted below.
    state.paramstr = players[0].fileName;
    state.paramObj = solidPicture(c.size, c.size, kBlue);
    buffer = solidPicture(420, 420, 0);
    skinDrawSongPicture(*buffer, obj, 0);
    EXPECT_EQ(countColour(*buffer, kBlue, 10, 10, 110, 110), c.coloured) << c.size;
    EXPECT_EQ(pixel(*buffer, 10, 10), kBlue) << c.size;  // from the top-left corner
  }
  // Another file drops the picture until its tag is read.
  players[0].fileName = QStringLiteral("/music/b.mp3");
  buffer = solidPicture(420, 420, 0);
  skinDrawSongPicture(*buffer, obj, 0);
  EXPECT_EQ(countColour(*buffer, kBlue), 0);
}

// Real files through the real tag code: MP3s made with ffmpeg, pictures attached with
// python3-mutagen, and a folder.jpg beside a track that has none.
TEST_F(PictureRenderersTest, TrackCoversComeFromTheTagElseTheFoldersPicture) {
  // The system interpreter is tried first, as a distribution's mutagen package installs for that
  // one and another python3 on the path may lack it.
  QString python = QStringLiteral("/usr/bin/python3");
  if (!QFileInfo(python).isExecutable()) python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() || python.isEmpty())
    TNV_SKIP_UNLESS_CI() << "ffmpeg or python3 is missing";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto tool = [](const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // A program that does not start, runs over a minute, crashes or returns non-zero counts as a
    // failure.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  };
  const auto jpeg = [&](const QString& name, const char* colour, const char* size) {
    return tool(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                           QStringLiteral("color=c=%1:s=%2").arg(QLatin1String(colour), QLatin1String(size)),
                                           QStringLiteral("-frames:v"), QStringLiteral("1"), dir.filePath(name)});
  };
  const auto mp3 = [&](const QString& name, const QString& picture) {
    if (!tool(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                                         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                         QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-c:a"),
                                         QStringLiteral("libmp3lame"), dir.filePath(name)}))
      return false;
    if (picture.isEmpty()) return true;
    // ID3(path) raises when the file has no tag yet; it works here because ffmpeg writes one into
    // its MP3 files by default.
    return tool(python, {QStringLiteral("-c"),
                         QStringLiteral("import sys\n"
                                        "from mutagen.id3 import ID3, APIC\n"
                                        "tag = ID3(sys.argv[1])\n"
                                        "tag.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='cover', data=open(sys.argv[2], 'rb').read()))\n"
                                        "tag.save(sys.argv[1])\n"),
                         dir.filePath(name), dir.filePath(picture)});
  };
  ASSERT_TRUE(jpeg(QStringLiteral("big.jpg"), "blue", "300x300"));
  ASSERT_TRUE(jpeg(QStringLiteral("wide.jpg"), "blue", "60x30"));
  // Red, while the embedded covers are blue. All the tracks lie beside this file, so a blue result
  // also shows that the tag's picture goes before the folder's.
  ASSERT_TRUE(jpeg(QStringLiteral("folder.jpg"), "red", "60x60"));
  ASSERT_TRUE(mp3(QStringLiteral("big.mp3"), QStringLiteral("big.jpg")));
  ASSERT_TRUE(mp3(QStringLiteral("wide.mp3"), QStringLiteral("wide.jpg")));
  ASSERT_TRUE(mp3(QStringLiteral("bare.mp3"), QString()));

  // Restored at the end of the test. An ASSERT between here and there would return early and leave
  // the changed globals to later tests.
  const QString savedCache = pictureCacheDir;
  pictureCacheDir.clear();
  appTagCache = std::make_unique<CTagCache>();
  // The renderer asks only for folders already in the cache, so this one has to be entered before
  // bare.mp3 is drawn.
  const auto folder = appTagCache->getDirectory(dir.path(), true);
  folder->addFile(dir.filePath(QStringLiteral("folder.jpg")));
  // JPEG leaves a solid colour a few steps off.
  const auto near = [&](std::uint32_t colour, int x1, int y1, int x2, int y2) {
    int n = 0;
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) {
        const std::uint32_t p = pixel(*buffer, x, y);
        int distance = 0;
        for (int shift : {0, 8, 16}) distance += std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF));
        n += distance < 60;
      }
    return n;
  };
  struct Case {
    const char* file;
    std::uint32_t colour;
    int width, height;  // the part of the 100 x 100 object the cover covers, from its top-left
  };
  // The tag code fits a cover into the object keeping its shape, enlarging small ones.
  for (const Case& c : {Case{"big.mp3", kBlue, 100, 100}, Case{"wide.mp3", kBlue, 100, 50}, Case{"bare.mp3", 0x000000FF, 100, 100}}) {
    SCOPED_TRACE(c.file);
    // A new object remembers no file or picture from the case before.
    obj = CSkinObject();
    obj.Init(4);
    placeObject(obj, 10, 10, 100, 100);
    buffer = solidPicture(420, 420, 0);
    DeckState& d = players[0];
    d.fileName = dir.filePath(QLatin1String(c.file));
    d.tag = std::make_shared<CID3v2Tag>();
    // The lookup runs only when the tag's file equals the deck's fileName, so the tag is read from
    // that same path.
    d.tag->initTagFromFile(d.fileName);
    skinDrawSongPicture(*buffer, obj, 0);
    // The 60 x 30 cover grows by 100 / 60 to 100 x 50, so 5000 pixels are blue.
    EXPECT_EQ(near(c.colour, 10, 10, 10 + c.width, 10 + c.height), c.width * c.height);
    // The rest of the object must be untouched black: 5000 pixels for the wide cover and none for
    // the two square ones.
    EXPECT_EQ(countColour(*buffer, 0, 10, 10, 110, 110), 100 * 100 - c.width * c.height);
  }
  players[0].tag.reset();
  appTagCache.reset();
  pictureCacheDir = savedCache;
}

TEST_F(PictureRenderersTest, TheGeneralDisplayShowsTheTableLoadingBar) {
  placeObject(obj, 10, 10, 130, 40);
  obj.valueSpecifier = QStringLiteral("general");
  obj.color = static_cast<std::int32_t>(kGreen);
  skinDrawMainLcd(*buffer, obj);
  // At progress 0 the display must not show the bar's colour anywhere.
  EXPECT_EQ(countColour(*buffer, kGreen), 0);
  tableLoadProgress = 0.5f;
  skinDrawMainLcd(*buffer, obj);
  // The bar's middle row: from left + 5 to left + 55, inside the outline.
  EXPECT_EQ(pixel(*buffer, 15 + 49, 42), kGreen);
  // Half progress fills 50 pixels from x = 15, so 64 is green and 66 is not; the pixel on the edge
  // itself is left out.
  EXPECT_NE(pixel(*buffer, 15 + 51, 42), kGreen);
}

TEST_F(PictureRenderersTest, TheStatisticsPageDrawsAHistoryBarPerEntry) {
  placeObject(obj, 0, 0, 300, 80);
  obj.valueSpecifier = QStringLiteral("console");
  obj.color = static_cast<std::int32_t>(kGreen);
  consolePage = 1;
  cpuHistory.fill(40);
  skinDrawMainLcd(*buffer, obj);
  const std::uint32_t bar = 0x00008080;  // red 128, green 128
  // Both counts are 126, so the bar colour appears in rows 29 to 34 and nowhere else in the
  // buffer.
  EXPECT_EQ(countColour(*buffer, bar), 21 * 6);
  EXPECT_EQ(countColour(*buffer, bar, 0, 29, 300, 35), 21 * 6);  // the six rows above top + 35
}

TEST_F(PictureRenderersTest, TheLogPageShowsTheNewestLinesEvenASingleOne) {
  placeObject(obj, 0, 0, 300, 80);
  obj.valueSpecifier = QStringLiteral("console");
  obj.color = static_cast<std::int32_t>(kGreen);
  consolePage = 0;
  auto* console = frmConsole();
  ASSERT_NE(console, nullptr);
  // The console outlives a single test and may already hold lines, so the check for one single
  // line is made only when it started empty.
  const int existing = console->lineCount();
  console->addLine(QStringLiteral(">only line"));
  skinDrawMainLcd(*buffer, obj);
  if (existing == 0) {
    EXPECT_GT(countColour(*buffer, kGreen, 25, 15, 285, 40), 0);
  }
  // Enough lines to overflow the 80-pixel object, so that the view has to scroll.
  for (int i = 0; i < 40; ++i) console->addLine(QStringLiteral(">line %1").arg(i));
  // Cleared so that nothing from the first drawing is counted below.
  buffer = solidPicture(420, 420, 0);
  skinDrawMainLcd(*buffer, obj);
  // The view ends at the newest line, so the thumb sits at the bottom of its track.
  EXPECT_EQ(countColour(*buffer, 0x007FFF7Fu, 287, 28, 294, 35), 0);
  // The thumb's colour has to be found near the bottom too, otherwise a display without any thumb
  // would pass the check above.
  EXPECT_GT(countColour(*buffer, 0x007FFF7Fu, 287, 50, 294, 68), 0);
}

}  // namespace
}  // namespace turnova
