#pragma once
// The window every controller model has: its caption, the Connect/Disconnect toggle and the
// "OK" button, over the model's own connect and disconnect routines and its enable flag. A
// model's window derives from it and adds its own controls. User-interface thread only.
#include <QString>
#include <QWidget>

namespace turnova::controls {
class Button;
}

namespace turnova {

class ControllerWindow : public QWidget {
 public:
  // The two buttons sit at the given top (twips), Connect at the left.
  ControllerWindow(const QString& caption, int buttonsTopTwips);
  ~ControllerWindow() override;

  // Disconnects when the caption is not "Connect"; otherwise connects, and the caption becomes
  // "Disconnect" once the model reports itself connected.
  void btnConnect_Click();
  // Hides the window; unless the model is enabled it also disconnects and unloads it.
  void Button1_Click();
  // The caption that matches the connected flag (the Load handlers call it).
  void showConnectedState();

  virtual void connectModel() = 0;
  virtual void disconnectModel() = 0;
  virtual bool modelConnected() const = 0;
  virtual bool modelEnabled() const = 0;
  // Forgets the window and the driver's run-time state (the window deletes itself later).
  virtual void unloadModel() = 0;

  controls::Button* btnConnect = nullptr;
  controls::Button* Button1 = nullptr;

 protected:
  void placeButtons(int topTwips);
};

// Hides a model's window and deletes it once its own handlers have returned; the pointer is
// cleared so the next use makes it anew.
template <class Window>
void unloadControllerWindow(Window*& window) {
  if (!window) return;
  window->hide();
  window->deleteLater();
  window = nullptr;
}

}  // namespace turnova
