// The dock entry's progress as a dock reads it: a private D-Bus session bus (dbus-daemon) of the
// test's own, with dbus-monitor listening for the launcher-entry signal; and no bus, or a bus
// that is not there, costs the front end nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>

#include "ci_skip.h"
#include "frontend/launcher_entry_progress.h"
#include "tests/support/private_session_bus.h"

namespace deckcore {
namespace {

TEST(LauncherEntryProgress, ADockOnTheSessionBusHearsTheProgressAndItsEnd) {
  for (const char* tool : {"dbus-daemon", "dbus-monitor"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      TNV_SKIP_UNLESS_CI() << tool << " is not installed";
    }
  int argc = 1;
  char name[] = "launcher_entry_progress_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  tnv::testing::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "the private session bus did not start";

  LauncherEntryProgress progress(bus.address().toStdString());
  // The frame loop's calls for a task at half way, then finished.
  qsizetype from = bus.heard().size();
  progress.setNormal();
  progress.setValue(500, 1000);
  // The monitor's lines come as it writes them: the wait holds out for every part judged below,
  // the signal's last entries too.
  QByteArray got = bus.heardWith(from, {"member=Update", "application://turnova-fe.desktop", "double 0.5",
                                        "\"progress-visible\"", "boolean true"});
  EXPECT_TRUE(got.contains("interface=com.canonical.Unity.LauncherEntry")) << got.constData();
  EXPECT_TRUE(got.contains("application://turnova-fe.desktop")) << got.constData();
  EXPECT_TRUE(got.contains("double 0.5")) << got.constData();
  EXPECT_TRUE(got.contains("\"progress-visible\"")) << got.constData();
  EXPECT_TRUE(got.contains("boolean true")) << got.constData();

  from = bus.heard().size();
  progress.setNoProgress();
  got = bus.heardWith(from, {"member=Update", "boolean false"});
  EXPECT_TRUE(got.contains("boolean false")) << got.constData();
}

TEST(LauncherEntryProgress, NoBusOrAMissingOneIsNoFailure) {
  for (const std::string& address : {std::string(), std::string("unix:path=/nonexistent/tnv-no-bus")}) {
    LauncherEntryProgress progress(address);
    progress.setNormal();
    progress.setValue(250, 1000);
    progress.setValue(1, 0);  // no total: nothing to show
    progress.setNoProgress();
  }
  SUCCEED();
}

}  // namespace
}  // namespace deckcore
