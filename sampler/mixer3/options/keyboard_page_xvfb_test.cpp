// The Keyboard page in the program itself: turnova with its default skin on an Xvfb of the
// test's own, its dj.ini naming a key layout whose file is not there. The start loads the
// layout once (and logs the missing file); showing the Keyboard page of the options dialog
// loads the layout it shows again.
#include <gtest/gtest.h>

#include <QProcess>

#include "shell/null_output_settings_test_support.h"
#include "shell/program_test_support.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using testing::waitFor;

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);
// From data/skins/orvane.xml: the middle of the main window's menu button.
const QPoint kMenuButton(245, 10);
constexpr int kOptionsItem = 5;   // Console, effect panels, background, playlist, Options
constexpr int kKeyboardTab = 6;   // Right presses from the first tab
const QString kLayout = QStringLiteral("absent-layout");

QByteArray settingsWithLayout() {
  const testing::ProcessSettingsKept kept;
  testing::chooseFirstStartOnNullOutput(false);
  settings.keyboardLayout = kLayout;
  return djIniText();
}

class KeyboardPageOnXvfb : public ::testing::Test, protected testing::ProgramOnXvfb {
 protected:
  void SetUp() override {
    TNV_REQUIRE_TOOLS("Xvfb", "xwininfo", "xdotool")
    ASSERT_TRUE(home.valid() && home.writeSettings(settingsWithLayout()));
    ASSERT_TRUE(startXvfb());
  }
  int loads() const { return home.logText().count(kLayout + QStringLiteral(".keymap not found")); }
};

TEST_F(KeyboardPageOnXvfb, ShowingThePageLoadsTheLayoutAgain) {
  testing::StopProgram stop{program};
  ASSERT_TRUE(startProgram(kBinDir + QStringLiteral("/turnova"))) << QString::fromUtf8(program.readAll()).toStdString();
  EXPECT_EQ(loads(), 1) << home.logText().toStdString();

  // The menu button, Down to "Options" and Return.
  ASSERT_TRUE(click(shown("Turnova")->rect.topLeft() + kMenuButton));
  ASSERT_TRUE(waitFor([&] { return shown("SystemMenu").has_value(); }, 20000));
  for (int i = 0; i < kOptionsItem; ++i) ASSERT_TRUE(xdotool({"key", "Down"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(waitFor([&] { return shown("Options").has_value(); }, 20000)) << "the options window did not open";
  // The first tab, then Right to the Keyboard tab.
  ASSERT_TRUE(click(shown("Options")->rect.topLeft() + QPoint(300 / 15, 250 / 15)));
  for (int i = 0; i < kKeyboardTab; ++i) ASSERT_TRUE(xdotool({"key", "Right"}));
  EXPECT_TRUE(waitFor([&] { return loads() == 2; }, 20000)) << home.logText().right(2000).toStdString();
  EXPECT_EQ(program.state(), QProcess::Running);
}

}  // namespace
}  // namespace turnova
