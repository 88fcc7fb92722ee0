// Knobs, sliders, picture-track sliders, segment meters and the equaliser or filter response:
// the controls whose look follows one value 0..1 that the object drawing works out.
#include <cmath>
#include <memory>

#include "decks/deck_state.h"
#include "shell/log.h"
#include "shell/switches.h"
#include "skin/object_ids.h"
#include "skin/renderer_engine.h"
#include "skin/renderer_support.h"
#include "skin/skin_renderers.h"
#include "skin/skin_window.h"
#include "skin/value_engine.h"

namespace turnova {
namespace {

using namespace renderer;
namespace gdi = tnv::gdi;

// The needle's pen, kept with the object's record so that it goes with the skin, and made anew
// when the object's colour changes.
struct NeedlePen {
  gdi::HPEN pen = nullptr;
  std::int32_t colour = 0;
  explicit NeedlePen(std::int32_t c) : pen(gdi::CreatePen(gdi::PS_SOLID, 2, static_cast<gdi::Colour>(c))), colour(c) {}
  ~NeedlePen() {
    if (pen) gdi::DeleteObject(pen);
  }
  // A copy would own the same pen handle and delete it a second time.
  NeedlePen(const NeedlePen&) = delete;
  NeedlePen& operator=(const NeedlePen&) = delete;
};

// Draws a line from the object's centre to the ellipse that fits its rectangle. Screen y grows
// downwards, so angle 0 points right and growing angles turn clockwise. The pen is kept in state 0
// whatever the player, since it depends on the object's colour alone.
void drawNeedle(CPicture& target, CSkinObject& obj, double angle) {
  if (!target.hdc) return;
  CSkinObjectStateData& state = obj.getStateInfo(0);
  auto pen = std::static_pointer_cast<NeedlePen>(state.paramObj);
  if (!pen || pen->colour != obj.color) {
    pen = std::make_shared<NeedlePen>(obj.color);
    state.paramObj = pen;
  }
  // A plain copy of the handle; the NeedlePen in the state record stays its owner.
  obj.Pen = pen->pen;
  const CExtendedRect& p = *obj.position;
  const int cx = roundInt(p.left + p.Width / 2.0);
  const int cy = roundInt(p.top + p.Height / 2.0);
  gdi::HDC dc = dcOf(target);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, pen->pen);
  gdi::MoveToEx(dc, cx, cy, nullptr);
  gdi::LineTo(dc, roundInt(cx + p.Width / 2.0 * std::cos(angle)), roundInt(cy + p.Height / 2.0 * std::sin(angle)));
  // The earlier pen goes back in so that this one is not still selected when its NeedlePen deletes
  // it.
  if (old) gdi::SelectObject(dc, old);
}

// Keeps the last rotated picture per instance and the angle it was made for in state.param, so a
// redraw with a nearly unchanged angle costs one blit.
void drawRotated(CPicture& target, CSkinObject& obj, double angle, int player, double minAngleChange) {
  const CExtendedRect& p = *obj.position;
  CSkinObjectStateData& state = obj.getStateInfo(instanceIndex(obj, player));
  if (!state.pic) {
    cachePicture(state, p.Width, p.Height);
    // Far outside the angles skinDrawKnob produces for values 0..1, so a new cache is filled on
    // its first use.
    state.param = -999;
  }
  CPicture& cache = *state.pic;
  // The comparison is with the angle last rendered, not last requested, so small steps add up:
  // with a threshold of 0.1 and steps of 0.04 from a cached 0, the picture is kept at 0.04 and
  // 0.08 and rotated anew at 0.12.
  if (std::fabs(state.param - angle) > minAngleChange) {
    const auto& ref = obj.getAdditionalPic(0);
    if (!loaded(ref)) {
      if (debugMode) writeLog(QStringLiteral("Warning: no picture loaded for skinDrawKnob (could also be Special/Disc)"));
      return;
    }
    const CExtendedRect& r = *ref->position;
    const CPicture& source = *ref->pic;
    const int circleOnly = obj.drawType == 2 ? 1 : 0;
    // The rotation takes a whole picture. When the source is exactly the object's size it is used
    // directly; otherwise the object's part is first cut out into a temporary picture that takes
    // over the source's transparency mode.
    if (r.left < 1 && r.top < 1 && source.right == p.Width && source.bottom == p.Height) {
      rendererEngine().cpic_rotate(source.pic, cache.pic, angle, circleOnly);
    } else {
      CPicture part;
      part.createPicture(p.Width, p.Height);
      if (part.pic) {
        pictureExports().setTransparencyMode(part.pic, pictureExports().getTransparencyMode(source.pic));
        blit(part, 0, 0, part.right, part.bottom, source, r.left, r.top);
        rendererEngine().cpic_rotate(part.pic, cache.pic, angle, circleOnly);
      }
    }
    state.param = angle;
  }
  blit(target, p.left, p.top, p.Width, p.Height, cache, 0, 0);
}

// Picks one frame from a strip of equally sized frames. For a 40 x 40 object and a 40 x 1240
// strip, n is first 1, so the strip is vertical with 31 frames; value 0.5 gives floor(15.5) = 15
// and an offset of 600.
void drawFrameOfStrip(CPicture& target, const CSkinObject& obj, double value) {
  const auto& ref = obj.getAdditionalPic(0);
  const CExtendedRect& p = *obj.position;
  // An object without a size has no frames to count.
  if (!loaded(ref) || p.WidthSng <= 0 || p.HeightSng <= 0) return;
  const CExtendedRect& r = *ref->position;
  int n = roundInt(r.Width / p.WidthSng);
  // Fewer than three object widths across means that the frames are stacked, so a horizontal strip
  // needs at least three.
  const bool vertical = n <= 2;
  if (vertical) n = roundInt(r.Height / p.HeightSng);
  if (n <= 0) return;
  int k = static_cast<int>(std::floor(n * value));
  // Value 1 would give index n, one past the last frame.
  if (k >= n) k = n - 1;
  if (k < 0) return;
  // Multiplies by the unrounded frame size, so a fractional size does not build up a rounding
  // error along the strip.
  const int sx = vertical ? r.left : r.left + roundInt(k * p.WidthSng);
  const int sy = vertical ? r.top + roundInt(k * p.HeightSng) : r.top;
  blit(target, p.left, p.top, p.Width, p.Height, *ref->pic, sx, sy);
}

// Where a handle of hw x hh sits at value v.
void placeHandle(const CExtendedRect& p, int hw, int hh, double v, int& x, int& y) {
  if (p.direction != 0) {
    // The travel is the object's length less the handle's, which keeps the handle inside for
    // values 0..1. With top 0, bottom 100 and a handle 20 high, value 0 gives y = 80, 0.5 gives 40
    // and 1 gives 0.
    y = roundInt(p.bottom - hh - v * (p.Height - hh));
    x = roundInt(p.left + p.Width / 2.0 - hw / 2.0);
  } else {
    x = roundInt(p.left + v * (p.Width - hw));
    y = roundInt(p.top + p.Height / 2.0 - hh / 2.0);
  }
}

// Writes placed when the handle picture is loaded and otherwise leaves it untouched, so the caller
// must initialise it.
void drawHandle(CPicture& target, const CSkinObject& obj, int picture, double v, gdi::Rect* placed = nullptr) {
  const auto& ref = obj.getAdditionalPic(picture);
  if (!loaded(ref)) return;
  const CExtendedRect& r = *ref->position;
  int x = 0, y = 0;
  placeHandle(*obj.position, r.Width, r.Height, v, x, y);
  blit(target, x, y, r.Width, r.Height, *ref->pic, r.left, r.top);
  if (placed) *placed = {x, y, x + r.Width, y + r.Height};
}

void drawLedSegment(CPicture& target, const CSkinImageRef& ref, int x, int y, bool lit, bool pictureMode) {
  const CExtendedRect& r = *ref.position;
  const CPicture& source = *ref.pic;
  // The lit image is the first cell and the unlit one the third; the cell to the right of each
  // serves as its mask below.
  const int sx = lit ? r.left : r.left + 2 * r.Width;
  if (pictureMode) {
    blit(target, x, y, r.Width, r.Height, source, sx, r.top);
    return;
  }
  if (!target.hdc || !source.hdc) return;
  // The result is (target OR mask) AND image, so the order counts. A white mask lets the image
  // replace the target; a black mask under a white image keeps the target.
  gdi::BitBlt(dcOf(target), x, y, r.Width, r.Height, dcOf(source), sx + r.Width, r.top, gdi::SRCPAINT);
  gdi::BitBlt(dcOf(target), x, y, r.Width, r.Height, dcOf(source), sx, r.top, gdi::SRCAND);
}

double effectValue(const char16_t* name, int player) {
  return skinGetValue(kValueEffect, QString::fromUtf16(name), player);
}

}  // namespace

