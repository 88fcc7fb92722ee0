#include <gtest/gtest.h>

#include <QDir>
#include <QTimer>

#include "platform/forms/prompter.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/mixer_state.h"
#include "shell/app_globals.h"
#include "shell/defaults.h"
#include "shell/exit_app.h"
#include "shell/folders.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "shell/shell_test_support.h"
#include "shell/startup.h"
#include "shell/switches.h"

#include <functional>

namespace turnova {
namespace {

// Runs the program's start in this process until it is ready, then shuts it down without
// ending the process. A box the start may show (no sound device here) is answered.
int startAndEnd() {
  // A quit request ends a start that has not finished: the shutdown runs once the main loop does.
  static std::function<void()> poll;
  poll = [] {
    if (currentLocation != QStringLiteral("Progloop")) return QTimer::singleShot(5, poll);
    ExitApp();
  };
  QTimer::singleShot(0, poll);
  char name[] = "turnova";
  char logall[] = "-logall";
  char* argv[] = {name, logall, nullptr};
  exitRequested = shutdownRan = false;
  currentLocation.clear();
  endProcess = [](int) {};
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped(prompter);
  const int status = Main(2, argv);
  endProcess = nullptr;
  return status;
}

QString userDjIni(const testing::TempXdg& xdg) {
  return xdg.path() + "/data/Turnova/settings/" + cleanUserName(systemUserName()) + "/dj.ini";
}

TEST(StartupSettings, TheStartReadsTheStoredSettingsRightAfterTheDefaults) {
  testing::testApp();
  testing::TempXdg xdg;
  // A dj.ini as an earlier run left it.
  userSettingsDir = QFileInfo(userDjIni(xdg)).path();
  settingsDir = QFileInfo(userSettingsDir).path();
  ASSERT_TRUE(QDir().mkpath(userSettingsDir));
  InitDefaults();
  settings.automixFadeTime = 2.5f;
  settingsLoaded = true;
  SaveIni();
  ASSERT_TRUE(QFile::exists(userDjIni(xdg)));
  settings = Settings{};
  settingsLoaded = settingsFileFound = false;

  ASSERT_EQ(startAndEnd(), 0);
  EXPECT_EQ(settings.automixFadeTime, 2.5f);
  // The stored file names no skin, so the skin's windows start as on the first day.
  EXPECT_FALSE(settingsFileFound);
  EXPECT_TRUE(settingsLoaded);
  EXPECT_EQ(settings.statusBarFields.size(), 9);
  const QString log = QString::fromUtf8(testing::readAll(xdg.path() + "/data/Turnova/log.txt"));
  const qsizetype user = log.indexOf(QStringLiteral("You are logging in as"));
  const qsizetype loading = log.indexOf(QStringLiteral("Loading dj.ini..."));
  const qsizetype ready = log.indexOf(QStringLiteral("Ready for use."));
  EXPECT_GE(user, 0);
  EXPECT_GT(loading, user);
  EXPECT_GT(ready, loading);
  EXPECT_FALSE(log.contains(QStringLiteral("Welcome to Turnova!")));
}

TEST(StartupSettings, WithoutAStoredFileEveryDefaultStays) {
  testing::testApp();
  testing::TempXdg xdg;
  settingsLoaded = settingsFileFound = false;
  ASSERT_EQ(startAndEnd(), 0);
  EXPECT_FALSE(settingsFileFound);
  EXPECT_TRUE(settingsLoaded);
  EXPECT_EQ(settings.automixFadeTime, 1.0f);
  EXPECT_EQ(settings.sampleRate, 48000);
  EXPECT_EQ(settings.keyboardLayout, QStringLiteral("qwerty"));
  EXPECT_TRUE(QString::fromUtf8(testing::readAll(xdg.path() + "/data/Turnova/log.txt")).contains(QStringLiteral("Welcome to Turnova!")));
}

// The crossfader is drawn centred at start, so both its sides are heard before it first moves.
TEST(StartupSettings, BothCrossfaderSidesStartAtTheCentredGain) {
  testing::testApp();
  testing::TempXdg xdg;
  ASSERT_EQ(startAndEnd(), 0);
  EXPECT_EQ(crossfaderPos, 0.5);
  for (int d = 0; d < 2; ++d) EXPECT_FLOAT_EQ(players[d].crossfaderGain, GetCrossfaderGain(d == 1, 0.5f, -1)) << "deck " << d + 1;
  EXPECT_GT(players[1].crossfaderGain, 0.0f);
}

}  // namespace
}  // namespace turnova
