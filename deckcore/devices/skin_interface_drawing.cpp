// Drawing skin objects: the dispatch by object type, the primitives every pixel goes through,
// text and text objects. An implementation may replace the renderer by overriding the
// primitives alone.
//
// Threads: the thread that owns the skin only.
#include <algorithm>
#include <cmath>

#include "deckcore/draw.h"
#include "devices/skin_interface.h"
#include "devices/surface_units.h"
#include "platform/gdi/gdi.h"
#include "skin/skin.h"
#include "skin/skin_list_box.h"
#include "skin/skin_text_box.h"
#include "utils/encoding.h"
#include "utils/imaging/picture.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {
namespace {

namespace gdi = tnv::gdi;

}  // namespace

// The index picks the state slot, with its redraw flag and text box, while player, as actingPlayer
// returns it, decides whose values are read. With partialRedraw on, an object whose flag is down
// is skipped. Reaching the end lowers the flag, even for an unknown type or a list without a
// state, so it has to be raised again before the next partial draw.
void SkinInterface::drawObject(Picture* target, SkinObject* object, int index, SkinWindow* window) {
  if (!target || !object || index < 0 || index >= kSkinPlayerIndexes) return;
  const int player = actingPlayer(object, index);
  SkinObjectState& state = object->states[static_cast<std::size_t>(index)];
  if (partialRedraw && !state.needsRedraw) return;
  switch (object->type) {
    case kTypeText:
    case kTypeTextPercentage: drawTextObject(target, object, player, index); break;
    case kTypeButton: drawButton(target, object, player, index, window); break;
    case kTypeSlider: drawSlider(target, object, player, index); break;
    case kTypeKnob: drawKnob(target, object, player, index, -1.0); break;
    case kTypeListBox: {
      // The list widget lives in the player's state, not in the slot of index, so two indexes
      // acting for the same player share one widget. Its rectangle is copied at each draw, so it
      // follows an object that has moved.
      SkinObjectState* own = object->state(player);
      if (!own) break;
      // A widget made now (createListBox keeps it in its owner's state) is drawn next frame.
      if (own->listBox) {
        own->listBox->setRect(object->rect);
        own->listBox->draw(target);
      } else {
        createListBox(object);
      }
      break;
    }
    case kTypeTextBox:
      // Made on the first draw and kept in the state of this index, so indexes do not share a text
      // box.
      if (!state.textBox) state.textBox = std::make_unique<SkinTextBox>(object, this, index);
      state.textBox->draw(target);
      break;
    default: break;
  }
  state.needsRedraw = false;
}

void SkinInterface::blit(Picture* target, int x, int y, int width, int height, Picture* source, int sourceX,
                         int sourceY) {
  if (!target || !source || source->empty()) return;
  source->blitTo(target, x, y, width, height, sourceX, sourceY);
}

// Corners may come in either order: (50, 9) to (10, 2) fills the same area as (10, 2) to (50, 9).
// A batch is opened and closed here only when none is open, so a run of fills between beginFill
// and endFill stays one batch.
void SkinInterface::fillRect(Picture* target, int x1, int y1, int x2, int y2, unsigned color) {
  if (!target || target->empty()) return;
  const bool own = !fillBatch;
  if (own) beginFill(target, 0);
  target->fillRectangle(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), color);
  if (own) endFill();
}

// The batch is a flag, not a count. An inner pair of calls, such as the one in fillGradient,
// therefore ends an outer batch too, and later fillRect calls open their own.
void SkinInterface::beginFill(Picture*, int) { fillBatch = true; }
void SkinInterface::endFill() { fillBatch = false; }

void SkinInterface::fillGradient(Picture* target, int x1, int y1, int x2, int y2, unsigned colorA, unsigned colorB,
                                 bool horizontal) {
  if (x1 >= x2 || y1 >= y2 || !target || target->empty()) return;
  // Columns or rows outside the picture draw nothing: skip them rather than walk them.
  const int from = horizontal ? std::max(x1, 0) : std::max(y1, 0);
  const int to = horizontal ? std::min(x2, target->width) : std::min(y2, target->height);
  // Converted before the subtraction, so edges far apart cannot overflow an int.
  const double span = horizontal ? static_cast<double>(x2) - x1 : static_cast<double>(y2) - y1;
  const int start = horizontal ? x1 : y1;
  beginFill(target, 0);
  for (int j = from; j < to; ++j) {
    // The amount is measured from the unclipped start, so clipping does not shift the colours:
    // from x1 = -10000 to x2 = 10000 the first visible column, j = 0, gets 0.5. The end is
    // exclusive, so a width of 4 gives 0, 0.25, 0.5 and 0.75.
    const unsigned c = getColorMix(colorA, colorB, static_cast<float>((j - start) / span));
    if (horizontal)
      fillRect(target, j, y1, j + 1, y2, c);
    else
      fillRect(target, x1, j, x2, j + 1, c);
  }
  endFill();
}

