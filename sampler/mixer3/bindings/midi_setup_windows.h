#pragma once
// The two "Turnova Midi Setup" windows. frmMidi2 gives a MIDI input a controller description
// file of the program's devices folder and connects or disconnects the mapped devices; its
// title-bar close only hides it. frmMidi chooses the plain MIDI inputs, their ports and
// options, edits the action map of the selected device message by message (from the last
// incoming message and a click on the skin), loads and saves presets and sets the MIDI clock
// output; while it is loaded the dispatcher only shows messages (midiLearning).
// User-interface thread only.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QTimer>

#include "controls/button.h"
#include "controls/custom_list_box.h"
#include "controls/simple_check_box.h"

namespace turnova {

class DeviceSetupWindow final : public QDialog {
 public:
  DeviceSetupWindow();

  CustomListBox LB_Devices;
  QComboBox cmbSelectConfigFile;
  controls::Button cmdDisconnect, cmdConnect, cmdClose;
  int selectedDevice = 0;  // the device-table entry of the selected row, 0 none

  void enumerateMidiDevices();
  // The row's device becomes the selected one (added to the table when new).
  void selectRow(int row);
  // "None" or a file of the devices folder for the selected device.
  void chooseConfigFile(const QString& name);
  // The devices folder's description files, "None" first.
  void fillConfigFiles();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel label1_, label2_;
};

class MidiSetupWindow final : public QDialog {
 public:
  MidiSetupWindow();
  ~MidiSetupWindow() override;

 private:
  // First: the frames outlive the controls placed in them.
  QWidget frame1_, frame2_, frame3_;

 public:
  CustomListBox LB_Devices, LB1;
  controls::SimpleCheckBox chkUseDevice, chkSendToVST, chkSendLedStatus, chkInvert, chkSendMidiClockSignal,
      chkMidiOutSendTap, chkSendMidiTimecode;
  QComboBox cmbPortNumber, cmbMidiCommand, cmbMidiChannel, txtMidiController, cmbCommandType, cmbCommandValue,
      cmbPlayer, txtValueSpecifier, txtParamMultiplier, cmbMidiOutClock;
  QLabel lblIncomingMessage;
  controls::Button Command1, Command2, Command3, Command4, Command5, Command6, Command7, Command8, Command9,
      Command10;
  QTimer Timer1;
  int currentPort = 0;
  bool fillingFields = false, showingBinding = false, learnHintShown = false;
  bool learning = false;  // waiting for a skin click (the learn button reads "Cancel")

  void selectDevice(int row);
  void useDeviceClicked();
  void portChanged(const QString& text);
  void refreshList();
  void showBinding();
  void storeBinding();
  void useMidiMessage();
  void learnCommand();
  void learnFromObject(int objtype, int value, const QString& specifier, int player, int instance);
  void deleteBindingRow(int row);
  void savePreset();
  void loadPreset();
  void clearAll();
  // The command type's values and the value's specifiers offered, then the binding stored.
  void commandTypeChanged();
  void commandValueChanged();
  // The item of cmbMidiCommand whose leading number is the command (empty none).
  QString commandListText(int command) const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::vector<std::unique_ptr<QLabel>> labels_;
  QLabel* label(QWidget* parent, const QString& text, int left, int top, int width);
  int selectedEntry() const;  // device-table entry of the selected row, 0 none
};

// The windows, made on first use; the MIDI setup window exists only while it is loaded.
DeviceSetupWindow& frmMidi2();
MidiSetupWindow* frmMidiWindow();
void showDeviceSetupWindow();
void showMidiSetupWindow();
// Unloads the MIDI setup window (OK or its close box): learn mode ends.
void unloadMidiSetupWindow();

}  // namespace turnova
