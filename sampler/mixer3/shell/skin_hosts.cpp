/*
 * Turns Qt window events into the calls the skin code takes: integer button and shift codes,
 * client pixel positions, and a skin window with an instance. Handlers work out which skin window
 * the host stands for from its kind, number or tag each time, so a new tag takes effect at the
 * next event. The state record gets its surface in the resize handler, which therefore has to run
 * after a tag change too. Pointer moves store position and window in shared globals that the wheel
 * and the double click read later. Minimising marks the state records of the windows it hides, and
 * restoring shows the marked ones.
 */
#include "shell/skin_hosts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QWheelEvent>

#include "bindings/key_bindings.h"
#include "bindings/virtual_keys.h"
#include "decks/deck_state.h"
#include "platform/forms/progress_strip.h"
#include "platform/gdi/gdi.h"
#include "platform/window/console_window.h"
#include "shell/app_globals.h"
#include "shell/error_report.h"
#include "shell/exit_app.h"
#include "shell/log.h"
#include "shell/program_drag.h"
#include "shell/program_state.h"
#include "shell/shell_windows.h"
#include "skin/background_window.h"
#include "skin/full_pass_inputs.h"
#include "skin/redraw_passes.h"
#include "skin/screen_surfaces.h"
#include "skin/skin.h"
#include "skin/skin_drops.h"
#include "skin/skin_mouse.h"
#include "skin/skin_numbers.h"

namespace turnova {
namespace {

namespace gdi = tnv::gdi;

// A skin object can exist while its loaded flag is still false, so both are tested.
bool skinLoaded() { return appSkin && appSkin->skinLoaded; }

// The code of the one button that changed. A side button gives 0 and is still passed on.
int buttonCode(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
  }
}
// Adds up the buttons held during a move with the same values as buttonCode: left and right
// together give 3, none gives 0.
int heldButtons(Qt::MouseButtons b) {
  return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}
// Ctrl with Alt gives 2 + 4 = 6; no modifier gives 0.
int shiftOf(Qt::KeyboardModifiers m) {
  return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}
// The wheel's key state in the system's flags: buttons and the Shift and Ctrl keys.
int wheelKeyState(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
  // The middle button is 0x10 here, not 4 as in heldButtons, because 4 is taken by Shift. Left
  // button with Shift gives 0x1 + 0x4 = 5.
  return (b & Qt::LeftButton ? 0x1 : 0) | (b & Qt::RightButton ? 0x2 : 0) | (m & Qt::ShiftModifier ? 0x4 : 0) |
         (m & Qt::ControlModifier ? 0x8 : 0) | (b & Qt::MiddleButton ? 0x10 : 0);
}
// Rounds before the cast, which alone would cut 10.9 down to 10.
int whole(double v) { return static_cast<int>(roundHalfEven(v)); }

// Gives null both for an index outside the list and for a widget that is not a SkinHost, so
// callers need a single test.
SkinHost* hostAt(const QList<QWidget*>& list, int i) {
  return i >= 0 && i < list.size() ? dynamic_cast<SkinHost*>(list[i]) : nullptr;
}

// The extra window number and instance of an "NN|p" tag.
void parseExtraTag(const QString& tag, int& number, int& instance) {
  // "01|3" gives number 1 from the first two characters and instance 3 from the last one. An
  // instance is therefore one digit.
  number = static_cast<int>(leadingNumber(tag.left(2)));
  instance = static_cast<int>(leadingNumber(tag.right(1)));
}

}  // namespace

SkinHost::SkinHost(HostKind kind, int number)
    : DcWindow(kind == HostKind::Main ? Qt::Window | Qt::FramelessWindowHint
                                      : Qt::Tool | Qt::FramelessWindowHint),
      kind_(kind),
      number_(number) {
  // Without tracking, Qt sends moves only while a button is held, and the wheel's routing depends
  // on plain moves.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  if (kind == HostKind::Main) setBackColour(0x808080);
  setAcceptDrops(true);
}

// The registered callback captures this host, so it must be gone before the host is.
SkinHost::~SkinHost() { unregisterScreenSurface(surface_); }

