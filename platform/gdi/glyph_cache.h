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

// Whether composeLine can draw the text in this font.
bool composable(const QFont& font, const QString& text);
// Adds the coverage of text drawn with its origin at x and baseline y, as QPainter::drawText
// from (x, y) with antialiasing would; clipped to the mask. Only for composable texts.
void composeLine(const QFont& font, const QString& text, int x, int y, CoverageMask& mask);
// Adds full coverage over a rectangle (an underline), clipped to the mask.
void coverRect(CoverageMask& mask, int left, int top, int width, int height);

}  // namespace tnv::gdi