void SkinInterface::fillRectTransparent(Picture* target, float x1, float y1, float x2, float y2, unsigned color,
                                        int transparency) {
  if (!target || target->empty()) return;
  beginFill(target, 1);
  // Transparency 0 becomes opacity 255, 100 becomes 155, and 255 or more becomes 0, which fills
  // nothing but still opens and closes the batch.
  const int opacity = 255 - std::clamp(transparency, 0, 255);
  if (opacity > 0)
    target->fillTransparent(units(std::min(x1, x2)), units(std::min(y1, y2)), units(std::max(x1, x2)),
                            units(std::max(y1, y2)), color, opacity);
  endFill();
}

void SkinInterface::drawLine(Picture* target, int x1, int y1, int x2, int y2, float width, unsigned color, float) {
  if (!target || target->empty()) return;
  // The width is handed on only when this call opens the batch; inside a caller's batch, the width
  // given to beginLines stands.
  const bool own = !lineBatch;
  if (own) beginLines(target, width);
  target->drawLine(x1, y1, x2, y2, color);
  if (own) endLines();
}

void SkinInterface::beginLines(Picture*, float) {
  // Ending an open batch first keeps begin and end paired when a caller starts lines of another
  // width.
  if (lineBatch) endLines();
  lineBatch = true;
}

void SkinInterface::endLines() { lineBatch = false; }

void SkinInterface::drawImageRef(Picture* target, SkinImageRef* image, float x, float y, bool lit, int) {
  if (!image || !image->sheet) return;
  const SkinRect& a = image->rect;
  // The lit cell is the image's own area and the unlit one stands two widths to its right: with
  // left 0 and width 8 the unlit cell is read from x = 16. The cell between them is not used here.
  const float sourceX = lit ? a.left : a.left + 2 * a.width;
  blit(target, units(x), units(y), units(a.width), units(a.height), image->sheet, units(sourceX),
       units(a.top));
}

void SkinInterface::drawText(Picture* target, const std::string& text, float x, float y, float width, float height,
                             unsigned color, SkinFont* font, int, int ellipsis, int alignment) {
  if (text.empty() || !target || !target->deviceContext) return;
  gdi::Rect r{units(x), units(y), units(x + width), units(y + height)};
  // Colour and font stay set on the device context after the call. A font without a handle leaves
  // the current selection as it is.
  gdi::SetTextColor(target->deviceContext, color);
  if (font && font->handle) gdi::SelectObject(target->deviceContext, font->handle);
  // Alignment 1 centres, 2 sets to the right, and other values set to the left. DT_NOPREFIX draws
  // an ampersand as itself instead of underlining the next letter.
  std::uint32_t format = alignment == 1   ? gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_NOPREFIX
                         : alignment == 2 ? gdi::DT_RIGHT | gdi::DT_VCENTER | gdi::DT_NOPREFIX
                                          : gdi::DT_LEFT | gdi::DT_VCENTER | gdi::DT_NOPREFIX;
  if (ellipsis == 1) format |= gdi::DT_END_ELLIPSIS;
  const std::u16string wide = utf8ToWide(text);
  gdi::DrawTextW(target->deviceContext, wide.c_str(), static_cast<int>(wide.size()), &r, format);
}

// Both sizes are read and then overwritten, so callers must set them first. Without a device
// context they stay as they were, and for empty text the given sizes come back as whole units.
// DT_CALCRECT makes DrawTextW compute the rectangle without drawing.
void SkinInterface::measureText(Picture* target, const std::string& text, float* width, float* height,
                                SkinFont* font) {
  if (!target || !target->deviceContext) return;
  gdi::Rect r{0, 0, width ? units(*width) : 0, height ? units(*height) : 0};
  if (font && font->handle) gdi::SelectObject(target->deviceContext, font->handle);
  const std::u16string wide = utf8ToWide(text);
  if (!wide.empty())
    gdi::DrawTextW(target->deviceContext, wide.c_str(), static_cast<int>(wide.size()), &r,
                   gdi::DT_CALCRECT | gdi::DT_NOCLIP);
  if (width) *width = static_cast<float>(r.right);
  if (height) *height = static_cast<float>(r.bottom);
}