void skinDrawKnob(CPicture& target, CSkinObject& obj, double value, int player, bool fullTurn, double minAngleChange) {
  // Unless fullTurn is set, the value sweeps 270 degrees: 0 gives 45, 0.5 gives 180 and 1 gives
  // 315. The needle adds 90, so it points down left, straight up and down right; the rotated
  // picture adds 180, which makes a whole turn at 0.5.
  double a = fullTurn ? value * 6.28318 : value * 4.712385 + 0.7853975;
  switch (obj.drawType) {
    case 0: drawNeedle(target, obj, a + 1.570795); return;
    case 1:
    case 2: drawRotated(target, obj, a + 3.14159, player, minAngleChange); return;
    case 3: drawFrameOfStrip(target, obj, value); return;
    default: return;
  }
}

// Types 0, 2 and 4 draw a bar: 0 across the full thickness, 2 as a two-pixel line, 4 from the
// middle. Types 1, 2 and 5 draw a handle, which comes last so that it lies over the bar; type 5
// also writes the value on it.
void skinDrawSlider(CPicture& target, float value, CSkinObject& obj, int player) {
  const CExtendedRect& p = *obj.position;
  const int t = obj.drawType;
  const double v = value;
  const bool vertical = p.direction != 0;
  if (t == 0 || t == 2 || t == 4) {
    int x1, y1, x2, y2;
    if (vertical) {
      // Type 4 measures from the middle: with top 0 and height 100, value 0.75 fills from 25 to
      // 50, and value 0.5 leaves the bar empty.
      y2 = t == 4 ? roundInt(p.top + p.Height / 2.0) : p.bottom;
      y1 = roundInt(p.bottom - v * p.Height);
      x1 = t == 2 ? roundInt(p.left + p.Width / 2.0 - 1) : p.left;
      x2 = t == 2 ? x1 + 2 : p.right;
    } else {
      x1 = t == 4 ? roundInt(p.left + p.Width / 2.0) : p.left;
      x2 = roundInt(v * p.Width + p.left);
      y1 = t == 2 ? roundInt(p.top + p.Height / 2.0 - 1) : p.top;
      y2 = t == 2 ? y1 + 2 : p.bottom;
    }
    // Zero counts as not set here, so black cannot be chosen as either colour for these tests.
    const bool hasColour = obj.color > 0, hasBackground = obj.color2 > 0;
    // With both colours the background fills the whole area and the bar is drawn over it. With a
    // background alone, just the part beyond the value is covered and the rest shows what the
    // target already holds.
    if (hasBackground) {
      if (hasColour)
        fill(target, p.left, p.top, p.right, p.bottom, static_cast<std::uint32_t>(obj.color2));
      else if (vertical)
        fill(target, p.left, p.top, p.right, y1, static_cast<std::uint32_t>(obj.color2));
      else
        // The part beyond the value, as the vertical form covers it.
        fill(target, x2, p.top, p.right, p.bottom, static_cast<std::uint32_t>(obj.color2));
    }
    if (obj.color3 > 0) outline(target, p.left - 1, p.top - 1, p.right + 1, p.bottom + 1, obj.color3, 1);
    if (!hasBackground || hasColour) fill(target, x1, y1, x2, y2, static_cast<std::uint32_t>(obj.color));
  }
  if (t == 1 || t == 2 || t == 5) {
    gdi::Rect handle{};
    drawHandle(target, obj, 0, v, &handle);
    // Without a loaded picture the handle rectangle is still empty, and there is no place for the
    // text.
    if (t == 5 && loaded(obj.getAdditionalPic(0)) && target.hdc) {
      // Reads the object's own value again, since v is its 0..1 position and not the number to
      // show.
      const QString text =
          formatDigitPattern(skinGetValue(obj.value, obj.valueSpecifier, player), u"0.0");
      gdi::SetTextColor(dcOf(target), static_cast<gdi::Colour>(obj.color));
      if (obj.Font) gdi::SelectObject(dcOf(target), obj.Font);
      gdi::DrawTextW(dcOf(target), reinterpret_cast<const char16_t*>(text.utf16()), -1, &handle,
                     gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOCLIP);
    }
  }
}

