/*
 * Runs the Connect and OK buttons shared by the controller windows and picks MIDI input ports by
 * name. The buttons call the virtual connect, disconnect and unload routines of the derived
 * window, and the Connect caption doubles as the toggle's state. Port lists are read through
 * controllerPorts(), index by index up to the first empty name.
 */
#include "controllers/controller_window.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "controls/button.h"
#include "controllers/controller_helpers.h"
#include "controllers/controller_ports.h"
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
  // Connect ends at 120 + 1600 = 1720 twips, so a start at 1880 leaves a gap of 160.
  Button1->setGeometry(twipsX(1880), twipsY(topTwips), twipsX(1600), twipsY(375));
}

void ControllerWindow::btnConnect_Click() {
  // The caption decides, not the connected flag: while it reads "Disconnect", a click disconnects
  // even if the model has dropped its connection meanwhile.
  if (btnConnect->Caption() != u"Connect") {
    disconnectModel();
    btnConnect->setCaption(QStringLiteral("Connect"));
    return;
  }
  connectModel();
  // Reads the flag after the attempt, so a failed connect leaves "Connect" in place.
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

bool ControllerWindow::pickMidiPort(QComboBox* combo, QString& setting, bool firstUse, const MidiPortRules& rules) {
  const QSignalBlocker filling(combo);
  QString chosen;
  bool listed = false;
  int count = 0;
  if (rules.prefixAll) {
    combo->clear();
    if (rules.addEmpty) combo->addItem(QString());
    for (int i = 0; i < 256; ++i) {
      const QString name = controllerPorts().midiInName(i);
      if (name.isEmpty()) break;
      ++count;
      // Index 3 with the name "USB MIDI" becomes "03 - USB MIDI", the form splitMidiPortEntry
      // takes apart again.
      const QString item = QStringLiteral("%1 - ").arg(i, 2, 10, QLatin1Char('0')) + name;
      combo->addItem(item);
      // A setting may hold the bare name or the prefixed item; either counts as listed.
      if (item == setting || name == setting) listed = true;
      if (chosen.isEmpty() && name.contains(QStringLiteral("USB"))) chosen = item;
      // Overrides an earlier "USB" pick, while the line above never replaces a choice already
      // made.
      if (name == rules.wanted) chosen = item;
    }
  } else {
    // The count that follows stops at 2, since all it has to settle is whether there is exactly
    // one input.
    listed = fillMidiDeviceCombo(combo, rules.addEmpty, setting, rules.wanted, chosen);
    while (count < 2 && !controllerPorts().midiInName(count).isEmpty()) ++count;
  }
  // A listed setting, or any setting after the first use, is left as it is, even when its device
  // is absent now.
  if (firstUse && !listed) {
    QString named;
    for (const QString& name : rules.firstUseNames)
      if (midiInDeviceExists(name)) {
        named = name;
        break;
      }
    const QString only = controllerPorts().midiInName(0);
    if (!named.isEmpty())
      setting = named;
    else if (!chosen.isEmpty())
      setting = chosen;
    else if (count == 1)
      setting = rules.prefixAll ? QStringLiteral("00 - ") + only : only;
  }
  combo->setCurrentText(setting);
  return listed;
}

MidiPortEntry splitMidiPortEntry(const QString& entry) {
  // Only exactly "NN - ": a name of its own that starts with two digits stays whole.
  const bool prefixed = entry.size() > 5 && entry[0].isDigit() && entry[1].isDigit() && entry.mid(2, 3) == u" - ";
  // "03 - USB MIDI" gives the name "USB MIDI" and index 3; "03 - " alone has no name after the
  // prefix and stays whole with -1.
  if (!prefixed) return {entry, -1};
  return {entry.mid(5), entry.left(2).toInt()};
}

QString findMidiInput(const std::function<bool(const QString&)>& test) {
  for (int i = 0; i < 256; ++i) {
    const QString name = controllerPorts().midiInName(i);
    if (name.isEmpty()) break;
    if (test(name)) return name;
  }
  return QString();
}

}  // namespace turnova