QString SkinHost::tag() const { return property("tag").toString(); }

int SkinHost::deckNumber() const { return static_cast<int>(leadingNumber(tag())); }

// A one-character tag is a deck: "2" gives the player window with instance 2. A longer one is an
// extra window: "01|3" gives window 1 with instance 3. The instance is set to 0 first, so it has a
// value on the null returns too.
CSkinWindow* SkinHost::skinWindow(int& instance) const {
  instance = 0;
  if (!appSkin) return nullptr;
  switch (kind_) {
    case HostKind::Main: return &appSkin->Main;
    case HostKind::Effect: instance = number_; return &appSkin->fx;
    case HostKind::Deck: {
      const QString t = tag();
      if (t.size() < 2) {
        instance = deckNumber();
        return &appSkin->player;
      }
      int nn = 0;
      parseExtraTag(t, nn, instance);
      // Window numbers start at 1. A tag naming a window beyond the skin's count gives null. The
      // instance is not checked here: code that indexes the state records compares it with
      // getNbStateInfos itself.
      return nn >= 1 && nn <= appSkin->getNbWindows() ? appSkin->getWindow(nn) : nullptr;
    }
  }
  return nullptr;
}

// Returns the holder rather than the picture, so that the caller can fill an empty one. The holder
// belongs to the globals or to the skin's state record, not to the host, and depends on the tag:
// ask for it again instead of keeping the pointer.
std::shared_ptr<CPicture>* SkinHost::backBuffer() const {
  switch (kind_) {
    case HostKind::Main: return &mainBuffer;
    case HostKind::Effect: return number_ >= 0 && number_ < 4 ? &fxBuffers[static_cast<std::size_t>(number_)] : nullptr;
    case HostKind::Deck: {
      if (tag().size() < 2) {
        const int n = deckNumber();
        return n >= 0 && n < 4 ? &players[static_cast<std::size_t>(n)].backBuffer : nullptr;
      }
      int instance = 0;
      CSkinWindow* w = skinWindow(instance);
      if (!w || instance >= w->getNbStateInfos()) return nullptr;
      return &w->getStateInfo(instance).graphWindowBuffer;
    }
  }
  return nullptr;
}

void SkinHost::registerSurface() {
  // The old handle is dropped before the new one is read, since a resize may have changed the
  // device context.
  unregisterScreenSurface(surface_);
  surface_ = hdc();
  registerScreenSurface(surface_, [this](int x, int y, int w, int h) {
    // update() just queues a paint, and several copies may come before it, so the rectangles are
    // added up until paintEvent takes them.
    drawnOnSurface_ += QRect(x, y, w, h);
    update(QRect(x, y, w, h));
  });
}

void SkinHost::resized() {
  // Registered first, so that the surface is already watched when Form_Resize hands it to the
  // state record for drawing.
  registerSurface();
  Form_Resize();
}

void SkinHost::Form_Resize() {
  ++resizeCalls;
  // An untagged host has nothing to size, but the call has been counted by now.
  if (kind_ == HostKind::Deck && tag().isEmpty()) return;
  if (auto* holder = backBuffer()) {
    CPicture& buffer = ensureBuffer(*holder);
    // A new picture loses what was drawn, so an unchanged size keeps the old one. While minimised,
    // the current size is not taken over. The remembered full-pass inputs belong to the old
    // picture and are dropped with it.
    if ((width() != buffer.right || height() != buffer.bottom) && !isMinimized()) {
      buffer.createPicture(width(), height());
      forgetFullPassInputs();
    }
  }
  int instance = 0;
  CSkinWindow* w = skinWindow(instance);
  // An extra host hands over its surface even while the loaded flag is false; the other kinds wait
  // for the flag.
  if (w && (skinLoaded() || isExtra()) && instance < w->getNbStateInfos()) w->getStateInfo(instance).hdc = hdc();
  if (kind_ == HostKind::Main && !isMinimized() && appMinimized) restoreMinimised();
}

