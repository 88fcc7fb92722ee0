/*
 * Keeps the state that owner-drawn controls share and turns each visible change into an immediate
 * repaint. Setters for caption, colours, enabling and hover store the value and call redraw(),
 * which prepares the device context, runs the subclass's draw() and refreshes the window. The
 * drawing helpers work on that same context and rely on the font redraw() selected. The font
 * handle is made on first use, remade when the widget's font changes and freed by the destructor.
 * Without a device context nothing is drawn, but the stored values remain for the next redraw.
 */
#include "controls/owner_drawn_control.h"

#include <QEnterEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>

#include <array>
#include <cmath>

#include "controls/control_engine.h"
#include "platform/window/gui_thread.h"

namespace turnova::controls {
namespace {

namespace gdi = tnv::gdi;

// The classic scheme's system colours, by index.
constexpr std::array<std::int32_t, 31> kSystemColours = {
    rgb(212, 208, 200), rgb(58, 110, 165),  rgb(10, 36, 106),   rgb(128, 128, 128), rgb(212, 208, 200),
    rgb(255, 255, 255), rgb(0, 0, 0),       rgb(0, 0, 0),       rgb(0, 0, 0),       rgb(255, 255, 255),
    rgb(212, 208, 200), rgb(212, 208, 200), rgb(128, 128, 128), rgb(10, 36, 106),   rgb(255, 255, 255),
    rgb(212, 208, 200), rgb(128, 128, 128), rgb(128, 128, 128), rgb(0, 0, 0),       rgb(212, 208, 200),
    rgb(255, 255, 255), rgb(64, 64, 64),    rgb(212, 208, 200), rgb(0, 0, 0),       rgb(255, 255, 225),
    rgb(181, 181, 181), rgb(0, 0, 128),     rgb(166, 202, 240), rgb(192, 192, 192), rgb(49, 106, 197),
    rgb(212, 208, 200)};

// Widgets need the process's application; make it before the widget base is built.
Qt::WindowFlags childWidget() {
  tnv::platform::ensureGuiApplication();
  return Qt::Widget;
}

// Red goes into the lowest byte, as in the system-colour table: (212, 208, 200) becomes 0xC8D0D4.
std::uint32_t bgrOf(const QColor& c) {
  return static_cast<std::uint32_t>(c.red()) | static_cast<std::uint32_t>(c.green()) << 8 |
         static_cast<std::uint32_t>(c.blue()) << 16;
}

}  // namespace

int mouseButtonCode(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
  }
}

// The bits add up, so Shift with Alt gives 5; other modifiers are ignored.
int shiftState(Qt::KeyboardModifiers modifiers) {
  return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
         (modifiers & Qt::AltModifier ? 4 : 0);
}

std::int32_t systemColour(std::int32_t index) {
  return index >= 0 && index < static_cast<std::int32_t>(kSystemColours.size()) ? kSystemColours[static_cast<std::size_t>(index)]
                                                                                : -1;
}

// 0x80000014 has the high bit and index 20, which the table gives as white. Index 31 is past the
// table's end and gives -1, as does a plain value above 0xFFFFFF, such as 0x01000000.
std::int32_t translateColor(std::uint32_t colour) {
  if (colour & kSystemColourBit) {
    const std::uint32_t index = colour & ~kSystemColourBit;
    return index < kSystemColours.size() ? kSystemColours[index] : -1;
  }
  return colour <= 0xFFFFFFu ? static_cast<std::int32_t>(colour) : -1;
}

namespace {

// The height in pixels the control's font is made with.
int fontPixels(const QFont& f) {
  // A font set in points has no positive pixel size, so its size is converted: 8 points at 96 DPI
  // are 8 * 96 / 72 = 10.67, rounded to 11. Fractions of a point are rounded away first.
  return f.pixelSize() > 0 ? f.pixelSize()
                           : gdi::MulDiv(static_cast<int>(std::lround(f.pointSizeF())),
                                         gdi::GetDeviceCaps(nullptr, gdi::LOGPIXELSY), 72);
}

}  // namespace

OwnerDrawnControl::OwnerDrawnControl(QWidget* parent) : DcWindow(childWidget(), parent) {
  // Without tracking, Qt would send move events only while a button is held.
  setMouseTracking(true);
  if (parent) backColor_ = bgrOf(parent->palette().color(QPalette::Window));
  // A new control is 975 twips wide: 65 pixels.
  resize(65, height());
}