void SkinInterface::drawTextInRect(Picture* target, const std::string& text, float left, float top, float right,
                                   float bottom, unsigned color, SkinFont* font, int alignment, SkinObjectState*,
                                   bool) {
  drawText(target, text, left, top, right - left, bottom - top, color, font, 0, 0, alignment);
}

void SkinInterface::drawObjectText(Picture* target, const std::string& text, SkinObject* object, int index,
                                   unsigned color, SkinFont* font) {
  if (text.empty() || !object) return;
  int alignment = 0;
  // The draw type alone sets the alignment, except type 5, which centres on a button and stands
  // left elsewhere. Types 3, 8 and 9 also ask for scrolling, which drawTextInRect here ignores.
  switch (object->drawType) {
    case 1: case 2: case 7: case 8: alignment = 1; break;
    case 5: alignment = object->type == kTypeButton ? 1 : 0; break;
    case 4: case 9: alignment = 2; break;
    default: break;
  }
  const bool scroll = object->drawType == 3 || object->drawType == 8 || object->drawType == 9;
  const SkinRect& r = object->rect;
  drawTextInRect(target, text, r.left, r.top, r.right, r.bottom, color, font, alignment, object->state(index), scroll);
}

void SkinInterface::drawTextObject(Picture* target, SkinObject* object, int player, int index) {
  if (!object || object->drawType < 0) return;
  // The default font is stored in the object, so later draws skip the lookup.
  if (!object->font && skin) object->font = skin->getFont("default");
  // The percentage is cut, not rounded, and padded to two digits: 0 gives "00%", 0.5 gives "50%"
  // and 1 gives "100%".
  const std::string text =
      object->type == kTypeTextPercentage
          ? padLeft(intToString(static_cast<int>(getRelative(object->valueId, object->valueSpecifier, player) * 100)),
                    "0", 2) + "%"
          : getText(object->valueId, object->valueSpecifier, player);
  const SkinRect& r = object->rect;
  if (object->type == kTypeTextBox) {
    if (!object->colorSet[1]) object->colors[1] = 0xC8C8C8;
    fillRect(target, units(r.left), units(r.top), units(r.right), units(r.bottom), object->colors[1]);
    if (!object->colorSet[0]) object->colors[0] = 0;
    const bool focused = object->window && index >= 0 && index < kSkinPlayerIndexes &&
                         object->window->focusedObject[static_cast<std::size_t>(index)] == object;
    // The caret shows for the first 500 of every 1000 counts of now().
    if (focused && static_cast<long long>(now()) % 1000 < 500) {
      float w = 0, h = 0;
      measureText(target, text, &w, &h, object->font);
      if (h < 1) h = r.height - 1;
      if (h > r.height) h = r.height;
      const int d = object->drawType;
      // The caret follows the end of the text. With left 10, width 100 and text 40 wide, centred
      // text ends at 10 + 50 + 20 = 80 and left-aligned text at 50; the caret is one unit wide and
      // starts 3 further on.
      const float x = d == 1 || d == 2 || d == 7 ? r.left + r.width / 2 + w / 2 : r.left + w;
      fillRect(target, units(x + 3), units(r.top + 1), units(x + 4), units(r.top + h - 1),
               object->colors[0]);
    }
  }
  unsigned color = object->colors[0];
  const SkinObjectState* state = object->state(index);
  switch (object->drawType) {
    case 1: case 2: case 3: case 8: case 9:
      if (object->colorSet[1] && getState(object->valueId, object->valueSpecifier, player, object->window))
        color = object->colors[1];
      break;
    case 5: case 6: case 7:
      if (!state) break;
      // Pressed wins over hover, and hover over the value's state. An active value takes the third
      // colour, or the second when the third is unset. A constant is excluded before getState is
      // asked.
      if (state->pressed && object->colorSet[3]) {
        color = object->colors[3];
      } else if (state->mouseOver && object->colorSet[1]) {
        color = object->colors[1];
      } else if (((state->mouseOver && object->colorSet[2]) ||
                  (!state->mouseOver && (object->colorSet[1] || object->colorSet[2]))) &&
                 object->valueId != kValueConstant &&
                 getState(object->valueId, object->valueSpecifier, player, object->window)) {
        color = object->colorSet[2] ? object->colors[2] : object->colors[1];
      }
      break;
    default: break;
  }
  drawObjectText(target, text, object, index, color, object->font);
}

}  // namespace deckcore
