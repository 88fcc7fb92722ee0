// Skin fonts (sizes, zoom, smoothing, faces), the font list and the colour keys.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gdi/gdi.h"
#include "skin/skin.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

// Text tests see only the pinned faces, whatever the machine has installed.
const bool kFontsPinned = setenv("FONTCONFIG_FILE", TNV_SOURCE_PATH("/tests/fixtures/fonts.conf"), 1) == 0;

// Fixes what would vary between machines: 96 dpi, and a smoothing answer that each test can
// switch.
class SkinFontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kFontsPinned);
    setScreenDpiQuery([] { return 96; });
    // Reads the member at each call, so a test may change it midway. The captured pointer dies
    // with the fixture, which is why TearDown must clear the query.
    setSubpixelQuery([this] { return clearTypeDesktop; });
  }
  void TearDown() override {
    setScreenDpiQuery({});
    setSubpixelQuery({});
    // The zoom is shared by the whole program and font() leaves it changed.
    skinZoom = 1.0;
  }
  static std::shared_ptr<CSkinFont> font(double zoom, const QString& xml) {
    skinZoom = zoom;
    auto f = std::make_shared<CSkinFont>();
    f->initFromXML(xml);
    return f;
  }
  bool clearTypeDesktop = false;
};

// 10 points scaled by 1.5 are 15, and 15 * 96 / 72 = 20; unscaled, 13.33 rounds to 13. Sizes stay
// positive: 14 * 0.8 = 11.2 gives 11, and 12 * 1.25 gives 15.
TEST_F(SkinFontsTest, HeightsFollowPointsSizesAndTheZoom) {
  struct Case {
    double zoom;
    const char* xml;
    int height;
  } cases[] = {
      {1.5, "<pointsize>10</pointsize>", -20},
      {1.5, "<pointsize>10</pointsize><allowlarger>no</allowlarger>", -13},
      {1.5, "<pointsize>10</pointsize><size>30</size>", -20},  // points win over size
      {0.8, "<size>14</size>", 11},
      {0.8, "<size>14</size><allowsmaller>no</allowsmaller>", 14},
      {1.0, "", 14},
      {1.25, "<size>12</size>", 15},
  };
  for (const Case& c : cases) EXPECT_EQ(font(c.zoom, c.xml)->height, c.height) << c.xml;
  // Raised only because the zoom is not 1; the next line reads an unclean number at zoom 1.
  EXPECT_THROW(font(1.5, "<pointsize>ten</pointsize>"), std::exception);
  EXPECT_EQ(font(1.0, "<pointsize>10pt</pointsize>")->height, -13);  // unscaled: its leading number

  auto f = font(1.0, "<name>List</name><bold>yes</bold><face>Liberation Serif</face><angle>90</angle>");
  EXPECT_EQ(f->name, "list");
  EXPECT_EQ(f->weight, 700);
  EXPECT_EQ(f->face, "Liberation Serif");
  EXPECT_EQ(f->escapement, 900);
  EXPECT_EQ(font(1.0, "")->face, "Arial");
}

// Covers both signs, zero and the limit of 2 in each direction. Every step makes one font and
// frees one, even where the height cannot shrink further, so the count of live fonts must not
// move.
TEST_F(SkinFontsTest, SizeStepsRemakeTheFontAndFreeTheOldOne) {
  struct Case {
    int from;
    bool larger;
    int to;
  } cases[] = {{-12, true, -13}, {14, true, 15}, {0, true, -1}, {-3, false, -2}, {-2, false, -2}, {2, false, 2},
               {3, false, 2}};
  auto f = font(1.0, "");
  const int fontsBefore = tnv::gdi::liveFontCount();
  for (const Case& c : cases) {
    // Set directly, without making a font, so each case starts from its own height whatever the
    // last one left.
    f->height = c.from;
    c.larger ? f->increaseFontSize() : f->decreaseFontSize();
    EXPECT_EQ(f->height, c.to) << c.from;
    EXPECT_EQ(tnv::gdi::liveFontCount(), fontsBefore);
  }
}

// 5 is the ClearType quality and 4 the antialiased one. An explicit yes or no overrides the
// desktop, an unreadable word counts as no, and "AUTO" shows that letter case does not matter.
TEST_F(SkinFontsTest, ClearTypeFollowsTheDesktopOnlyForAuto) {
  clearTypeDesktop = true;
  EXPECT_EQ(font(1.0, "")->quality, 5);
  EXPECT_EQ(font(1.0, "<cleartype>no</cleartype>")->quality, 4);
  EXPECT_EQ(font(1.0, "<cleartype>maybe</cleartype>")->quality, 4);
  clearTypeDesktop = false;
  EXPECT_EQ(font(1.0, "<cleartype>AUTO</cleartype>")->quality, 4);
  EXPECT_EQ(font(1.0, "<cleartype>yes</cleartype>")->quality, 5);
}

