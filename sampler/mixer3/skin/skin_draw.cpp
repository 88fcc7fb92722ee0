/*
 * Paints skin objects into a window's back buffer, either as a full draw or as an incremental pass
 * that redraws only marked or changed objects and copies them to the screen. skinDrawAll walks the
 * current tab of each tab group; skinDrawObject then picks the player, restores the background if
 * needed and dispatches on the object type. Text, buttons and picture bars are painted here, while
 * knobs, waveforms and meters go to the registered renderers. Change detection, scroll offset and
 * cached text live in the object's state record for the drawn instance, so they carry over between
 * passes.
 */
#include "skin/skin_draw.h"

#include <cmath>
#include <cstdlib>

#include "bindings/object_names.h"
#include "deckcore/picture.h"
#include "platform/gdi/gdi.h"
#include "shell/deckcore_binding.h"
#include "shell/error_report.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/switches.h"
#include "skin/object_ids.h"
#include "skin/screen_surfaces.h"
#include "skin/skin_errors.h"
#include "skin/skin_numbers.h"
#include "skin/skin_renderers.h"
#include "skin/skin_window.h"
#include "skin/value_engine.h"

TNV_DECKCORE_IMPORT(cpic_fillRectangle)

namespace turnova {
namespace {

namespace gdi = tnv::gdi;

// Colours are in GDI order with red in the lowest byte: 255 is pure red and 65280 (255 * 256) pure
// green.
constexpr std::uint32_t kGreen = 65280;
constexpr std::uint32_t kRed = 255;
// Scroll speeds in offset units (1.5 px) per ms: texts more than 14 px too wide move fast.
constexpr double kFastScroll = 0.008;
// On screen the fast speed is 12 px a second (0.008 * 1.5 px * 1000 ms), this one 1.2 px.
constexpr double kSlowScroll = 0.0008;

// A picture the skin uses without testing that it exists.
class MissingPictureError : public TurnovaError {
 public:
  // skinDrawObject catches and logs this, so a missing picture costs only the one object.
  MissingPictureError() : TurnovaError("Object variable not set") {}
};

gdi::HDC dcOf(const CPicture& p) { return static_cast<gdi::HDC>(p.hdc); }

// Copies without scaling. An empty size or a picture without a handle is skipped, so a bar at
// level 0 can pass a zero width or height.
void blit(CPicture& target, int x, int y, int w, int h, const CPicture& source, int sx, int sy) {
  if (target.pic && source.pic && w > 0 && h > 0) pictureExports().bitblt(target.pic, x, y, w, h, source.pic, sx, sy);
}

bool loaded(const std::shared_ptr<CSkinImageRef>& ref) { return ref && ref->pic && ref->pic->pic; }

// Additional picture i, with its own size and source, at the object's corner.
void drawPicture(CPicture& target, const CSkinObject& obj, int i) {
  const auto& ref = obj.getAdditionalPic(i);
  if (!loaded(ref)) throw MissingPictureError();
  const CExtendedRect& r = *ref->position;
  blit(target, obj.position->left, obj.position->top, r.Width, r.Height, *ref->pic, r.left, r.top);
}
bool drawPictureIfLoaded(CPicture& target, const CSkinObject& obj, int i) {
  if (!loaded(obj.getAdditionalPic(i))) return false;
  drawPicture(target, obj, i);
  return true;
}

// Halves go to the even neighbour: 2.5 becomes 2, 3.5 becomes 4.
int roundInt(double v) { return static_cast<int>(roundHalfEven(v)); }

void drawText(CPicture& target, const QString& text, WinRect r, std::uint32_t align) {
  gdi::Rect rect{r.left, r.top, r.right, r.bottom};
  // Length -1 makes GDI read to the terminating zero, which utf16() supplies. Without DT_NOPREFIX
  // an "&" in a title would vanish and underline the next letter.
  gdi::DrawTextW(dcOf(target), reinterpret_cast<const char16_t*>(text.utf16()), -1, &rect,
                 align | gdi::DT_NOPREFIX | gdi::DT_VCENTER);
}

// An object without a font is drawn in whatever font the device context already has selected.
void prepareText(CPicture& target, const CSkinObject& obj, std::uint32_t colour) {
  gdi::SetTextColor(dcOf(target), colour);
  if (obj.Font) gdi::SelectObject(dcOf(target), obj.Font);
}

// The context of one object's draw, built on the stack by skinDrawObject. It holds references
// only, so it must not outlive that call; state and mouseState are the same record when both
// instances are equal.
struct Draw {
  CPicture& buffer;
  CSkinObject& obj;
  CSkinWindow& window;
  CSkinObjectStateData& state;        // record S: caches and change detection
  CSkinObjectStateData& mouseState;   // record mouseInstance: pressed and hover
  int player;                         // P
  int stateIndex;                     // S
  int mouseInstance;

