// One picture showing every drawing export, compared byte for byte (alpha included) with a
// golden PNG that a person has looked at. Set TNV_UPDATE_GOLDEN=1 to rewrite the golden after
// a deliberate change, then look at it again before committing.
#include "deckcore/draw.h"
#include "deckcore/picture.h"
#include "deckcore/utils/imaging/picture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include "tests/support/build_paths.h"

using namespace tnv::gdi;

namespace {

const char* kGolden = TNV_SOURCE_PATH("/tests/fixtures/golden/draw_test_card.png");

// Widening byte by byte is correct for ASCII only. The rectangle takes its size from the measured
// text, and DT_NOCLIP keeps a glyph that reaches beyond it from being cut.
void label(HDC dc, const char* text, int x, int y) {
  const std::u16string t(text, text + std::strlen(text));  // ASCII labels
  Rect r{x, y, x + GetTextWidth(dc, text), y + GetTextHeight(dc, text)};
  visDrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &r, DT_SINGLELINE | DT_NOCLIP);
}

// Draws every item at fixed coordinates on a 320 by 240 card, so moving or reordering calls
// changes the picture and needs a new golden. Font, text colour and background mode are set once
// and stay in force for the labels. Colours are written 0xBBGGRR: 0x0000FF is red.
void drawCard(CpicHandle card) {
  HDC dc = static_cast<HDC>(cpic_getHDC(card));
  const Rect all{0, 0, 320, 240};
  DrawRectangle(dc, &all, 0x303030, 0, false, false, false, 1);

  LogFont lf;
  lf.height = -11;
  HFONT font = CreateFontIndirect(&lf);
  // The previous font is kept because it has to be selected back before this one can be deleted.
  HGDIOBJ oldFont = visSelectObject(dc, font);
  visSetTextColor(dc, 0xFFFFFF);
  SetBkMode(dc, TRANSPARENT);

  // Row 1: lines as rectangles.
  label(dc, "vLine", 4, 2);
  // The coordinates in this group give horizontal and vertical lines, and a slanted one from (82,
  // 16) to (120, 22).
  vLineStraightSimple(dc, 4, 18, 60, 18, 0x00FFFF);
  vLineStraightSimple(dc, 64, 16, 64, 40, 0x00FFFF);
  vLine(dc, 4, 24, 60, 24, 0x0000FF, false, 3, -1, 0);
  vLine(dc, 4, 32, 60, 32, 0xFF0000, false, 6, 0x00FF00, 0);
  vLine(dc, 70, 16, 70, 56, 0xFFFFFF, false, 8, 0x800000, 1);
  vLine(dc, 82, 16, 120, 22, 0x0080FF, false, 1, 0x000040, -1);

  // Row 1, right: rectangles.
  label(dc, "DrawRectangle", 130, 2);
  const Rect solid{130, 16, 160, 40}, vertical{164, 16, 194, 40}, horizontal{198, 16, 240, 40}, frame{246, 16, 272, 38};
  DrawRectangle(dc, &solid, 0x00C000, 0, false, false, false, 1);
  DrawRectangle(dc, &vertical, 0xFFFFFF, 0x000080, false, true, true, 1);
  DrawRectangle(dc, &horizontal, 0x00FFFF, 0x400000, false, true, false, 1);
  DrawRectangle(dc, &frame, 0xFF80FF, 0, true, false, false, 2);
  // Takes the card's handle, where the calls around it take the device context.
  cpic_gradientFill(card, 280, 16, 316, 40, 0xFF8000, 0x002000, 0);

  // Row 2: pen shapes and hatches.
  label(dc, "vLinesAdv", 4, 60);
  vLinesAdv(dc, 4, 76, 60, 110, 0xFFFF00, 0, 0, 0, 0, 1, 0);
  vLinesAdv(dc, 10, 112, 60, 126, 0x00FF00, 0, 0, 0, 0, 4, 0);
  vLinesAdv(dc, 70, 76, 110, 106, 0xFFFFFF, 2, 12, 12, 0x0000C0, 2, 0);
  for (int hatch = 1; hatch <= 6; ++hatch) {
    // Cells are 30 wide at a pitch of 34: the first starts at 116, and the sixth at 286 ends at
    // 316, just inside the card.
    const int x = 116 + (hatch - 1) * 34;
    vLinesAdv(dc, x, 76, x + 30, 106, 0xC0C0C0, 2, 8, 8, 0x00A0FF, 1, hatch);
  }

  // Row 3: circles.
  label(dc, "drawCircle", 4, 128);
  drawCircle(dc, 4, 144, 44, 184, 0x00FFFF, 0x303030, 1.5f, true);
  drawCircle(dc, 50, 144, 90, 184, 0xFF8040, 0x303030, 2.0f, false);
  // Angles are in radians. This call spans half a turn from pi/2, the next one half a turn from 0.
  drawCircle2(dc, 96, 144, 136, 184, 0x40FF40, 0x303030, std::numbers::pi / 2, 3 * std::numbers::pi / 2, 2.0f,
              false);
  drawCircle2(dc, 142, 144, 182, 184, 0xFF40FF, 0x303030, 0.0, std::numbers::pi, 1.0f, true);

  // Row 3, right: blits from a small source picture.
  label(dc, "visBitBlt", 190, 128);
  CpicHandle tile = cpic_create(16, 16);
  HDC tileDc = static_cast<HDC>(cpic_getHDC(tile));
  const Rect tileAll{0, 0, 16, 16}, tileQuarter{0, 0, 8, 8};
  HBRUSH red = visCreateSolidBrush(0x0000FF), blue = visCreateSolidBrush(0xFF0000);
  // Blue with a red top left quarter: the tile has no left-right or top-bottom symmetry, so a
  // flipped or shifted copy shows up.
  visFillRect(tileDc, &tileAll, blue);
  visFillRect(tileDc, &tileQuarter, red);
  visBitBlt(dc, 190, 144, 16, 16, tileDc, 0, 0, SRCCOPY);
  // SRCINVERT XORs the tile with the pixels already on the card, so the result depends on the
  // background. NOTSRCCOPY below uses the tile alone: red 0x0000FF becomes 0xFFFF00.
  visBitBlt(dc, 210, 144, 16, 16, tileDc, 0, 0, SRCINVERT);
  visBitBlt(dc, 230, 144, 16, 16, tileDc, 0, 0, NOTSRCCOPY);
  visStretchBlt(dc, 250, 144, 22, 30, tileDc, 0, 0, 16, 16, SRCCOPY);
  // The negative width mirrors the tile and extends it leftwards from x = 296 to 276, clear of the
  // previous copy, which ends at 272.
  visStretchBlt(dc, 296, 144, -20, 40, tileDc, 0, 0, 16, 16, SRCCOPY);
  // The blits have copied their pixels, so the brushes and the tile can go before the card is
  // finished.
  visDeleteObject(red);
  visDeleteObject(blue);
  cpic_destroy(tile);

  // Row 4: pen lines and text.
  label(dc, "visLineTo", 4, 190);
  // Sets the current point. Each visLineTo starts where the last one ended, and the third returns
  // to (4, 236) and closes the triangle.
  visMoveToEx(dc, 4, 236, nullptr);
  visLineTo(dc, 30, 206);
  visLineTo(dc, 56, 236);
  visLineTo(dc, 4, 236);

  HBRUSH panel = visCreateSolidBrush(0x202060);
  const Rect textBox{70, 192, 316, 236};
  visFillRect(dc, &textBox, panel);
  visDeleteObject(panel);
  // visDrawTextW takes a rectangle it may write to, so each text gets its own copy of textBox.
  Rect centred = textBox;
  const std::u16string title = u"Turnova \u266B 128.00 BPM";
  visSetTextColor(dc, 0x80FFFF);
  // A count of -1 means the text is zero-terminated.
  visDrawTextW(dc, title.c_str(), -1, &centred, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  Rect corner = textBox;
  SetBkMode(dc, OPAQUE);
  visSetBkColor(dc, 0x000000);
  visSetTextColor(dc, 0x00FF00);
  visDrawTextW(dc, u"opaque", -1, &corner, DT_SINGLELINE | DT_RIGHT | DT_BOTTOM);
  SetBkMode(dc, TRANSPARENT);

  // In GDI a font must not be deleted while it is selected, hence this order.
  visSelectObject(dc, oldFont);
  visDeleteObject(font);
}

// Reads the pixels straight from the picture behind the handle and returns a copy that outlives
// the card. ARGB32 is not premultiplied, so colour bytes survive unchanged whatever the alpha.
QImage toImage(CpicHandle card) {
  const auto* picture = static_cast<const deckcore::Picture*>(card);
  QImage image(picture->width, picture->height, QImage::Format_ARGB32);
  for (int y = 0; y < picture->height; ++y)
    for (int x = 0; x < picture->width; ++x) {
      const std::uint8_t* p = picture->pixelAt(x, y);  // blue, green, red, alpha
      image.setPixel(x, y, qRgba(p[2], p[1], p[0], p[3]));
    }
  return image;
}

TEST(DrawTestCard, EveryPrimitiveMatchesTheGoldenPicture) {
  ensureGuiApplication();
  CpicHandle card = cpic_create(320, 240);
  drawCard(card);
  const QImage actual = toImage(card);
  cpic_destroy(card);

  // Only the exact value "1" rewrites the golden. The test then goes on and compares with the file
  // just saved, which also checks that the PNG reads back identically.
  if (const char* update = std::getenv("TNV_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    QDir().mkpath(QFileInfo(kGolden).absolutePath());
    ASSERT_TRUE(actual.save(kGolden, "PNG"));
  }
  QImage golden(kGolden);
  ASSERT_FALSE(golden.isNull()) << "missing " << kGolden;
  // The PNG loader chooses its own pixel format, so both images are brought to the same one before
  // comparing.
  golden = golden.convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(golden.size(), actual.size());
  int differing = 0;
  // Counts every differing pixel instead of stopping at the first, so the failure shows how large
  // the change is.
  for (int y = 0; y < actual.height(); ++y)
    for (int x = 0; x < actual.width(); ++x) differing += actual.pixel(x, y) != golden.pixel(x, y);
  if (differing) actual.save(QDir::current().filePath("draw_test_card.actual.png"), "PNG");
  EXPECT_EQ(differing, 0) << "pixels differ; the picture drawn is draw_test_card.actual.png in the build folder";
}

}  // namespace
