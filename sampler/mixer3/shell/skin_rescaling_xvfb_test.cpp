// The Visuals page's "Re-Scaling" as the program applies it when it reads the skin: turnova on
// a 1600x1000 Xvfb screen of the test's own with the default skin (drawn for 1280x800) and a
// dj.ini holding the choice. A fixed factor of 1.0 leaves the skin's windows at their drawn
// size; the automatic choice (0) fits the skin to the screen, 1.25 times larger.
#include <gtest/gtest.h>

#include <cmath>

#include "shell/null_output_settings_test_support.h"
#include "shell/program_test_support.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using testing::waitFor;

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);
// Deck 1's window in the default skin, as drawn.
const QSize kDeckSize(480, 300);

QByteArray settingsWithRescaling(double factor) {
  const testing::ProcessSettingsKept kept;
  testing::chooseFirstStartOnNullOutput(false);
  settings.skinResizeMode = factor;
  return djIniText();
}

TEST(SkinRescalingOnXvfb, AFixedFactorStandsAndTheAutomaticOneFitsTheScreen) {
  TNV_REQUIRE_TOOLS("Xvfb", "xwininfo")
  const struct {
    double setting;
    double zoom;
  } cases[] = {{1.0, 1.0}, {0.0, 1.25}};
  for (const auto& c : cases) {
    testing::ProgramHome home;
    ASSERT_TRUE(home.valid() && home.writeSettings(settingsWithRescaling(c.setting)));
    testing::XvfbServer xvfb(QStringLiteral("1600x1000"));
    ASSERT_FALSE(xvfb.display().isEmpty());
    QProcess program;
    program.setProcessEnvironment(home.environment(xvfb.display()));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(kBinDir + QStringLiteral("/turnova"), {QStringLiteral("-logall")});
    ASSERT_TRUE(program.waitForStarted(10000));
    testing::StopProgram stop{program};
    QRect deck;
    const bool drawn = waitFor(
        [&] {
          if (!home.logText().contains(QStringLiteral("Ready for use."))) return false;
          const auto windows = testing::topLevelWindows(xvfb.display());
          const auto d = windows.find(QStringLiteral("Deck 1"));
          if (d == windows.end() || !d->second.viewable) return false;
          deck = d->second.rect;
          return true;
        },
        60000);
    ASSERT_TRUE(drawn) << "setting " << c.setting << ": deck 1 not shown\n" << home.logText().right(2000).toStdString();
    EXPECT_EQ(deck.size(), QSize(int(std::lround(kDeckSize.width() * c.zoom)), int(std::lround(kDeckSize.height() * c.zoom))))
        << "setting " << c.setting;
  }
}

}  // namespace
}  // namespace turnova
