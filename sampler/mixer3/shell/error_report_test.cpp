/*
 * Tests reportError and the two guards against a log file in a temporary folder and a prompter
 * with scripted answers. Each test starts with the global flags reset and then compares the log
 * texts, the questions asked and the exit flag.
 */
#include "shell/error_report.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <stdexcept>

#include "platform/forms/prompter.h"
#include "shell/app_globals.h"
#include "shell/exit_app.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"

namespace turnova {
namespace {

using tnv::platform::PromptAnswer;
using tnv::platform::ScopedPrompter;
using tnv::platform::ScriptedPrompter;

// Gives each test its own log folder and replaces the process end, so that the No answer can run
// the real ExitApp and return to the test.
class ErrorReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    logAll = false;
    debugMode = false;
    exitRequested = shutdownRan = false;
    endProcess = [](int) {};  // the shutdown that No runs must not end the test program
    settings.askOnError = false;
    setLogFolder(dir.path());
  }
  QStringList fileTexts() const {
    // A log entry takes two lines and the message is the second, so the odd indexes are collected.
    // Two entries split into five parts: 1 and 3 are the texts, and 4 is the empty rest after the
    // last line end.
    const QStringList lines = QString::fromUtf8(testing::readAll(dir.path() + "/log.txt")).split("\r\n");
    QStringList texts;
    for (int i = 1; i < lines.size(); i += 2) texts << lines[i];
    return texts;
  }
  QTemporaryDir dir;
  ScriptedPrompter script;
  // Declared after script, so it is destroyed first and the scripted prompter outlives its
  // installation.
  ScopedPrompter scope{script};
};

TEST_F(ErrorReportTest, WithoutAskingAnErrorIsOneForcedLineAndTheCallerGoesOn) {
  // The return type is spelled out because a lambda that only throws would be deduced as void, and
  // there would be no default value to check.
  const int result = guardReport(QStringLiteral("RedrawDeck"), []() -> int { throw std::runtime_error("Overflow"); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(fileTexts(), QStringList{QStringLiteral("ERROR in RedrawDeck: Overflow")});
  EXPECT_TRUE(script.asked().empty());
  EXPECT_FALSE(exitRequested);
}

TEST_F(ErrorReportTest, AskingOnErrorYesGoesOnAndNoShutsDown) {
  settings.askOnError = true;
  struct Case {
    PromptAnswer answer;
    OnNo onNo;
    bool exits, goesOn;
  };
  // A load's No abandons that load only.
  for (const Case c : {Case{PromptAnswer::Yes, OnNo::Quit, false, true}, Case{PromptAnswer::No, OnNo::Quit, true, false},
                       Case{PromptAnswer::Yes, OnNo::Abandon, false, true},
                       Case{PromptAnswer::No, OnNo::Abandon, false, false}}) {
    // The No case with Quit sets both flags. Left set, shutdownRan would make a later ExitApp
    // return at once and exitRequested would spoil the next comparison.
    exitRequested = shutdownRan = false;
    script.answer(c.answer);
    EXPECT_EQ(reportError(QStringLiteral("Subscript out of range"), QStringLiteral("ProgEventsTenth: autocue"), c.onNo),
              c.goesOn);
    EXPECT_EQ(exitRequested, c.exits);
  }
  const auto asked = script.asked();
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].text,
            "The following error occured in ProgEventsTenth: autocue\nSubscript out of range\nDo you wish to continue?");
  EXPECT_EQ(asked[0].caption, "Turnova");
  // One line for each of the four reports: what the shutdown logs without force stays out while
  // logAll is false.
  EXPECT_EQ(fileTexts().size(), 4);
}

TEST_F(ErrorReportTest, DebugModeLiftsOnlyTheHotPathGuards) {
  debugMode = true;
  auto failing = []() -> bool { throw std::runtime_error("boom"); };
  // With debugMode on, the hot-path flag makes guardReport call the body outside its try. The same
  // body without the flag is caught below and gives false.
  EXPECT_THROW(guardReport(QStringLiteral("ProgEvents"), failing, true), std::runtime_error);
  EXPECT_FALSE(guardReport(QStringLiteral("StopSong"), failing));
  EXPECT_EQ(guardLog(QStringLiteral("doSaveTag"), failing), false);
  EXPECT_EQ(fileTexts(), (QStringList{QStringLiteral("ERROR in StopSong: boom"), QStringLiteral("Error in doSaveTag: boom")}));
}

}  // namespace
}  // namespace turnova
