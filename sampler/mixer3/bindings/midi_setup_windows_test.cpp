// The two MIDI setup windows offscreen over the fake MIDI system and the real engine bridge:
// description files offered and chosen, mapped devices connected and closed one by one, the
// binding editor against the action map, learning, presets; screenshots of both windows.
#include "bindings/midi_setup_windows.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QThread>

#include "bindings/action_map.h"
#include "bindings/mapped_devices.h"
#include "bindings/midi_bindings.h"
#include "bindings/midi_setup_state.h"
#include "bindings/object_names.h"
#include "controllers/controllers.h"
#include "decks/deck_operations.h"
#include "decks/fake_engine.h"
#include "options/options_dialog.h"
#include "platform/forms/prompter.h"
#include "platform/midi/fake_midi_system.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"
#include "skin/object_ids.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

class MidiSetupWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    // The shipped vocabulary lists, then a program folder of the test's own for devices/.
    programFolder = QString::fromUtf8(TNV_BIN_DIR);
    ensureObjectLists();
    programFolder = xdg_.path() + QStringLiteral("/program");
    settingsDir = userSettingsDir = xdg_.path();
    setLogFolder(xdg_.path());
    QDir().mkpath(programFolder + QStringLiteral("/devices/sub"));
    const QByteArray description = (descriptionHead(QStringLiteral("midi")) + QStringLiteral("</device>\r\n")).toUtf8();
    for (const char* name : {"a.xml", "._b.xml", "c.txt"}) {
      QFile f(programFolder + QStringLiteral("/devices/") + QLatin1String(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(description);
    }
    fake_.addInput("Pad");
    fake_.addInput("Deck");
    fake_.addInput("New");
    fake_.addOutput("Pad");
    tnv::platform::setMidiSystem(&fake_);
    tnv::platform::setPrompter(&prompter_);
    clearActionMap();
    settings.midiDevices.assign(1, MidiDeviceEntry{});
    for (const char* name : {"Pad", "Deck"}) {
      MidiDeviceEntry e;
      e.deviceName = QLatin1String(name);
      e.port = settings.midiDevices.size() == 1 ? 0 : 1;
      settings.midiDevices.push_back(e);
    }
    learnMode = false;
  }
  void TearDown() override {
    unloadMidiSetupWindow();
    disconnectMappedDevices();
    closeMidiDevices();
    frmMidi2().selectedDevice = 0;
    frmMidi2().hide();
    tnv::platform::setPrompter(nullptr);
    tnv::platform::setMidiSystem(nullptr);
  }
  static int rowOf(CustomListBox& list, const QString& name) {
    return list.GetItemNr(QStringLiteral("DeviceName"), name);
  }
  static void saveShot(QWidget& w, const char* name) {
    if (const QByteArray dir = qgetenv("TNV_SCREENSHOT_DIR"); !dir.isEmpty())
      w.grab().save(QString::fromLocal8Bit(dir) + u'/' + QLatin1String(name));
  }
  testing::TempXdg xdg_;
  testing::FakeEngine engine_;
  tnv::platform::FakeMidiSystem fake_;
  tnv::platform::ScriptedPrompter prompter_;
};

