/*
 * Paints a push button and turns Qt's mouse, key, shortcut and drag events into calls of callbacks
 * the host may leave unset. The mouse handlers change the pressed and hover flags and ask for a
 * redraw; draw() reads these with the active flag and either copies one picture or paints shadow,
 * frame, face and caption. Click is raised from two places, the left release and the Alt shortcut
 * that setCaption installs. Drags pass through as numeric effects, which the host may change
 * before they are turned back into Qt actions.
 */
#include "controls/button.h"

#include <QCursor>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QKeySequence>
#include <QMouseEvent>
#include <QShortcut>

#include "bindings/virtual_keys.h"
#include "controls/control_engine.h"

namespace turnova::controls {
namespace {

namespace gdi = tnv::gdi;

// Scales the three colour bytes separately and drops the fraction: 240 at 0.25 gives 60. The
// factor must stay within 0 to 1, or a channel would spill into the next byte.
std::int32_t scaled(std::int32_t colour, double f) {
  const auto channel = [&](int shift) { return static_cast<std::int32_t>(((colour >> shift) & 0xFF) * f) << shift; };
  return channel(0) | channel(8) | channel(16);
}

// The form runtime's drop effects against Qt's drop actions.
int effectOf(Qt::DropAction action) {
  return action == Qt::CopyAction ? 1 : action == Qt::MoveAction ? 2 : action == Qt::LinkAction ? 4 : 0;
}
Qt::DropAction actionOf(int effect) {
  // When several bits are set, copy wins over move and move over link: 6 gives a move.
  return effect & 1 ? Qt::CopyAction : effect & 2 ? Qt::MoveAction : effect & 4 ? Qt::LinkAction : Qt::IgnoreAction;
}
int heldButtons(Qt::MouseButtons buttons) {
  return (buttons & Qt::LeftButton ? 1 : 0) | (buttons & Qt::RightButton ? 2 : 0) | (buttons & Qt::MiddleButton ? 4 : 0);
}

void blitPicture(gdi::HDC target, int w, int h, const CImageReference& ref) {
  if (target && ref.hdc) dc::visBitBlt(target, 0, 0, w, h, static_cast<gdi::HDC>(ref.hdc), ref.left, ref.top, gdi::SRCCOPY);
}

}  // namespace

Button::Button(QWidget* parent) : OwnerDrawnControl(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);  // the host decides through OLEDragOver and OLEDragDrop
}

void Button::setCaption(const QString& caption) {
  // The access key: the character after the first "&" that is not part of a "&&".
  accessKey_ = QChar();
  // Stopping one short of the end means a trailing "&" names no key. In "A && &B" the pair is
  // stepped over and B becomes the key.
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&') continue;
    if (caption[i + 1] == u'&') {
      ++i;
      continue;
    }
    accessKey_ = caption[i + 1];
    break;
  }
  // The old shortcut has to go first, or the previous key would still click the button.
  delete shortcut_;
  shortcut_ = nullptr;
  if (!accessKey_.isNull()) {
    shortcut_ = new QShortcut(QKeySequence(QStringLiteral("Alt+") + accessKey_.toUpper()), this);
    shortcut_->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut_, &QShortcut::activated, this, [this] { pressAccessKey(); });
  }
  OwnerDrawnControl::setCaption(caption);
}

void Button::pressAccessKey() {
  redraw();
  if (Click) Click();
}

void Button::setAlignment(std::int32_t alignment) {
  alignment_ = alignment;
  redraw();
}

void Button::setButtonBackColor(std::uint32_t colour) {
  buttonBackColor_ = colour;
  redraw();
}

void Button::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  redraw();
}

void Button::setPictures(std::optional<CImageReference> background, std::optional<CImageReference> mouseDown,
                         std::optional<CImageReference> mouseover, std::optional<CImageReference> active) {
  pictures_ = {background, mouseDown, mouseover, active};
  // The background decides the mode, since draw() dereferences it without a test; the other three
  // pictures alone would not be shown.
  pictureMode_ = background.has_value();
  redraw();
}

