/*
 * Checks how writeLog splits its lines between the console list, log.txt and the progress strip,
 * using the real console and strip objects. The logging state is global and outlives a single
 * test, so the fixture resets the switches and points the log at a fresh temporary folder. The
 * file checks read log.txt back and compare whole entries, while the console checks count from the
 * list's length at the start of the test.
 */
#include "shell/log.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/forms/progress_strip.h"
#include "platform/window/console_window.h"
#include "shell/folders.h"
#include "shell/shell_test_support.h"
#include "shell/switches.h"

namespace turnova {
namespace {

using testing::readAll;

class LogTest : public ::testing::Test {
 protected:
  // testApp() comes first because frmConsole() and frmMenuBar() return null without a
  // QApplication. lastLogLine and the console's list are not reset here.
  void SetUp() override {
    testing::testApp();
    logAll = false;
    progressState = kProgressNone;
    userName = QStringLiteral("anna");
    setLogFolder(dir.path());
  }
  QString logFile() const { return dir.path() + "/log.txt"; }
  QTemporaryDir dir;
};

// The two lines a file entry is made of: the header, then the text.
void expectEntries(const QByteArray& file, const QStringList& texts) {
  const QStringList lines = QString::fromUtf8(file).split(QStringLiteral("\r\n"));
  // Each entry ends in a line break, so splitting leaves one empty piece at the end: three texts
  // give seven pieces. A text that itself held a line break would upset this count.
  ASSERT_EQ(lines.size(), 2 * texts.size() + 1) << file.toStdString();
  const QRegularExpression header(QStringLiteral(R"(^--- \d{4}-\d\d-\d\d \d\d:\d\d:\d\d --- 1\.0 #0 --- anna$)"));
  for (int i = 0; i < texts.size(); ++i) {
    EXPECT_TRUE(header.match(lines[2 * i]).hasMatch()) << lines[2 * i].toStdString();
    EXPECT_EQ(lines[2 * i + 1], texts[i]);
  }
  EXPECT_EQ(lines.last(), QString());
}

TEST_F(LogTest, UnforcedLinesGoOnlyToTheConsoleList) {
  const int before = frmConsole()->lineCount();
  writeLog(QStringLiteral("just the console"));
  writeLog(QString());
  ASSERT_EQ(frmConsole()->lineCount(), before + 2);
  EXPECT_EQ(frmConsole()->line(before), QStringLiteral(">just the console"));
  EXPECT_EQ(frmConsole()->line(before + 1), QStringLiteral(">"));
  EXPECT_EQ(lastLogLine, QString());
  EXPECT_FALSE(QFile::exists(logFile()));
}

TEST_F(LogTest, ForcedLinesAndLogAllAppendAHeaderAndTheText) {
  writeLog(QStringLiteral("first forced"), true);
  writeLog(QStringLiteral("not written"));
  logAll = true;
  writeLog(QStringLiteral("logged all"));
  writeLog(QString(), true);
  logAll = false;
  expectEntries(readAll(logFile()), {QStringLiteral("first forced"), QStringLiteral("logged all"), QString()});
}

TEST_F(LogTest, LinesBeforeTheDataFolderIsKnownAreWrittenOnceItIs) {
  // An empty name makes the folder unknown, so the two lines logged under logAll wait in
  // pendingFileLines. Setting the folder again writes them before the later forced line, which
  // keeps the order.
  setLogFolder(QString());
  EXPECT_EQ(logFilePath(), QString());
  logAll = true;
  writeLog(QStringLiteral("LOGGING ALL MESSAGES"));
  writeLog(QStringLiteral("PCInfo: 4096 MB - 2000 Mhz"));
  logAll = false;
  writeLog(QStringLiteral("console only"));
  setLogFolder(dir.path());
  writeLog(QStringLiteral("User Settings Folder: /x"), true);
  expectEntries(readAll(logFile()), {QStringLiteral("LOGGING ALL MESSAGES"), QStringLiteral("PCInfo: 4096 MB - 2000 Mhz"),
                                     QStringLiteral("User Settings Folder: /x")});
}

TEST_F(LogTest, AnUnwritableLogFileLosesOnlyTheFileCopy) {
  // A non-empty name counts as a known folder even if it does not exist, so the forced line goes
  // straight to the failing append and is not kept for later.
  setLogFolder(dir.path() + "/missing");
  const int before = frmConsole()->lineCount();
  writeLog(QStringLiteral("still listed"), true);
  EXPECT_EQ(frmConsole()->line(before), QStringLiteral(">still listed"));
  EXPECT_FALSE(QFile::exists(dir.path() + "/missing/log.txt"));
}

TEST_F(LogTest, DuringStartUpEveryLineRedrawsTheProgressStrip) {
  progressState = kProgressShowing;
  progressText = QStringLiteral("Turnova is now loading... defaults, genrelist");
  writeLog(QStringLiteral("Creating settings directory"));
  EXPECT_TRUE(frmMenuBar()->text().contains(QStringLiteral("Creating settings directory")));
  // writeLog redraws only in the kProgressShowing state. The next line still changes lastLogLine,
  // but the strip keeps its earlier text.
  progressState = kProgressRunning;
  writeLog(QStringLiteral("after start-up"));
  EXPECT_FALSE(frmMenuBar()->text().contains(QStringLiteral("after start-up")));
}

}  // namespace
}  // namespace turnova
