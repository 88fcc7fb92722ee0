// The console window in the program itself, as a new user finds it: turnova with its default
// skin on an Xvfb of the test's own whose desktop keeps a 40 px panel at the bottom of the
// screen. The main menu's "Console" shows the window captioned with the program's name and
// build, at the lower left of the work area, as a tool window kept out of the task bar; a right
// press on its log list leaves the servers alone while one on the window's own surface starts
// them; a right press on "Debug..." shows the MIDI device setup window. The minimise button
// hides the program's windows; with nothing to iconify the main window (no window manager) a
// click on it brings back those that were shown.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include "shell/app_globals.h"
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
// The desktop's work area: the screen less a panel along its bottom.
const QRect kWorkArea(0, 0, 1280, 760);
// The device setup window's size in pixels at 15 twips a pixel (5985 x 3855 twips).
const QSize kDevicesSize(399, 257);

// A first start on the null output whose servers take any free port when they start.
QByteArray settingsWithAnyServerPorts() {
  const testing::ProcessSettingsKept kept;
  testing::chooseFirstStartOnNullOutput(false);
  settings.webServerPort = 0;
  settings.statusServerPort = 0;
  return djIniText();
}

class ConsoleWindowOnXvfb : public ::testing::Test, protected testing::ProgramOnXvfb {
 protected:
  void SetUp() override {
    TNV_REQUIRE_TOOLS("Xvfb", "xwininfo", "xdotool", "xprop")
    ASSERT_TRUE(home.valid() && home.writeSettings(settingsWithAnyServerPorts()));
    ASSERT_TRUE(startXvfb());
    // The server keeps root properties after their client leaves (it runs with -noreset).
    ASSERT_FALSE(output("xprop", {"-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                                  QStringLiteral("%1,%2,%3,%4")
                                      .arg(kWorkArea.x())
                                      .arg(kWorkArea.y())
                                      .arg(kWorkArea.width())
                                      .arg(kWorkArea.height())},
                        &xpropFailed)
                     .contains("error"));
    ASSERT_FALSE(xpropFailed);
  }
  int logged(const QString& line) const { return home.logText().count(line); }

  bool xpropFailed = false;
};

