/*
 * Hosts plug-in editors in tool windows, and connects those windows to the key bindings, the main
 * loop and the engine. vstForm makes a player's window on first use and hands back the same one
 * afterwards. Closing goes through closeEvent, where unloading_ tells a close by the program from
 * one by the user.
 */
#include "effects/vst_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "bindings/key_bindings.h"
#include "bindings/virtual_keys.h"
#include "decks/deck_engine.h"
#include "shell/main_loop.h"

namespace turnova {

frmVST::frmVST()
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("Form1"));
  setMouseTracking(false);
}

// Asking Qt for winId() creates the native window if there is none yet.
std::intptr_t frmVST::hWnd() { return static_cast<std::intptr_t>(winId()); }

void frmVST::Unload() {
  // close() delivers the close event before it returns, so the flag is needed just around this
  // call.
  unloading_ = true;
  close();
  unloading_ = false;
}

void frmVST::keyPressEvent(QKeyEvent* event) { KeyDown(virtualKeyCode(*event), shiftState(*event)); }
void frmVST::keyReleaseEvent(QKeyEvent* event) {
  // A held key can send repeated releases, which must not count as letting go.
  if (!event->isAutoRepeat()) KeyUp(virtualKeyCode(*event), shiftState(*event));
}

void frmVST::mouseMoveEvent(QMouseEvent* event) {
  // Dragging inside the editor must not stop the decks and windows.
  if (event->buttons() != Qt::NoButton) ProgEvents(false);
}

void frmVST::closeEvent(QCloseEvent* event) {
  if (!unloading_) deckEngine().dsp_VSTcloseGUI(nr, effect);
  event->accept();
}

frmVST& vstForm(int player) {
  const size_t index = player < 0 || player > 3 ? 4 : static_cast<size_t>(player);
  if (!vstForms[index]) vstForms[index] = new frmVST();
  return *vstForms[index];
}

}  // namespace turnova
