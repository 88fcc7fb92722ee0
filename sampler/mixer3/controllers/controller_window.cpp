#include "controllers/controller_window.h"

#include "controls/button.h"
#include "controllers/shared_settings_controls.h"

namespace turnova {

ControllerWindow::ControllerWindow(const QString& caption, int buttonsTopTwips) {
  setWindowTitle(caption);
  btnConnect = new controls::Button(this);
  btnConnect->setCaption(QStringLiteral("Connect"));
  btnConnect->Click = [this] { btnConnect_Click(); };
  Button1 = new controls::Button(this);
  Button1->setCaption(QStringLiteral("OK"));
  Button1->Click = [this] { Button1_Click(); };
  placeButtons(buttonsTopTwips);
}

ControllerWindow::~ControllerWindow() = default;

void ControllerWindow::placeButtons(int topTwips) {
  btnConnect->setGeometry(twipsX(120), twipsY(topTwips), twipsX(1600), twipsY(375));
  Button1->setGeometry(twipsX(1880), twipsY(topTwips), twipsX(1600), twipsY(375));
}

void ControllerWindow::btnConnect_Click() {
  if (btnConnect->Caption() != u"Connect") {
    disconnectModel();
    btnConnect->setCaption(QStringLiteral("Connect"));
    return;
  }
  connectModel();
  showConnectedState();
}

void ControllerWindow::showConnectedState() {
  btnConnect->setCaption(modelConnected() ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
}

void ControllerWindow::Button1_Click() {
  hide();
  if (modelEnabled()) return;
  disconnectModel();
  unloadModel();
}

}  // namespace turnova
