#pragma once
// The playlist window itself: one frameless tool window off the task bar that holds the three
// lists, the fixed buttons, AutoAdvance and the skin's buttons and text fields, draws its own
// frame into its back buffer (the skin's edge pictures, else the pieces of the "pl" picture),
// and lets the mouse move it by its top strip, resize it by its bottom-right corner and drag the
// skin's dividers. Moving, resizing and dragging follow the pointer move by move (no loop inside
// a handler). Closing it only hides it. User-interface thread only.
#include <QLineEdit>
#include <QPoint>
#include <QWidget>

#include <memory>
#include <vector>

#include "platform/window/dc_window.h"
#include "skin/playlist_controls.h"

namespace turnova {

class PlaylistForm final : public tnv::platform::DcWindow, public PlaylistWindowControls {
 public:
  PlaylistForm();
  ~PlaylistForm() override;

  // Invisible layout markers that dividers and other control-less objects stand for.
  QWidget Label1, Label2;
  // The text fields of the skin's text objects: element i shows txtText(i), 0 unused.
  QLineEdit& textField(int i);
  int textFieldCount() const { return static_cast<int>(textFields_.size()); }

  // The frame (Paint handler): background, edges, corners, grip.
  void paintFrame();
  // The built-in layout, after the frame and the skin's layout (Resize handler).
  void Form_Resize() override;

  void Form_MouseDown(int button, int shift, int x, int y);
  void Form_MouseMove(int button, int shift, int x, int y);
  void Form_MouseUp(int button, int shift, int x, int y);
  // The pointer at a screen position during a move or resize (what a pointer move reports).
  void dragTo(QPoint screen);

  bool frameDragging = false;
  enum class Drag { None, Move, Resize } dragKind = Drag::None;
  QPoint dragCursor;
  int lastMouseX = 0, lastMouseY = 0;

 protected:
  void resized() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void snapToOtherWindows();
  void rememberPlace();
  void wireButton(controls::Button& button);

  std::vector<std::unique_ptr<QLineEdit>> textFields_;
};

namespace frmPlaylist {
// The window, made on first use when there is a screen; null without one.
PlaylistForm* form();
}  // namespace frmPlaylist

}  // namespace turnova