// Handles draw types from 20 up, in layers: track picture 0, then the bar (20 and 22), then handle
// picture 1 (21 and 22). The track is blitted at its own size, not the object's.
void skinDrawSliderTrack(CPicture& target, CSkinObject& obj, double v) {
  const int t = obj.drawType;
  if (t < 20) return;
  const CExtendedRect& p = *obj.position;
  if (const auto& track = obj.getAdditionalPic(0); loaded(track)) {
    const CExtendedRect& r = *track->position;
    blit(target, p.left, p.top, r.Width, r.Height, *track->pic, r.left, r.top);
  }
  if (t == 20 || t == 22) {
    gdi::Rect bar{};
    if (p.direction != 0) {
      bar.bottom = p.bottom;
      bar.top = roundInt(p.bottom - v * p.Height);
      bar.left = t == 22 ? roundInt(p.left + p.Width / 2.0 - 1) : p.left;
      bar.right = t == 22 ? bar.left + 2 : p.right;
    } else {
      bar.left = p.left + 1;
      bar.right = roundInt(v * p.Width + p.left);
      bar.top = t == 22 ? roundInt(p.top + p.Height / 2.0 - 1) : p.top;
      bar.bottom = t == 22 ? bar.top + 2 : p.bottom;
    }
    fill(target, bar.left, bar.top, bar.right, bar.bottom, static_cast<std::uint32_t>(obj.color));
  }
  if (t == 21 || t == 22) drawHandle(target, obj, 1, v);
}