TEST_F(MidiSetupWindows, DescriptionFilesAreChosenAndConnectedDeviceByDevice) {
  DeviceSetupWindow& w = frmMidi2();
  w.fillConfigFiles();
  QStringList offered;
  for (int i = 0; i < w.cmbSelectConfigFile.count(); ++i) offered << w.cmbSelectConfigFile.itemText(i);
  EXPECT_EQ(offered, (QStringList{"None", "a.xml"}));  // no "._" files, no folders

  // Both devices get the file; choosing it ends plain use.
  w.enumerateMidiDevices();
  ASSERT_EQ(w.LB_Devices.NumberOfItems, 3);
  settings.midiDevices[1].inUse = true;
  for (const char* name : {"Pad", "Deck"}) {
    w.selectRow(rowOf(w.LB_Devices, QLatin1String(name)));
    w.chooseConfigFile(QStringLiteral("a.xml"));
  }
  EXPECT_EQ(settings.midiDevices[1].mapFile, QStringLiteral("a.xml"));
  EXPECT_FALSE(settings.midiDevices[1].inUse);
  EXPECT_EQ(w.LB_Devices.GetItemByColumnName(rowOf(w.LB_Devices, "Pad"), QStringLiteral("Connected")), "a.xml");

  // Connect builds engine devices through the bridge; a loaded deck keeps its pitch meanwhile.
  w.cmdConnect.Click();
  ASSERT_NE(settings.midiDevices[1].deviceScript, nullptr) << "the bridge built no device";
  ASSERT_NE(settings.midiDevices[2].deviceScript, nullptr);
  EXPECT_TRUE(mappedDevicesConnected);
  EXPECT_TRUE(absolutePitchFadersConnected());
  EXPECT_EQ(w.LB_Devices.GetItemByColumnName(rowOf(w.LB_Devices, "Pad"), QStringLiteral("Icon")), "2");

  // "None" for Pad closes Pad alone.
  w.selectRow(rowOf(w.LB_Devices, "Pad"));
  w.chooseConfigFile(QStringLiteral("None"));
  EXPECT_TRUE(settings.midiDevices[1].mapFile.isEmpty());
  EXPECT_EQ(settings.midiDevices[1].deviceScript, nullptr);
  EXPECT_FALSE(settings.midiDevices[1].connected);
  EXPECT_NE(settings.midiDevices[2].deviceScript, nullptr);
  EXPECT_TRUE(settings.midiDevices[2].connected);

  // A path in the name keeps to the devices folder.
  w.chooseConfigFile(QStringLiteral("../../a.xml"));
  EXPECT_EQ(settings.midiDevices[1].mapFile, QStringLiteral("a.xml"));

  // A device not in the table joins it on the next free port.
  w.selectRow(rowOf(w.LB_Devices, "New"));
  ASSERT_EQ(settings.midiDevices.size(), 4u);
  EXPECT_EQ(settings.midiDevices[3].deviceName, QStringLiteral("New"));
  EXPECT_EQ(settings.midiDevices[3].port, 2);

  // Disconnect destroys the engine devices and keeps the files.
  w.cmdDisconnect.Click();
  EXPECT_EQ(settings.midiDevices[2].deviceScript, nullptr);
  EXPECT_EQ(settings.midiDevices[2].mapFile, QStringLiteral("a.xml"));
  EXPECT_FALSE(mappedDevicesConnected);

  // The close box only hides.
  w.show();
  saveShot(w, "frmMidi2.png");
  EXPECT_EQ(w.size(), QSize(399, 257));
  w.close();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(&frmMidi2(), &w);
}