// Brings back every window the minimise hid, as they were shown.
void SkinHost::restoreMinimised() {
  // The background window's mark is kept in record 1 of the main skin window, hence the test for
  // more than one record.
  if (frmBG().Visible() == false && appSkin && appSkin->Main.getNbStateInfos() > 1 &&
      appSkin->Main.getStateInfo(1).minimized) {
    appSkin->Main.getStateInfo(1).minimized = false;
    frmBG().Show();
  }
  // When this changes the state, Qt sends the change at once, and changeEvent can come back here
  // while appMinimized is still set. The inner call then does the restoring, and the outer one
  // finds the marks cleared.
  setWindowState(Qt::WindowNoState);
  const auto restore = [](QWidget* host) {
    auto* h = dynamic_cast<SkinHost*>(host);
    if (!h) return;
    int instance = 0;
    CSkinWindow* window = h->skinWindow(instance);
    if (!window || instance >= window->getNbStateInfos()) return;
    CSkinWindowStateData& s = window->getStateInfo(instance);
    // A host that was hidden before the minimise has no mark and stays hidden.
    if (!s.minimized) return;
    s.minimized = false;
    h->show();
  };
  for (QWidget* host : deckForms) restore(host);
  for (QWidget* host : fxForms) restore(host);
  if (playlistWasVisible)
    if (QWidget* pl = frmPlaylistWindow()) pl->show();
  appMinimized = false;
}

void SkinHost::paintEvent(QPaintEvent* event) {
  // What the drawing copied onto the surface is shown as it is; every other exposed part is
  // the back buffer's.
  const QRegion exposed = event->region() - drawnOnSurface_;
  // Holds for one paint: if the same area is exposed again later, it is filled from the back
  // buffer.
  drawnOnSurface_ = QRegion();
  int instance = 0;
  // An extra host whose window number is not in the skin has nothing to copy.
  const bool shows = kind_ != HostKind::Deck || !isExtra() || skinWindow(instance);
  if (shows && hdc() && !exposed.isEmpty())
    if (auto* holder = backBuffer()) {
      // The holder may have just been filled with a picture that has no bitmap yet, so its hdc is
      // tested before copying. Source and target use the same coordinates because the buffer has
      // the client size.
      const CPicture& buffer = ensureBuffer(*holder);
      if (buffer.hdc)
        for (const QRect& r : exposed)
          gdi::BitBlt(hdc(), r.x(), r.y(), r.width(), r.height(), static_cast<gdi::HDC>(buffer.hdc), r.x(), r.y(),
                      gdi::SRCCOPY);
    }
  DcWindow::paintEvent(event);
}

// Records the press on the host before looking for a skin window, so the state is kept even when
// no skin window takes the click. Effect hosts report under the deck name.
void SkinHost::Form_MouseDown(int button, int shift, int x, int y) {
  const QString where = kind_ == HostKind::Main ? QStringLiteral("MainDeck_MouseDown") : QStringLiteral("MP3Deck_MouseDown");
  guardReport(
      where,
      [&] {
        // Kept for Form_DblClick, which gets no modifiers of its own.
        LastShift = shift;
        if (kind_ == HostKind::Main) {
          mouseDown = button;
          mainMouseX = x;
          mainMouseY = y;
        } else if (kind_ == HostKind::Effect) {
          pressed = true;
        }
        int instance = 0;
        CSkinWindow* w = skinWindow(instance);
        if (w && (skinLoaded() || isExtra())) skinMouseDown(*w, x, y, button, shift, this, instance);
      },
      true);
}

