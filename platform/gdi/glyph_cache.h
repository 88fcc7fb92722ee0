#pragma once
// Inside the drawing layer: rendered glyphs kept per font, so a line of plain text is composed
// from cached coverage masks instead of being shaped and painted by Qt again. Lists and
// displays draw the same few hundred characters frame after frame.
//
// Every glyph is rendered once by Qt at each 64th of a pixel where it falls,
// and advances and pair kerning are Qt's own measures, so a composed line covers the same
// pixels with the same coverage as Qt's painting of the whole line. Texts with characters
// outside the plain Latin ranges (marks, other scripts, controls) are left to Qt.
//
// Per thread: each drawing thread keeps its own cache, so no lock is taken.
#include <QFont>
#include <QString>

#include <cstdint>
#include <vector>

namespace tnv::gdi {

// Coverage 0..255 of a rectangle of the surface, row by row.
struct CoverageMask {
  int left = 0, top = 0, width = 0, height = 0;
  std::uint8_t* data = nullptr;  // width * height
  std::uint8_t& at(int x, int y) { return data[static_cast<std::size_t>(y - top) * width + (x - left)]; }
};

struct Glyph;
// A glyph placed on the surface: its covered box starts at (x, y).
struct PlacedGlyph {
  const Glyph* glyph;
  int x, y;
};

// Whether the glyphs of a line can be placed in this font.
bool composable(const QFont& font, const QString& text);
// Appends the glyphs of text drawn with its origin at x and baseline y, as QPainter::drawText
// from (x, y) with antialiasing places them, and widens *box (left, top, right, bottom) to the
// pixels they cover. Only the glyphs that may cover columns left to right (exclusive) are
// placed, and placing stops past right, however long the text. Only for composable texts; the
// glyphs stay valid until the next call of composable or placeGlyphs on this thread.
void placeGlyphs(const QFont& font, const QString& text, int x, int y, int left, int right,
                 std::vector<PlacedGlyph>& out, int box[4]);
// Adds the coverage of placed glyphs, in order and as Qt's painting lays them over each other,
// clipped to the mask.
void addCoverage(const std::vector<PlacedGlyph>& glyphs, CoverageMask& mask);
// Adds full coverage over a rectangle (an underline), clipped to the mask.
void coverRect(CoverageMask& mask, int left, int top, int width, int height);

}  // namespace tnv::gdi