TEST_F(MidiSetupWindows, TheEditorStoresBindingsFromTheLastMessage) {
  showMidiSetupWindow();
  MidiSetupWindow* w = frmMidiWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(frmMidiSetup::midiLearning);
  EXPECT_EQ(w->size(), QSize(714, 428));
  w->selectDevice(rowOf(w->LB_Devices, "Pad"));

  // The last message into the editor.
  frmMidiSetup::lastMidiCmd = 9;
  frmMidiSetup::lastMidiChan = 1;
  frmMidiSetup::lastMidiController = 36;
  frmMidiSetup::lastPort = 0;
  w->Command3.Click();
  EXPECT_TRUE(w->cmbMidiCommand.currentText().startsWith(QLatin1String("09")));
  EXPECT_EQ(w->cmbMidiChannel.currentText(), QStringLiteral("01"));
  EXPECT_EQ(w->txtMidiController.currentText(), QStringLiteral("036"));

  // A type stores the binding at once.
  w->cmbCommandType.setEditText(QStringLiteral("button"));
  w->commandTypeChanged();
  ASSERT_EQ(actionMapCount(), 1);
  EXPECT_EQ(actionMap[1].midiCommand, 9);
  EXPECT_EQ(actionMap[1].controller, 36);
  EXPECT_EQ(actionMap[1].objType, kTypeButton);
  EXPECT_GT(w->cmbCommandValue.count(), 0);  // the button's values offered
  w->cmbCommandValue.setEditText(QStringLiteral("play"));
  w->commandValueChanged();
  EXPECT_EQ(actionMap[1].objValue, kValuePlay);

  // "0 - Active" is player -1 and shows as 0; a multiplier of 0 or nothing is 1.
  w->cmbPlayer.setEditText(QStringLiteral("0 - Active"));
  w->txtParamMultiplier.setEditText(QStringLiteral("0"));
  w->storeBinding();
  EXPECT_EQ(actionMap[1].player, -1);
  EXPECT_EQ(actionMap[1].multiplier, 1);
  w->txtParamMultiplier.setEditText(QString());
  w->storeBinding();
  EXPECT_EQ(actionMap[1].multiplier, 1);
  w->cmbPlayer.setEditText(QStringLiteral("3"));
  w->showBinding();
  EXPECT_EQ(w->cmbPlayer.currentText(), QStringLiteral("0"));
  EXPECT_EQ(actionMapCount(), 1);

  // The same message on Deck (port 1); deleting Pad's row leaves Deck's binding.
  w->refreshList();
  ASSERT_EQ(w->LB1.NumberOfItems, 1);
  w->selectDevice(rowOf(w->LB_Devices, "Deck"));
  EXPECT_EQ(w->currentPort, 1);
  frmMidiSetup::lastPort = 1;
  w->Command3.Click();
  w->cmbCommandType.setEditText(QStringLiteral("slider"));
  w->commandTypeChanged();
  ASSERT_EQ(actionMapCount(), 2);
  w->selectDevice(rowOf(w->LB_Devices, "Pad"));
  w->deleteBindingRow(1);
  ASSERT_EQ(actionMapCount(), 1);
  EXPECT_EQ(actionMap[1].port, 1);

  // Port 3 shows no bindings; back to 1 shows them again.
  w->selectDevice(rowOf(w->LB_Devices, "Deck"));
  w->portChanged(QStringLiteral("3"));
  EXPECT_EQ(w->LB1.NumberOfItems, 0);
  w->portChanged(QStringLiteral("1"));
  EXPECT_EQ(w->LB1.NumberOfItems, 1);

  // Plain use ends the device's description file and opens it plainly.
  settings.midiDevices[1].mapFile = QStringLiteral("a.xml");
  w->selectDevice(rowOf(w->LB_Devices, "Pad"));
  w->chkUseDevice.setSelected(true);
  w->useDeviceClicked();
  EXPECT_TRUE(settings.midiDevices[1].mapFile.isEmpty());
  EXPECT_TRUE(settings.midiDevices[1].inUse);
  EXPECT_TRUE(settings.midiDevices[1].connected);

  // Save As "mymap" writes the preset and its description.
  prompter_.answerFile(settingsDir.toStdString() + "/mymap");
  w->savePreset();
  EXPECT_TRUE(QFile::exists(settingsDir + QStringLiteral("/mymap.midipreset")));
  EXPECT_TRUE(QFile::exists(settingsDir + QStringLiteral("/mymap.xml")));

  saveShot(*w, "frmMidi.png");
  unloadMidiSetupWindow();
  EXPECT_FALSE(frmMidiSetup::midiLearning);
}

