// The program started with every controller model switched on in dj.ini and "-cdmp -cdj" on
// the command line: the models are initialised in their order during start-up, and the
// CDMP700, ME-701 and CDJ-400 windows are shown.
#include <gtest/gtest.h>

#include "bindings/program_on_jack_test_support.h"

namespace turnova {
namespace {

// Runs the whole program against a dummy JACK server and a virtual X display, then judges it from
// outside by its log file and its top-level windows. The fixture owns the home folder, the server,
// the display and the process. Settings go in before the start, the log is read once the start has
// succeeded, and it is read again after the program has quit.
TEST(ControllersStartUpInTheProgram, EveryModelInitialisesInOrderAndTheSwitchedWindowsShow) {
  TNV_REQUIRE_TOOLS("Xvfb", "xwininfo", "jackd")
  testing::ProgramOnJack run;
  ASSERT_TRUE(run.home.valid());
  ASSERT_TRUE(run.server.running()) << "jackd -d dummy did not start";
  ASSERT_TRUE(run.writeSettings(272, [](Settings& s) {
    s.useDjConsole = s.useDjConsoleRmx = s.useEksXp10 = s.useBcd2000 = s.useVci100 = true;
    s.useNumarkTotalControl = s.useDenon = s.useKrp3 = s.useKrp2 = true;
  }));
  const QString failed = run.start({QStringLiteral("-cdmp"), QStringLiteral("-cdj")});
  // A missing Xvfb skips the test on a developer's machine; under CI it falls through to the
  // assertion below and fails.
  if (failed == u"Xvfb did not start" && !testing::underCi()) GTEST_SKIP() << "Xvfb did not start";
  ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
  const QString log = run.home.logText();
  const QStringList expected = {"Initializing Hercules DJ Console...",
                                "Initializing Hercules DJ Console RMX...",
                                "Initializing EKS XP10 controller...",
                                "Initializing Behringer BCD-2000 controller...",
                                "Initializing Vestax VCI-100 controller...",
                                "Initializing Numark Total Control...",
                                "Initializing CDMP700...",
                                "Initializing ME-701...",
                                "Initializing CDJ-400...",
                                "Initializing Denon DN-HC4500 controller...",
                                "Initializing Zorb KRP-3 controller...",
                                "Initializing VRX1/KRP2 controller..."};
  // The search resumes behind the last hit, which is what checks the order. A missing line gives
  // -1, fails, and leaves the position alone, so the later lines are still checked.
  qsizetype from = 0;
  for (const QString& line : expected) {
    const qsizetype at = log.indexOf(line, from);
    EXPECT_GE(at, from) << line.toStdString() << " missing or out of order\n" << log.toStdString();
    if (at >= 0) from = at + line.size();
  }
  for (const char* caption : {"CDMP700", "ME-701", "Pioneer CDJ-400"}) {
    // The window list is fetched anew at each poll, and a window that exists but is not viewable
    // does not count.
    const auto viewable = [&] {
      const auto all = testing::topLevelWindows(run.xvfb->display());
      const auto w = all.find(QLatin1String(caption));
      return w != all.end() && w->second.viewable;
    };
    EXPECT_TRUE(testing::waitFor(viewable, 30000)) << caption << ": " << run.windowTitles().toStdString();
  }
  ASSERT_TRUE(run.quitInOrder()) << run.program.readAll().toStdString();
  EXPECT_TRUE(run.home.logText().contains(QStringLiteral("Disconnecting Devices...")));
}

}  // namespace
}  // namespace turnova
