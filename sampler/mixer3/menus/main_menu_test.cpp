// The main menu's items over program folders and recorder states, its broadcast items over a
// fake engine, and its errors.
#include "menus/main_menu.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "menus/popup_menus.h"
#include "platform/forms/prompter.h"
#include "recorder/mix_recorder.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"
#include "skin/skin.h"

namespace turnova {
namespace {

class MainMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFolder = programFolder;
    programFolder = folder.path();
    appSkin = nullptr;
    broadcastActive = 0;
    recordingActive = false;
    calls.setMonoRecording = [this](int flag) {
      log << QStringLiteral("setMonoRecording(%1)").arg(flag);
      return true;
    };
    calls.getSampleRate = [] { return 48000; };
    calls.initShouter = [this](int format, int rate) {
      log << QStringLiteral("initShouter(%1,%2)").arg(format).arg(rate);
      return refuse ? std::intptr_t{0} : std::intptr_t{1};
    };
    calls.closeShouter = [this] { log << QStringLiteral("closeShouter()"); };
    calls.openURL = [this](const QByteArray& url) {
      log << QStringLiteral("openURL(%1)").arg(QString::fromUtf8(url));
      return 0;
    };
    setBroadcastCalls(&calls);
  }
  void TearDown() override {
    setBroadcastCalls(nullptr);
    programFolder = savedFolder;
    broadcastActive = 0;
    recordingActive = false;
    settings.outputMode = 0;
  }
  QStringList shown() const {
    QStringList out;
    for (const PopupMenuItem& i : lastShownPopupMenu().items) out << i.caption + u'|' + i.category + u'|' + i.extra;
    return out;
  }
  void touch(const QString& name) {
    QFile f(folder.path() + u'/' + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  QTemporaryDir folder;
  QString savedFolder;
  BroadcastCalls calls;
  QStringList log;
  bool refuse = false;
};

TEST_F(MainMenuTest, ItemsFollowPluginFilesAndTheRecorder) {
  SysMenPopup_Main(300, 400);
  const QStringList plain{"Console|MAIN|",          "Show/Hide Background|MAIN|", "Show/Hide Playlist|MAIN|",
                          "Options|MAIN|",          "Sampler|MAIN|",              "Build Tag Cache...|MAIN|",
                          "Save Tags now|MAIN|",    "Start Recording...|CUSTOM|click Record_Quick",
                          "Quit|MAIN|"};
  EXPECT_EQ(shown(), plain);
  EXPECT_EQ(lastShownPopupMenu().x, 300);
  EXPECT_EQ(lastShownPopupMenu().player, 0);

  // An empty skin: no deck or effect window objects, so no deck or effect items.
  CSkin skin;
  appSkin = &skin;
  touch("dsp_sc.so");
  touch("dsp_oddcast.so");  // has no item
  touch("dsp_edcast.so");
  recordingActive = true;
  SysMenPopup_Main(-1, -1);
  QStringList want = plain;
  want.insert(7, "Start/Stop Icecast/Shoutcast stream|MAIN|");
  want.insert(8, "Start/Stop Edcast plugin|MAIN|");
  want[9] = "Stop Recording|CUSTOM|click Record_Quick";
  EXPECT_EQ(shown(), want);
  appSkin = nullptr;
}

TEST_F(MainMenuTest, BroadcastStartsOnlyWhenThePluginAccepts) {
  settings.outputMode = 2;
  refuse = true;
  SysMen_Click("Start/Stop Icecast/Shoutcast stream", "MAIN", 0, 1, "");
  EXPECT_EQ(log, QStringList({"setMonoRecording(1)", "initShouter(4,48000)"}));
  EXPECT_EQ(broadcastActive, 0);
  // The refusal is logged; without a settings file holding a password, what to set and where
  // follow.
  EXPECT_TRUE(lastLogLine.contains("Not streaming: set host, port, mount and password")) << lastLogLine.toStdString();
  EXPECT_TRUE(lastLogLine.contains(userSettingsDir + "/dsp_sc.ini")) << lastLogLine.toStdString();

  log.clear();
  refuse = false;
  settings.outputMode = 0;
  SysMen_Click("Start/Stop Edcast plugin", "MAIN", 0, 1, "");
  EXPECT_EQ(log, QStringList({"setMonoRecording(0)", "initShouter(8,48000)"}));
  EXPECT_EQ(broadcastActive, 666);
  // Any broadcast item stops the running one; the shutdown's two-argument call does too.
  log.clear();
  SysMen_Click("Start/Stop Icecast/Shoutcast stream", "MAIN", 0, 1, "");
  EXPECT_EQ(log, QStringList{"closeShouter()"});
  EXPECT_EQ(broadcastActive, 0);
  SysMen_Click("Start/Stop Oddcast 3 plugin", "MAIN", 0, 1, "");
  EXPECT_EQ(broadcastActive, 666);
  log.clear();
  SysMen_Click(QStringLiteral("MAIN"), QStringLiteral("Start/Stop Icecast/Shoutcast stream"));
  EXPECT_EQ(log, QStringList{"closeShouter()"});
}

// The DJ is told, in the log and a notice line, when the server refuses the stream, when it is
// lost and when it is back; the first connection and a state that stays are not told again.
TEST_F(MainMenuTest, ABroadcastRefusedLostOrBackIsToldOnce) {
  tnv::platform::ScriptedPrompter prompter;
  tnv::platform::ScopedPrompter scoped(prompter);
  int state = 0;
  calls.shouterState = [&](QString* why) {
    *why = QStringLiteral("127.0.0.1:8000: Login failed");
    return state;
  };
  SysMen_Click("Start/Stop Icecast/Shoutcast stream", "MAIN", 0, 1, "");
  ASSERT_EQ(broadcastActive, 666);
  const auto notices = [&] {
    QStringList out;
    for (const auto& asked : prompter.asked())
      if (asked.kind == "notice") out << QString::fromStdString(asked.text);
    return out;
  };
  const struct {
    int state;
    const char* told;  // the newest notice after the step; null: none more
  } steps[] = {
      {0, nullptr},
      {1, nullptr},
      {1, nullptr},
      {3, "Broadcast lost: 127.0.0.1:8000: Login failed; retrying"},
      {3, nullptr},
      {1, "Broadcast back on air: 127.0.0.1:8000: Login failed"},
      {2, "Broadcast refused: 127.0.0.1:8000: Login failed; retrying"},
  };
  int told = 0;
  for (const auto& step : steps) {
    state = step.state;
    Broadcast_DoEvents();
    SCOPED_TRACE(step.state);
    if (step.told) {
      ASSERT_EQ(notices().size(), ++told);
      EXPECT_EQ(notices().back(), QString::fromLatin1(step.told));
      EXPECT_EQ(lastLogLine, QString::fromLatin1(step.told));
    } else {
      EXPECT_EQ(notices().size(), told);
    }
  }
  SysMen_Click("Start/Stop Icecast/Shoutcast stream", "MAIN", 0, 1, "");
  state = 3;
  Broadcast_DoEvents();
  EXPECT_EQ(notices().size(), told) << "a stopped broadcast is still watched";
}

TEST_F(MainMenuTest, LinksGoToTheEngineAndAMissingDeckWindowIsLogged) {
  SysMen_Click("Home", "ADD_URL", 0, 1, "https://example.org/");
  EXPECT_EQ(log, QStringList{"openURL(https://example.org/)"});
  SysMen_Click("Show Player 9", "MAIN", 0, 1, "");
  EXPECT_EQ(lastLogLine, "Error in SysMen_Click (Show Player 9, ): There is no deck window 9");
}

}  // namespace
}  // namespace turnova