OwnerDrawnControl::~OwnerDrawnControl() {
  if (font_) gdi::DeleteObject(font_);
}

void OwnerDrawnControl::makeFont() {
  if (font_) gdi::DeleteObject(font_);
  const QFont f = font();
  const int pixels = fontPixels(f);
  const QByteArray face = f.family().toUtf8();
  // The minus sign asks for the height of the characters rather than of the whole text cell.
  // Weight is reduced to two steps, bold or normal.
  font_ = gdi::CreateFontA(-pixels, 0, 0, 0, f.bold() ? 700 : 400, f.italic(), false, false, gdi::ANSI_CHARSET, 0,
                           gdi::CLIP_DEFAULT_PRECIS, gdi::CLEARTYPE_QUALITY, gdi::DEFAULT_PITCH | gdi::FF_DONTCARE,
                           face.constData());
}

void OwnerDrawnControl::selectFont() const {
  // Const methods that measure text come here too, so the font can be created from them; the cast
  // confines that change to the cached handle.
  if (!font_) const_cast<OwnerDrawnControl*>(this)->makeFont();
  if (hdc() && font_) dc::visSelectObject(hdc(), font_);
}

void OwnerDrawnControl::redraw() {
  if (!hdc()) return;
  gdi::SetBkMode(hdc(), gdi::TRANSPARENT);  // text leaves the pixels between glyphs alone
  selectFont();
  // A default for draw() code that sets no colour; text() replaces it with its own and does not
  // put it back.
  dc::visSetTextColor(hdc(), static_cast<gdi::Colour>(translateColor(foreColor_)));
  draw();
  refresh();
}

void OwnerDrawnControl::resizeTo(int width, int height) {
  const QSize old = size();
  resize(width, height);
  // Qt holds back a hidden widget's resize event until it is shown, so one is handed to the base
  // handler directly. The old size has to be read before resize() changes it.
  QResizeEvent event(QSize(width, height), old);
  DcWindow::resizeEvent(&event);
}

void OwnerDrawnControl::setCaption(const QString& caption) {
  caption_ = caption;
  redraw();
}

void OwnerDrawnControl::setToolTipText(const QString& text) {
  if (text == toolTipText_) return;
  toolTipText_ = text;
  // The old tooltip goes first because CreateToolTip() returns at once for an empty text: setting
  // "" therefore leaves no tooltip and does not raise the build count.
  DestroyToolTip();
  CreateToolTip();
}

void OwnerDrawnControl::CreateToolTip() {
  if (toolTipText_.isEmpty()) return;
  setToolTip(toolTipText_);
  toolTipMade_ = true;
  ++toolTipBuilds_;
}

void OwnerDrawnControl::DestroyToolTip() {
  if (!toolTipMade_) return;
  setToolTip(QString());
  toolTipMade_ = false;
}

// Call this through the control's own type: QWidget::setEnabled is not virtual, and enabled_,
// which sideCaption() goes by, changes only here.
void OwnerDrawnControl::setEnabled(bool enabled) {
  enabled_ = enabled;
  QWidget::setEnabled(enabled);
  redraw();
}

void OwnerDrawnControl::setBackColor(std::uint32_t colour) {
  backColor_ = colour;
  redraw();
}

void OwnerDrawnControl::setForeColor(std::uint32_t colour) {
  foreColor_ = colour;
  redraw();
}

void OwnerDrawnControl::setHover(bool on) {
  // Pointer moves may repeat the same state many times; only a change costs a redraw.
  if (hover_ == on) return;
  hover_ = on;
  redraw();
}

void OwnerDrawnControl::trackHover(float x, float y) {
  setHover(x >= 0 && x <= width() && y >= 0 && y <= height());
}

void OwnerDrawnControl::enterEvent(QEnterEvent* e) {
  DcWindow::enterEvent(e);
  setHover(true);
}

void OwnerDrawnControl::leaveEvent(QEvent* e) {
  DcWindow::leaveEvent(e);
  // During a press, leaving does not end the hover here; positions passed to trackHover() decide
  // it.
  if (!pressInProgress_) setHover(false);
}

void OwnerDrawnControl::changeEvent(QEvent* e) {
  DcWindow::changeEvent(e);
  if (e->type() == QEvent::FontChange) {
    // redraw() creates a font only when there is none, so without this step the old one would stay
    // in use.
    makeFont();
    redraw();
  }
}

