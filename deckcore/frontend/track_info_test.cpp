// The browser's information panels, row pictures and the karaoke queue picture, through a
// surface that records what is drawn where.
#include "frontend/track_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "library/cache/tag_cache.h"
#include "library/folders/tag_cache_directory.h"
#include "library/tags/id3_tag.h"
#include "utils/imaging/picture.h"
#include "utils/test_support.h"
#include "tests/support/golden_image.h"
#include "../../tests/support/ci_skip.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

// The tests draw the panels and the karaoke queue picture onto surfaces that note each text and
// blit, then check wording, order and position in those notes. One surface only records texts,
// while the other also paints them, so that the finished picture can be compared with a stored
// one. Tags are built in memory, except in the cover test, which makes a real MP3 and also runs
// several picture loaders at once. Recorded entries pile up across draws, so a test that draws
// repeatedly on one surface clears them in between.
struct Drawn {
  std::string text;
  int x, y;
};

class RecordingSurface : public TurnovaSkinInterface {
 public:
  RecordingSurface() : TurnovaSkinInterface(nullptr) {}
  // Nothing is painted and the target is ignored, so text tests do not depend on fonts. Entries
  // keep drawing order, which valueOf relies on to pair a label with its value.
  void drawText(Picture*, const std::string& text, float x, float y, float, float, unsigned, SkinFont*, int, int,
                int) override {
    // The casts cut fractions off, so the expected positions in the tests are whole pixels.
    texts.push_back({text, static_cast<int>(x), static_cast<int>(y)});
  }
  // Unlike drawText, this still copies the pixels through the base class after recording. The
  // entry in blits and the width in blitSizes share an index.
  void blit(Picture* target, int x, int y, int w, int h, Picture* source, int sx, int sy) override {
    blits.push_back({"", x, y});
    blitSizes.push_back(w);
    SkinInterface::blit(target, x, y, w, h, source, sx, sy);
  }
  // The text drawn right of a label, on its row.
  std::string valueOf(const std::string& label) const {
    for (size_t i = 0; i + 1 < texts.size(); ++i)
      if (texts[i].text == label) return texts[i + 1].text;
    return "<none>";
  }
  bool has(const std::string& text) const {
    for (const Drawn& d : texts)
      if (d.text == text) return true;
    return false;
  }
  std::vector<Drawn> texts, blits;
  std::vector<int> blitSizes;
};

// The path is just a name here and no file is opened. Tests replace the default title and artist
// by setting the same frame again.
std::shared_ptr<CID3v2Tag> track(const std::string& path) {
  auto tag = std::make_shared<CID3v2Tag>();
  tag->path = path;
  tag->setFrame("TIT2", std::string("Title"), 3);
  tag->setFrame("TPE1", std::string("Artist"), 3);
  return tag;
}

TEST(TrackInfo, CoverSizesFollowThePanel) {
  struct Case {
    int w, h, size;
  } cases[] = {{200, 400, 32}, {300, 400, 48}, {500, 300, 56}, {500, 400, 72}, {400, 400, 56}};
  for (const Case& c : cases) {
    // The corners are offset by 10 and 20, so code that took the right and bottom edges for width
    // and height would see 210 x 420 in the first case instead of 200 x 400.
    const int rect[4] = {10, 20, 10 + c.w, 20 + c.h};
    EXPECT_EQ(infoCoverSize(rect), c.size) << c.w << "x" << c.h;
  }
}

TEST(TrackInfo, LastPlayedShowsTimeDateOrDateWithYear) {
  // The expected texts are local times, so the zone is fixed first; tzset makes the C library take
  // up the changed variable. The setting stays in force for the rest of the process.
  setenv("TZ", "UTC", 1);
  tzset();
  const int64_t now = 1700000000;  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(lastPlayedText(now - 2 * 3600, now), "20:13");
  // 30 hours are one day and six hours, and the day count is cut down to 1.
  EXPECT_EQ(lastPlayedText(now - 30 * 3600, now), "11/13 16:13 (1 days ago)");
  // 200 days back is still in 2023, yet the year is shown, so the long form depends on the age and
  // not on a change of calendar year.
  EXPECT_EQ(lastPlayedText(now - 200LL * 86400, now), "04/28/2023 22:13");
}