void Button::clearPictures() {
  // The pictures themselves are kept, so pictures() still returns them.
  pictureMode_ = false;
  redraw();
}

void Button::draw() {
  const int W = width(), H = height();
  if (pictureMode_) {
    const auto& [background, mouseDown, mouseover, activePicture] = pictures_;
    // Pressed comes before active and active before hover. A state without its picture falls
    // through to the next one, and at last to the background.
    const CImageReference* pic = &*background;
    if (pressed_ && mouseDown) pic = &*mouseDown;
    else if (active_ && activePicture) pic = &*activePicture;
    else if (hover_ && mouseover) pic = &*mouseover;
    blitPicture(dc(), W, H, *pic);
    return;
  }
  const int th = textHeight();
  // While pressed, frame, face and caption move one pixel right and down; the shadow stays.
  const int P = pressed_ ? 1 : 0;
  const std::int32_t b = translateColor(BackColor());
  fill(0, 0, W, H, b);
  struct Shade {
    int x1, y1, x2, y2;
    double f;
  };
  // The order matters: the rectangles go from the lightest and outermost to the darkest and
  // innermost, each painted over the ones before. A back colour channel of 200 ends at 50 in the
  // middle.
  const Shade shades[] = {{1, 1, W, H, 0.96},          {2, 1, W - 1, H, 0.865},     {1, 2, W, H - 1, 0.865},
                          {3, 1, W - 2, H, 0.82},      {1, 3, W, H - 2, 0.82},      {2, 2, W - 1, H - 1, 0.585},
                          {3, 2, W - 2, H - 1, 0.442}, {2, 3, W - 1, H - 2, 0.442}, {3, 3, W - 2, H - 2, 0.25}};
  for (const Shade& s : shades) fill(s.x1, s.y1, s.x2, s.y2, scaled(b, s.f));
  fill(P, P, W - 3 + P, H - 3 + P, systemColour(kColor3DDarkShadow));
  // The face: the face colour at the bottom, halfway to RGB 32, 32, 32 at the top.
  const auto face = static_cast<gdi::Colour>(translateColor(buttonBackColor_));
  const gdi::Colour top = dc::getColorMix(face, 0x202020, 0.5f);
  const gdi::Rect faceRect{1 + P, 1 + P, W - 4 + P, H - 4 + P};
  // At a width or height of 5 or less the face rectangle is empty and is not drawn.
  if (faceRect.right > faceRect.left && faceRect.bottom > faceRect.top)
    dc::DrawRectangle(dc(), &faceRect, top, face, false, true, true, 1);
  const std::uint32_t align = alignment_ == 1 ? gdi::DT_RIGHT : alignment_ == 2 ? gdi::DT_CENTER : gdi::DT_LEFT;
  const std::uint32_t flags = align | gdi::DT_WORD_ELLIPSIS;
  if (Enabled()) {
    // Centred in the height less the 3 pixels of shadow: with H 30 and a text height of 14 the
    // caption starts at 6.
    const int y = (H - th - 3) / 2 + P;
    text(Caption(), {4 + P, y, W - 7 + P, H - 4 + P}, flags, translateColor(ForeColor()));
  } else {
    // Engraved, not shifted.
    text(Caption(), {5, (H - th - 1) / 2, W - 7, H - 4}, flags, systemColour(kColor3DHighlight));
    // Lies one pixel up and left of the highlight copy, so it must be drawn second to leave only a
    // light edge showing.
    text(Caption(), {4, (H - th - 3) / 2, W - 7, H - 4}, flags, systemColour(kColorGrayText));
  }
}

void Button::mousePressEvent(QMouseEvent* e) {
  const int button = mouseButtonCode(e->button());
  const QPoint at = e->position().toPoint();
  // Only the left button changes the look and starts a click; MouseDown is raised for other
  // buttons as well.
  if (button == 1) {
    pressed_ = true;
    hover_ = true;
    redraw();
    pressInProgress_ = true;
  }
  if (MouseDown) MouseDown(button, shiftState(e->modifiers()), at.x(), at.y());
}