// Stores where the pointer is first, then tells the skin. The stored window number selects the
// wheel's target: effect host 2 stores 6, deck 2 stores 2, and the extra host at deckForms[4]
// stores 104.
void SkinHost::Form_MouseMove(int button, int shift, int x, int y) {
  const auto body = [&] {
    if (kind_ == HostKind::Main) {
      mainMouseX = x;
      mainMouseY = y;
      lastMouseWindow = -1;
    } else if (kind_ == HostKind::Effect) {
      lastX = x;
      lastY = y;
      lastMouseWindow = number_ + 4;
    } else {
      lastX = x;
      lastY = y;
      if (!isExtra()) {
        if (skinLoaded()) {
          const int n = deckNumber();
          // The plain index in the next line relies on checkedAt having accepted n.
          checkedAt(players, n).mouseX = x;
          players[static_cast<std::size_t>(n)].mouseY = y;
          lastMouseWindow = n;
        }
      } else {
        // The wheel follows the extra window itself, not the deck of its instance.
        int nn = 0, p = 0;
        parseExtraTag(tag(), nn, p);
        // With the tag "01|3" the position also goes to players[3]; an instance outside the decks
        // is skipped, and the wheel's target is stored all the same.
        if (p >= 0 && p < static_cast<int>(players.size())) {
          players[static_cast<std::size_t>(p)].mouseX = x;
          players[static_cast<std::size_t>(p)].mouseY = y;
        }
        lastMouseWindow = kExtraHostBase + number_;
      }
    }
    int instance = 0;
    CSkinWindow* w = skinWindow(instance);
    if (w && (skinLoaded() || isExtra())) skinMouseMove(*w, x, y, button, shift, instance);
  };
  if (kind_ == HostKind::Effect) {
    try {
      body();
    } catch (...) {
      // The effect window's moves drop their failures.
    }
    return;
  }
  guardReport(kind_ == HostKind::Main ? QStringLiteral("MainDeck_MouseMove") : QStringLiteral("MP3Deck_MouseMove"),
              body, true);
}

void SkinHost::Form_MouseUp(int button, int shift, int x, int y) {
  guardReport(
      kind_ == HostKind::Main ? QStringLiteral("MainDeck_MouseUp") : QStringLiteral("MP3Deck_MouseUp"),
      [&] {
        if (kind_ == HostKind::Main) mouseDown = 0;
        if (kind_ == HostKind::Effect) {
          // Ignores a release whose press was not seen here. Qt sends a double click's second
          // press as a double-click event, which does not set the flag in this class, so the
          // release after it ends here.
          if (!pressed) return;
          pressed = false;
        }
        int instance = 0;
        CSkinWindow* w = skinWindow(instance);
        if (w && (skinLoaded() || isExtra())) skinMouseUp(*w, x, y, button, shift, instance);
      },
      true);
}

// Works from the last recorded position, shift state and button code 1, since nothing of the Qt
// event is passed in.
void SkinHost::Form_DblClick() {
  guardReport(
      QStringLiteral("MP3Deck_DblClick"),
      [&] {
        int instance = 0;
        CSkinWindow* w = skinWindow(instance);
        if (!w || !(skinLoaded() || isExtra())) return;
        int x = lastX, y = lastY;
        if (kind_ == HostKind::Main) {
          x = mainMouseX;
          y = mainMouseY;
        } else if (kind_ == HostKind::Deck && !isExtra()) {
          // Deck windows take the position from the shared deck state, the same one the wheel
          // uses.
          const DeckState& d = checkedAt(players, deckNumber());
          x = d.mouseX;
          y = d.mouseY;
        }
        skinMouseDblClick(*w, x, y, 1, LastShift, this, instance);
      },
      true);
}

void SkinHost::mousePressEvent(QMouseEvent* e) {
  // Some window managers do not focus a frameless tool window on a click.
  activateWindow();
  // Where nothing iconifies the main window (no window manager, or one that ignores the
  // request) it stays on screen after a minimise: a click on it is the restore.
  if (kind_ == HostKind::Main && appMinimized) {
    // The press that restores is not passed on, so it cannot also work a control of the skin.
    restoreMinimised();
    return;
  }
  // Not read here: it holds the event's global position until the handler returns.
  const SkinPointerEvent at(e->globalPosition().toPoint());
  Form_MouseDown(buttonCode(e->button()), shiftOf(e->modifiers()), whole(e->position().x()), whole(e->position().y()));
}
void SkinHost::mouseMoveEvent(QMouseEvent* e) {
  const SkinPointerEvent at(e->globalPosition().toPoint());
  // A move has no changed button, so the held ones are sent instead.
  Form_MouseMove(heldButtons(e->buttons()), shiftOf(e->modifiers()), whole(e->position().x()), whole(e->position().y()));
}
void SkinHost::mouseReleaseEvent(QMouseEvent* e) {
  const SkinPointerEvent at(e->globalPosition().toPoint());
  Form_MouseUp(buttonCode(e->button()), shiftOf(e->modifiers()), whole(e->position().x()), whole(e->position().y()));
}
void SkinHost::mouseDoubleClickEvent(QMouseEvent*) { Form_DblClick(); }
// Leaves lastMouseWindow as it is, so the wheel stays with this window after the pointer has gone.
void SkinHost::leaveEvent(QEvent* e) {
  DcWindow::leaveEvent(e);
  int instance = 0;
  if (CSkinWindow* window = skinWindow(instance)) skinMouseLeave(*window, instance);
}

