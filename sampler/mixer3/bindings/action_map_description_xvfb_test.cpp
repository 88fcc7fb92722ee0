// The controller description the program writes beside its action map, read by the engine's
// description reader: turnova on an Xvfb server of the test's own with its default skin, MIDI
// switched on in dj.ini and bindings in actionmap.cfg, closed through the window manager as a
// user closes it. The actionmap.xml it leaves loads into a device whose controls, fed the bytes
// the bindings name, reach a recording interface with the bindings' words, players and
// inversion. The keyboard preset's description, as the program's save writes it, loads the
// same way as a keyboard device.
#include <gtest/gtest.h>

// First: it names ::testing from inside namespace deckcore.
#include "utils/test_support.h"

#include <QFile>

#include "bindings/action_map.h"
#include "bindings/key_bindings.h"
#include "bindings/object_names.h"
#include "devices/hid_tab.h"
#include "devices/hid_test_support.h"
#include "devices/turnova_bridge.h"
#include "shell/program_test_support.h"
#include "skin/control_vocabulary.h"
#include "skin/value_callbacks.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using deckcore::testing::ControlCall;
using testing::ProgramHome;
using testing::XvfbServer;

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);

// dj.ini of a first start on the null output with MIDI on; the items after useMidi keep the
// start's defaults.
QByteArray settingsWithMidiOn() {
  const Settings saved = settings;
  settings = Settings{};
  settings.outputDriver = QStringLiteral("ASIO - Null output");
  settings.useMidi = true;
  int last = 126;  // useMidi
  for (const SettingsItem& item : settingsItems())
    if (item.form == ItemForm::Text && std::get<QString*>(item.ref()) == &settings.outputDriver)
      last = std::max(last, item.number);
  const QByteArray text = djIniText(last);
  settings = saved;
  return text;
}

// The engine side as the main program's bridge gives it: the program's own words and ids.
class ProgramWords : public deckcore::testing::ControlRecorder {
 public:
  int getValueId(const std::string& word) override { return valueIdFromName(QString::fromStdString(word)); }
  int getObjectTypeId(const std::string& word) override { return objectTypeFromName(QString::fromStdString(word)); }
};

TEST(ActionMapDescription, TheProgramsActionMapLoadsIntoAMidiDevice) {
  if (const QString tool = testing::missingTool({"Xvfb", "xwininfo"}); !tool.isEmpty()) {
    if (testing::underCi()) FAIL() << tool.toStdString() << " is missing although the install script installs it";
    GTEST_SKIP() << tool.toStdString() << " is not installed";
  }
  ProgramHome home;
  ASSERT_TRUE(home.valid());
  ASSERT_TRUE(QDir().mkpath(home.userFolder()));
  const auto write = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  };
  ASSERT_TRUE(write(home.userFolder() + QStringLiteral("/dj.ini"), settingsWithMidiOn()));
  const QByteArray bindings =
      "1,9,10,36,\"button\",\"play\",\"\",0,#FALSE#,1,0,\"Reserved 1\",\"Reserved 2\",\"Reserved 3\"\r\n"
      "1,11,1,7,\"slider\",\"volume_player\",\"\",1,#TRUE#,1,0,\"Reserved 1\",\"Reserved 2\",\"Reserved 3\"\r\n"
      "1,11,2,16,\"knob\",\"pitch\",\"\",-1,#FALSE#,1,0,\"Reserved 1\",\"Reserved 2\",\"Reserved 3\"\r\n"
      "1,11,3,17,\"rotary\",\"pitch\",\"\",2,#FALSE#,1,0,\"Reserved 1\",\"Reserved 2\",\"Reserved 3\"\r\n";
  ASSERT_TRUE(write(home.userFolder() + QStringLiteral("/actionmap.cfg"), bindings));
  const QString described = home.userFolder() + QStringLiteral("/actionmap.xml");
  ASSERT_FALSE(QFile::exists(described));

  XvfbServer xvfb(QStringLiteral("1280x800"));
  if (xvfb.display().isEmpty()) {
    if (testing::underCi()) FAIL() << "Xvfb did not start";
    GTEST_SKIP() << "Xvfb did not start";
  }
  QProcess program;
  program.setProcessEnvironment(home.environment(xvfb.display()));
  program.setProcessChannelMode(QProcess::MergedChannels);
  program.start(kBinDir + QStringLiteral("/turnova"), {QStringLiteral("-logall")});
  ASSERT_TRUE(program.waitForStarted(10000));
  testing::StopProgram stop{program};
  const auto mainWindowShown = [&] {
    const auto all = testing::topLevelWindows(xvfb.display());
    const auto w = all.find(QStringLiteral("Turnova"));
    return w != all.end() && w->second.viewable;
  };
  ASSERT_TRUE(testing::waitFor(
      [&] { return home.logText().contains(QStringLiteral("Ready for use.")) && mainWindowShown(); }, 120000))
      << home.logText().toStdString() << program.readAll().toStdString();
  EXPECT_TRUE(home.logText().contains(QStringLiteral("Initializing Midi...")));

  // The window manager's close of the main window; no deck plays, so nothing is asked.
  QProcess close;
  close.setProcessEnvironment(home.environment(xvfb.display()));
  close.start(kBinDir + QStringLiteral("/turnova_send_window_close"), {QStringLiteral("Turnova")});
  ASSERT_TRUE(close.waitForFinished(30000) && close.exitCode() == 0);
  ASSERT_TRUE(program.waitForFinished(60000)) << home.logText().toStdString();
  EXPECT_EQ(program.exitCode(), 0);
  ASSERT_TRUE(QFile::exists(described)) << home.logText().toStdString();

  ProgramWords words;
  deckcore::HIDDevice device(&words);
  device.load(described.toStdString());
  EXPECT_TRUE(words.logLines.empty());
  EXPECT_EQ(device.kind, deckcore::DeviceKind::Midi) << "the kind word the program writes reads back";
  ASSERT_EQ(device.tabGroups.size(), 1u);
  ASSERT_EQ(device.tabGroups[0]->tabs[0]->inputs.size(), 4u);
  words.activeDeck = 3;
  words.relative[{kValuePitch, 2}] = 0.5;
  struct Case {
    std::vector<int> message;
    std::vector<ControlCall> expected;
  } cases[] = {
      {{0x99, 0x24, 0x7F}, {{"press", kValuePlay, "", 0}}},
      {{0x99, 0x24, 0x00}, {{"release", kValuePlay, "", 0}}},
      {{0xB0, 0x07, 0x7F}, {{"setrel", kValueVolumePlayer, "", 1, 0.0}}},  // inverted
      {{0xB0, 0x07, 0x00}, {{"setrel", kValueVolumePlayer, "", 1, 1.0}}},
      {{0xB1, 0x10, 0x40}, {{"setrel", kValuePitch, "", 3, 0.5}}},  // the active deck
      {{0xB2, 0x11, 0x41}, {{"setrel", kValuePitch, "", 2, 0.5 + 1.0 / 64}}},
      {{0xB3, 0x07, 0x7F}, {}},  // a channel no binding names
  };
  for (const Case& c : cases) {
    device.handleInput(c.message, 0);
    EXPECT_EQ(words.take(), c.expected) << c.message[0] << " " << c.message[1];
  }
}

