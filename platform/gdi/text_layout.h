#pragma once
// Inside the drawing layer: fonts and the placement of text lines, shared by measuring and drawing.
#include "platform/gdi/gdi_objects.h"

#include <QFont>
#include <QString>

#include <vector>

namespace tnv::gdi {

// The Qt font for a selected font (the stock one: DejaVu Sans, 16 pixels a cell).
QFont fontFor(const Font* font);

struct TextLine {
  QString text;  // as drawn: prefixes resolved, elided
  int x = 0;
  int top = 0;
  int width = 0;  // advance
  // The access key's underline: its x from the line's start and width; width 0 none.
  int underlineX = 0, underlineWidth = 0;
};

struct TextLayout {
  QFont font;
  int ascent = 0;
  int lineHeight = 0;  // ascent + descent, as a line is measured
  int top = 0, width = 0, height = 0;  // width: the widest line
  int left = 0, right = 0;            // leftmost and rightmost ends of the placed lines
  std::vector<TextLine> lines;
};

// Places text in rect by the DrawText format flags.
TextLayout layOutText(const QFont& font, const QString& text, const Rect& rect, std::uint32_t format);

}  // namespace tnv::gdi