TEST(TrackInfo, PanelPlacesCoverTextsRatingsAndStrip) {
  RecordingSurface surface;
  Picture target;
  target.allocate(500, 400);
  const int rect[4] = {0, 0, 500, 400};
  struct Case {
    int rating;
    // The expected stars match whole steps of 51: 255 gives five, 128 gives two (2.5 cut down),
    // and 50 gives none. A rating of 50 therefore shows an empty value, while 0 has its own
    // wording.
    const char* shown;
  } ratings[] = {{255, "*****"}, {128, "**"}, {50, ""}, {0, "No Rating"}};
  for (const Case& c : ratings) {
    auto tag = track("/music/a.mp3");
    tag->setRatingByte(c.rating);
    TrackListItem row(nullptr);
    row.tag = tag;
    // Without this, valueOf would find the "Rating" label of the first pass and return five stars
    // for every later case.
    surface.texts.clear();
    Turnova::drawTrackInfo(&target, &surface, &row, rect, nullptr);
    EXPECT_EQ(surface.valueOf("Rating"), c.shown) << c.rating;
    // Without a cover the title starts 10 in and the rows 50 down.
    ASSERT_FALSE(surface.texts.empty());
    EXPECT_EQ(surface.texts[0].text, "Title");
    EXPECT_EQ(surface.texts[0].x, 10);
    for (const Drawn& d : surface.texts)
      if (d.text == "Album") {
        EXPECT_EQ(d.y, 50);
      }
  }
}

// A real MP3 with a 72 x 72 red cover attached with python3-mutagen.
TEST(TrackInfo, CoverGoesTopLeftAndRowPicturesAreReadOnceFromFiles) {
  test::ScratchDir dir;
  const std::string jpg = dir.path() + "/cover.jpg", mp3 = dir.path() + "/song.mp3";
  const std::string quiet = " >/dev/null 2>&1";
  // The steps run in order and stop at the first failure, because the Python step needs both the
  // picture and the MP3 to exist.
  const bool made =
      std::system(("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=72x72 -frames:v 1 " + jpg + quiet).c_str()) == 0 &&
      std::system(("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame " + mp3 + quiet).c_str()) == 0 &&
      std::system(("/usr/bin/python3 -c \"import sys\nfrom mutagen.id3 import ID3, APIC\ntag = ID3(sys.argv[1])\n"
                   "tag.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='cover', data=open(sys.argv[2], 'rb').read()))\n"
                   "tag.save(sys.argv[1])\" " + mp3 + " " + jpg + quiet).c_str()) == 0;
  if (!made) TNV_SKIP_UNLESS_CI() << "ffmpeg or python3-mutagen is missing";
  auto tag = std::make_shared<CID3v2Tag>();
  ASSERT_TRUE(tag->readFromFile(mp3));
  tag->path = mp3;
  RecordingSurface surface;
  Picture target;
  target.allocate(500, 400);
  // The panel starts at 30, 40 instead of the origin, so positions that forget to add the corner
  // show up: the cover belongs 5 pixels inside, at 35, 45.
  const int rect[4] = {30, 40, 530, 440};
  TrackListItem row(nullptr);
  row.tag = tag;
  Turnova::drawTrackInfo(&target, &surface, &row, rect, nullptr);
  ASSERT_EQ(surface.blits.size(), 1u);
  EXPECT_EQ(surface.blits[0].x, 35);
  EXPECT_EQ(surface.blits[0].y, 45);
  EXPECT_EQ(surface.blitSizes[0], 72);
  // The title moves right by the cover's width: 30 for the panel's edge, 72 for the cover and a
  // gap of 10 make 112.
  EXPECT_EQ(surface.texts[0].x, 30 + 72 + 10);

  // Four loaders over 100 rows of the same track while the window thread reads the tag.
  Turnova app;
  // All rows exist before the first loader starts and the vector is not changed afterwards, so the
  // threads can index it without a lock.
  std::vector<std::unique_ptr<TrackListItem>> rows;
  for (int n = 0; n < 100; ++n) {
    rows.push_back(std::make_unique<TrackListItem>(nullptr));
    rows.back()->tag = tag;
  }
  // Atomic because four threads count into it.
  std::atomic<int> pictures{0};
  std::vector<std::thread> loaders;
  for (int t = 0; t < 4; ++t)
    loaders.emplace_back([&, t] {
      // Each loader takes every fourth row from its own start, for example 1, 5, 9 up to 97 for
      // the second one. That makes 25 rows each with no row fetched twice, though all rows share
      // one tag.
      for (int n = t; n < 100; n += 4)
        if (Picture* p = Turnova::getListPicture(rows[n].get(), 32, &app); p && p->width == 32) ++pictures;
    });
  std::string read;
  // Reading the shared tag while the loaders run gives a clash between the two a chance to appear;
  // the text itself is not checked.
  for (int n = 0; n < 200; ++n) read = tag->getFrameText("TIT2") + tag->path;
  // The join comes before the checks, so the count is final and fileReads can be read without the
  // cache's lock.
  for (auto& t : loaders) t.join();
  EXPECT_EQ(pictures.load(), 100);
  // All 100 requests name the same file and size 32, so one read has to serve them all.
  EXPECT_EQ(app.listPictures->fileReads, 1);
}

