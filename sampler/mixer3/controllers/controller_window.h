#pragma once
// The window every controller model has: its caption, the Connect/Disconnect toggle and the
// "OK" button, over the model's own connect and disconnect routines and its enable flag. A
// model's window derives from it and adds its own controls. User-interface thread only.
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;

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

  // How a window lists the MIDI inputs and what it picks on a first use.
  struct MidiPortRules {
    bool addEmpty = false;   // an empty first item (an optional second unit)
    bool prefixAll = false;  // every item as "NN - name", not only a repeated name
    QString wanted;          // the model's own port name, preferred over the first "USB" port
    QStringList firstUseNames;  // tried in order before the preferred port on a first use
  };
  // Lists the MIDI inputs in the combo (its signals quiet: the fill is not the user's choice)
  // and shows the setting. On a first use an unlisted setting becomes the first of
  // firstUseNames that exists, else the preferred port, else the only input there is. Whether
  // the setting was listed.
  static bool pickMidiPort(QComboBox* combo, QString& setting, bool firstUse, const MidiPortRules& rules);

 protected:
  void placeButtons(int topTwips);
};

// A configured MIDI port: an exact "NN - " prefix gives the port's index, the rest its name;
// anything else is the whole name with index -1.
struct MidiPortEntry {
  QString name;
  int index = -1;
};
MidiPortEntry splitMidiPortEntry(const QString& entry);
// The first MIDI input whose name passes the test; empty when none does.
QString findMidiInput(const std::function<bool(const QString&)>& test);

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