  bool on() const { return skinGetState(obj.value, obj.valueSpecifier, window, player); }
  // A negative who stands for the player already chosen; only a renderer that needs another index
  // passes one.
  void render(Renderer kind, double position = 0, int offset = 0, int who = -1) {
    skinRenderers().render({kind, buffer, obj, window, who < 0 ? player : who, position, offset});
  }

  void text();
  void scrollingText(const QString& text);
  void slider();
  void special();
  void touchPad();
  void button();
  void strip(bool pressed, bool isOn, bool hovered);
};

void Draw::text() {
  const CExtendedRect& pos = *obj.position;
  QString s;
  if (obj.objtype == kTypeTextPercentage)
    s = formatDigitPattern(skinGetValueRel(obj.value, obj.valueSpecifier, player) * 100, u"00") + u'%';
  else
    s = skinGetText(obj.value, obj.valueSpecifier, player, QStringLiteral("0.0"));
  prepareText(buffer, obj, static_cast<std::uint32_t>(obj.color));
  const WinRect r = extendedRectToRect(pos);
  switch (obj.drawType) {
    case 0: drawText(buffer, s, r, gdi::DT_LEFT); return;
    case 1: drawText(buffer, s, r, gdi::DT_CENTER); return;
    case 2:
      if (on()) gdi::SetTextColor(dcOf(buffer), static_cast<std::uint32_t>(obj.color2));
      drawText(buffer, s, r, gdi::DT_CENTER);
      return;
    case 3:
    case 8:
    case 9: scrollingText(s); return;
    case 4: drawText(buffer, s, r, gdi::DT_RIGHT); return;
    case 5:
    case 6:
    case 7: {
      // Pressed wins over hovered, and hovered over on. A colour of 0 or less counts as not given
      // for color2 and color4, so black cannot be chosen there. When on, color3 = 0 with color2 =
      // 255 gives 255, but with both 0 the text turns black.
      std::int32_t colour = obj.color;
      if (mouseState.mouseDown && obj.color4 > 0)
        colour = obj.color4;
      else if (mouseState.mouseover && obj.color2 > 0)
        colour = obj.color2;
      else if (on())
        colour = (obj.color3 != 0 || obj.color2 <= 0) ? obj.color3 : obj.color2;
      gdi::SetTextColor(dcOf(buffer), static_cast<std::uint32_t>(colour));
      drawText(buffer, s, r, obj.drawType == 7 ? gdi::DT_CENTER : gdi::DT_LEFT);
      return;
    }
    default: return;
  }
}

void Draw::scrollingText(const QString& s) {
  const CExtendedRect& pos = *obj.position;
  // An emptied text leaves the erased background, which the screen copy then shows at once.
  if (s.isEmpty()) return;
  if (!state.pic) {
    state.pic = std::make_shared<CPicture>();
    state.pic->createPicture(pos.Width, pos.Height);
  }
  CPicture& cache = *state.pic;
  advanceScroll(state);
  const bool highlighted = obj.color2 > 0 && on();
  const QString onText = highlighted ? QStringLiteral("1") : QStringLiteral("0");
  const QString keyB = s + QString::number(roundHalfEven(state.param * 10) / 10, 'f', 1) + onText;
  // The text is repainted only when the cached picture shows another text, highlight or, for a
  // wide text, offset; otherwise the final blit alone is enough.
  if (!scrollingTextRendered(state, s, highlighted) && cache.hdc) {
    prepareText(cache, obj, static_cast<std::uint32_t>(highlighted ? obj.color2 : obj.color));
    // Scrolling back has passed the start, so the text turns round. This also clears the negative
    // offset that a short text of draw type 8 or 9 leaves behind.
    if (state.param < 0) {
      state.param = 0;
      state.param2 = std::fabs(state.param2);
    }
    int x = roundInt(-state.param * 1.5);
    // The cache takes its background from the buffer, which must hold the erased background here
    // and not an older text.
    blit(cache, 0, 0, cache.right, cache.bottom, buffer, pos.left, pos.top);
    gdi::Rect measure{0, 0, 0, 0};
    // DT_CALCRECT only measures. The font must already be selected by prepareText, or the width
    // would belong to another font.
    gdi::DrawTextW(dcOf(cache), reinterpret_cast<const char16_t*>(s.utf16()), -1, &measure,
                   gdi::DT_CALCRECT | gdi::DT_NOPREFIX | gdi::DT_VCENTER);
    const int w = measure.right - measure.left;
    const double direction = state.param2 < 0 ? -1.0 : 1.0;
    state.param2 = direction * (w - pos.Width > 14 ? kFastScroll : kSlowScroll);
    // The right end of the text has come inside the box, so it is pinned there and the direction
    // reverses. With a 130 px text in a 100 px box, offset 20.6 gives x = -31; x becomes -30, the
    // offset 20 and the speed negative. A text that fits also lands here, with a positive x that
    // draw type 3 sets back to 0.
    if (w - pos.Width < -x) {
      x = pos.Width - w;
      if (obj.drawType == 3 && x > 0) x = 0;
      state.param = -x / 1.5;
      state.param2 = -std::fabs(state.param2);
    }
    WinRect box{x, 0, cache.right, cache.bottom};
    std::uint32_t align = gdi::DT_LEFT;
    // A text that fits is aligned in the whole box, whatever x was computed above.
    if (w <= pos.Width && (obj.drawType == 8 || obj.drawType == 9)) {
      box = {0, 0, pos.Width, cache.bottom};
      align = obj.drawType == 8 ? gdi::DT_CENTER : gdi::DT_RIGHT;
    }
    drawText(cache, s, box, align);
    // Only a wide text has the offset in its key. A fitting one would otherwise be repainted each
    // time the offset moves, though its picture stays the same.
    state.paramstr = pos.Width < w ? keyB : s + onText;
  }
  blit(buffer, pos.left, pos.top, cache.right, cache.bottom, cache, 0, 0);
}

void Draw::slider() {
  const CExtendedRect& pos = *obj.position;
  double r = skinGetValueRel(obj.value, obj.valueSpecifier, player);
  const bool pitch = obj.value == kValueControllerpitch || obj.value == kValuePitch || obj.value == kValuePitchto;
  // The two conditions are joined by "or", so an inverted pitch slider with direction 1 is flipped
  // once, not twice.
  if (obj.invert || (pitch && pos.direction == 1)) r = 1 - r;
  const int t = obj.drawType;
  if (t == 3) {
    render(Renderer::Knob, r);
  } else if (t == 6) {
    const auto& ref = obj.getAdditionalPic(0);
    if (!loaded(ref)) throw MissingPictureError();
    const CExtendedRect& r0 = *ref->position;
    // The picture's shape picks the direction: a wide one is uncovered from the left, any other
    // from the bottom. At r = 0.25 and a height of 100, the lowest 25 rows of the picture go to
    // the lowest 25 rows of the object.
    if (r0.Width > r0.Height) {
      blit(buffer, pos.left, pos.top, roundInt(r0.Width * r), pos.Height, *ref->pic, r0.left, r0.top);
    } else {
      const int h = roundInt(pos.Height * r);
      blit(buffer, pos.left, pos.bottom - h, r0.Width, h, *ref->pic, r0.left, r0.bottom - h);
    }
  } else if (t >= 0 && t <= 9) {
    render(Renderer::Slider, r);
  } else if (t >= 10 && t <= 19) {
    render(Renderer::LedMeter, r);
  } else if (t >= 20 && t <= 29) {
    render(Renderer::SliderTrack, r);
  }
}

void Draw::touchPad() {
  const CExtendedRect& pos = *obj.position;
  // The values on both axes come from the window's state, not from the object, so each window
  // instance can have its own pair.
  CSkinWindowStateData& w = window.getStateInfo(stateIndex);
  const double rx = skinGetValueRel(w.touchPadX_Value, w.touchPadX_ValueSpecifier, player);
  const double ry = skinGetValueRel(w.touchPadY_Value, w.touchPadY_ValueSpecifier, player);
  const int x = roundInt(pos.Width * rx + pos.left);
  // Screen rows grow downwards, so the value is turned over: 1 lies at the top edge and 0 at the
  // bottom.
  const int y = roundInt((1 - ry) * pos.Height + pos.top);
  const auto& ref = obj.getAdditionalPic(0);
  if (!loaded(ref)) {
    if (buffer.pic) dc::cpic_fillRectangle(buffer.pic, x - 1, y - 1, x + 2, y + 2, obj.color);
    return;
  }
  const CExtendedRect& r0 = *ref->position;
  blit(buffer, roundInt(x - r0.Width / 2.0), roundInt(y - r0.Height / 2.0), r0.Width, r0.Height, *ref->pic, r0.left,
       r0.top);
}

void Draw::special() {
  switch (obj.value) {
    case kValueWaveformcomplete: render(Renderer::WaveFormComplete); return;
    case kValueWaveformcompleteSampler: render(Renderer::WaveFormCompleteSampler); return;
    case kValueWaveformlocal:
      // Marking the object again while it is drawn makes the next incremental pass draw it too,
      // even if value and text stand still. The other cases that set this run continuously in the
      // same way.
      state.dirty = true;
      render(Renderer::WaveFormLocal);
      return;
    case kValueBothwaveforms:
      state.dirty = true;
      render(Renderer::BothWaveForms);
      return;
    case kValuePlayerspectrum:
      state.dirty = true;
      render(Renderer::PlayerSpectrum);
      return;
    case kValueSongpicture: render(Renderer::SongPicture); return;
    case kValueDisc: render(Renderer::Disc); return;
    case kValueInfobar: render(Renderer::InfoBar, 0, roundInt(obj.getStateInfo(stateIndex).param)); return;
    case kValueMainlcd:
      state.dirty = true;
      render(Renderer::MainLcd);
      return;
    // This renderer gets the mouse instance in place of the player.
    case kValueCrossfadertype: render(Renderer::CrossfaderCurve, 0, 0, mouseInstance); return;
    case kValueSpectrum:
      state.dirty = true;
      render(Renderer::MasterSpectrum);
      return;
    case kValueTouchpad: touchPad(); return;
    case kValueEqualizerresponse: render(Renderer::EqualizerResponse); return;
    default: return;
  }
}

// A strip of equal frames in additional picture 0: frame 2 pressed, 1 on, 0 hovered, 3 idle,
// each only when the strip has that many frames.
void Draw::strip(bool pressed, bool isOn, bool hovered) {
  const auto& ref = obj.getAdditionalPic(0);
  const CExtendedRect& pos = *obj.position;
  // An object without a size has no frames to show.
  if (!loaded(ref) || pos.Width <= 0 || pos.Height <= 0) return;
  const CExtendedRect& s = *ref->position;
  // A 30 px high object with a 90 px high strip has 3 frames stacked vertically. If fewer than two
  // fit in the height, the frames are counted across the width instead.
  int n = roundInt(static_cast<double>(s.Height) / pos.Height);
  const bool vertical = n >= 2;
  if (!vertical) n = roundInt(static_cast<double>(s.Width) / pos.Width);
  int frame;
  // A state whose frame is missing falls through to the next test: with 2 frames, a pressed button
  // that is on shows frame 1. With fewer than 4 frames, an idle button draws nothing and the
  // background stays.
  if (pressed && n >= 3)
    frame = 2;
  else if (isOn && n >= 2)
    frame = 1;
  else if (hovered && n >= 1)
    frame = 0;
  else if (n >= 4)
    frame = 3;
  else
    return;
  const int sx = vertical ? s.left : s.left + roundInt(frame * pos.WidthSng);
  const int sy = vertical ? s.top + roundInt(frame * pos.HeightSng) : s.top;
  blit(buffer, pos.left, pos.top, pos.Width, pos.Height, *ref->pic, sx, sy);
}

void Draw::button() {
  const bool pressed = mouseState.mouseDown;
  const bool hovered = mouseState.mouseover;
  switch (obj.drawType) {
    case 0:
      if (pressed && drawPictureIfLoaded(buffer, obj, 1)) return;
      if (hovered && drawPictureIfLoaded(buffer, obj, 0)) return;
      drawPictureIfLoaded(buffer, obj, 2);
      return;
    case 1:
      // The pressed picture is required here and its absence raises an error, while the on and
      // hovered pictures may be missing.
      if (pressed) return drawPicture(buffer, obj, 1);
      if (on() && drawPictureIfLoaded(buffer, obj, 2)) return;
      if (hovered) drawPictureIfLoaded(buffer, obj, 0);
      return;
    case 2: {
      const CExtendedRect& p = *obj.position;
      if (buffer.pic)
        dc::cpic_fillRectangle(buffer.pic, p.left + 4, p.top + 4, p.right - 4, p.bottom - 4,
                               static_cast<std::int32_t>(on() ? kGreen : kRed));
      return;
    }
    case 3:
      // Only the pressed picture is optional in this type; without it the button shows its on,
      // hovered or idle picture.
      if (pressed && drawPictureIfLoaded(buffer, obj, 3)) return;
      if (on()) return drawPicture(buffer, obj, 2);
      if (hovered) return drawPicture(buffer, obj, 0);
      return drawPicture(buffer, obj, 1);
    case 4: strip(pressed, on(), hovered); return;
    default: return;
  }
}

// Whether an incremental pass must draw the object: it asked to be drawn, or its value
// (to two decimals) or its text changed since the last incremental draw.
bool changed(CSkinObject& obj, CSkinObjectStateData& state, int player) {
  if (obj.drawAlways) state.dirty = true;
  // Returning early leaves the remembered value and text as they were, so the next pass may find a
  // difference and draw once more.
  if (state.dirty) return true;
  // Rounding hides small movements: going from 0.501 to 0.504 stays 0.5 and draws nothing, while
  // 0.506 becomes 0.51 and does.
  const double v = roundHalfEven(skinGetValue(obj.value, obj.valueSpecifier, player) * 100) / 100;
  QString t = skinGetText(obj.value, obj.valueSpecifier, player, QStringLiteral("0.0"));
  if (v != state.prevState) {
    state.prevState = v;
    state.prevStateStr = std::move(t);
    return true;
  }
  if (t == state.prevStateStr) return false;
  state.prevStateStr = std::move(t);
  return true;
}

bool samplerValue(int value) {
  return value == kValueSampler || value == kValueSamplercc || value == kValueSamplertext ||
         value == kValueWaveformcompleteSampler;
}

}  // namespace

WinRect extendedRectToRect(const CExtendedRect& r) { return {r.left, r.top, r.right, r.bottom}; }

void advanceScroll(CSkinObjectStateData& state) {
  if (!settings.autoScrollSongInfo) return;
  const double now = exactTimeMs();
  // LastDrawTime moves only with a step, so short intervals add up instead of being lost. After
  // 125 ms at the fast speed the offset grows by 1 unit, or 1.5 px.
  if (now - state.LastDrawTime > 100) {
    if (state.param2 == 0) state.param2 = kFastScroll;
    state.param += (now - state.LastDrawTime) * state.param2;
    state.LastDrawTime = now;
  }
}

bool scrollingTextRendered(const CSkinObjectStateData& state, const QString& text, bool highlighted) {
  const QString onText = highlighted ? QStringLiteral("1") : QStringLiteral("0");
  // The first form matches a text that fits its box, the second a wide text at its current offset.
  // Both must be built just as scrollingText stores them.
  return state.paramstr == text + onText ||
         state.paramstr == text + QString::number(roundHalfEven(state.param * 10) / 10, 'f', 1) + onText;
}

void skinDrawAll(CPicture& backBuffer, CSkinWindow& window, int instance, bool incremental, QWidget*) {
  for (int g = 0; g <= window.getNbTabGroups(); ++g) {
    const auto& group = window.getTabGroup(g);
    if (!group) continue;
    const auto& tab = group->getCurrentTab(instance);
    if (!tab) continue;
    // Objects are numbered from 1 and painted in that order, so a later one covers an earlier one
    // where they overlap.
    for (int j = 1; j <= tab->getNbObjs(); ++j)
      if (const auto& obj = tab->getObj(j)) skinDrawObject(backBuffer, *obj, window, instance, instance, incremental);
  }
}

void skinDrawObject(CPicture& backBuffer, CSkinObject& obj, CSkinWindow& window, int instance, int mouseInstance,
                    bool incremental) {
  // Records and surface always follow the drawn instance, also for an object with a fixed
  // player: a deck window's object never draws onto another deck's window.
  const bool ownPlayer = obj.player < 0 || (obj.player >= 4 && !samplerValue(obj.value));
  // An object with player 4 keeps it for a sampler value, but for any other value it acts on the
  // instance being drawn.
  const int player = ownPlayer ? instance : obj.player;
  const int s = instance;
  try {
    CSkinObjectStateData& state = obj.getStateInfo(s);
    if (incremental) {
      if (obj.value == kValueDropbox) return;
      if (!changed(obj, state, player)) return;
      ++incrementalDraws;
      // Cleared before drawing, because some draws below set it again to ask for the next pass.
      state.dirty = false;
      // The old picture is erased with the window's background first. A negative draw type keeps
      // what the buffer holds.
      if (obj.drawType >= 0 && window.background) {
        const CExtendedRect& p = *obj.position;
        blit(backBuffer, p.left, p.top, p.Width, p.Height, *window.background, p.left, p.top);
      }
    }
    Draw d{backBuffer, obj, window, state, obj.getStateInfo(mouseInstance), player, s, mouseInstance};
    bool copy = true;
    switch (obj.objtype) {
      case kTypeDebugText:
        if (!debugMode) {
          copy = false;
          break;
        }
        [[fallthrough]];
      case kTypeText:
      case kTypeTextPercentage:
        d.text();
        break;
      case kTypeSlider: d.slider(); break;
      case kTypeKnob: {
        // Only the part before the first "|" selects the value, so "a | b" reads the value for
        // "a".
        const QString spec =
            obj.valueSpecifier.isEmpty() ? QString() : obj.valueSpecifier.section(u'|', 0, 0).trimmed();
        d.render(Renderer::Knob, skinGetValueRel(obj.value, spec, player));
        break;
      }
      case kTypeSpecial: d.special(); break;
      case kTypeButton: d.button(); break;
      default: copy = false; break;
    }
    // A full draw stops at the back buffer; only an incremental one brings the object's rectangle
    // to the screen.
    if (incremental && copy) {
      const CExtendedRect& p = *obj.position;
      copyToScreen(window.getStateInfo(s).hdc, p.left, p.top, p.Width, p.Height, backBuffer.hdc, p.left, p.top);
    }
  } catch (...) {
    // The error ends here, so skinDrawAll goes on with the next object.
    writeLog(QStringLiteral("Error in skinDrawObject (Deck: %1 - Type:%2 - Value:%3 - ValSpec: %4): %5")
                 .arg(player)
                 .arg(getTypeName(obj.objtype), getValueName(obj.value), obj.valueSpecifier,
                      currentErrorDescription()),
             true);
  }
}

}  // namespace turnova