TEST(TrackInfo, ListPanelSumsYearsAndCommonArtistAndShowsSplLines) {
  test::ScratchDir dir;
  // Whatever the cache prints while opening is captured and dropped, which keeps it out of the
  // test output.
  testing::internal::CaptureStdout();
  TagCache cache(dir.path() + "/tagcache2.db");
  testing::internal::GetCapturedStdout();
  const std::string spl = dir.path() + "/smart.spl";
  // The unnamed stream is destroyed at the end of this statement, so both lines are on disk before
  // the listing is made.
  std::ofstream(spl) << "genre=House\nbpm>120\n";
  TagCacheDirectory listing(spl, cache.mainDatabase(), &cache, false, false, 0);
  // The blank artist in the middle breaks the agreement between the other two, so the panel has to
  // leave the artist row out altogether.
  const char* artists[] = {"One", "", "One"};
  // The years are out of order on purpose: taking the first and last track would give 1999-2001,
  // while the lowest and highest give 1999-2004.
  const char* years[] = {"1999", "2004", "2001"};
  for (int n = 0; n < 3; ++n) {
    auto tag = track(dir.path() + "/t" + std::to_string(n) + ".mp3");
    tag->setFrame("TPE1", std::string(artists[n]), 3);
    tag->setFrame("TYER", std::string(years[n]), 3);
    tag->setFrame("TALB", std::string("Same"), 3);
    tag->setFrame("TLEN", std::string("60000"), 3);
    listing.addTag(tag);
  }
  RecordingSurface surface;
  Picture target;
  target.allocate(500, 400);
  const int rect[4] = {0, 0, 500, 400};
  Turnova::drawListInfo(&target, &surface, nullptr, rect, &listing);
  EXPECT_EQ(surface.valueOf("# of items"), std::to_string(listing.getNbTags()));
  EXPECT_EQ(surface.valueOf("Year:"), "1999-2004");
  EXPECT_FALSE(surface.has("Artist:"));
  EXPECT_EQ(surface.valueOf("Album:"), "Same");
  EXPECT_TRUE(surface.has("genre=House"));
  EXPECT_TRUE(surface.has("bpm>120"));
}

TEST(TrackInfo, KaraokeQueueShowsFiveRowsAtMostAndWaitsASecond) {
  // Declared before the app, which keeps a plain pointer to it, so the surface is destroyed after
  // the app.
  RecordingSurface surface;
  Turnova app;
  double now = 50000;
  // The clock returns the variable by reference, so the test moves time on by changing it and
  // never has to sleep. It counts milliseconds.
  app.clock = [&] { return now; };
  app.skinSurface = &surface;
  app.autoplayFiles = [] {
    std::vector<std::string> files;
    for (int n = 0; n < 8; ++n) files.push_back("/music/t" + std::to_string(n) + ".mp3");
    return files;
  };
  app.players[0]->tag = track("/music/t0.mp3");
  // With entry 0 playing, seven of the eight files are still to come. The picture stops at five,
  // t1 to t5.
  app.lastAutoplayIndex = 0;
  app.updateKaraokeQueuePicture();
  ASSERT_NE(app.karaokeQueuePicture(), nullptr);
  EXPECT_EQ(app.karaokeQueuePicture()->width, 1024);
  EXPECT_EQ(app.karaokeQueuePicture()->height, 576);
  EXPECT_EQ(surface.texts.size(), 5u);
  EXPECT_EQ(surface.texts[0].text, "t1.mp3");
  EXPECT_EQ(surface.texts[4].y, 256);
  // Within a second nothing is drawn again.
  app.players[0]->tag = track("/music/t5.mp3");
  app.lastAutoplayIndex = 5;
  // At 999 ms the picture must stay as it was, although the deck and the index have already moved
  // on to entry 5.
  now += 999;
  app.updateKaraokeQueuePicture();
  EXPECT_EQ(surface.texts.size(), 5u);
  // At the list's end fewer rows.
  now += 2;
  surface.texts.clear();
  app.updateKaraokeQueuePicture();
  // After entry 5 just t6 and t7 remain.
  EXPECT_EQ(surface.texts.size(), 2u);
}

}  // namespace
}  // namespace deckcore

// ---- Against reviewed pictures, with the pinned fonts ----