void Button::mouseMoveEvent(QMouseEvent* e) {
  const QPointF at = e->position();
  trackHover(static_cast<float>(at.x()), static_cast<float>(at.y()));
  if (MouseMove) {
    const int held = (e->buttons() & Qt::LeftButton ? 1 : 0) | (e->buttons() & Qt::RightButton ? 2 : 0) |
                     (e->buttons() & Qt::MiddleButton ? 4 : 0);
    MouseMove(held, shiftState(e->modifiers()), at.toPoint().x(), at.toPoint().y());
  }
}

void Button::mouseReleaseEvent(QMouseEvent* e) {
  const int button = mouseButtonCode(e->button());
  const QPoint at = e->position().toPoint();
  if (button == 1 && pressInProgress_) {
    pressed_ = false;
    // Coordinate 0 counts as outside: in a button 80 wide, x from 1 to 79 clicks.
    const bool inside = at.x() > 0 && at.x() < width() && at.y() > 0 && at.y() < height();
    hover_ = inside;
    // Cleared before Click, so events handled while the host's code runs find the press already
    // over.
    pressInProgress_ = false;
    if (inside && Click) Click();
    redraw();
  }
  if (MouseUp) MouseUp(button, shiftState(e->modifiers()), at.x(), at.y());
}

void Button::keyPressEvent(QKeyEvent* e) {
  if (KeyDown) KeyDown(virtualKeyCode(*e), turnova::shiftState(*e));
}

void Button::keyReleaseEvent(QKeyEvent* e) {
  // A held key repeats its KeyDown, but KeyUp comes once, at the real release.
  if (e->isAutoRepeat()) return;
  if (KeyUp) KeyUp(virtualKeyCode(*e), turnova::shiftState(*e));
}

void Button::dragOver(QDropEvent& e, int state) {
  int effect = OLEDragDrop ? effectOf(e.proposedAction()) : 0;
  int button = heldButtons(e.buttons()), shift = shiftState(e.modifiers());
  float x = static_cast<float>(e.position().x()), y = static_cast<float>(e.position().y());
  // The host gets references to local copies, and of its changes only the effect is read back.
  if (OLEDragOver) OLEDragOver(*e.mimeData(), effect, button, shift, x, y, state);
  const Qt::DropAction action = OLEDragDrop ? actionOf(effect) : Qt::IgnoreAction;
  if (action == Qt::IgnoreAction) {
    e.ignore();
    return;
  }
  e.setDropAction(action);
  e.accept();
}

void Button::dragEnterEvent(QDragEnterEvent* e) {
  // Qt's leave event carries no data, so the pointer is kept from the entry. As a QPointer it
  // turns null if the data is destroyed first.
  dragData_ = e->mimeData();
  dragOver(*e, 0);
}

void Button::dragMoveEvent(QDragMoveEvent* e) { dragOver(*e, 2); }

void Button::dragLeaveEvent(QDragLeaveEvent*) {
  const QMimeData none;
  const QMimeData& data = dragData_ ? *dragData_ : none;
  dragData_ = nullptr;
  if (!OLEDragOver) return;
  int effect = 0, button = 0, shift = 0, state = 1;
  // A leave event has no position either, so the cursor's is used.
  const QPointF at = mapFromGlobal(QCursor::pos().toPointF());
  float x = static_cast<float>(at.x()), y = static_cast<float>(at.y());
  OLEDragOver(data, effect, button, shift, x, y, state);
}

void Button::dropEvent(QDropEvent* e) {
  dragData_ = nullptr;
  if (!OLEDragDrop) return e->ignore();
  int effect = effectOf(e->proposedAction());
  int button = heldButtons(e->buttons()), shift = shiftState(e->modifiers());
  float x = static_cast<float>(e->position().x()), y = static_cast<float>(e->position().y());
  OLEDragDrop(*e->mimeData(), effect, button, shift, x, y);
  // The effect is read after the host handled the drop: setting it to 0 there refuses the drop.
  const Qt::DropAction action = actionOf(effect);
  if (action == Qt::IgnoreAction) return e->ignore();
  e->setDropAction(action);
  e->accept();
}

}  // namespace turnova::controls