void skinDrawLedMeter(CPicture& target, CSkinObject& obj, double v) {
  const auto& ref = obj.getAdditionalPic(0);
  if (!loaded(ref)) return;
  const CExtendedRect& p = *obj.position;
  const CExtendedRect& cell = *ref->position;
  const bool vertical = p.direction != 0;
  int n = 0;
  if (vertical) {
    if (cell.Height > 0) n = roundInt(static_cast<double>(p.Height) / cell.Height);
  } else {
    // A count in valueSpecifier comes first for a horizontal meter; without a positive one, as
    // many cells are used as fit the width.
    n = roundInt(leadingNumber(obj.valueSpecifier));
    if (n <= 0 && cell.Width > 0) n = roundInt(static_cast<double>(p.Width) / cell.Width);
  }
  if (n <= 0) return;
  const int t = obj.drawType;
  if (t < 10 || t > 12) return;
  for (int i = 0; i < n; ++i) {
    const double from = static_cast<double>(i) / n, to = static_cast<double>(i + 1) / n;
    // Type 11 lights the segment that holds the value, the others every segment below it. With n =
    // 10 and v = 0.35, type 11 lights segment 3 and the others 0 to 3. At v = 0, type 11 still
    // lights segment 0; a value on a boundary such as 0.5 lights both neighbours.
    const bool lit = t == 11 ? (from <= v && v <= to) : from < v;
    const int x = vertical ? p.left : roundInt(from * p.Width + p.left);
    // Segment 0 sits at the bottom, so a vertical meter fills upwards.
    const int y = vertical ? roundInt(p.bottom - (i + 1) * static_cast<double>(p.Height) / n) : p.top;
    drawLedSegment(target, *ref, x, y, lit, t == 12);
  }
}

