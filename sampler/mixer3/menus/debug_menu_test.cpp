// The debug menu's items and the tools that need no skin or engine.
#include "menus/debug_menu.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

#include <gtest/gtest.h>

#include "menus/menu_categories.h"
#include "menus/popup_menus.h"
#include "platform/audio/testing/jack_test_server.h"
#include "platform/window/console_window.h"
#include "shell/log.h"
#include "shell/shell_test_support.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "tests/support/ci_skip.h"

namespace turnova {
namespace {

// Clicks debug menu items by their keys and compares the console lines added since a remembered
// line count. One test covers the menu and the text tools while no skin is loaded; the other
// switches direct monitoring without a JACK server and then with a dummy one, reading the server's
// real connections through jack_lsp to see what the toggle did.
QStringList linesAfter(int before) {
  QStringList out;
  auto* console = frmConsole();
  for (int i = before; i < console->lineCount(); ++i) out << console->line(i);
  return out;
}

TEST(DebugMenu, ItsNineItemsAndTheToolsThatWriteOnlyTheirHeadings) {
  testing::testApp();
  SysMenPopup_Debug(-1, -1, true);
  ASSERT_EQ(frmMenus::items().size(), 9u);
  EXPECT_EQ(frmMenus::items()[3].caption, "Script Info");
  frmMenus::Hide();
  // The expected lines below hold only without a skin, since a loaded one would add a line for
  // each picture changed.
  ASSERT_EQ(appSkin, nullptr);
  // Leaves just entry 0, which the script tool skips, so no "Running" line is expected.
  scripts.resize(1);
  scriptVars = {ScriptVar{"x", "1", 3, false, true}};
  int before = frmConsole()->lineCount();
  SysMen_Click("Script Info", menu_category::kDebug, 0, 1, "scriptinfo");
  EXPECT_EQ(linesAfter(before),
            QStringList({">=== Scripts Running", ">=== Variables", ">x = 1 (persistent: True) (used:3)"}));
  before = frmConsole()->lineCount();
  SysMen_Click("Set skin none transparent", menu_category::kDebug, 0, 1, "nonetransparent");
  EXPECT_EQ(linesAfter(before), QStringList({">=== Setting transparent images to no transparency", ">Done."}));
  before = frmConsole()->lineCount();
  // The key matches no tool, so not even a heading may appear.
  SysMen_Click("x", menu_category::kDebug, 0, 1, "nosuchtool");
  EXPECT_EQ(frmConsole()->lineCount(), before);
  // The variable table is global and would otherwise carry x into later tests.
  scriptVars.clear();
}

// Each capture port of the server with the playback ports it feeds, read as `jack_lsp -c`
// prints it (a port, then its connections indented).
QStringList routes() {
  QProcess lsp;
  lsp.start(QStringLiteral("jack_lsp"), {QStringLiteral("-c")});
  // A program that fails to start or takes over 30 seconds yields a text that equals no expected
  // route list, so the comparison fails with the reason in view.
  if (!lsp.waitForFinished(30000)) return {QStringLiteral("jack_lsp did not answer")};
  QStringList out;
  QString port;
  for (const QString& line : QString::fromUtf8(lsp.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    // Also keeps front() below from being called on an empty line.
    if (line.trimmed().isEmpty()) continue;
    if (!line.front().isSpace())
      port = line.trimmed();
    else if (port.startsWith(QLatin1String("system:capture")))
      out << port + QStringLiteral(" -> ") + line.trimmed();
  }
  return out;
}

TEST(DebugMenu, DirectMonitoringIsAToggleOffAtStartOverTheJackServersPorts) {
  testing::testApp();
  if (QStandardPaths::findExecutable(QStringLiteral("jackd")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("jack_lsp")).isEmpty())
    TNV_SKIP_UNLESS_CI() << "jackd or jack_lsp is not installed";
  ASSERT_FALSE(directMonitoringOn());
  auto toggle = [] { SysMen_Click("Direct Monitoring", menu_category::kDebug, 0, 1, "directmonitoring"); };
  // No server answers: deck 1's levels first, as every switch on logs them, then it says so and
  // stays off.
  setenv("JACK_DEFAULT_SERVER", "tnv_no_such_server", 1);
  // Counted before the click, so both lines of the failed attempt can be addressed from here.
  int before = frmConsole()->lineCount();
  toggle();
  EXPECT_FALSE(directMonitoringOn());
  // Exactly two lines: a failed switch-on returns before the line that reports the new state.
  ASSERT_EQ(frmConsole()->lineCount(), before + 2);
  EXPECT_EQ(frmConsole()->line(before), QStringLiteral(">Max: 0 Value: 0"));
  EXPECT_TRUE(frmConsole()->line(before + 1).contains(QLatin1String("could not be switched on")));

  tnv::testing::JackTestServer server;
  ASSERT_TRUE(server.running()) << "jackd -d dummy did not start";
  // No connection exists beforehand, so those found after the click come from the toggle.
  EXPECT_EQ(routes(), QStringList());
  toggle();
  EXPECT_TRUE(directMonitoringOn());
  EXPECT_EQ(routes(), QStringList({"system:capture_1 -> system:playback_1", "system:capture_2 -> system:playback_2"}));
  SysMenPopup_Debug(-1, -1, true);
  EXPECT_EQ(frmMenus::items().size(), 9u);
  // Index 8 is the ninth and last item, the one the menu marks by its item count.
  EXPECT_TRUE(frmMenus::items()[8].bold) << "the toggle is bold while on";
  frmMenus::Hide();
  toggle();
  EXPECT_FALSE(directMonitoringOn());
  // The server itself must have lost both connections, not only the flag its value.
  EXPECT_EQ(routes(), QStringList());
  EXPECT_EQ(frmConsole()->line(frmConsole()->lineCount() - 1), QStringLiteral(">Direct monitoring off"));
}

}  // namespace
}  // namespace turnova