void OwnerDrawnControl::fill(int x1, int y1, int x2, int y2, std::int32_t colour) const {
  // Empty or reversed rectangles draw nothing. The mask keeps the 24 colour bits, so -1, the mark
  // for no colour, comes out as white.
  if (x2 > x1 && y2 > y1) dc::vLine(hdc(), x1, y1, x2, y2, static_cast<gdi::Colour>(colour) & 0xFFFFFFu, false, 1, -1, 0);
}

int OwnerDrawnControl::textHeight() const {
  selectFont();
  // The font must be selected before measuring; 16 stands in while there is no device context.
  return hdc() ? dc::GetTextHeight(hdc(), "Xy") : 16;
}

// Uses whichever font is selected, so outside draw() call selectFont() first. The rectangle is a
// copy and the caller's stays unchanged.
void OwnerDrawnControl::text(const QString& t, gdi::Rect r, std::uint32_t flags, std::int32_t colour) const {
  if (t.isEmpty() || !hdc()) return;
  dc::visSetTextColor(hdc(), static_cast<gdi::Colour>(colour) & 0xFFFFFFu);
  dc::visDrawTextW(hdc(), reinterpret_cast<const char16_t*>(t.utf16()), static_cast<int>(t.size()), &r, flags);
}

gdi::Rect OwnerDrawnControl::measure(const QString& t, gdi::Rect r, std::uint32_t flags) const {
  if (t.isEmpty() || !hdc()) return {r.left, r.top, r.left, r.top};
  // DT_CALCRECT draws nothing and fits r to the text instead. Flags should match those of the
  // later drawing, or the size may differ.
  dc::visDrawTextW(hdc(), reinterpret_cast<const char16_t*>(t.utf16()), static_cast<int>(t.size()), &r,
                   flags | gdi::DT_CALCRECT);
  return r;
}

int OwnerDrawnControl::captionWidth() const {
  if (hdc()) {
    selectFont();
    const gdi::Rect m = measure(caption_, {0, 0, 0, 0}, gdi::DT_SINGLELINE);
    return m.right - m.left;
  }
  // With no device context Qt measures instead, using the same whole-pixel font size.
  return QFontMetrics(drawnFont()).horizontalAdvance(caption_);
}

QFont OwnerDrawnControl::drawnFont() const {
  QFont f = font();
  f.setPixelSize(fontPixels(f));
  return f;
}

// Halves round away from zero: at height 17 the disc runs from -0.5, so -1, to 17.5, so 18; at
// height 20 it runs from 1 to 19.
int OwnerDrawnControl::discTop() const { return static_cast<int>(std::lround(height() / 2.0 - 9)); }
int OwnerDrawnControl::discBottom() const { return static_cast<int>(std::lround(height() / 2.0 + 9)); }

std::int32_t OwnerDrawnControl::roundFace() const {
  const std::int32_t back = translateColor(BackColor());
  // This covers the whole control, so roundFace() has to come before ring(), sideCaption() and
  // anything else drawn.
  fill(0, 0, width(), height(), back);
  const std::int32_t face = pressed_ ? rgb(255, 255, 250) : rgb(235, 235, 248);
  dc::drawCircle(hdc(), 3, discTop(), 14, discBottom(), static_cast<gdi::Colour>(face),
                 static_cast<gdi::Colour>(back) & 0xFFFFFFu, 1.0f, true);
  return face;
}

void OwnerDrawnControl::ring() const {
  dc::drawCircle(hdc(), 3, discTop(), 14, discBottom(), 0, static_cast<gdi::Colour>(translateColor(BackColor())) & 0xFFFFFFu,
                 1.0f, false);
}

void OwnerDrawnControl::sideCaption() const {
  const int H = height(), th = textHeight();
  // Centres a line of the font's height: with H 25 and th 14 it runs from 5.5, so 6, to 19.5, so
  // 20. Starting at 17 leaves 3 pixels after the disc's edge at 14. A disabled control's caption
  // takes the highlight colour instead of ForeColor.
  text(Caption(), {17, static_cast<int>(std::lround((H - th) / 2.0)), width(), static_cast<int>(std::lround((H + th) / 2.0))},
       gdi::DT_LEFT, Enabled() ? translateColor(ForeColor()) : systemColour(kColor3DHighlight));
}

}  // namespace turnova::controls