TEST_F(MidiSetupWindows, LearningTakesTheControlOfASkinClick) {
  showMidiSetupWindow();
  MidiSetupWindow* w = frmMidiWindow();
  ASSERT_NE(w, nullptr);
  // Without a message: the explanation, and no learning.
  prompter_.answer(tnv::platform::PromptAnswer::Ok);
  w->Command7.Click();
  ASSERT_EQ(prompter_.asked().size(), 1u);
  EXPECT_EQ(prompter_.asked()[0].caption, "No Midi message selected");
  EXPECT_FALSE(learnMode);

  frmMidiSetup::lastMidiCmd = 11;
  frmMidiSetup::lastMidiChan = 2;
  frmMidiSetup::lastMidiController = 7;
  w->Command3.Click();
  prompter_.answer(tnv::platform::PromptAnswer::Ok);
  w->Command7.Click();
  EXPECT_TRUE(learnMode);
  EXPECT_TRUE(w->learning);
  // The skin hands over the pressed object (a knob's specifier is cut at "|"; the window's
  // deck stands for an object of the active deck).
  frmMidi::learnFromObject(kTypeKnob, kValuePlay, QStringLiteral(" amp_set | x"), -1, 1);
  EXPECT_FALSE(learnMode);
  EXPECT_FALSE(w->learning);
  ASSERT_EQ(actionMapCount(), 1);
  EXPECT_EQ(actionMap[1].midiCommand, 11);
  EXPECT_EQ(actionMap[1].objType, kTypeKnob);
  EXPECT_EQ(actionMap[1].objValue, kValuePlay);
  EXPECT_EQ(actionMap[1].objValSpecifier, QStringLiteral("amp_set"));
  EXPECT_EQ(actionMap[1].player, 1);
}


// Deck 1's play state as the test sets it.
class PlayingDeck final : public DeckActions {
 public:
  int stopped = 1;
  int IsStopped(int deck) override { return deck == 0 ? stopped : 1; }
};

TEST_F(MidiSetupWindows, AConnectedDescriptionLightsItsLampOnceAndShowsTheTitleOnce) {
  QFile f(programFolder + QStringLiteral("/devices/lamp.xml"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(R"(<DEVICE><name>Lamp</name><type>midi</type>
<character-display><name>lcd</name>
<segment><pos>0</pos><len>4</len><bytes>F0 XA XA XA XA F7</bytes></segment>
<segment><pos>4</pos><len>4</len><bytes>F1 XA XA XA XA F7</bytes></segment></character-display>
<tabs><tab><name>Main</name>
<output><type>button</type><value>play</value><bytes_down>90 10 7F</bytes_down><bytes_up>90 10 00</bytes_up></output>
<output><type>text</type><value>trackinfotitle</value><display>lcd</display></output>
</tab></tabs></DEVICE>
)");
  f.close();
  PlayingDeck deck;
  setDeckActions(&deck);
  settings.midiDevices[1].mapFile = QStringLiteral("lamp.xml");
  connectMappedDevices();
  ASSERT_NE(settings.midiDevices[1].deviceScript, nullptr);
  const auto sent = [&] {
    QStringList out;
    for (const auto& m : fake_.sentTo(0)) {
      QString bytes;
      for (std::uint8_t b : m.bytes) bytes += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0'));
      out << bytes.trimmed().toUpper();
    }
    return out;
  };
  const auto settle = [&] {
    for (int frame = 0; frame < 5; ++frame) {
      updateMappedDevices();
      QThread::msleep(20);  // the output's paced sender
    }
  };
  settle();
  const int displays = static_cast<int>(sent().filter(QRegularExpression(QStringLiteral("^F[01]"))).size());
  EXPECT_EQ(displays, 2) << sent().join(u',').toStdString();  // two segments, once
  EXPECT_TRUE(sent().contains(QStringLiteral("90 10 00"))) << sent().join(u',').toStdString();
  // Deck 1 plays: the lamp's bytes go out at the next frame, and later frames send nothing more.
  deck.stopped = 0;
  const qsizetype before = sent().size();
  settle();
  const QStringList after = sent().mid(before);
  EXPECT_EQ(after, QStringList{QStringLiteral("90 10 7F")});
  setDeckActions(nullptr);
}

}  // namespace
}  // namespace turnova
