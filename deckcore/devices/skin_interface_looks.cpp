// The looks of buttons, sliders and knobs by draw type: state pictures, frame strips, the
// built-in push button, check box, drop-down and arrow, tiling; bars, handles, revealed
// pictures, lamp rows and picture tracks; the pointer line, the rotated picture and the
// position strip. Every pixel goes through the interface's primitives.
//
// Threads: the thread that owns the skin only.
#include <algorithm>
#include <cmath>
#include <memory>

#include "deckcore/draw.h"
#include "devices/skin_interface.h"
#include "devices/surface_units.h"
#include "skin/skin.h"
#include "utils/imaging/picture.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {
namespace {

// Picture n (1 to 4) of the object when it has a sheet.
SkinImageRef* picture(SkinObject& o, int n) {
  SkinImageRef& p = o.pictures[static_cast<std::size_t>(n - 1)];
  return p.sheet ? &p : nullptr;
}

unsigned mix(unsigned a, unsigned b, float t) { return getColorMix(a, b, t); }

constexpr double kKnobStep = 0.17453278;  // about 10 degrees: a rotated knob renders again

// Picture n at the object's corner, with its own area size (or the width given).
void drawPicture(SkinInterface& s, Picture* target, SkinObject& o, const SkinImageRef& p, float width = -1) {
  // The size comes from the picture's area, not from the object, so a picture is neither stretched
  // nor cut to the object's rectangle unless a width is passed in.
  s.blit(target, units(o.rect.left), units(o.rect.top), units(width < 0 ? p.rect.width : width),
         units(p.rect.height), p.sheet, units(p.rect.left), units(p.rect.top));
}

std::string caption(SkinInterface& s, SkinObject& o, int player) {
  // A tooltip starting with the mark replaces the other sources: "*-*Play" gives "Play", even when
  // the object has a name. The value's text is the last resort.
  if (hasPrefix(o.tooltip, "*-*")) return o.tooltip.substr(3);
  if (!o.name.empty()) return o.name;
  return s.getText(o.valueId, o.valueSpecifier, player);
}

}  // namespace