TEST_F(ConsoleWindowOnXvfb, CaptionPlaceTypeAndItsRightPresses) {
  const QString title = appName + QStringLiteral(" #") + QString::number(programVersion.revision);
  testing::StopProgram stop{program};
  ASSERT_TRUE(startProgram(kBinDir + QStringLiteral("/turnova"))) << QString::fromUtf8(program.readAll()).toStdString();

  // The menu button, Down to "Console" and Return.
  ASSERT_FALSE(shown(title));
  ASSERT_TRUE(click(shown("Turnova")->rect.topLeft() + kMenuButton, 1));
  ASSERT_TRUE(waitFor([&] { return shown("SystemMenu").has_value(); }, 20000)) << titles().toStdString();
  ASSERT_TRUE(xdotool({"key", "Down"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(waitFor([&] { return shown(title).has_value(); }, 20000))
      << "no window captioned \"" << title.toStdString() << "\": " << titles().toStdString();
  const testing::WindowPlace console = *shown(title);
  EXPECT_EQ(console.rect.size(), QSize(377, 191)) << "not 5655 x 2865 twips";
  EXPECT_EQ(console.rect.left(), kWorkArea.left() + 5) << titles().toStdString();
  EXPECT_EQ(console.rect.bottom(), kWorkArea.bottom() - 10) << titles().toStdString();
  // A tool window, kept out of the task bar.
  const QByteArray kind = output("xprop", {"-id", console.id, "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE"});
  EXPECT_TRUE(kind.contains("_NET_WM_WINDOW_TYPE_UTILITY")) << kind.toStdString();
  EXPECT_TRUE(kind.contains("_NET_WM_STATE_SKIP_TASKBAR")) << kind.toStdString();

  // A right press on the log list, then one on the window's own surface left of the list:
  // the servers start once, for the second, with the console's own line. The program handles
  // the presses in order.
  const QString listening = QStringLiteral("\r\nlistening\r\n");
  ASSERT_EQ(logged(listening), 0);
  ASSERT_TRUE(click(console.rect.topLeft() + QPoint(60, 40), 3));
  ASSERT_TRUE(click(console.rect.topLeft() + QPoint(3, 60), 3));
  EXPECT_TRUE(waitFor([&] { return logged(listening) >= 1 && logged(QStringLiteral("Server started on port")) >= 1; }, 20000))
      << home.logText().right(2000).toStdString();
  EXPECT_EQ(logged(listening), 1) << "the log list's right press restarted the servers";
  EXPECT_EQ(logged(QStringLiteral("Initializing Web Server...")), 0) << "a restart logs as the start does";

  // A double click on the window's own surface: deck 1's levels (an empty deck's spectrum
  // record), and no direct monitoring, which only the debug menu switches on.
  ASSERT_TRUE(xdotool(testing::pointerMoveTo(home.environment(xvfb->display()), console.rect.topLeft() + QPoint(3, 60))
                      << QStringLiteral("click") << QStringLiteral("--repeat") << QStringLiteral("2")
                      << QStringLiteral("--delay") << QStringLiteral("80") << QStringLiteral("1")));
  const QRegularExpression levels(QStringLiteral("\r\nMax: [-+.e0-9]+ Value: [-+.e0-9]+\r\n"));
  EXPECT_TRUE(waitFor([&] { return home.logText().count(levels) == 1; }, 20000))
      << home.logText().right(2000).toStdString();
  EXPECT_EQ(logged(QStringLiteral("Direct monitoring")), 0);

  // A right press on "Debug..." (at 2040 twips, along the window's bottom): the device setup
  // window, and no debug menu.
  ASSERT_FALSE(shown("Turnova Midi Setup"));
  const QPoint debug = console.rect.topLeft() + QPoint(136 + 52, console.rect.height() - 3 - 12);
  ASSERT_TRUE(click(debug, 3));
  EXPECT_TRUE(waitFor([&] { return shown("Turnova Midi Setup") && shown("Turnova Midi Setup")->rect.size() == kDevicesSize; },
                      20000))
      << titles().toStdString() << home.logText().right(2000).toStdString();
  EXPECT_FALSE(shown("SystemMenu"));
  EXPECT_EQ(program.state(), QProcess::Running);
}

TEST_F(ConsoleWindowOnXvfb, MinimiseHidesTheWindowsAndAClickOnTheMainWindowBringsThemBack) {
  testing::StopProgram stop{program};
  ASSERT_TRUE(startProgram(kBinDir + QStringLiteral("/turnova"))) << QString::fromUtf8(program.readAll()).toStdString();
  const QStringList windows{"Deck 1", "Deck 2", "Sound FX 1", "Sound FX 2", "Playlist", "Form1"};
  const auto allShown = [&](bool wanted) {
    for (const QString& w : windows)
      if (shown(w).has_value() != wanted) return false;
    return true;
  };
  ASSERT_TRUE(waitFor([&] { return allShown(true); }, 20000)) << titles().toStdString();
  // From data/skins/orvane.xml: the middle of the main window's minimise button, and its
  // caption, which acts on nothing.
  const QPoint main = shown("Turnova")->rect.topLeft();
  ASSERT_TRUE(click(main + QPoint(275, 10)));
  ASSERT_TRUE(waitFor([&] { return allShown(false); }, 20000)) << titles().toStdString();
  ASSERT_TRUE(shown("Turnova")) << "nothing here iconifies the main window";
  ASSERT_TRUE(click(main + QPoint(30, 9)));
  EXPECT_TRUE(waitFor([&] { return allShown(true); }, 20000)) << titles().toStdString();
}

}  // namespace
}  // namespace turnova
