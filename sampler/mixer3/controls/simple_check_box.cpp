/*
 * Turns mouse presses, moves and releases into hover, pressed and selected states, and paints an
 * option button and a check box from them. The shared base class runs clicked(), where the
 * subclass changes selected_, before it raises Click, so a host's handler already reads the new
 * selection. The handlers set the flags first and then call redraw(), because draw() picks its
 * look from those flags.
 */
#include "controls/simple_check_box.h"

#include <QMouseEvent>

#include <cmath>

#include "controls/control_engine.h"

namespace turnova::controls {
namespace {

namespace gdi = tnv::gdi;

int rounded(double v) { return static_cast<int>(std::lround(v)); }
// The mask drops the top byte, so a negative value such as -1 becomes 0xFFFFFF.
gdi::Colour colour(std::int32_t c) { return static_cast<gdi::Colour>(c) & 0xFFFFFFu; }

}  // namespace

void SelectableControl::setSelected(bool selected) {
  selected_ = selected;
  redraw();
}

void SelectableControl::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressed_ = true;
  hover_ = true;
  redraw();
  pressInProgress_ = true;
}

void SelectableControl::mouseMoveEvent(QMouseEvent* e) {
  trackHover(static_cast<float>(e->position().x()), static_cast<float>(e->position().y()));
}

void SelectableControl::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressInProgress_) return;
  pressed_ = false;
  const QPointF at = e->position();
  // Both edges are excluded: in a control 100 wide, x = 99 counts as inside, while 0 and 100 do
  // not.
  const bool inside = at.x() > 0 && at.x() < width() && at.y() > 0 && at.y() < height();
  hover_ = inside;
  // Ended before the callbacks run, so a handler that comes back into this control finds no press
  // in progress.
  pressInProgress_ = false;
  if (inside) {
    clicked();
    if (Click) Click();
  }
  redraw();
}

void SimpleOptionButton::draw() {
  const int H = height();
  const std::int32_t face = roundFace();
  if (hover_) dc::drawCircle(dc(), 5, discTop(), 12, discBottom(), colour(rgb(235, 170, 70)), colour(face), 1.2f, false);
  ring();
  if (selected_)
    dc::drawCircle(dc(), 6, rounded(H / 2.0 - 7), 11, rounded(H / 2.0 + 7), colour(rgb(60, 180, 50)), colour(face), 0.5f,
                   true);
  sideCaption();
}

void SimpleCheckBox::setPictures(std::optional<CImageReference> background, std::optional<CImageReference> mouseDown,
                                 std::optional<CImageReference> mouseover, std::optional<CImageReference> pselected) {
  pictures_ = {background, mouseDown, mouseover, pselected};
  // The background alone decides the mode, because draw() dereferences it without a check; the
  // other three may be absent.
  pictureMode_ = background.has_value();
  redraw();
}

void SimpleCheckBox::clearPictures() {
  pictureMode_ = false;
  redraw();
}

void SimpleCheckBox::mousePressEvent(QMouseEvent* e) {
  SelectableControl::mousePressEvent(e);
  // MouseDown takes a reference, so it gets a local copy; whatever the host writes there is
  // dropped.
  short button = static_cast<short>(mouseButtonCode(e->button()));
  if (MouseDown) MouseDown(button);
}

void SimpleCheckBox::draw() {
  const int W = width(), H = height();
  if (pictureMode_) {
    const auto& [background, mouseDown, mouseover, pselected] = pictures_;
    const CImageReference* pic = &*background;
    // Selected wins over pressed, and pressed over hover. A missing picture falls through to the
    // next test: selected without pselected, but pressed, shows mouseDown.
    if (selected_ && pselected) pic = &*pselected;
    else if (pressed_ && mouseDown) pic = &*mouseDown;
    else if (hover_ && mouseover) pic = &*mouseover;
    if (pic->hdc)
      dc::visBitBlt(dc(), 0, 0, pic->Width, pic->Height, static_cast<gdi::HDC>(pic->hdc), pic->left, pic->top,
                    gdi::SRCCOPY);
    return;
  }
  const std::int32_t back = translateColor(BackColor());
  fill(0, 0, W, H, back);
  const std::int32_t box = pressed_ ? rgb(255, 255, 250) : rgb(235, 235, 248);
  const std::int32_t check = Enabled() ? rgb(60, 180, 50) : rgb(120, 120, 120);
  // Gradients along the longer side: the first colour at the top.
  dc::vLine(dc(), 3, rounded((H - 11) / 2.0), 13, rounded((H + 10) / 2.0), colour(box), false, 1,
            static_cast<std::int32_t>(colour(rgb(255, 255, 255))), -1);
  // The frame lies one pixel outside the face: for H = 20 it spans 4 to 16, and the face 5 to 15,
  // as 4.5 rounds up.
  dc::vLine(dc(), 2, rounded((H - 12) / 2.0), 14, rounded((H + 12) / 2.0), colour(rgb(128, 128, 128)), true, 1, -1, 0);
  if (selected_)
    dc::vLine(dc(), 5, rounded((H - 7) / 2.0), 11, rounded((H + 7) / 2.0), colour(check), false, 1,
              static_cast<std::int32_t>(colour(rgb(60, 150, 40))), -1);
  if (hover_)
    dc::vLine(dc(), 3, rounded((H - 11) / 2.0), 12, rounded((H + 7) / 2.0), colour(rgb(240, 180, 80)), true, 2, -1, 0);
  // The wrapped height must be known before the caption can be centred: H = 20 and h = 14 give 3
  // to 17.
  const gdi::Rect m = measure(Caption(), {17, 0, W, H}, gdi::DT_WORDBREAK);
  const int h = m.bottom - m.top;
  text(Caption(), {17, rounded((H - h) / 2.0), W, rounded((H + h) / 2.0)}, gdi::DT_WORDBREAK,
       Enabled() ? translateColor(ForeColor()) : systemColour(kColor3DHighlight));
}

}  // namespace turnova::controls