// Pressed and hover come from the state of index, the value from player. Looks that need the value
// call on(), so the others do not query it.
void SkinInterface::drawButton(Picture* target, SkinObject* object, int player, int index, SkinWindow* window) {
  if (!object || index < 0 || index >= kSkinPlayerIndexes) return;
  SkinObject& o = *object;
  const SkinObjectState& st = o.states[static_cast<std::size_t>(index)];
  const auto on = [&] { return getState(o.valueId, o.valueSpecifier, player, window); };
  const float l = o.rect.left, t = o.rect.top, r = o.rect.right, b = o.rect.bottom, h = o.rect.height;
  SkinImageRef* p1 = picture(o, 1);
  SkinImageRef* p2 = picture(o, 2);
  SkinImageRef* p3 = picture(o, 3);
  SkinImageRef* p4 = picture(o, 4);
  // Tries the rules in order and draws the first that applies and has a picture. A state without
  // its picture falls through: in type 0 a pressed button lacking picture 2 shows picture 1 while
  // hovered, otherwise picture 3.
  const auto first = [&](std::initializer_list<std::pair<bool, SkinImageRef*>> rules) {
    for (const auto& [applies, p] : rules)
      if (applies && p) {
        drawPicture(*this, target, o, *p);
        return;
      }
  };
  SkinFont* font = o.font ? o.font : (skin ? skin->getFont("default") : nullptr);
  switch (o.drawType) {
    case 0: first({{st.pressed, p2}, {st.mouseOver, p1}, {true, p3}}); return;
    case 1: first({{st.pressed, p2}, {on() && p3, p3}, {st.mouseOver, p1}, {true, p4}}); return;
    case 2:
      // This look calls the picture directly instead of fillRect, so the target is checked here.
      // The lamp is inset by 4 on each side.
      if (target)
        target->fillRectangle(units(l + 4), units(t + 4), units(r - 4), units(b - 4),
                              on() ? 0x00FF00 : 0x0000FF);
      return;
    case 3: first({{st.pressed, p4}, {on() && p3, p3}, {st.mouseOver, p1}, {true, p2}}); return;
    case 4: {
      // The sizes divide below, so an object without extent stops here.
      if (!p1 || o.rect.height <= 0 || o.rect.width <= 0) return;
      const float W = o.rect.width, H = o.rect.height;
      // Counts frames by how often the object's size fits the picture area, rounded to the nearest
      // whole. Two or more in height means a vertical stack, otherwise they are counted across. An
      // area of 40 by 20 on a 20 by 20 object gives 1 in height, then 2 in width.
      int k = units(p1->rect.height / H + 0.5);
      const bool stacked = k >= 2;
      if (!stacked) k = units(p1->rect.width / W + 0.5);
      int frame = -1;
      // Frames are hover, on, pressed and idle, in that order. Pressed needs at least 3 frames and
      // idle 4; with fewer, a pressed button goes on to the later tests, and when none fits
      // nothing is drawn.
      if (st.pressed && k >= 3) frame = 2;
      else if (k >= 2 && on()) frame = 1;
      else if (st.mouseOver && k >= 1) frame = 0;
      else if (k >= 4) frame = 3;
      if (frame < 0) return;
      if (stacked)
        blit(target, units(l), units(t), units(W), units(H), p1->sheet, units(p1->rect.left),
             units(p1->rect.top + frame * H));
      else
        blit(target, units(l), units(t), units(W), units(H), p1->sheet,
             units(p1->rect.left + frame * W), units(p1->rect.top));
      return;
    }
    case 5: {
      if (p1) {
        if (st.pressed && p3) return drawPicture(*this, target, o, *p3);
        if (p4 && on()) return drawPicture(*this, target, o, *p4);
        if (st.mouseOver && p2) return drawPicture(*this, target, o, *p2);
        // The idle picture takes the object's width, unlike the state pictures above, which keep
        // their own.
        return drawPicture(*this, target, o, *p1, o.rect.width);
      }
      const unsigned base = 0x403530;
      // Insets from the four edges with a mixing factor each. The rectangles overlap and later
      // ones cover earlier ones, so the list must run from the outermost to the innermost. Entries
      // sharing a factor mirror each other across the diagonal.
      static constexpr struct { int dl, dt, dr, db; float f; } kBevel[] = {
          {1, 1, 0, 0, 0.96f},   {2, 1, 0, -1, 0.865f}, {1, 2, -1, 0, 0.865f}, {3, 1, 0, -2, 0.82f},
          {1, 3, -2, 0, 0.82f},  {2, 2, -1, -1, 0.585f}, {3, 2, -1, -2, 0.442f}, {2, 3, -2, -1, 0.442f},
          {3, 3, -2, -2, 0.25f}};
      beginFill(target, 0);
      for (const auto& f : kBevel)
        fillRect(target, units(l + f.dl), units(t + f.dt), units(r + f.dr), units(b + f.db),
                 mix(base, 0, f.f));
      // A pressed button moves its face, gradient and caption one unit right and down, while the
      // bevel behind them stays in place.
      const float p = st.pressed ? 1 : 0;
      fillRect(target, units(l + p), units(t + p), units(r - 3 + p), units(b - 3 + p), 0x808080);
      endFill();
      // The hover mix is applied to the result of the on mix, so a button that is both on and
      // hovered differs from one that is only hovered.
      unsigned v = on() ? mix(0xFFF0E0, 0x80FF80, 0.65f) : 0xFFF0E0;
      if (st.mouseOver) v = mix(v, 0xFFFFFF, 0.65f);
      fillGradient(target, units(l + 1 + p), units(t + 1 + p), units(r - 4 + p), units(b - 4 + p),
                   mix(v, 0x202020, 0.5f), v, false);
      drawTextInRect(target, caption(*this, o, player), l + 1 + p, t + 1 + p, r - 2 + p, b - 1 + p, 0, font, 1,
                     &o.states[static_cast<std::size_t>(index)], false);
      return;
    }
    case 6: {
      // A frame of 12 by 12, centred in height: with h = 20 it covers rows 4 to 15. The inside
      // drawn next is 10 by 10, which leaves a border one unit wide.
      fillRect(target, units(l + 2), units(t + (h - 12) / 2), units(l + 14), units(t + (h + 12) / 2),
               0x808080);
      const int x1 = units(l + 3), y1 = units(t + (h - 10) / 2), x2 = units(l + 13),
                y2 = units(t + (h + 10) / 2);
      if (st.mouseOver)
        fillGradient(target, x1, y1, x2, y2, 0x50B4F0, st.pressed ? 0x96DCF5 : 0x328CE6, true);
      else
        fillGradient(target, x1, y1, x2, y2, st.pressed ? 0xFAFFFF : 0xF8EBEB, 0xFFFFFF, false);
      if (on())
        fillGradient(target, units(l + 5), units(t + (h - 7) / 2), units(l + 11),
                     units(t + (h + 7) / 2), 0x32B43C, 0x28963C, false);
      // The preset 10 stands when there is no device context to measure with. A fixed sample is
      // measured because an empty caption would only hand the preset back.
      float th = 10;
      measureText(target, "Ty", nullptr, &th, font);
      const bool fromTooltip = hasPrefix(o.tooltip, "*-*");
      drawTextInRect(target, caption(*this, o, player), l + 17, t + (h - th) / 2, r - 2, fromTooltip ? b : b - 1,
                     o.colors[0], font, 0, &o.states[static_cast<std::size_t>(index)], false);
      return;
    }
    case 7:
    case 8: {
      // The second colour is the ground and the third serves both the frame and the arrow box;
      // defaults apply when they are unset. Pressed and hover change the ground and the arrow but
      // leave the frame colour alone.
      unsigned c = o.colorSet[1] ? o.colors[1] : 0xFFFFFF;
      const unsigned f = o.colorSet[2] ? o.colors[2] : 0x606060;
      unsigned a = 0xC0C0C0;
      if (st.pressed) {
        c = mix(0, c, 0.86f);
        a = 0xFFFFFF;
      } else if (st.mouseOver) {
        c = mix(0xFF0000, c, 0.86f);
        a = 0xDCDCDC;
      }
      beginFill(target, 0);
      fillRect(target, units(l), units(t), units(r), units(b), c);
      fillRect(target, units(r - h), units(t), units(r), units(b), f);
      // The arrow is n deep and 2n - 1 across at its base. With h = 20, n is 6 and the base is 11.
      const int n = units(h * 0.3);
      if (o.drawType == 7) {
        const int x0 = units(r - h + h * 0.15 + 1), y0 = units(h * 0.3 + t);
        // Each row starts one further right and ends one further left, down to a single pixel, so
        // the arrow points down. Type 8 does the same with columns and points right.
        for (int k = 0; k < n; ++k) fillRect(target, x0 + k, y0 + k, x0 + 2 * n - 1 - k, y0 + k + 1, a);
      } else {
        const int x0 = units(r - h + h * 0.3), y0 = units(h * 0.15 + t + 1);
        for (int k = 0; k < n; ++k) fillRect(target, x0 + k, y0 + k, x0 + k + 1, y0 + 2 * n - 1 - k, a);
      }
      // The edges become whole units once and the frame is built from those, so each side is
      // exactly one unit wide. It comes after the fills, which would otherwise cover it.
      const int il = units(l), it = units(t), ir = units(r), ib = units(b);
      fillRect(target, il, it, ir, it + 1, f);
      fillRect(target, il, ib - 1, ir, ib, f);
      fillRect(target, il, it, il + 1, ib, f);
      fillRect(target, ir - 1, it, ir, ib, f);
      endFill();
      drawTextInRect(target, caption(*this, o, player), l + 2, t + 1, r - h - 2, b - 1, o.colors[0], font, 0,
                     &o.states[static_cast<std::size_t>(index)], false);
      return;
    }
    case 100: {
      // The tile size is the loop step below, so a size of zero would never reach the far edge.
      if (!p1 || p1->rect.width < 1 || p1->rect.height < 1) return;
      const float w = p1->rect.width, ph = p1->rect.height;
      // The last column and row are cut to the object: tiles 30 wide over a width of 100 are drawn
      // 30, 30, 30 and 10 wide.
      for (float x = l; x < r; x += w)
        for (float y = t; y < b; y += ph)
          blit(target, units(x), units(y), units(std::min(w, r - x)), units(std::min(ph, b - y)),
               p1->sheet, units(p1->rect.left), units(p1->rect.top));
      return;
    }
    case 101: fillRect(target, units(l), units(t), units(r), units(b), o.colors[0]); return;
    default: return;
  }
}

