#pragma once
// frmVST: the window a plug-in's own editor lives in, one per player (decks 0-3, and 4 for the
// master chain), made on first use. Whoever shows an editor sets nr (the player) and effect (the
// slot's engine id, 100-103), shows the window and hands the engine its native window id (an
// X11 window under the xcb platform) as the editor's parent. The window passes its keys to the
// keyboard bindings, keeps frames running while the user drags inside the editor, and closes
// the editor only when the user closes the window from its own close box.
// User-interface thread only.
#include <QWidget>

#include <array>
#include <cstdint>

namespace turnova {

class frmVST final : public QWidget {
 public:
  frmVST();

  int nr = 0;
  int effect = 0;

  // The native window id that parents the plug-in editor.
  std::intptr_t hWnd();
  // Closes the window from the program: the editor is left to whoever closes it.
  void Unload();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool unloading_ = false;
};

// The editor windows by player; null until first used.
inline std::array<frmVST*, 5> vstForms{};
// The window of a player (below 0 or above 3: the master chain's), made when missing.
frmVST& vstForm(int player);

}  // namespace turnova
