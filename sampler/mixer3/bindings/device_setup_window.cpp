// frmMidi2: the description file of each MIDI input, and connecting the mapped devices. A device
// is mapped or plain, never both: choosing a file ends its plain use, and choosing "None" closes
// that device alone (the other devices stay connected). User-interface thread only.
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>

#include <cmath>

#include "bindings/mapped_devices.h"
#include "bindings/midi_bindings.h"
#include "bindings/midi_setup_windows.h"
#include "platform/forms/twips.h"
#include "shell/app_globals.h"
#include "shell/engine_texts.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "skin/skin.h"

namespace turnova {
namespace {

// Sizes are given in twips and scaled for each axis: at 15 twips to the pixel the window's 5985 by
// 3855 becomes 399 by 257.
int px(int twips) { return static_cast<int>(std::lround(twips / tnv::platform::twipsPerPixelX())); }
int pyx(int twips) { return static_cast<int>(std::lround(twips / tnv::platform::twipsPerPixelY())); }

void place(QWidget& w, int left, int top, int width, int height) {
  w.setGeometry(px(left), pyx(top), px(width), pyx(height));
}

// Devices start at index 1; 0, negative and too large indexes give null, which callers take as "no
// device chosen". The pointer refers into the settings table, so it must not be kept across a
// change of the table's size.
MidiDeviceEntry* entryAt(int index) {
  auto& table = settings.midiDevices;
  return index >= 1 && index < static_cast<int>(table.size()) ? &table[static_cast<std::size_t>(index)] : nullptr;
}

}  // namespace

// The device lists of both windows: columns, colours, row format and icons.
void setUpDeviceList(CustomListBox& list) {
  // The order of the names must match the values enumerateMidiDevices adds to a row. The column
  // called "Connected" receives the description file's name there; the state itself shows in the
  // icon.
  list.SetNumberOfColumns(5);
  const char* names[] = {"DeviceNumber", "DeviceName", "Connected", "Port", "Icon"};
  for (short c = 0; c < 5; ++c) list.SetColumnName(c, QLatin1String(names[c]));
  list.ListBoxName = QStringLiteral("MIDI Devices");
  list.SeperateBackColor1 = 12 | (12 << 8) | (25 << 16);
  list.SeperateBackColor2 = 60 | (40 << 8) | (100 << 16);
  list.BackColor = 0xFFFFFF;
  list.BackColor2 = 0xF0F0F0;
  list.SelectBackColor = 0xC00000;
  list.ForeColor = 0;
  list.Column_Select = 0;
  list.PrintString = QStringLiteral("%1 \\\\\\ %2");
  list.setFontByName(QStringLiteral("Tahoma"), 8);
  list.ShowIcons = true;
  // Icons 1, 2 and 3: a device, a connected one, one in error; the current skin's own set when
  // it has one, else the default skin's.
  if (!appSkin) return;
  const QString defaultSkin = programFolder + QStringLiteral("/skins/") + defaultSkinName + u'/';
  // Picture i becomes icon i + 1, the number the rows carry as text in their last column.
  const char* pictures[] = {"midi_device", "midi_device_connected", "midi_device_error"};
  for (int i = 0; i < 3; ++i)
    if (auto pic = appSkin->LoadPic3(QLatin1String(pictures[i]), defaultSkin, true)) list.LoadIcon2(i + 1, std::move(pic));
}

DeviceSetupWindow::DeviceSetupWindow() {
  setWindowTitle(QStringLiteral("Turnova Midi Setup"));
  setObjectName(QStringLiteral("frmMidi2"));
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSizeF(8.25);
  setFont(font);
  setFixedSize(px(5985), pyx(3855));
  // The controls are members of the window, not heap objects. They are destroyed before the base
  // class would delete its children, so having a parent does not free them twice.
  for (QWidget* w : std::initializer_list<QWidget*>{&label1_, &LB_Devices, &label2_, &cmbSelectConfigFile, &cmdDisconnect,
                                                    &cmdConnect, &cmdClose})
    w->setParent(this);
  label1_.setText(QStringLiteral("Midi Input Devices:"));
  place(label1_, 120, 120, 5655, 255);
  place(LB_Devices, 120, 360, 5655, 1935);
  label2_.setText(QStringLiteral("Config file:"));
  place(label2_, 120, 2520, 5655, 255);
  place(cmbSelectConfigFile, 120, 2760, 5655, 345);
  cmbSelectConfigFile.setObjectName(QStringLiteral("cmbSelectConfigFile"));
  cmdDisconnect.setCaption(QStringLiteral("Disconnect"));
  place(cmdDisconnect, 1800, 3240, 1215, 375);
  cmdConnect.setCaption(QStringLiteral("Connect"));
  place(cmdConnect, 3120, 3240, 1215, 375);
  cmdClose.setCaption(QStringLiteral("OK"));
  place(cmdClose, 4560, 3240, 1215, 375);

  setUpDeviceList(LB_Devices);
  LB_Devices.mouseDown = [this](int item, short&) { selectRow(item); };
  // The activated signal comes from a choice by the user, not from setCurrentText, so filling the
  // box in code does not run chooseConfigFile and close a device.
  QObject::connect(&cmbSelectConfigFile, &QComboBox::activated, this,
                   [this](int index) { chooseConfigFile(cmbSelectConfigFile.itemText(index)); });
  cmdDisconnect.Click = [this] {
    // The list is rebuilt afterwards because its rows hold copies of the connection state, not the
    // state itself.
    disconnectMappedDevices();
    enumerateMidiDevices();
  };
  cmdConnect.Click = [this] {
    connectMappedDevices();
    enumerateMidiDevices();
  };
  cmdClose.Click = [this] { hide(); };
  // Runs before fillConfigFiles because it may choose a device; the box is then filled and shows
  // that device's file.
  enumerateMidiDevices();
  fillConfigFiles();
}

// Rebuilds the box from the devices folder, with "None" first. A missing folder leaves "None"
// alone. Names beginning with "._" are companion files macOS writes on foreign volumes, not
// descriptions.
void DeviceSetupWindow::fillConfigFiles() {
  cmbSelectConfigFile.clear();
  cmbSelectConfigFile.addItem(QStringLiteral("None"));
  const QDir folder(programFolder + QStringLiteral("/devices"));
  for (const QFileInfo& f : folder.entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden, QDir::Unsorted))
    if (!f.fileName().startsWith(QLatin1String("._"))) cmbSelectConfigFile.addItem(f.fileName());
  if (const MidiDeviceEntry* e = entryAt(selectedDevice))
    cmbSelectConfigFile.setCurrentText(e->mapFile.isEmpty() ? QStringLiteral("None") : e->mapFile);
}