// Presses and releases the bridge hands the main program, noted instead of run.
std::vector<ControlCall> bridgePresses;

// The keyboard preset's description as Keyb_SaveKeybMap writes it, read by the engine as a
// keyboard device over the main program's bridge with the program's own word ids: the three
// modifier controls, the four tabs, and Ctrl held with A selecting kb_ctrl and firing A's Ctrl
// binding instead of its plain one.
TEST(ActionMapDescription, TheKeyboardPresetsDescriptionLoadsIntoAKeyboardDevice) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  settingsDir = dir.path();
  programFolder = kBinDir;  // the shipped vocabulary lists
  ensureObjectLists();
  clearKeyBindings();
  Keyb_SetBinding('A', false, false, false, QString(), QString(), 0, kValueCue);
  keyBindings.back().commandText.clear();
  Keyb_SetBinding('A', true, false, false, QStringLiteral("play"), QString(), -1, kValueKeyboard);
  ASSERT_TRUE(Keyb_SaveKeybMap(QStringLiteral("mine")));
  clearKeyBindings();

  TnvSkinCallbacks table = skinCallbacks();
  table.pressButton = [](int32_t id, const char* spec, int32_t player, int32_t released) {
    bridgePresses.push_back({released ? "release" : "press", id, spec ? spec : "", player});
  };
  deckcore::TurnovaSkinInterfaceVB bridge(table);
  bridge.makeSkin();
  deckcore::HIDDevice device(&bridge);
  bridge.devices.push_back(&device);
  device.load((dir.path() + QStringLiteral("/keyb_mine.xml")).toStdString());
  ASSERT_EQ(device.kind, deckcore::DeviceKind::Keyboard);
  ASSERT_EQ(device.tabGroups.size(), 2u);
  EXPECT_EQ(device.tabGroups[0]->tabs[0]->inputs.size(), 3u) << "the three modifier controls";
  ASSERT_EQ(device.tabGroups[1]->tabs.size(), 4u);
  bridge.activeDeck = 2;
  const auto take = [] {
    std::vector<ControlCall> out;
    out.swap(bridgePresses);
    return out;
  };
  device.handleKey("a", true);
  device.handleKey("a", false);
  EXPECT_EQ(take(), (std::vector<ControlCall>{{"press", kValueCue, "", 0}, {"release", kValueCue, "", 0}}));
  device.handleKey("CTRL", true);
  EXPECT_TRUE(device.isTabSelected("kb_ctrl", 0, false));
  device.handleKey("a", true);
  device.handleKey("a", false);
  EXPECT_EQ(take(), (std::vector<ControlCall>{{"press", kValueKeyboard, "play ", 2},
                                              {"release", kValueKeyboard, "play ", 2}}));
  device.handleKey("CTRL", false);
  EXPECT_TRUE(device.isTabSelected("kb_default", 0, false));
  settingsDir = programFolder = QString();
}

}  // namespace
}  // namespace turnova