namespace deckcore {
namespace {

// Set while the program's globals are initialised, before any test runs, because fontconfig reads
// the variable when it is first set up. The result is kept so that the picture test can stop if
// setting it failed.
const bool kFontsPinned = setenv("FONTCONFIG_FILE", TNV_SOURCE_PATH("/tests/fixtures/fonts.conf"), 1) == 0;

// Draws for real and keeps where each text went, for the comparison's tolerance at glyph edges.
class TextBoxSurface : public TurnovaSkinInterface {
 public:
  TextBoxSurface() : TurnovaSkinInterface(nullptr) {}
  void drawText(Picture* target, const std::string& text, float x, float y, float w, float h, unsigned colour,
                SkinFont* font, int unused, int ellipsis, int alignment) override {
    // The box is one pixel larger on each side: a text at 10, 50 sized 100 x 20 gives 9, 49 sized
    // 102 x 22.
    boxes.emplace_back(static_cast<int>(x) - 1, static_cast<int>(y) - 1, static_cast<int>(w) + 2, static_cast<int>(h) + 2);
    TurnovaSkinInterface::drawText(target, text, x, y, w, h, colour, font, unused, ellipsis, alignment);
  }
  std::vector<QRect> boxes;
};

TEST(TrackInfoPictures, TrackAndListPanels) {
  ASSERT_TRUE(kFontsPinned);
  TextBoxSurface surface;
  {
    auto tag = track("/music/Orvane - Night Drive.mp3");
    tag->setFrame("TIT2", std::string("Night Drive"), 3);
    tag->setFrame("TPE1", std::string("Orvane"), 3);
    tag->setFrame("TALB", std::string("Late Hours"), 3);
    tag->setFrame("TCON", std::string("House"), 3);
    tag->setFrame("TRCK", std::string("7"), 3);
    tag->setFrame("TYER", std::string("2004"), 3);
    tag->setFrame("TLEN", std::string("215000"), 3);
    tag->setRatingByte(255);
    tag->playCount = 12;
    // A 72 x 72 red cover, kept by the tag at its own size.
    auto cover = std::make_unique<Picture>();
    cover->allocate(72, 72);
    // Colours carry red in the lowest byte, so 0x0000FF is red and not blue.
    cover->fillRectangle(0, 0, 72, 72, 0x0000FF);
    // The size is set by hand because the cover is put into the tag directly instead of being read
    // from a file.
    tag->coverWidth = tag->coverHeight = 72;
    tag->pictures.push_back(std::move(cover));
    TrackListItem row(nullptr);
    row.tag = tag;
    Picture target;
    target.allocate(500, 400);
    // The ground is filled first so that pixels the panel leaves untouched have a known colour in
    // the comparison.
    target.fillRectangle(0, 0, 500, 400, 0x302820);
    const int rect[4] = {0, 0, 500, 400};
    surface.boxes.clear();
    Turnova::drawTrackInfo(&target, &surface, &row, rect, nullptr);
    turnova::testing::expectMatchesGolden(turnova::testing::imageOfDc(target.deviceContext, 500, 400),
                                          QStringLiteral("track_info"), surface.boxes,
                                          QStringLiteral("deckcore/frontend/golden"));
  }
  {
    testing::internal::CaptureStdout();
    test::ScratchDir dir;
    // The database lies in the scratch directory and the listing points to the cache. Declaring
    // them in this order means they are torn down in reverse, each before what it depends on.
    TagCache cache(dir.path() + "/tagcache2.db");
    testing::internal::GetCapturedStdout();
    TagCacheDirectory listing("/music/Smart House.spl", cache.mainDatabase(), &cache, false, false, 0);
    const char* years[] = {"1999", "2004", "2001"};
    for (int n = 0; n < 3; ++n) {
      auto tag = track("/music/t" + std::to_string(n) + ".mp3");
      tag->setFrame("TYER", std::string(years[n]), 3);
      tag->setFrame("TALB", std::string("Late Hours"), 3);
      tag->setFrame("TLEN", std::string("215000"), 3);
      listing.addTag(tag);
    }
    Picture target;
    target.allocate(300, 300);
    target.fillRectangle(0, 0, 300, 300, 0x302820);
    const int rect[4] = {0, 0, 300, 300};
    // The surface is shared with the track panel above, and text boxes left over from it would
    // loosen this comparison in the wrong places.
    surface.boxes.clear();
    Turnova::drawListInfo(&target, &surface, nullptr, rect, &listing);
    turnova::testing::expectMatchesGolden(turnova::testing::imageOfDc(target.deviceContext, 300, 300),
                                          QStringLiteral("list_info"), surface.boxes,
                                          QStringLiteral("deckcore/frontend/golden"));
  }
}

}  // namespace
}  // namespace deckcore