// First looks through the saved table for a connected device to select, then lists the inputs
// present on the system, matched to the table by name. A saved device that is not plugged in gets
// no row.
void DeviceSetupWindow::enumerateMidiDevices() {
  LB_Devices.ClearList();
  auto& table = settings.midiDevices;
  QString lastConnected;
  for (int i = 1; i < static_cast<int>(table.size()); ++i) {
    const MidiDeviceEntry& e = table[static_cast<std::size_t>(i)];
    if (!e.connected) continue;
    lastConnected = e.deviceName;
    // An existing choice is kept. Otherwise the first connected device is taken, while
    // lastConnected goes on to the last one.
    if (selectedDevice <= 0) {
      selectedDevice = i;
      cmbSelectConfigFile.setCurrentText(e.mapFile.isEmpty() ? QStringLiteral("None") : e.mapFile);
    }
  }
  // Fetched after the loop, which may have just set selectedDevice.
  const MidiDeviceEntry* selected = entryAt(selectedDevice);
  int rowToSelect = 0;
  for (int id = 0;; ++id) {
    // An empty name marks the end of the system's inputs.
    const QString name = getMidiInDeviceName(id);
    if (name.isEmpty()) break;
    QString mapFile;
    // An input unknown to the table keeps an empty file and icon 1; a connected one gets icon 2.
    bool connected = false;
    for (std::size_t i = 1; i < table.size(); ++i)
      if (table[i].deviceName == name) {
        mapFile = table[i].mapFile;
        connected = table[i].connected;
      }
    LB_Devices.AddItem({QString::number(id), name, mapFile, QString(), connected ? QStringLiteral("2") : QStringLiteral("1")});
    if ((selected && selected->deviceName == name) || (!selected && rowToSelect == 0 && name == lastConnected))
      rowToSelect = LB_Devices.NumberOfItems;
  }
  // Rows count from 1, so 0 means that no row matched and the selection is left alone.
  if (rowToSelect > 0) {
    LB_Devices.setSelectedItem(rowToSelect);
    LB_Devices.SetTopItem(rowToSelect);
  }
  LB_Devices.RedrawListbox();
}

void DeviceSetupWindow::selectRow(int row) {
  // A click can report a row outside the list; the earlier choice then stays.
  if (row < 1 || row > LB_Devices.NumberOfItems) return;
  LB_Devices.setSelectedItem(row);
  // Looked up by name because rows follow the system's order and not the table's.
  selectedDevice = getMidiDeviceIndex(LB_Devices.GetItemByColumnName(row, QStringLiteral("DeviceName")));
  const MidiDeviceEntry* e = entryAt(selectedDevice);
  cmbSelectConfigFile.setCurrentText(!e || e->mapFile.isEmpty() ? QStringLiteral("None") : e->mapFile);
}

// Records the choice and ends a use that no longer fits it. It does not open the device: that
// waits for the Connect button.
void DeviceSetupWindow::chooseConfigFile(const QString& name) {
  MidiDeviceEntry* e = entryAt(selectedDevice);
  if (!e) return;
  if (name == u"None") {
    // A device without a file may be in plain use, which choosing "None" again must not close.
    if (!e->mapFile.isEmpty()) {
      e->mapFile.clear();
      // This device alone: the other mapped devices stay connected.
      closeMidiDevice(*e);
      e->connected = false;
    }
  } else {
    // The base name only: the file is always read from the devices folder.
    const QString file = QFileInfo(name).fileName();
    // Choosing the same file again leaves a running connection alone.
    if (file == e->mapFile) return;
    e->mapFile = file;
    // Plain use ends here, before the device can be opened as a mapped one.
    if (e->inUse) {
      e->inUse = false;
      closeMidiDevice(*e);
      e->connected = false;
    }
  }
  enumerateMidiDevices();
}

void DeviceSetupWindow::closeEvent(QCloseEvent* event) {
  // Only hidden: the window stays the mapped devices' wake-up target.
  event->ignore();
  hide();
}

DeviceSetupWindow& frmMidi2() {
  // Created at the first call and not deleted, so no widget is destroyed during static cleanup,
  // when the application object may be gone.
  static DeviceSetupWindow* window = new DeviceSetupWindow;
  return *window;
}

void showDeviceSetupWindow() {
  DeviceSetupWindow& w = frmMidi2();
  // Devices may have been plugged in or files added while the window was hidden, so both lists are
  // read anew at each showing.
  w.enumerateMidiDevices();
  w.fillConfigFiles();
  w.show();
  w.raise();
  w.activateWindow();
}

}  // namespace turnova