// Every host routes the wheel the same way: to the window the mouse last moved over.
void SkinHost::dragEnterEvent(QDragEnterEvent* e) {
  // Qt delivers a drop only after the drag was accepted, so this decides what can reach dropEvent.
  const QMimeData* d = e->mimeData();
  // The effect windows take only the program's own drags.
  const bool own = d->hasFormat(QString::fromLatin1(kProgramDragMimeType));
  if (own || (kind_ != HostKind::Effect && (d->hasUrls() || d->hasText()))) e->acceptProposedAction();
}

void SkinHost::dropEvent(QDropEvent* e) {
  int instance = 0;
  CSkinWindow* window = skinWindow(instance);
  if (!window) return;
  // Main is the default. The tag's length tells a deck from an extra window, and the instance
  // found above goes with either.
  DropPlace place{DropWindow::Main, 0};
  if (kind_ == HostKind::Effect) place = {DropWindow::Effect, number_};
  if (kind_ == HostKind::Deck) place = isExtra() ? DropPlace{DropWindow::Extra, instance} : DropPlace{DropWindow::Deck, instance};
  const QPoint at = e->position().toPoint();
  const QMimeData& data = *e->mimeData();
  e->acceptProposedAction();
  try {
    // The program's own drag is tried first, even if its data also holds text or addresses.
    // Outside data on an effect window is ignored, as in dragEnterEvent.
    if (const auto source = programDragSource(data))
      dropOwnControl(*window, place, *source, at.x(), at.y());
    else if (kind_ != HostKind::Effect)
      dropFromShell(*window, place, data, at.x(), at.y());
  } catch (...) {
    // Exceptions must not pass through Qt's event delivery, so a failed drop ends in a report.
    reportError(currentErrorDescription(), QStringLiteral("SkinHost.dropEvent"));
  }
}

void SkinHost::wheelEvent(QWheelEvent* e) {
  // Accepted before the skin test, so an unused wheel turn does not travel on to a parent.
  e->accept();
  if (!skinLoaded()) return;
  const int keyState = wheelKeyState(e->buttons(), e->modifiers());
  // Qt counts in eighths of a degree: a usual notch of 120 gives 2 steps, 60 gives 1, and a small
  // touchpad delta of 20 gives 0.
  const int steps = whole(roundHalfEven(e->angleDelta().y()) / 60.0);
  guardReport(
      QStringLiteral("MouseWheel"),
      [&] {
        const int m = lastMouseWindow;
        // The ranges are open at the top, so they must be tested from the highest down: 104 is
        // deckForms[4], 6 is fxForms[2], 2 is deck 2 and -1 the main window.
        if (m >= kExtraHostBase) {
          SkinHost* h = hostAt(deckForms, m - kExtraHostBase);
          int instance = 0;
          CSkinWindow* w = h ? h->skinWindow(instance) : nullptr;
          if (w) skinMouseWheelMove(*w, h->lastX, h->lastY, steps, keyState, instance);
        } else if (m >= 4) {
          SkinHost* h = hostAt(fxForms, m - 4);
          skinMouseWheelMove(appSkin->fx, h ? h->lastX : 0, h ? h->lastY : 0, steps, keyState, m - 4);
        } else if (m >= 0) {
          const DeckState& d = checkedAt(players, m);
          skinMouseWheelMove(appSkin->player, d.mouseX, d.mouseY, steps, keyState, m);
        } else {
          skinMouseWheelMove(appSkin->Main, mainMouseX, mainMouseY, steps, keyState, 0);
        }
      },
      true);
}