// Types 0 to 5 are bars and handles, except 3, a knob strip; 6 is a revealed picture, 10 to 12 are
// lamp rows, and 20 and up stand on a track picture. Inversion is applied to the value once at the
// top, so bars, handles and lamps all follow it.
void SkinInterface::drawSlider(Picture* target, SkinObject* object, int player, int index) {
  if (!object) return;
  SkinObject& o = *object;
  const int d = o.drawType;
  if (d < 0 || d >= 30) return;
  double v = getRelative(o.valueId, o.valueSpecifier, player);
  if (o.invert) v = 1 - v;
  const float W = o.rect.width, H = o.rect.height, left = o.rect.left, top = o.rect.top, right = o.rect.right,
              bottom = o.rect.bottom;
  const bool vertical = o.rect.vertical;
  SkinImageRef* p1 = picture(o, 1);
  // Passes the value along so that drawKnob uses the inverted one instead of reading it again.
  if (d == 3) return drawKnob(target, object, player, index, v);
  if (d == 6) {
    if (!p1) return;
    const float w = p1->rect.width;
    // The shape of the picture decides the direction here, not the object's vertical flag. A wide
    // picture is revealed from the left. Otherwise it grows from the bottom: with H = 80 and v =
    // 0.25, the lowest 20 rows of the picture go to the lowest 20 rows of the object.
    if (p1->rect.width > p1->rect.height) {
      blit(target, units(left), units(top), units(w * v), units(H), p1->sheet, units(p1->rect.left),
           units(p1->rect.top));
    } else {
      const double s = H * v;
      blit(target, units(left), units(bottom - s), units(w), units(s), p1->sheet,
           units(p1->rect.left), units(p1->rect.top + p1->rect.height - s));
    }
    return;
  }
  // The bar from the value, for the bar looks and the picture tracks.
  const auto bar = [&](bool track, bool line, double& x1, double& y1, double& x2, double& y2) {
    if (!vertical) {
      // Type 4 starts at the middle. With left 10, W = 100 and v = 0.3 the bar runs from 60 back
      // to 40, which fillRect accepts because it sorts its corners.
      x1 = track ? left + 1 : (d == 4 ? left + W * 0.5 : left);
      x2 = left + W * v;
      // Keeps a horizontal bar visible at value 0 by making it one unit wide. Bars on a track
      // picture have no such minimum.
      if (!track && units(x2) == units(x1)) x2 = x1 + 1;
      y1 = line ? top + H * 0.5 - 1 : top;
      y2 = line ? y1 + 2 : bottom;
    } else {
      y1 = bottom - H * v;
      y2 = !track && d == 4 ? top + H * 0.5 : bottom;
      x1 = line ? left + W * 0.5 - 1 : left;
      x2 = line ? x1 + 2 : right;
    }
  };
  // The handle is drawn within the slider's own place: a changed slider has only that place
  // drawn again, and a handle taller or wider than its track left its old edges beside it.
  const auto handle = [&](const SkinImageRef& p) {
    const float w = p.rect.width, h = p.rect.height;
    // The travel is the track minus the handle, so the ends line up: a handle 12 wide on a track
    // of 120 moves from 0 to 108.
    const double hx = vertical ? left + W / 2 - w / 2 : left + (W - w) * v;
    const double hy = vertical ? bottom - h - (H - h) * v : top + H / 2 - h / 2;
    // What the clipping cuts from the left or top is also skipped in the source. A handle 20 high
    // on a track 10 high starts 5 above it, so source rows 5 to 14 are drawn.
    const int x0 = std::max(units(hx), units(left)), y0 = std::max(units(hy), units(top));
    const int x1 = std::min(units(hx) + units(w), units(right)), y1 = std::min(units(hy) + units(h), units(bottom));
    if (x1 > x0 && y1 > y0)
      blit(target, x0, y0, x1 - x0, y1 - y0, p.sheet, units(p.rect.left) + x0 - units(hx),
           units(p.rect.top) + y0 - units(hy));
    // The position before clipping, so type 5 can centre its text on the whole handle.
    return std::pair<double, double>(hx, hy);
  };
  if (d < 10) {
    if (d >= 7) return;
    double x1, y1, x2, y2;
    bar(false, d == 2, x1, y1, x2, y2);
    if (d == 0 || d == 2 || d == 4) {
      // With both colours set, the second fills the whole track and the bar goes over it. With the
      // second alone, only the part beyond the bar's end is filled.
      if (o.colorSet[1]) {
        if (o.colorSet[0])
          fillRect(target, units(left), units(top), units(right), units(bottom), o.colors[1]);
        else if (vertical)
          fillRect(target, units(left), units(top), units(right), units(y1), o.colors[1]);
        else  // a horizontal track: the part beyond the bar's end, as a vertical one
          fillRect(target, units(x2), units(top), units(right), units(bottom), o.colors[1]);
      }
      if (o.colorSet[0] || o.colorSet[1])
        fillRect(target, units(x1), units(y1), units(x2), units(y2), o.colors[0]);
    }
    if ((d == 1 || d == 2 || d == 5) && p1) {
      const auto [hx, hy] = handle(*p1);
      if (d == 5) {
        // Shows the actual value with one decimal, not the 0 to 1 position that places the handle.
        const std::string text = doubleToStringFixed(getValue(o.valueId, o.valueSpecifier, player), 1);
        float th = 0;
        measureText(target, text, nullptr, &th, o.font);
        drawTextInRect(target, text, static_cast<float>(hx), static_cast<float>(hy + (p1->rect.height - th) / 2),
                       static_cast<float>(hx + p1->rect.width), static_cast<float>(hy + p1->rect.height),
                       o.colors[0], o.font, 1, o.state(index), false);
      }
    }
    return;
  }
  if (d < 20) {
    if (!p1 || p1->rect.width <= 0 || p1->rect.height <= 0 || d >= 13) return;
    // The count may be fractional: 45 wide with lamps of 10 gives 4.5, so k runs from 0 to 4 while
    // the spacing W / n stays at 10.
    const double n = vertical ? H / p1->rect.height : W / p1->rect.width;
    if (!(n > 0)) return;
    for (int k = 0; k < n; ++k) {
      const double x = vertical ? left : left + W * k / n;
      // Vertical rows count from the bottom, so they fill upwards like the vertical bar.
      const double y = vertical ? bottom - H * (k + 1) / n : top;
      // Type 11 marks the position: both ends count, so a value on a boundary lights two
      // neighbours. The other types light each lamp whose start lies below the value, so 0 lights
      // none.
      const bool lit = d == 11 ? (k / n <= v && v <= (k + 1) / n) : v > k / n;
      drawImageRef(target, p1, static_cast<float>(x), static_cast<float>(y), lit, d == 12 ? 1 : 0);
    }
    return;
  }
  SkinImageRef* p2 = picture(o, 2);
  // Types 21 and 22 need the second picture as their handle; without it not even the track is
  // drawn.
  if (!p1 || (!p2 && (d == 21 || d == 22))) return;
  drawPicture(*this, target, o, *p1);
  double x1, y1, x2, y2;
  bar(true, d == 22, x1, y1, x2, y2);
  if (d == 20 || d == 22) fillRect(target, units(x1), units(y1), units(x2), units(y2), o.colors[0]);
  if (d == 21 || d == 22) handle(*p2);
}

