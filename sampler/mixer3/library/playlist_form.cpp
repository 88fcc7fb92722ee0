/*
 * Builds the playlist window, paints its frame and turns mouse, key and focus events into calls on
 * the frmPlaylist functions. form() makes the window on first request and restores its kept place.
 * A mouse press records the skin object under the pointer and may also start a frame drag; later
 * moves go through dragTo for the frame and Form_MouseMove for the dividers, and the release
 * clears both states. A new size leads through Form_Resize, which paints the frame before the
 * controls are placed. Move and resize events copy the window's place, in twips, into the
 * frmPlaylist variables that form() reads when it builds the window.
 */
#include "library/playlist_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <cmath>

#include "automix/automix.h"
#include "bindings/key_bindings.h"
#include "bindings/virtual_keys.h"
#include "controls/list_engine.h"
#include "controls/owner_drawn_control.h"
#include "decks/deck_operations.h"
#include "library/browsing.h"
#include "library/playlist_window.h"
#include "menus/popup_menus.h"
#include "platform/forms/twips.h"
#include "shell/app_globals.h"
#include "shell/exit_app.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "skin/skin_mouse.h"
#include "skin/object_ids.h"
#include "skin/skin_numbers.h"
#include "skin/skin_zoom.h"
#include "skin/value_engine.h"

