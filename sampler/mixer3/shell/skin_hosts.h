#pragma once
// The host windows of the skin: the main window, the deck-and-extra hosts (deckForms: decks 0-3,
// then one host for every extra skin window that is or was open) and the effect hosts
// (fxForms). A host shows one instance of one skin window: it keeps that instance's back buffer
// at its client size, hands the instance's state record its screen surface (the device context
// that stands for the window on screen), copies the back buffer to the screen when the system
// asks it to paint, and passes mouse, wheel and key events to the skin mouse handling and the
// key bindings. Borderless; only the main window shows in the task bar. The wheel acts on the
// window the mouse last moved over. User-interface thread only.
#include <QRegion>
#include <QString>

#include <memory>

#include "platform/window/dc_window.h"

namespace turnova {

class CPicture;
class CSkinWindow;

enum class HostKind { Main, Deck, Effect };  // Deck: deck and extra hosts

// lastMouseWindow: -1 the main window, 0-3 deck window n, 4-7 the effect window of deck n - 4,
// kExtraHostBase + i the extra host deckForms[i].
inline int lastMouseWindow = -1;
inline constexpr int kExtraHostBase = 100;
inline int mainMouseX = 0;
inline int mainMouseY = 0;
inline bool playlistWasVisible = false;

class SkinHost final : public tnv::platform::DcWindow {
 public:
  // number: the deck of an effect host, the index in deckForms of a deck or extra host.
  SkinHost(HostKind kind, int number);
  ~SkinHost() override;

  HostKind kind() const { return kind_; }
  // The "tag" property: a deck number, or for an extra host "NN|p" (empty: free).
  QString tag() const;
  bool isExtra() const { return kind_ == HostKind::Deck && tag().size() >= 2; }

  // The skin window and instance shown; null when there is none (no skin yet, a free extra
  // host, or a window number the skin does not have).
  CSkinWindow* skinWindow(int& instance) const;
  // The back buffer's holder, made when missing; null where the host shows no window.
  std::shared_ptr<CPicture>* backBuffer() const;

  // Re-creates the back buffer at the client size when the size changed (never while
  // minimised) and hands the instance's state record the screen surface.
  void Form_Resize();
  int resizeCalls = 0;

  void Form_MouseDown(int button, int shift, int x, int y);
  void Form_MouseMove(int button, int shift, int x, int y);
  void Form_MouseUp(int button, int shift, int x, int y);
  void Form_DblClick();

  int LastShift = 0;
  int lastX = 0, lastY = 0;  // deck, extra and effect hosts
  int mouseDown = 0;         // main: button of the last press, 0 after a release
  bool pressed = false;      // effect: between a press here and the next release

 protected:
  void resized() override;
  void paintEvent(QPaintEvent* event) override;
  void restoreMinimised();
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  int deckNumber() const;  // a deck host's deck 0-3
  void registerSurface();

  HostKind kind_;
  int number_;
  void* surface_ = nullptr;
  // Rectangles the drawing itself copied onto the surface since the last paint: a paint of
  // them shows the surface as it is, every other exposed part gets the back buffer.
  QRegion drawnOnSurface_;
};

// A new deck-and-extra host for deckForms[index].
SkinHost* newDeckHost(int index);
// The resize handler of a host window, when it is one.
void formResize(QWidget* host);
// Hides the whole program; showing the main window again brings back what was visible.
void minimizeAll();

}  // namespace turnova