void SkinHost::keyPressEvent(QKeyEvent* e) { KeyDown(virtualKeyCode(*e), shiftState(*e)); }
void SkinHost::keyReleaseEvent(QKeyEvent* e) {
  // A held key makes Qt send repeated press and release pairs. The repeated presses pass, but
  // KeyUp waits for the real release.
  if (!e->isAutoRepeat()) KeyUp(virtualKeyCode(*e), shiftState(*e));
}

void SkinHost::focusInEvent(QFocusEvent* e) {
  DcWindow::focusInEvent(e);
  if (kind_ == HostKind::Deck && !isExtra()) {
    const int n = deckNumber();
    // The range test keeps activeDeck usable as an index into the decks.
    if (n >= 0 && n < 4) activeDeck = n;
  }
}

void SkinHost::changeEvent(QEvent* e) {
  DcWindow::changeEvent(e);
  // A restore sends no resize: the main window's state change stands for it.
  if (kind_ == HostKind::Main && e->type() == QEvent::WindowStateChange && !isMinimized() && appMinimized)
    Form_Resize();
}

void SkinHost::closeEvent(QCloseEvent* event) {
  // A close made by the program itself is not spontaneous and goes through normally, without
  // starting the exit.
  if (kind_ != HostKind::Main || !event->spontaneous()) return DcWindow::closeEvent(event);
  // The window manager's close of the main window is the exit button: the shutdown, which
  // asks first while a deck is heard. It runs after this event, as the shutdown deletes the
  // window; the window stays as it is until then (and after a No).
  event->ignore();
  // A close while a question is open (the exit's own among them) waits for its answer.
  if (QApplication::activeModalWidget()) return;
  // Tied to this window: if it is deleted first, Qt drops the queued call.
  QMetaObject::invokeMethod(this, [] { ExitApp(); }, Qt::QueuedConnection);
}

// The index must be the host's real place in deckForms, because the wheel finds an extra host
// again through it.
SkinHost* newDeckHost(int index) { return new SkinHost(HostKind::Deck, index); }

// A null pointer or another kind of widget is ignored.
void formResize(QWidget* host) {
  if (auto* h = dynamic_cast<SkinHost*>(host)) h->Form_Resize();
}

void minimizeAll() {
  if (QWidget* main = frmMain()) main->showMinimized();
  if (QWidget* bar = frmMenuBar()) bar->hide();
  const auto hide = [](QWidget* host) {
    auto* h = dynamic_cast<SkinHost*>(host);
    // Hosts already hidden are left unmarked, which is what keeps them hidden after the restore.
    if (!h || !h->isVisible()) return;
    if (h->kind() == HostKind::Deck && h->tag().isEmpty()) return;
    int instance = 0;
    if (CSkinWindow* w = h->skinWindow(instance); w && instance < w->getNbStateInfos())
      w->getStateInfo(instance).minimized = true;
    h->hide();
  };
  for (int n = 0; n < 4; ++n) {
    if (n < deckForms.size()) hide(deckForms[n]);
    if (n < fxForms.size()) hide(fxForms[n]);
  }
  for (int i = 4; i < deckForms.size(); ++i) hide(deckForms[i]);
  if (frmBG().Visible()) {
    if (appSkin && appSkin->Main.getNbStateInfos() > 1) appSkin->Main.getStateInfo(1).minimized = true;
    frmBG().Hide();
  }
  if (auto* console = frmConsole()) console->hide();
  QWidget* playlist = frmPlaylistWindow();
  // Read before the hide below, which would make it false. The playlist window has no state record
  // to mark.
  playlistWasVisible = playlist && playlist->isVisible();
  if (playlist) playlist->hide();
  // Set last, so that events sent during the hiding cannot start a restore.
  appMinimized = true;
}

}  // namespace turnova