namespace {

// What the equalizer response curve is drawn from: the effect's settings and the deck's track.
QString equalizerResponseKey(CSkinWindow& window, const CSkinObject& obj, int player) {
  const bool filter = obj.valueSpecifier == QStringLiteral("filter");
  const DeckState& deck = players.at(static_cast<std::size_t>(player));
  const CSkinWindowStateData& pad = window.getStateInfo(instanceIndex(obj, player));
  double s;
  if (filter) {
    s = 200 * (effectValue(u"filter_position", player) + effectValue(u"filter_bandwidth", player));
  } else {
    // The gains are scaled up because the sum is rounded to a whole number: moving one by 0.1
    // shifts it by 5 and so changes the key.
    s = 50 * (effectValue(u"eq_low", player) + effectValue(u"eq_mid", player) + effectValue(u"eq_high", player)) +
        effectValue(u"eq_lowfreq", player) + effectValue(u"eq_midfreq", player) +
        effectValue(u"eq_highfreq", player) + effectValue(u"eq_low_kill", player) +
        effectValue(u"eq_mid_kill", player) + effectValue(u"eq_high_kill", player);
  }
  return QString::number(static_cast<qint64>(roundHalfEven(s + deck.lengthMs))) + pad.touchPadX_ValueSpecifier +
         deck.fileName;
}

}  // namespace

// Tells a caller, without drawing, whether the cached curve still matches the settings, by
// comparing a fresh key with the one skinDrawEqualizerResponse stored in paramstr.
bool equalizerResponseCurrent(CSkinWindow& window, CSkinObject& obj, int player) {
  const CSkinObjectStateData& state = obj.getStateInfo(instanceIndex(obj, player));
  return state.pic && equalizerResponseKey(window, obj, player) == state.paramstr;
}

void skinDrawEqualizerResponse(CPicture& target, CSkinWindow& window, CSkinObject& obj, int player) {
  const CExtendedRect& p = *obj.position;
  const int i = instanceIndex(obj, player);
  CSkinObjectStateData& state = obj.getStateInfo(i);
  CPicture& cache = cachePicture(state, p.Width, p.Height);
  const bool filter = obj.valueSpecifier == QStringLiteral("filter");
  const CSkinWindowStateData& pad = window.getStateInfo(i);
  const QString key = equalizerResponseKey(window, obj, player);
  // The curve is rendered into the cache when its key changes; with an unchanged key the call
  // comes down to the blit at the end.
  if (key != state.paramstr) {
    state.paramstr = key;
    double lowest = 10, highest = 17000;
    bool cubic = false;
    if (!filter) {
      // The equaliser curve takes its frequency range from the value bound to the window's touch
      // pad x axis, which is why that specifier is part of the key; the filter keeps the fixed
      // range.
      lowest = skinGetMin(pad.touchPadX_Value, pad.touchPadX_ValueSpecifier, player);
      highest = skinGetMax(pad.touchPadX_Value, pad.touchPadX_ValueSpecifier, player);
      if (pad.touchPadX_Value == kValueEffect) {
        const auto parameter = valueEngineSources().effectParameter(player, pad.touchPadX_ValueSpecifier);
        // An effect without such a parameter counts as not cubic.
        cubic = parameter && parameter->cubic;
      }
    }
    if (cache.hdc && target.hdc)
      rendererEngine().cskinDrawSpecialEqualizerResponse(dcOf(cache), dcOf(target), player, filter ? 15 : 6, p.left,
                                                         p.top, p.Width, p.Height, lowest, highest, obj.color,
                                                         cubic ? 1 : 0, obj.drawType);
  }
  blit(target, p.left, p.top, p.Width, p.Height, cache, 0, 0);
}

}  // namespace turnova