namespace turnova {

namespace {

namespace gdi = tnv::gdi;

// A half goes to the even neighbour: 49.5 gives 50 and 24.5 gives 24.
int whole(double v) { return static_cast<int>(roundHalfEven(v)); }

// One bit per held button, so left and right together give 3.
int heldButtons(Qt::MouseButtons b) {
  return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}

// Red is in the low byte, then green, then blue: 224 + 240 * 256 + 255 * 65536 = 16773344.
constexpr std::int32_t kButtonColour = 16773344;  // red 224, green 240, blue 255
constexpr std::int32_t kWindowColour = 3155232;   // red 32, green 37, blue 48
constexpr int kFrameReach = 25;                   // the move strip and the resize corner
// Compared with a strict less-than, so edges up to 5 pixels apart snap and 6 do not.
constexpr int kSnapReach = 6;

// A skin frame piece that has a picture to copy from.
const CSkinImageRef* framePiece(const std::shared_ptr<CSkinImageRef>& ref) {
  // The result is a bare pointer into the skin's own reference, so use it only while the skin
  // keeps that piece. Null sends paintFrame to its built-in piece, where there is one.
  return ref && ref->pic && ref->pic->hdc ? ref.get() : nullptr;
}

// A QPointer turns null by itself when the window is destroyed, so form() never hands out a dead
// window.
QPointer<PlaylistForm> theForm;
// True while the constructor runs. theForm is set only once the constructor has returned, so
// without this flag a call to form() from inside it would start a second window.
bool making = false;

}  // namespace

PlaylistForm::PlaylistForm() : DcWindow(Qt::Tool | Qt::FramelessWindowHint) {
  // Comes first so that the frmPlaylist functions called further down, setUpLists among them,
  // already have this window's controls. The destructor takes the registration back with null.
  frmPlaylist::setControls(this);
  setWindowTitle(QStringLiteral("Playlist"));
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  BackColor = kWindowColour;
  setBackColour(static_cast<gdi::Colour>(BackColor));

  // Design places in pixels; the built-in layout starts from them.
  const char* listNames[] = {"LB1", "LB2", "LB3"};
  const QRect listPlaces[] = {{8, 24, 225, 273}, {240, 24, 145, 161}, {240, 192, 145, 97}};
  for (int i = 0; i < 3; ++i) {
    CustomListBox& list = *lists[static_cast<std::size_t>(i)];
    list.setParent(this);
    list.setObjectName(QString::fromLatin1(listNames[i]));
    list.setGeometry(listPlaces[i]);
    // Focus changes go to the list and not to the window; the filter is how eventFilter learns
    // which list is active.
    list.installEventFilter(this);
  }
  struct Fixed {
    controls::Button* button;
    const char* caption;
    QRect place;
    bool shown;
  };
  const Fixed fixed[] = {{&btnAdd, "Add", {8, 304, 49, 25}, true},
                         {&btnPlaylist, "Playlist", {64, 304, 49, 25}, true},
                         {&btnSort, "Sort", {120, 304, 49, 25}, true},
                         {&cmdSwitchPlaylist, "Case", {176, 304, 49, 25}, true},
                         {&btnMode, "Mode", {328, 304, 73, 25}, true},
                         {&cmdDrives, "Select Drive...", {384, 296, 73, 25}, false},
                         {&cmdFavDirs, "Favourite Directories...", {408, 296, 73, 25}, false}};
  for (const Fixed& f : fixed) {
    f.button->setParent(this);
    f.button->setCaption(QString::fromLatin1(f.caption));
    f.button->setButtonBackColor(kButtonColour);
    f.button->setGeometry(f.place);
    f.button->setVisible(f.shown);
    wireButton(*f.button);
  }
  // The menus open above the button's top-left corner.
  const auto menuPoint = [this](const controls::Button& b) {
    // Window position plus button position, turned from pixels into twips. At 15 twips per pixel,
    // a button at 8 in a window at 100 gives 15 * 108 = 1620. The window's position is read at
    // each click, so the menu follows a moved window. The handlers hold their own copy of this
    // lambda, which therefore outlives the constructor.
    return QPoint(static_cast<int>(std::lround(tnv::platform::twipsPerPixelX() * (b.x() + x()))),
                  static_cast<int>(std::lround(tnv::platform::twipsPerPixelY() * (b.y() + y()))));
  };
  btnAdd.Click = [this, menuPoint] { const QPoint p = menuPoint(btnAdd); SysMenPopup_PL_Add(p.x(), p.y(), -1, 0); };
  btnSort.Click = [this, menuPoint] { const QPoint p = menuPoint(btnSort); SysMenPopup_PL_Sort(p.x(), p.y(), -1, 0, 0); };
  btnMode.Click = [this, menuPoint] { const QPoint p = menuPoint(btnMode); SysMenPopup_PLMode(p.x(), p.y(), -1, 0); };
  btnPlaylist.Click = [this, menuPoint] { const QPoint p = menuPoint(btnPlaylist); SysMenPopup_PL_Playlist(p.x(), p.y(), -1, 0); };
  cmdFavDirs.Click = [this, menuPoint] {
    const QPoint p = menuPoint(cmdFavDirs);
    SysMenPopup_PL_FavDirs(p.x(), p.y(), true, QStringLiteral("PL_FAVDIRS"));
  };
  cmdDrives.Click = [this, menuPoint] { const QPoint p = menuPoint(cmdDrives); SysMenPopup_PL_Drives(p.x(), p.y(), -1, 0); };
  // Button 2 has its own menu here; the Click handler above keeps the ordinary one.
  btnPlaylist.MouseDown = [this, menuPoint](int button, int, int, int) {
    if (button != 2) return;
    const QPoint p = menuPoint(btnPlaylist);
    SysMenPopup_PL_CopyFiles(p.x(), p.y(), -1, 0);
  };
  cmdSwitchPlaylist.Click = [] { frmPlaylist::popupPlaylists(playlistsDir + u'/'); };
  Check2.setParent(this);
  Check2.setCaption(QStringLiteral("AutoAdvance"));
  Check2.setForeColor(0xFFFFFF);
  Check2.setGeometry(240, 304, 105, 25);
  Check2.Click = [this] { frmPlaylist::autoAdvanceClicked(Check2.selected()); };
  Check2.show();
  for (QWidget* label : {&Label1, &Label2}) {
    // The labels are members of this class. They are destroyed before the QWidget base deletes its
    // children and drop out of the child list as they go, so having a parent does not free them
    // twice.
    label->setParent(this);
    label->hide();
  }
  Label1.setGeometry(240, 8, 40, 13);
  Label2.setGeometry(288, 8, 40, 13);
  LB1().show();
  LB2().hide();
  LB3().hide();
  frmPlaylist::setUpLists();
  resize(475, 370);
}

// A QWidget deletes the children it still has when it is destroyed, so the skin buttons must be
// detached in this body, before the base destructor runs.
PlaylistForm::~PlaylistForm() {
  // The skin buttons belong to their array; the window only shows them.
  for (int i = 1; i <= btnButton.UBound(); ++i) btnButton(i).setParent(nullptr);
  frmPlaylist::setControls(nullptr);
}

// With the focus on a button, keys reach the button and not keyPressEvent. These handlers apply
// the same isGlobalKey test, so the program-wide keys work there too.
void PlaylistForm::wireButton(controls::Button& button) {
  button.KeyDown = [](int keyCode, int shift) {
    if (frmPlaylist::isGlobalKey(keyCode, shift)) KeyDown(keyCode, shift);
  };
  button.KeyUp = [](int keyCode, int shift) {
    if (frmPlaylist::isGlobalKey(keyCode, shift)) KeyUp(keyCode, shift);
  };
}

// Grows the array until element i exists: asking for 3 on an empty array makes 0 to 3, all hidden.
// The index must not be negative. Each field is a separate heap object, so references given out
// earlier stay good when the vector grows.
QLineEdit& PlaylistForm::textField(int i) {
  while (static_cast<int>(textFields_.size()) <= i) {
    auto field = std::make_unique<QLineEdit>(this);
    field->setFrame(false);
    field->hide();
    // Must run before push_back, while the size still equals the new field's index.
    frmPlaylist::wireSearchField(*field, static_cast<int>(textFields_.size()));
    textFields_.push_back(std::move(field));
  }
  return *textFields_[static_cast<std::size_t>(i)];
}

// Order matters: background, then the edge strips, then the corners, which cover the ends of the
// strips. Each piece comes from the skin if it has a picture for it, otherwise from the built-in
// picture where one is defined.
void PlaylistForm::paintFrame() {
  const gdi::HDC dc = hdc();
  if (!dc) return;
  const int SW = scaleWidth(), SH = scaleHeight();
  dc::vLineStraightSimple(dc, 0, 0, SW, SH, static_cast<gdi::Colour>(BackColor));
  // Scales a design length by the skin zoom: at 1.5, 33 becomes 50 and 17 becomes 26. Source
  // offsets are scaled as well as window sizes, because the copy itself does not stretch.
  const auto s = [](int v) { return whole(v * skinZoom); };
  const gdi::HDC builtIn = playlistEdgePic ? static_cast<gdi::HDC>(playlistEdgePic->hdc) : nullptr;
  const auto copy = [&](gdi::HDC source, int x, int y, int w, int h, int sx, int sy) {
    // Without a source nothing is drawn and the background stays visible.
    if (source) dc::visBitBlt(dc, x, y, w, h, source, sx, sy, gdi::SRCCOPY);
  };
  const auto copyPiece = [&](const CSkinImageRef& p, int x, int y) {
    // position is the piece's rectangle inside the skin picture, not its place on the window.
    const CExtendedRect& r = *p.position;
    copy(static_cast<gdi::HDC>(p.pic->hdc), x, y, r.Width, r.Height, r.left, r.top);
  };
  const CSkin* skin = appSkin;
  // Takes a pointer to member so that one lambda serves all the frame pieces; no skin gives null,
  // just like a piece without a picture.
  const auto piece = [&](std::shared_ptr<CSkinImageRef> CSkin::*field) {
    return skin ? framePiece(skin->*field) : nullptr;
  };

  // Top edge.
  if (const CSkinImageRef* p = piece(&CSkin::pl_Edge_Top)) {
    // The strip is repeated past the right edge and the surplus is clipped. A width of 0 must be
    // kept out, since x would then never advance.
    const int w = p->position->Width;
    if (w > 0)
      for (int x = 0; x <= SW + w; x += w) copyPiece(*p, x, 0);
  } else {
    for (int x = 0; x <= SW + s(33); x += s(33)) copy(builtIn, x, 0, s(33), s(17), s(81), 0);
  }
  // Right and left edges, below the top edge.
  for (const bool right : {true, false}) {
    if (const CSkinImageRef* p = piece(right ? &CSkin::pl_Edge_Right : &CSkin::pl_Edge_Left)) {
      const int h = p->position->Height;
      if (h > 0)
        for (int y = s(17); y <= SH + h; y += h) copyPiece(*p, right ? SW - p->position->Width : 0, y);
    } else {
      // Both sides use the same 5 by 20 strip of the built-in picture; only the target x differs.
      for (int y = s(17); y <= SH + s(20); y += s(20))
        copy(builtIn, right ? SW - s(5) : 0, y, s(5), s(20), s(81), s(17));
    }
  }
  // Bottom edge.
  if (const CSkinImageRef* p = piece(&CSkin::pl_Edge_Bottom)) {
    const int w = p->position->Width;
    if (w > 0)
      for (int x = 0; x <= SW + w; x += w) copyPiece(*p, x, SH - p->position->Height);
  } else {
    for (int x = 0; x <= SW + s(33); x += s(33)) copy(builtIn, x, SH - s(4), s(33), s(4), s(26), s(17));
  }
  // Corners: only the top-left and the grip have built-in pieces.
  if (const CSkinImageRef* p = piece(&CSkin::pl_Edge_LeftTop))
    copyPiece(*p, 0, 0);
  else
    copy(builtIn, 0, 0, s(79), s(17), 0, 0);
  if (const CSkinImageRef* p = piece(&CSkin::pl_Edge_RightTop)) copyPiece(*p, SW - p->position->Width, 0);
  if (const CSkinImageRef* p = piece(&CSkin::pl_Edge_LeftBottom)) copyPiece(*p, 0, SH - p->position->Height);
  if (const CSkinImageRef* p = piece(&CSkin::pl_Edge_RightBottom))
    copyPiece(*p, SW - p->position->Width, SH - p->position->Height);
  else
    copy(builtIn, SW - s(20), SH - s(20), s(20), s(20), 0, s(17));
}

void PlaylistForm::resized() { Form_Resize(); }

// The built-in layout is used only when moveControls returns false, so a layout made by the skin
// is not overwritten.
void PlaylistForm::Form_Resize() {
  frmPlaylist::keepDividerSound();
  paintFrame();
  refresh();
  if (!frmPlaylist::moveControls()) frmPlaylist::layOutBuiltIn(*this, width(), height());
}

// The hit test runs for any button and stops at no match, so where objects overlap the last one
// found is kept. It records every kind of object; Form_MouseMove later lets only moveable ones be
// dragged. The tab index is stored too, so the drag stays with the tab that was pressed.
void PlaylistForm::Form_MouseDown(int button, int, int x, int y) {
  if (appSkin) {
    CSkinWindow& pl = appSkin->playlist;
    CSkinWindowStateData& state = pl.getStateInfo(0);
    for (int g = 0; g <= pl.getNbTabGroups(); ++g) {
      const auto& group = pl.getTabGroup(g);
      if (!group || group->getNbTabs() < 1) continue;
      const auto& tab = group->getCurrentTab(0);
      if (!tab) continue;
      for (int o = 1; o <= tab->getNbObjs(); ++o) {
        const auto& obj = tab->getObj(o);
        if (obj && frmPlaylist::InSquare2(x, y, *obj->position)) {
          state.curUse = o;
          state.curUseTab = group->getCurTab(0);
          state.curUseTabGroup = g;
          state.curUsed = true;
        }
      }
    }
  }
  // Starting point for the percentage dividers, which move by the difference from the last pointer
  // position. It is set before the lock test, so locking the windows stops frame drags but not
  // dividers.
  lastMouseX = x;
  lastMouseY = y;
  if (button != 1 || settings.lockWindows) return;
  const int SW = width(), SH = height();
  // In a window of 475 by 370 the grip is x above 450 with y above 345, and the move strip is y
  // below 25.
  if (x > SW - kFrameReach && y > SH - kFrameReach)
    dragKind = Drag::Resize;
  else if (y < kFrameReach)
    dragKind = Drag::Move;
  else
    return;
  frameDragging = true;
  // Where the press was, not where the pointer is now: moves already queued behind the press
  // would otherwise be lost from the drag.
  dragCursor = mapToGlobal(QPoint(x, y));
}

// Works in screen coordinates, because positions relative to the window would shift as the window
// moves under the pointer. Each call applies only the step since the previous one.
void PlaylistForm::dragTo(QPoint screen) {
  if (!frameDragging) return;
  const QPoint step = screen - dragCursor;
  dragCursor = screen;
  if (dragKind == Drag::Move) {
    move(pos() + step);
    return;
  }
  const QSize screenSize = frmPlaylist::screenSize(this);
  int w = width(), h = height();
  // Width and height are judged separately, so a step refused on one axis can still apply on the
  // other. At a width of 60, a step of -12 would give 48, and the width stays 60.
  if (const int nw = w + step.x(); nw > 50 && nw < screenSize.width()) w = nw;
  if (const int nh = h + step.y(); nh > 50 && nh < screenSize.height()) h = nh;
  if (w != width() || h != height()) resize(w, h);
}

void PlaylistForm::Form_MouseMove(int button, int shift, int x, int y) {
  (void)button;
  (void)shift;
  const int SW = width(), SH = height();
  CSkinWindow* pl = appSkin ? &appSkin->playlist : nullptr;
  // The pointer: a divider's arrows over a divider, the diagonal arrows over the grip.
  Qt::CursorShape shape = x > SW - kFrameReach && y > SH - kFrameReach ? Qt::SizeFDiagCursor : Qt::ArrowCursor;
  if (pl)
    for (int g = 0; g <= pl->getNbTabGroups(); ++g) {
      const auto& group = pl->getTabGroup(g);
      if (!group || group->getNbTabs() < 1 || !group->getCurrentTab(0)) continue;
      const CSkinTab& tab = *group->getCurrentTab(0);
      for (int o = 1; o <= tab.getNbObjs(); ++o) {
        const auto& obj = tab.getObj(o);
        if (obj && obj->value == kValueMoveable && frmPlaylist::InSquare2(x, y, *obj->position))
          shape = obj->position->direction != 0 ? Qt::SizeVerCursor : Qt::SizeHorCursor;
      }
    }
  setCursor(shape);

  if (!pl) return;
  CSkinWindowStateData& state = pl->getStateInfo(0);
  if (!state.curUsed) return;
  try {
    // Uses the tab remembered at the press, not the current one. An exception from these lookups
    // is logged below, since it must not escape through Qt's event handling.
    const auto& obj = pl->getTabGroup(state.curUseTabGroup)->getTab(state.curUseTab)->getObj(state.curUse);
    if (!obj || obj->value != kValueMoveable) return;
    // A reference, so the drag changes the skin object itself and moveControls then lays out from
    // the new value.
    CExtendedRect& r = *obj->position;
    const QString spec = obj->valueSpecifier.toLower();
    // A divider given as a percentage moves by the share of the window the pointer moved.
    const auto drag = [](std::int16_t& whole16, float& single, int at, int& last, int size) {
      // A negative value is a percentage with its sign turned, any other a pixel position. In a
      // window 400 wide, dragging from 200 to 220 takes -50 to -55.
      if (whole16 < 0) {
        single -= static_cast<float>((at - last) * 100.0 / size);
        last = at;
        if (single >= 0) single = -1;
        if (single <= -100) single = -99;
        // The float keeps the fraction between moves. One pixel of 400 is 0.25 percent, which
        // would be lost if only the rounded value were stored.
        whole16 = static_cast<std::int16_t>(whole(single));
      } else {
        whole16 = static_cast<std::int16_t>(at);
      }
    };
    if (spec.startsWith(u'v'))
      drag(r.left, r.leftSng, x, lastMouseX, SW);
    else if (spec.startsWith(u'h'))
      drag(r.top, r.topSng, y, lastMouseY, SH);
    frmPlaylist::moveControls();
    frmPlaylist::moveControls();
  } catch (const std::exception& e) {
    writeLog(QStringLiteral("Error in Playlist_MouseMove: ") + QString::fromUtf8(e.what()), true);
  }
}

void PlaylistForm::Form_MouseUp(int button, int, int, int) {
  // Read before the next two lines clear the state. Only a move snaps; a resize leaves the window
  // where it is.
  const bool moved = frameDragging && dragKind == Drag::Move;
  frameDragging = false;
  dragKind = Drag::None;
  if (moved) snapToOtherWindows();
  if (appSkin) {
    CSkinWindowStateData& state = appSkin->playlist.getStateInfo(0);
    state.curUseTab = 0;
    state.curUse = 0;
    // This flag is what stops Form_MouseMove from dragging the divider further.
    state.curUsed = false;
  }
  if (button == 2) SysMenPopup_Main(-1, -1);
}

// Pulls this window's top to the bottom edge of another visible window of the program, and its
// left side into line when that is close as well. With the other bottom at 300, a top at 304
// becomes 300.
void PlaylistForm::snapToOtherWindows() {
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (QWidget* other : windows) {
    if (other == this || !other->isVisible()) continue;
    const QRect o = other->frameGeometry();
    // Read anew for each window, because an earlier round may already have moved this one.
    QRect me = frameGeometry();
    // Added up by hand because QRect::bottom() and right() give one pixel less than position plus
    // size.
    const int otherBottom = o.y() + o.height();
    const int myRight = me.x() + me.width();
    // Holds when this window's left or right side lies strictly between the other window's sides.
    const bool overlaps = (myRight > o.x() && myRight < o.x() + o.width()) ||
                          (me.x() > o.x() && me.x() < o.x() + o.width());
    if (std::abs(me.y() - otherBottom) < kSnapReach && overlaps) me.moveTop(otherBottom);
    if (std::abs(me.x() - o.x()) < kSnapReach && std::abs(me.y() - otherBottom) < kSnapReach) me.moveLeft(o.x());
    if (me.topLeft() != pos()) move(me.topLeft());
  }
}

void PlaylistForm::mousePressEvent(QMouseEvent* e) {
  activateWindow();
  Form_MouseDown(controls::mouseButtonCode(e->button()), controls::shiftState(e->modifiers()), whole(e->position().x()), whole(e->position().y()));
}
void PlaylistForm::mouseMoveEvent(QMouseEvent* e) {
  // Does nothing unless a frame drag is running, so ordinary moves go straight on to the pointer
  // shape and the dividers.
  dragTo(e->globalPosition().toPoint());
  Form_MouseMove(heldButtons(e->buttons()), controls::shiftState(e->modifiers()), whole(e->position().x()), whole(e->position().y()));
}
void PlaylistForm::mouseReleaseEvent(QMouseEvent* e) {
  // Applies the last step before Form_MouseUp ends the drag, so snapping judges the final place.
  dragTo(e->globalPosition().toPoint());
  Form_MouseUp(controls::mouseButtonCode(e->button()), controls::shiftState(e->modifiers()), whole(e->position().x()), whole(e->position().y()));
}

void PlaylistForm::keyPressEvent(QKeyEvent* e) {
  // A code of 0 is skipped. Keys that are not global end here, as the base handler is not called.
  const int code = virtualKeyCode(*e), shift = shiftState(*e);
  if (code && frmPlaylist::isGlobalKey(code, shift)) KeyDown(code, shift);
}
void PlaylistForm::keyReleaseEvent(QKeyEvent* e) {
  const int code = virtualKeyCode(*e), shift = shiftState(*e);
  if (code && frmPlaylist::isGlobalKey(code, shift)) KeyUp(code, shift);
}

void PlaylistForm::closeEvent(QCloseEvent* e) {
  // Only the program's end unloads the window; a close by the user hides it, rows and all.
  if (shutdownRan || exitRequested) return DcWindow::closeEvent(e);
  e->ignore();
  hide();
}

// Opposite of the conversion in form(): at 15 twips per pixel, a width of 475 is kept as 7125.
void PlaylistForm::rememberPlace() {
  const double tx = tnv::platform::twipsPerPixelX(), ty = tnv::platform::twipsPerPixelY();
  frmPlaylist::Left = static_cast<float>(x() * tx);
  frmPlaylist::Top = static_cast<float>(y() * ty);
  frmPlaylist::Width = static_cast<float>(width() * tx);
  frmPlaylist::Height = static_cast<float>(height() * ty);
}

void PlaylistForm::moveEvent(QMoveEvent* e) {
  DcWindow::moveEvent(e);
  rememberPlace();
}
void PlaylistForm::resizeEvent(QResizeEvent* e) {
  DcWindow::resizeEvent(e);
  rememberPlace();
}

// Watches the three lists and passes each event on to the base class. Losing focus unhooks the
// wheel but leaves ActiveListBox alone, so the last focused list stays the active one. Qt reports
// the loss before the gain, so a change from one list to another ends with the wheel hooked.
bool PlaylistForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
    for (int i = 0; i < 3; ++i)
      if (watched == lists[static_cast<std::size_t>(i)].get()) {
        if (event->type() == QEvent::FocusOut) {
          frmPlaylist::unhookPlaylistWheel();
          continue;
        }
        frmPlaylist::ActiveListBox = lists[static_cast<std::size_t>(i)].get();
        // Counts from 1, while the array counts from 0: LB1 is 1.
        frmPlaylist::ActiveListBoxNb = i + 1;
        frmPlaylist::hookPlaylistWheel();
      }
  return DcWindow::eventFilter(watched, event);
}

// Can return null: without a QApplication, and while the constructor is still running. Callers
// have to check.
PlaylistForm* frmPlaylist::form() {
  if (!theForm && !making && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    making = true;
    theForm = new PlaylistForm;
    making = false;
    // The place the settings file kept (twips), when it kept one.
    if (Width > 0 && Height > 0) {
      // Qt holds back move and resize events while a window is hidden, so rememberPlace has not
      // yet replaced the kept place with the constructor's 475 by 370. With no kept size, that
      // default stands.
      const double tx = tnv::platform::twipsPerPixelX(), ty = tnv::platform::twipsPerPixelY();
      theForm->setGeometry(static_cast<int>(std::lround(Left / tx)), static_cast<int>(std::lround(Top / ty)),
                           static_cast<int>(std::lround(Width / tx)), static_cast<int>(std::lround(Height / ty)));
    }
  }
  return theForm;
}

}  // namespace turnova