void SkinInterface::drawKnob(Picture* target, SkinObject* object, int player, int index, double value) {
  if (!object || index < 0 || index >= kSkinPlayerIndexes) return;
  SkinObject& o = *object;
  // A negative value asks for the object's own value to be read; drawObject passes -1 and
  // drawSlider its own reading.
  if (value < 0) value = getRelative(o.valueId, o.valueSpecifier, player);
  const float W = o.rect.width, H = o.rect.height, left = o.rect.left, top = o.rect.top;
  SkinImageRef* p1 = picture(o, 1);
  switch (o.drawType) {
    case 0: {
      const int cx = units(left + W * 0.5), cy = units(top + H * 0.5);
      // Starts at 135 degrees and sweeps 270, clockwise on screen because y grows downwards: value
      // 0 points to the lower left, 0.5 straight up and 1 to the lower right.
      const double a = 2.3561925 + 4.712385 * value;
      drawLine(target, cx, cy, units(cx + std::cos(a) * (W * 0.5 - 0.5)),
               units(cy + std::sin(a) * (H * 0.5 - 0.5)), 2.0f, o.colors[0], 0);
      return;
    }
    case 1:
    case 2: {
      if (!p1 || W < 1 || H < 1) return;
      SkinObjectState& st = o.states[static_cast<std::size_t>(index)];
      const double a = value * 6.28318 + 3.14159;
      ++knobDraws;
      if (!st.knobCache) {
        st.knobCache = new Picture();
        if (!st.knobCache->allocate(units(W), units(H))) return;
        // Further than one step from any angle the value can give, so the first draw renders.
        st.knobAngle = -999.0f;
      }
      // Compares with the angle last rendered, not last drawn, so small changes add up until they
      // pass the step. Until then the cached picture is shown again.
      if (std::fabs(st.knobAngle - a) > kKnobStep) {
        ++knobRenders;
        const Picture* source = p1->sheet;
        std::unique_ptr<Picture> cell;
        // The sheet can be turned directly only when it is exactly the object's size and is used
        // from its corner. Otherwise the area is copied into a picture of its own, along with the
        // transparency mode, and that copy must live until rotateInto has run.
        if (p1->rect.left > 0 || p1->rect.top > 0 || p1->sheet->width != units(W) ||
            p1->sheet->height != units(H)) {
          cell = std::make_unique<Picture>();
          if (!cell->allocate(units(W), units(H))) return;
          p1->sheet->blitTo(cell.get(), 0, 0, units(W), units(H), units(p1->rect.left),
                            units(p1->rect.top));
          cell->transparencyMode = p1->sheet->transparencyMode;
          source = cell.get();
        }
        source->rotateInto(st.knobCache, a, o.drawType == 2 ? 1 : 0);
        st.knobAngle = static_cast<float>(a);
      }
      blit(target, units(left), units(top), units(W), units(H), st.knobCache, 0, 0);
      return;
    }
    case 3: {
      if (!p1 || W <= 0 || H <= 0) return;
      const double q = p1->rect.width / W;
      // Side by side needs more than two frames across and not far more in height. For a knob of
      // 20 by 20, a strip of 200 by 20 gives q = 10 and 1 <= 20, so it reads across; a strip of 20
      // by 200 gives q = 1 and is read downwards.
      const bool sideBySide = q > 2 && p1->rect.height / H <= 2 * q;
      const double n = sideBySide ? q : p1->rect.height / H;
      // Value 1 would give one frame too many: of 10 frames it picks 10, cut to 9. The lower bound
      // of 0 covers an area smaller than one frame.
      const int k = std::max(0, std::min(units(n * value), units(n) - 1));
      if (sideBySide)
        blit(target, units(left), units(top), units(W), units(H), p1->sheet,
             units(p1->rect.left) + units(k * W), units(p1->rect.top));
      else
        blit(target, units(left), units(top), units(W), units(H), p1->sheet, units(p1->rect.left),
             units(p1->rect.top) + units(k * H));
      return;
    }
    default: return;
  }
}

}  // namespace deckcore