TEST_F(SkinFontsTest, FontListLookups) {
  CSkin skin;
  // Two entries: the empty entry 0 and the built-in default.
  ASSERT_EQ(skin.fonts.size(), 2u);
  EXPECT_EQ(skin.fonts[1]->name, "default");
  EXPECT_EQ(skin.fonts[1]->height, 14);
  // Replaces entry 1, so the size of the list stays the same.
  skin.addFontFromXML("<name>Default</name><size>20</size>");
  ASSERT_EQ(skin.fonts.size(), 2u);
  EXPECT_EQ(skin.fonts[1]->height, 20);
  skin.addFontFromXML("<name>title</name><size>11</size>");
  skin.addFontFromXML("<name>Title</name><size>12</size>");
  // Both "title" fonts remain, at entries 2 and 3; the later one, with height 12, is found.
  EXPECT_EQ(skin.getFont("TITLE")->height, 12);
  EXPECT_EQ(skin.getFontHandle("title", nullptr), skin.fonts[3]->Font);
  EXPECT_EQ(skin.getFont("nothing"), skin.fonts[1]);
  EXPECT_EQ(skin.getFont(""), skin.fonts[1]);
  // Taken from entry 2, so that a wrong fall back to the default font would show as a different
  // handle.
  tnv::gdi::HFONT mine = skin.fonts[2]->Font;
  EXPECT_EQ(skin.getFontHandle("nothing", mine), mine);  // the caller's handle stays
  EXPECT_EQ(skin.getFontHandle("", mine), mine);
  EXPECT_EQ(skin.getFontHandle("", nullptr), skin.fonts[1]->Font);
}

TEST_F(SkinFontsTest, ColourKeysAndSongColours) {
  CSkin skin;
  // Lands at index 1, behind the empty entry 0.
  skin.colors.push_back(readSkinColor("<name>Deck Blue</name><r>10.5</r><g>20</g><b>300</b>"));
  EXPECT_EQ(skin.colors[1].col, 0xFF140Au);  // 10.5 to even, blue capped at 255
  EXPECT_EQ(skin.GetColor("  deck BLUE "), 0xFF140Au);
  EXPECT_EQ(skin.GetColor("<name>DECK blue</name>"), 0xFF140Au);
  EXPECT_EQ(skin.GetColor("<r>300</r><b>1</b>"), 0x0100FFu);
  // The negative red becomes 0 and green 7 sits in the second byte, giving 0x000700.
  EXPECT_EQ(skin.GetColor("<r>-5</r><g>7</g>"), 0x000700u);
  EXPECT_EQ(skin.GetColor("unknown"), 0u);

  ASSERT_EQ(skin.getNbSongColors(), 1);
  EXPECT_EQ(skin.getSongColor(1).name, "Remove Color");
  skin.songColors.push_back(readSkinColor("<name>Hot</name><r>255</r>"));
  EXPECT_EQ(skin.getSongColorByName("HOT"), 0xFF);
  EXPECT_EQ(skin.getSongColorByName("cold"), -1);
}

// The equality alone would also hold if every face fell back to the same font; the DejaVu Sans
// comparison shows that the measurement can tell faces apart.
TEST_F(SkinFontsTest, ArialIsDrawnWithLiberationSansMetrics) {
  tnv::gdi::ensureGuiApplication();
  const auto measure = [](const char* face) {
    tnv::gdi::HFONT f = tnv::gdi::CreateFontA(-20, 0, 0, 0, 400, false, false, false, 0, 0, 0, 4, 0, face);
    tnv::gdi::HDC dc = tnv::gdi::CreateCompatibleDC(nullptr);
    tnv::gdi::SelectObject(dc, f);
    tnv::gdi::Rect r{0, 0, 1000, 100};
    // With DT_CALCRECT nothing is drawn; r is set to the size of the text, which has to be
    // measured on one line for the widths to compare.
    tnv::gdi::DrawTextA(dc, "Turnova mixes 0123456789", -1, &r, tnv::gdi::DT_CALCRECT | tnv::gdi::DT_SINGLELINE);
    // The context goes first, because the font is still selected into it.
    tnv::gdi::DeleteDC(dc);
    tnv::gdi::DeleteObject(f);
    return std::pair(r.right, r.bottom);
  };
  EXPECT_EQ(measure("Arial"), measure("Liberation Sans"));
  EXPECT_NE(measure("Arial").first, measure("DejaVu Sans").first);
}

}  // namespace
}  // namespace turnova
