// frmMidi: plain MIDI inputs, the binding editor over the action map, learning from the last
// message and a skin click, presets and the clock output. Every edit of the editor stores the
// binding at once; the list catches up 2.5 s after the last edit. User-interface thread only.
#include <QCloseEvent>
#include <QLineEdit>

#include <cmath>

#include "bindings/action_map.h"
#include "bindings/midi_bindings.h"
#include "bindings/midi_clock_out.h"
#include "bindings/midi_setup_state.h"
#include "bindings/midi_setup_windows.h"
#include "bindings/object_names.h"
#include "options/options_dialog.h"
#include "platform/forms/prompter.h"
#include "platform/forms/twips.h"
#include "shell/app_globals.h"
#include "shell/engine_texts.h"
#include "shell/folders.h"
#include "shell/number_text.h"
#include "shell/settings.h"
#include "skin/control_vocabulary.h"
#include "skin/object_lists.h"

namespace turnova {

void setUpDeviceList(CustomListBox& list);

namespace {

// Knob specifiers can have several parts split by "|"; learnFromObject uses this type to cut them
// down to the first part.
constexpr int kKnobType = 6;
// The one window in use, or null. It is cleared on unload, before the window itself is deleted.
MidiSetupWindow* loadedWindow = nullptr;

// Positions below are in twips, 1440 to the inch. At 15 twips per pixel, 120 becomes 8 pixels.
// Width and height convert separately because the two scales may differ.
int px(int twips) { return static_cast<int>(std::lround(twips / tnv::platform::twipsPerPixelX())); }
int pyx(int twips) { return static_cast<int>(std::lround(twips / tnv::platform::twipsPerPixelY())); }
void place(QWidget& w, int left, int top, int width, int height) {
  w.setGeometry(px(left), pyx(top), px(width), pyx(height));
}
// Reads the number a list text starts with, so "11 - CC" gives 11 and "-2 - All notes" gives -2.
// The fields may hold a full list text or a bare number, and both lead to the same binding.
int leading(const QString& text) { return static_cast<int>(std::lrint(valOf(text.trimmed()))); }

void editable(QComboBox& box) {
  box.setEditable(true);
  // Typed text is kept out of the list, and without a completer a typed number isn't extended to a
  // list entry.
  box.setInsertPolicy(QComboBox::NoInsert);
  box.setCompleter(nullptr);
}

// Runs on a user's choice or when typing ends, never for texts set by code.
template <typename Handler>
void onEdit(QComboBox& box, Handler handler) {
  // Choosing an entry and then leaving the field can run the handler twice, so handlers must give
  // the same result when repeated.
  QObject::connect(&box, &QComboBox::activated, &box, [handler](int) { handler(); });
  // A box has a line edit just after editable() was called on it, so that call has to come first.
  if (QLineEdit* edit = box.lineEdit()) QObject::connect(edit, &QLineEdit::editingFinished, &box, handler);
}

// Command, channel, controller and port together identify a binding, and the first match wins. The
// pointer leads into actionMap, so it is void as soon as an entry is added or removed.
ActionMapEntry* findBinding(int command, int channel, int controller, int port) {
  for (int i = 1; i <= actionMapCount(); ++i) {
    ActionMapEntry& e = actionMap[static_cast<std::size_t>(i)];
    if (e.inputKind == 1 && e.midiCommand == command && e.midiChannel == channel && e.controller == controller &&
        e.port == port)
      return &e;
  }
  return nullptr;
}

}  // namespace

QLabel* MidiSetupWindow::label(QWidget* parent, const QString& text, int left, int top, int width) {
  labels_.push_back(std::make_unique<QLabel>(text, parent));
  // All labels are 255 twips high, the same distance the editor puts a caption above its box.
  place(*labels_.back(), left, top, width, 255);
  return labels_.back().get();
}

// Builds the window in four steps: place the controls, fill the lists, connect the handlers, then
// select a device. The order matters because selecting a device refreshes the bindings list, which
// needs its columns, and filling the lists before the handlers exist can't store anything.
MidiSetupWindow::MidiSetupWindow() {
  loadedWindow = this;
  setWindowTitle(QStringLiteral("Turnova Midi Setup"));
  setObjectName(QStringLiteral("frmMidi"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSizeF(8.25);
  setFont(font);
  setFixedSize(px(10710), pyx(6420));

  label(this, QStringLiteral("Midi Input Devices:"), 120, 120, 5175);
  LB_Devices.setParent(this);
  place(LB_Devices, 120, 360, 5175, 1335);
  const auto check = [](controls::SimpleCheckBox& box, QWidget* parent, const char* caption, int l, int t, int w,
                        int h) {
    box.setParent(parent);
    box.setCaption(QLatin1String(caption));
    place(box, l, t, w, h);
  };
  check(chkUseDevice, this, "Use this device", 120, 1800, 1665, 285);
  cmbPortNumber.setParent(this);
  place(cmbPortNumber, 2040, 1800, 735, 315);
  // These ports are suggestions; the field is editable and portChanged accepts other numbers.
  for (int p = 0; p <= 20; ++p) cmbPortNumber.addItem(QString::number(p));
  editable(cmbPortNumber);
  cmbPortNumber.setEditText(QStringLiteral("0"));
  check(chkSendToVST, this, "Send MIDI to VST effects", 2880, 1800, 2385, 285);
  check(chkSendLedStatus, this, "Send LED status to device", 2880, 2040, 2385, 285);
  label(this, QStringLiteral("Incoming MIDI message:"), 120, 2280, 5055);
  lblIncomingMessage.setParent(this);
  lblIncomingMessage.setText(QStringLiteral("-- No message --"));
  lblIncomingMessage.setAutoFillBackground(true);
  lblIncomingMessage.setStyleSheet(QStringLiteral("background: white; color: black"));
  place(lblIncomingMessage, 240, 2520, 4935, 255);
  const auto button = [](controls::Button& b, QWidget* parent, const char* caption, int l, int t, int w, int h) {
    b.setParent(parent);
    b.setCaption(QLatin1String(caption));
    place(b, l, t, w, h);
  };
  button(Command3, this, "Use MIDI  message", 120, 2880, 1815, 375);
  button(Command7, this, "Learn Command...", 2040, 2880, 1815, 375);

  // The binding editor.
  frame1_.setParent(this);
  place(frame1_, 120, 3360, 5175, 2895);
  label(&frame1_, QStringLiteral("MIDI Binding"), 0, 0, 5175);
  const auto combo = [this](QComboBox& box, const QStringList& items, const char* caption, int l, int t, int w) {
    box.setParent(&frame1_);
    box.addItems(items);
    editable(box);
    place(box, l, t, w, 315);
    label(&frame1_, QLatin1String(caption), l, t - 255, w);
  };
  combo(cmbMidiCommand, {"08 - Note Off Event", "09 - Note On Event", "11 - CC", "14 - Pitchbend"}, "Midi Command",
        120, 480, 1695);
  QStringList channels;
  // Two digits, the form in which useMidiMessage writes a channel, so channel 3 is "03" in both
  // places.
  for (int c = 1; c <= 16; ++c) channels << QStringLiteral("%1").arg(c, 2, 10, QLatin1Char('0'));
  combo(cmbMidiChannel, channels, "Midi Channel", 1920, 480, 1095);
  // The negative entries are not controller numbers: the dispatcher takes them as any note, and -1
  // and -3 turn the note into a value.
  combo(txtMidiController,
        {"-1 - Keyboard Note to Freq Length", "-2 - All notes", "-3 - Keyboard Note to Multiplier"}, "Controller",
        3120, 480, 1935);
  combo(cmbCommandType, {}, "Command Type", 120, 1200, 1695);
  combo(cmbCommandValue, {}, "Command", 1920, 1200, 3135);
  // Players are shown from 1 but stored from 0, so "0 - Active" is stored as -1, which the
  // dispatcher resolves to the active deck.
  combo(cmbPlayer, {"1", "2", "3", "4", "0 - Active"}, "Player", 120, 1800, 1695);
  combo(txtValueSpecifier, {}, "Additional Parameter (Optional)", 1920, 1800, 3135);
  combo(txtParamMultiplier, {}, "Parameter Multiplier (Optional)", 1920, 2400, 3135);
  // Adding items makes a box show its first one. The texts are cleared so that learnCommand can
  // tell that no message has been chosen yet.
  for (QComboBox* box : {&cmbMidiCommand, &cmbMidiChannel, &txtMidiController, &cmbCommandType, &cmbCommandValue,
                         &txtValueSpecifier, &txtParamMultiplier})
    box->setEditText(QString());
  cmbPlayer.setEditText(QStringLiteral("1"));
  check(chkInvert, &frame1_, "Invert Slider", 126, 2142, 1778, 266);

  // The bindings of the selected device's port.
  frame2_.setParent(this);
  place(frame2_, 5400, 120, 5175, 2895);
  label(&frame2_, QStringLiteral("MIDI Bindings for selected device"), 0, 0, 5175);
  LB1.setParent(&frame2_);
  place(LB1, 120, 240, 4935, 2055);
  button(Command2, &frame2_, "Clear All", 120, 2400, 1095, 375);
  button(Command4, &frame2_, "Refresh", 1320, 2400, 1095, 375);
  button(Command5, &frame2_, "Save As...", 2760, 2400, 1095, 375);
  button(Command6, &frame2_, "Load...", 3960, 2400, 1095, 375);

  // The clock output.
  frame3_.setParent(this);
  place(frame3_, 5400, 3120, 5175, 1935);
  label(&frame3_, QStringLiteral("Midi Output"), 0, 0, 5175);
  check(chkSendMidiClockSignal, &frame3_, "Send Midi Clock Signal to", 126, 252, 3794, 266);
  cmbMidiOutClock.setParent(&frame3_);
  place(cmbMidiOutClock, 120, 504, 4935, 315);
  button(Command8, &frame3_, "Send Start", 120, 960, 1215, 255);
  button(Command9, &frame3_, "Send Stop", 1440, 960, 1215, 255);
  button(Command10, &frame3_, "Send Continue", 2760, 960, 1215, 255);
  check(chkMidiOutSendTap, &frame3_, "Send tap message instead of clock message", 120, 1320, 3795, 270);
  check(chkSendMidiTimecode, &frame3_, "Send MIDI Timecode", 120, 1560, 3795, 270);
  button(Command1, this, "OK", 9360, 5880, 1095, 375);
  // Single shot, and restarted by each edit, so a run of edits refreshes the list once, after the
  // last of them.
  Timer1.setSingleShot(true);
  Timer1.setInterval(2500);

  // Filling: devices, the clock outputs, the vocabulary, the bindings list.
  setUpDeviceList(LB_Devices);
  // The last connected device in the table is the one selected when the window opens.
  QString lastConnected;
  for (std::size_t i = 1; i < settings.midiDevices.size(); ++i)
    if (settings.midiDevices[i].connected) lastConnected = settings.midiDevices[i].deviceName;
  int rowToSelect = 0;
  // Ids run without gaps, and the first empty name ends the list.
  for (int id = 0;; ++id) {
    const QString name = getMidiInDeviceName(id);
    if (name.isEmpty()) break;
    bool connected = false;
    for (std::size_t i = 1; i < settings.midiDevices.size(); ++i)
      connected = connected || (settings.midiDevices[i].deviceName == name && settings.midiDevices[i].connected);
    // The last column is the icon: "2" for a connected device, "1" for one that isn't.
    // useDeviceClicked later changes it by the name "Icon".
    LB_Devices.AddItem({QString::number(id), name, QString(), QString(), connected ? QStringLiteral("2") : QStringLiteral("1")});
    // Rows count from 1, so the number of items right after adding is this row.
    if (name == lastConnected) rowToSelect = LB_Devices.NumberOfItems;
  }
  for (int id = 0;; ++id) {
    const QString name = getMidiOutDeviceName(id);
    if (name.isEmpty()) break;
    // The id takes two digits because the handler below reads it back from the first two
    // characters.
    cmbMidiOutClock.addItem(QStringLiteral("%1 - %2").arg(id, 2, 10, QLatin1Char('0')).arg(name));
    if (id == settings.midiClockDevice) cmbMidiOutClock.setCurrentIndex(cmbMidiOutClock.count() - 1);
  }
  // From here until the window is unloaded, the dispatcher shows plain MIDI messages and doesn't
  // carry out their bindings.
  frmMidiSetup::midiLearning = true;
  // The type, value and specifier lists must be loaded before the loops here and in the command
  // handlers read them.
  ensureObjectLists();
  for (std::size_t i = 1; i < objectTypeList.size(); ++i)
    if (objectTypeList[i].appliesTo.toLower().contains(QLatin1String("midi")))
      cmbCommandType.addItem(objectTypeList[i].name);
  cmbCommandType.setEditText(QString());

  LB1.SetNumberOfColumns(8);
  const char* columns[] = {"Midi Command", "Midi Channel", "Controller", "Command Type", "Command",
                           "Additional Parameter", "Player", "Invert"};
  for (short c = 0; c < 8; ++c) LB1.SetColumnName(c, QLatin1String(columns[c]));
  LB1.ListBoxName = QStringLiteral("Current MIDI Bindings");
  LB1.SeperateBackColor1 = LB_Devices.SeperateBackColor1;
  LB1.SeperateBackColor2 = LB_Devices.SeperateBackColor2;
  LB1.BackColor = 0xFFFFFF;
  LB1.BackColor2 = 0xF0F0F0;
  LB1.SelectBackColor = 0xC00000;
  LB1.ForeColor = 0;
  LB1.PrintString = QStringLiteral("[%2 | %1 | %6] %0 - %3 - %4 - %5 (%7)");
  // The shares below add up to 1 for the seven visible columns. Invert has a share of 0 and is
  // hidden, though its text is still stored in each row.
  const int usable = LB1.width() - 15;
  std::vector<std::int32_t> widths;
  std::vector<bool> shown;
  for (double f : {0.15, 0.1, 0.1, 0.15, 0.21, 0.21, 0.08, 0.0}) {
    widths.push_back(static_cast<std::int32_t>(usable * f));
    shown.push_back(f > 0);
  }
  LB1.setColumnWidth(widths, shown);
  LB1.ColumnMode = true;
  LB1.AnimateItems = false;

  // Events.
  LB_Devices.mouseDown = [this](int item, short&) { selectDevice(item); };
  chkUseDevice.Click = [this] { useDeviceClicked(); };
  onEdit(cmbPortNumber, [this] { portChanged(cmbPortNumber.currentText()); });
  // selectedEntry gives 0 when nothing is found, and slot 0 of the table is unused, so 0 can serve
  // as "none".
  chkSendToVST.Click = [this] {
    if (int i = selectedEntry()) settings.midiDevices[static_cast<std::size_t>(i)].sendToVst = chkSendToVST.selected();
  };
  chkSendLedStatus.Click = [this] {
    if (int i = selectedEntry()) {
      settings.midiDevices[static_cast<std::size_t>(i)].sendLedStatus = chkSendLedStatus.selected() ? 1 : 0;
      // The output port is opened just for devices that want LED status, so the change takes
      // effect by reopening.
      openMidiDevices();
    }
  };
  // These three fields are part of the binding's key, so changing one looks up another binding.
  // The fields connected below belong to its content, and changing those stores it.
  for (QComboBox* box : {&cmbMidiCommand, &cmbMidiChannel, &txtMidiController})
    onEdit(*box, [this] {
      if (!fillingFields) showBinding();
    });
  onEdit(cmbCommandType, [this] { commandTypeChanged(); });
  onEdit(cmbCommandValue, [this] { commandValueChanged(); });
  for (QComboBox* box : {&cmbPlayer, &txtValueSpecifier, &txtParamMultiplier}) onEdit(*box, [this] { storeBinding(); });
  chkInvert.Click = [this] { storeBinding(); };
  LB1.DoubleClick = [this](int item) {
    if (item < 1 || item > LB1.NumberOfItems) return;
    // Holds back lookups while the key is half filled in, as old and new parts together could name
    // a different binding.
    fillingFields = true;
    cmbMidiCommand.setEditText(LB1.GetItemByColumnNr(item, 0));
    cmbMidiChannel.setEditText(LB1.GetItemByColumnNr(item, 1));
    txtMidiController.setEditText(LB1.GetItemByColumnNr(item, 2));
    fillingFields = false;
    // The remaining fields come from the action map, not from the row, so edits the list doesn't
    // show yet appear correctly.
    showBinding();
  };
  LB1.ItemDelete = [this](int item, bool&) { deleteBindingRow(item); };
  Command3.Click = [this] { useMidiMessage(); };
  Command7.Click = [this] { learnCommand(); };
  Command2.Click = [this] { clearAll(); };
  Command4.Click = [this] { refreshList(); };
  Command5.Click = [this] { savePreset(); };
  Command6.Click = [this] { loadPreset(); };
  QObject::connect(&Timer1, &QTimer::timeout, this, [this] { refreshList(); });
  chkSendMidiClockSignal.Click = [this] {
    settings.sendMidiClock = chkSendMidiClockSignal.selected();
    // Started again on each tick of the box, and also when another output is chosen while the
    // clock is on.
    if (settings.sendMidiClock) midiOutClockStart();
    else midiOutClockStop();
  };
  QObject::connect(&cmbMidiOutClock, &QComboBox::activated, this, [this](int index) {
    // Takes the id from the text: "03 - Name" gives 3.
    settings.midiClockDevice = leading(cmbMidiOutClock.itemText(index).left(2));
    if (settings.sendMidiClock) midiOutClockStart();
  });
  chkMidiOutSendTap.Click = [this] {
    settings.midiClockSendTap = chkMidiOutSendTap.selected();
    midiOutClockUpdate();
  };
  chkSendMidiTimecode.Click = [this] { settings.sendMidiTimecode = chkSendMidiTimecode.selected(); };
  // The buttons send the one-byte real-time messages of the MIDI standard for start, stop and
  // continue.
  Command8.Click = [] { midiClockOutSend(0xFA); };
  Command9.Click = [] { midiClockOutSend(0xFC); };
  Command10.Click = [] { midiClockOutSend(0xFB); };
  Command1.Click = [] { unloadMidiSetupWindow(); };
  // The last message the dispatcher showed while learning.
  auto* poll = new QTimer(this);
  // The dispatcher just writes a shared text, and this timer copies it ten times a second. An
  // empty text means nothing has arrived yet, so the "No message" label stays.
  QObject::connect(poll, &QTimer::timeout, this, [this] {
    if (!frmMidiSetup::lblIncomingMessage.isEmpty()) lblIncomingMessage.setText(frmMidiSetup::lblIncomingMessage);
  });
  poll->start(100);

  // Selecting fills the check boxes, the port and the bindings list, so it waits until all of them
  // are ready.
  if (rowToSelect > 0) selectDevice(rowToSelect);
  chkSendMidiClockSignal.setSelected(settings.sendMidiClock);
  chkMidiOutSendTap.setSelected(settings.midiClockSendTap);
  chkSendMidiTimecode.setSelected(settings.sendMidiTimecode);
}

MidiSetupWindow::~MidiSetupWindow() {
  frmMidiSetup::midiLearning = false;
  // Unloading clears the pointer and deletes the window later, so by now it may belong to a newer
  // window and must then be kept.
  if (loadedWindow == this) loadedWindow = nullptr;
}

// Finds the table entry of the selected row by device name, because rows follow the system's
// device order and the table has its own. Returns 0 without a selection or a matching entry.
int MidiSetupWindow::selectedEntry() const {
  const int row = LB_Devices.getSelectedItem(1);
  if (row < 1) return 0;
  const QString name = LB_Devices.GetItemByColumnName(row, QStringLiteral("DeviceName"));
  for (std::size_t i = 1; i < settings.midiDevices.size(); ++i)
    if (settings.midiDevices[i].deviceName == name) return static_cast<int>(i);
  return 0;
}

// Shows the entry of the chosen device, or adds one if the table doesn't know the device yet.
// After it, the other handlers find an entry through selectedEntry, and currentPort says which
// bindings are listed.
void MidiSetupWindow::selectDevice(int row) {
  if (row < 1 || row > LB_Devices.NumberOfItems) return;
  LB_Devices.setSelectedItem(row);
  const QString name = LB_Devices.GetItemByColumnName(row, QStringLiteral("DeviceName"));
  auto& table = settings.midiDevices;
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (table[i].deviceName != name) continue;
    chkUseDevice.setSelected(table[i].inUse);
    chkSendToVST.setSelected(table[i].sendToVst);
    chkSendLedStatus.setSelected(table[i].sendLedStatus == 1);
    currentPort = table[i].port;
    cmbPortNumber.setEditText(QString::number(currentPort));
    refreshList();
    return;
  }
  chkUseDevice.setSelected(false);
  chkSendToVST.setSelected(false);
  chkSendLedStatus.setSelected(false);
  // A new device gets the port after the highest in the table, so it shares none: ports 0 and 3
  // lead to 4, and an empty table leads to 0.
  int highest = -1;
  for (std::size_t i = 1; i < table.size(); ++i) highest = std::max(highest, table[i].port);
  MidiDeviceEntry e;
  e.deviceName = name;
  e.port = highest + 1;
  // The entry is added as soon as the row is selected, before "Use this device" is ticked.
  table.push_back(e);
  currentPort = e.port;
  cmbPortNumber.setEditText(QString::number(currentPort));
  refreshList();
}

// Switches the selected device on or off as a plain MIDI input and reopens the devices so that the
// change takes effect at once.
void MidiSetupWindow::useDeviceClicked() {
  const int i = selectedEntry();
  if (!i) return;
  MidiDeviceEntry& e = settings.midiDevices[static_cast<std::size_t>(i)];
  cmbPortNumber.setEditText(QString::number(e.port));
  e.inUse = chkUseDevice.selected();
  bool reconnectMapped = false;
  // A device can't be plain and mapped at once. Ticking the box drops the description file and
  // destroys the engine device, since the dispatcher skips entries that still have one.
  if (!e.mapFile.isEmpty() && e.inUse) {
    e.mapFile.clear();
    closeMidiDevice(e);
    e.connected = false;
  }
  // Checked after this device's own script is gone and before the reopening clears the others, so
  // it tells whether other mapped devices must come back.
  for (std::size_t k = 1; k < settings.midiDevices.size(); ++k)
    reconnectMapped = reconnectMapped || settings.midiDevices[k].deviceScript != nullptr;
  // A device put to use switches MIDI on, as the options' "MIDI" box would: the start opens the
  // devices in use only while it is on.
  const bool switchOn = e.inUse && !settings.useMidi;
  if (switchOn) settings.useMidi = true;
  openMidiDevices();
  // The clock output starts here just when this click switched MIDI on; otherwise its state is
  // left as it was.
  if (switchOn) midiOutClockStart();
  // Opening the plain devices closes every device first: the mapped ones come back.
  if (reconnectMapped) connectMappedDevices();
  const int row = LB_Devices.getSelectedItem(1);
  // Read after opening, so a device that is missing or failed to open keeps the icon for not
  // connected although its box is ticked.
  LB_Devices.setItemByColumnName(row, QStringLiteral("Icon"), e.connected ? QStringLiteral("2") : QStringLiteral("1"));
  LB_Devices.RedrawListbox();
}

// Moves the device to another port. Bindings keep the port they were stored with, so the device
// now answers to those of the new port, and the list shows them.
void MidiSetupWindow::portChanged(const QString& text) {
  const int i = selectedEntry();
  if (!i) return;
  settings.midiDevices[static_cast<std::size_t>(i)].port = leading(text);
  currentPort = leading(text);
  refreshList();
}

// Finds the list text for a command number, so 9 gives "09 - Note On Event". Commands that are not
// in the list, such as 12, give an empty text.
QString MidiSetupWindow::commandListText(int command) const {
  for (int k = 0; k < cmbMidiCommand.count(); ++k)
    if (leading(cmbMidiCommand.itemText(k)) == command) return cmbMidiCommand.itemText(k);
  return {};
}

void MidiSetupWindow::refreshList() {
  // A refresh still waiting for the timer would repeat this one.
  Timer1.stop();
  LB1.ClearList();
  for (int i = 1; i <= actionMapCount(); ++i) {
    const ActionMapEntry& e = actionMap[static_cast<std::size_t>(i)];
    // The map holds the bindings of all ports and of other kinds of input; the list shows the MIDI
    // ones of the current port.
    if (e.inputKind != 1 || e.port != currentPort) continue;
    // The player is shown one higher than stored, so the active deck, stored as -1, appears as 0.
    LB1.AddItem({commandListText(e.midiCommand), QString::number(e.midiChannel), QString::number(e.controller),
                 getTypeName(e.objType), getValueName(e.objValue), e.objValSpecifier, QString::number(e.player + 1),
                 e.invert ? QStringLiteral("True") : QStringLiteral("False")});
  }
  LB1.RedrawListbox();
}

// Fills the editor from the binding its key fields name. Without such a binding, type, command,
// parameter, player and invert go back to blank or default values.
void MidiSetupWindow::showBinding() {
  // Keeps storeBinding from writing half-filled fields back into the map while they are being set.
  showingBinding = true;
  const ActionMapEntry* e = findBinding(leading(cmbMidiCommand.currentText()), leading(cmbMidiChannel.currentText()),
                                        leading(txtMidiController.currentText()), currentPort);
  if (e) {
    cmbCommandType.setEditText(getTypeName(e->objType));
    cmbCommandValue.setEditText(getValueName(e->objValue));
    cmbPlayer.setEditText(QString::number(e->player + 1));
    txtParamMultiplier.setEditText(QString::number(e->multiplier));
    txtValueSpecifier.setEditText(e->objValSpecifier);
    chkInvert.setSelected(e->invert);
  } else {
    cmbCommandType.setEditText(QString());
    cmbCommandValue.setEditText(QString());
    txtValueSpecifier.setEditText(QString());
    cmbPlayer.setEditText(QStringLiteral("1"));
    chkInvert.setSelected(false);
  }
  showingBinding = false;
}

// Writes the editor's fields to the binding its key names, adding one if there is none. It runs on
// each edit of those fields, so the map is up to date before the list is.
void MidiSetupWindow::storeBinding() {
  if (showingBinding) return;
  const int command = leading(cmbMidiCommand.currentText()), channel = leading(cmbMidiChannel.currentText()),
            controller = leading(txtMidiController.currentText());
  ActionMapEntry* e = findBinding(command, channel, controller, currentPort);
  if (!e) {
    ActionMapEntry fresh;
    fresh.inputKind = 1;
    fresh.midiCommand = command;
    fresh.midiChannel = channel;
    fresh.controller = controller;
    fresh.port = currentPort;
    actionMap.push_back(fresh);
    // Taken after the append, because growing the map can move its entries.
    e = &actionMap.back();
  }
  e->objType = objectTypeFromName(cmbCommandType.currentText().trimmed());
  e->objValue = valueIdFromName(cmbCommandValue.currentText().trimmed());
  // "1" becomes 0, and "0 - Active" becomes -1.
  e->player = leading(cmbPlayer.currentText()) - 1;
  e->objValSpecifier = txtValueSpecifier.currentText();
  const double multiplier = valOf(txtParamMultiplier.currentText().trimmed());
  // A multiplier of 0 would silence the control, so it is stored as 1.
  e->multiplier = multiplier == 0 ? 1 : multiplier;
  e->invert = chkInvert.selected();
  // Starting a running timer begins its 2.5 seconds anew.
  Timer1.start();
}

// Offers the commands that apply to the chosen type, then stores the binding.
void MidiSetupWindow::commandTypeChanged() {
  QString type = cmbCommandType.currentText().trimmed().toLower();
  // A rotary2 works by pressing buttons, so it takes its commands from the button list.
  if (type == u"rotary2") type = QStringLiteral("button");
  // Clearing the box would lose its text, which may have been typed and not be in the new list.
  const QString keep = cmbCommandValue.currentText();
  cmbCommandValue.clear();
  for (std::size_t i = 1; i < objectValueList.size(); ++i)
    if (!type.isEmpty() && objectValueList[i].appliesTo.toLower().contains(type))
      cmbCommandValue.addItem(objectValueList[i].name);
  cmbCommandValue.setEditText(keep);
  storeBinding();
}

void MidiSetupWindow::commandValueChanged() {
  // The space added to both sides makes a name match just where a word ends: "play " is not found
  // in "playlist ". The list side needs it for its last word.
  const QString value = cmbCommandValue.currentText().trimmed().toLower() + u' ';
  const QString keep = txtValueSpecifier.currentText();
  txtValueSpecifier.clear();
  for (std::size_t i = 1; i < objectSpecifierList.size(); ++i)
    if ((objectSpecifierList[i].appliesTo.toLower() + u' ').contains(value))
      txtValueSpecifier.addItem(objectSpecifierList[i].name);
  txtValueSpecifier.setEditText(keep);
  storeBinding();
}

// Deletes the binding behind a row. The row is matched by its key and not by its number, as the
// list leaves out other ports and may lag behind the map.
void MidiSetupWindow::deleteBindingRow(int row) {
  if (row < 1 || row > LB1.NumberOfItems) return;
  const ActionMapEntry* e = findBinding(leading(LB1.GetItemByColumnNr(row, 0)), leading(LB1.GetItemByColumnNr(row, 1)),
                                        leading(LB1.GetItemByColumnNr(row, 2)), currentPort);
  if (!e) return;
  const std::size_t at = static_cast<std::size_t>(e - actionMap.data());
  // The last binding moves into the gap, so the order of the map changes, and an index or pointer
  // kept from before may now mean another binding.
  actionMap[at] = actionMap.back();
  actionMap.pop_back();
}

// Takes over the last message shown while learning as the key of the editor, then shows its
// binding if there is one. A note's release was stored as note on, so pressing or letting go of a
// key selects the same binding.
void MidiSetupWindow::useMidiMessage() {
  fillingFields = true;
  // The message may come from a device other than the selected one; the editor follows it, so that
  // the binding is stored under the port it arrived on.
  if (frmMidiSetup::lastPort != currentPort) {
    currentPort = frmMidiSetup::lastPort;
    refreshList();
  }
  const QString item = commandListText(frmMidiSetup::lastMidiCmd);
  // Commands without a list text are written as a bare two-digit number, which reads back the same
  // way.
  cmbMidiCommand.setEditText(item.isEmpty() ? QStringLiteral("%1").arg(frmMidiSetup::lastMidiCmd, 2, 10, QLatin1Char('0'))
                                            : item);
  cmbMidiChannel.setEditText(QStringLiteral("%1").arg(frmMidiSetup::lastMidiChan, 2, 10, QLatin1Char('0')));
  txtMidiController.setEditText(QStringLiteral("%1").arg(frmMidiSetup::lastMidiController, 3, 10, QLatin1Char('0')));
  fillingFields = false;
  showBinding();
}

// Starts learning from a click in the skin, or cancels it when already running. The clicked
// control comes back through learnFromObject, which fills in the editor and ends the mode.
void MidiSetupWindow::learnCommand() {
  using tnv::platform::PromptButtons;
  using tnv::platform::PromptIcon;
  if (learning) {
    learning = false;
    learnMode = false;
    Command7.setCaption(QStringLiteral("Learn Command..."));
    return;
  }
  // A binding needs a complete key before a control can be attached to it, so the user is first
  // asked to choose a message.
  if (cmbMidiCommand.currentText().isEmpty() || cmbMidiChannel.currentText().isEmpty() ||
      txtMidiController.currentText().isEmpty()) {
    tnv::platform::prompter().message(
        "You have not selected a midi message yet.\r\nMove a slider on your controller, then press the 'Use MIDI "
        "message' button.\r\nAfter you selected the midi message, you can press the 'Learn Command' button again",
        "No Midi message selected", PromptButtons::Ok, PromptIcon::Information);
    return;
  }
  // The hint appears once per window.
  if (!learnHintShown) {
    learnHintShown = true;
    tnv::platform::prompter().message("You can now click on any slider or button to bind it to the selected midi message.",
                                      appName.toStdString(), PromptButtons::Ok, PromptIcon::Information);
  }
  learnMode = true;
  learnToKeyboard = false;
  // Moves the window out of the way so that the skin can be clicked; learnFromObject restores it.
  showMinimized();
  learning = true;
  Command7.setCaption(QStringLiteral("Cancel"));
}

// Fills in the editor for the control clicked in the skin and stores the binding. The type is set
// before the command, and the command before the parameter, because each choice rebuilds the list
// of the next box.
void MidiSetupWindow::learnFromObject(int objtype, int value, const QString& specifier, int player, int instance) {
  cmbCommandType.setEditText(getTypeName(objtype));
  // This and commandValueChanged already store the binding with some fields still old. The key
  // doesn't change meanwhile, so the storeBinding at the end overwrites the same entry with the
  // full data.
  commandTypeChanged();
  cmbCommandValue.setEditText(getValueName(value));
  commandValueChanged();
  QString spec = specifier;
  // A knob's "a | b" is stored as "a".
  if (objtype == kKnobType) spec = spec.section(u'|', 0, 0).trimmed();
  txtValueSpecifier.setEditText(spec);
  // A control without a player of its own takes the number of the skin part it sits in: player -1
  // with instance 1 gives "2".
  cmbPlayer.setEditText(QString::number(player < 0 ? instance + 1 : player + 1));
  storeBinding();
  showNormal();
  Command7.setCaption(QStringLiteral("Learn Command..."));
  learning = false;
  learnMode = false;
}

void MidiSetupWindow::savePreset() {
  tnv::platform::FileDialogRequest request;
  request.title = "Save As...";
  request.folder = settingsDir.toStdString();
  request.filters = {"MIDI Preset (*.midipreset)"};
  if (const auto chosen = tnv::platform::prompter().saveFile(request)) {
    QString path = QString::fromStdString(*chosen);
    // A name typed as "club" is saved as "club.midipreset".
    if (!path.endsWith(QLatin1String(".midipreset"))) path += QStringLiteral(".midipreset");
    try {
      actionMap_Save(path);
    } catch (const std::exception&) {  // a failed save changes nothing here
    }
  }
  refreshList();
}

void MidiSetupWindow::loadPreset() {
  tnv::platform::FileDialogRequest request;
  request.title = "Load...";
  request.folder = settingsDir.toStdString();
  request.filters = {"MIDI Preset (*.midipreset)"};
  if (const auto chosen = tnv::platform::prompter().openFile(request)) {
    try {
      actionMap_Load(QString::fromStdString(*chosen));
    } catch (const std::exception&) {  // a damaged preset leaves the map as the load left it
    }
  }
  // Runs after a cancelled or failed load too, so the list shows whatever the map now holds.
  refreshList();
}

void MidiSetupWindow::clearAll() {
  using tnv::platform::PromptAnswer;
  if (tnv::platform::prompter().message("Are you sure you want to remove all mappings?", "Remove all mappings?",
                                        tnv::platform::PromptButtons::YesNoCancel,
                                        tnv::platform::PromptIcon::Question) != PromptAnswer::Yes)
    return;
  // Clears the whole map, not just the bindings of the port the list is showing.
  clearActionMap();
  refreshList();
}

void MidiSetupWindow::closeEvent(QCloseEvent* event) {
  // The window doesn't close itself; unloading hides it, ends learning and deletes it later.
  event->ignore();
  unloadMidiSetupWindow();
}

MidiSetupWindow* frmMidiWindow() { return loadedWindow; }

void showMidiSetupWindow() {
  // At most one window is registered at a time, so a second request brings the existing one to the
  // front.
  MidiSetupWindow* w = loadedWindow ? loadedWindow : new MidiSetupWindow;
  w->showNormal();
  w->raise();
  w->activateWindow();
}

void unloadMidiSetupWindow() {
  if (!loadedWindow) return;
  MidiSetupWindow* w = loadedWindow;
  w->hide();
  // The request can come from the window's own OK button or close event, and deleting it at once
  // would destroy the object whose code is still running.
  w->deleteLater();
  // Cleared right away, so that a request to show the window before the deletion builds a new one.
  loadedWindow = nullptr;
  // Bindings work again from this point, without waiting for the deletion.
  frmMidiSetup::midiLearning = false;
}

void frmMidi::learnFromObject(int objtype, int value, const QString& specifier, int player, int instance) {
  // If the window was closed while learning, there is nothing to fill in, and the click just ends
  // the mode.
  if (MidiSetupWindow* w = frmMidiWindow()) w->learnFromObject(objtype, value, specifier, player, instance);
  else learnMode = false;
}

}  // namespace turnova
