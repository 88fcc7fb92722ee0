/*
 * Tests the second-start decision and the hand-over against real sockets. The fixture runs the
 * built program as the first instance and reads its log to see what arrived, with the test process
 * or another child as the second start. The plain tests have no such child: one checks a lone
 * start, the other makes this process the receiver. Each test gets its own XDG folders and
 * releases the process-wide instance state at the end.
 */
#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/window/console_window.h"

#include "platform/forms/prompter.h"
#include "shell/exact_time.h"
#include "shell/main_loop.h"
#include "shell/shell_test_support.h"
#include "tests/support/build_paths.h"

namespace turnova {
namespace {

using tnv::platform::PromptAnswer;
using tnv::platform::ScopedPrompter;
using tnv::platform::ScriptedPrompter;

const QString kTurnova = QString::fromUtf8(TNV_BIN_PATH("/turnova"));

// Polls the first instance's log until it holds the text.
bool logShows(const QString& logPath, const QString& text, int timeoutMs) {
  // Rereads the whole log every 50 ms, so it finds text written before the call as well. A log
  // that does not exist yet reads as empty and is simply tried again.
  const double end = exactTimeMs() + timeoutMs;
  while (exactTimeMs() < end) {
    if (QString::fromUtf8(testing::readAll(logPath)).contains(text)) return true;
    waitSeconds(0.05);
  }
  return false;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(kTurnova, {QStringLiteral("-logall")});
    // The limits only bound a hang: a loaded machine starts the program slowly.
    ASSERT_TRUE(first.waitForStarted(60000));
    // Waiting for this line ensures the child has started up before a test acts as the second
    // start.
    ASSERT_TRUE(logShows(logPath, QStringLiteral("Ready for use."), 120000));
  }
  void TearDown() override {
    first.kill();
    first.waitForFinished(60000);
    // The channel is static and outlives the fixture, so it is released before the next test
    // switches to another folder.
    releaseInstance();
  }
  // Declared first on purpose: its constructor sets the XDG variables that the child inherits,
  // logPath is built from its path, and it is destroyed last, after the process that uses the
  // folder.
  testing::TempXdg xdg;
  const QString logPath = xdg.path() + "/data/Turnova/log.txt";
  QProcess first;
};

TEST_F(SingleInstanceTest, ASecondStartWithAFileHandsItOverAndEnds) {
  const QString song = xdg.path() + "/my song.mp3";
  QFile(song).open(QIODevice::WriteOnly);
  QProcess second;
  second.start(kTurnova, {song});
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(logShows(logPath, QStringLiteral("Command line handed over: ") + song, 30000));
}

TEST_F(SingleInstanceTest, HandOversInQuickSuccessionAllArrive) {
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(handOverCommandLine(QStringLiteral("/tmp/quick%1.mp3").arg(i)));
  // Each search covers the whole log, so this checks that all five lines arrived but not their
  // order.
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(logShows(logPath, QStringLiteral("Command line handed over: /tmp/quick%1.mp3").arg(i), 30000)) << i;
}

TEST_F(SingleInstanceTest, ASecondStartWithoutArgumentsWarnsAndAsks) {
  ScriptedPrompter script;
  ScopedPrompter scope(script);
  // Each start without arguments uses two answers, one for the notice and one for the question. Ok
  // and No make the first call end, Ok and Yes let the second go on, which makes four prompts.
  script.answer(PromptAnswer::Ok);
  script.answer(PromptAnswer::No);
  script.answer(PromptAnswer::Ok);
  script.answer(PromptAnswer::Yes);
  EXPECT_EQ(secondStartTest(CommandLine{}), SecondStart::End);
  EXPECT_EQ(secondStartTest(CommandLine{}), SecondStart::GoOn);
  const auto asked = script.asked();
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].text,
            "Another copy of Turnova is already running.\r\nYou can only run one instance of Turnova at a time.");
  EXPECT_EQ(asked[1].text, "Are you sure you want to start another copy?");
  EXPECT_EQ(asked[1].caption, "Turnova");
  EXPECT_EQ(script.unanswered(), 0);
}

TEST(SingleInstance, AloneTheStartGoesOnWithoutAsking) {
  testing::testApp();
  testing::TempXdg xdg;
  ScriptedPrompter script;
  ScopedPrompter scope(script);
  EXPECT_EQ(secondStartTest(CommandLine{}), SecondStart::GoOn);
  // The call above found no other instance, but nothing has called markFirstInstance, so there is
  // no listener to take the line.
  EXPECT_FALSE(handOverCommandLine(QStringLiteral("/tmp/x.mp3")));  // nobody listens yet
  EXPECT_TRUE(script.asked().empty());
  releaseInstance();
}

// Writes bytes to the first instance's socket as any local program could.
void sendRaw(const QByteArray& bytes) {
  const QByteArray path = QFile::encodeName(instanceSocketPath());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // MSG_NOSIGNAL keeps the test process alive if the receiver closes early: send then fails
  // instead of raising SIGPIPE. The result is discarded because the receiver may well cut such a
  // peer off.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
    (void)!::send(fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL);
  ::close(fd);
}

TEST(SingleInstance, TheReceiverTakesOneBoundedLineAPeer) {
  testing::testApp();
  testing::TempXdg xdg;
  ASSERT_FALSE(anotherInstanceRuns());
  tnv::platform::ConsoleWindow console;
  QStringList received;
  console.setHandOverHandler([&](const QString& line) { received << line; });
  ASSERT_TRUE(markFirstInstance(&console));

  std::atomic<int> done{0};
  // handOverCommandLine waits for a confirmation from the receiver in this same process, so the
  // sending runs on its own thread while this one waits in the loop below.
  std::thread senders([&] {
    // 70 * 1024 is 71680 characters, more than the receiver takes as one line. This sender reports
    // the refusal, while the raw one after it pushes the same amount regardless.
    EXPECT_FALSE(handOverCommandLine(QString(70 * 1024, u'x')));
    sendRaw(QByteArray(70 * 1024, 'x') + '\n');  // a peer that ignores the limit
    handOverCommandLine(QStringLiteral("/music/first.mp3"));
    handOverCommandLine(QStringLiteral("-script:evil.djscript"));
    done = 1;
  });
  // Waits for both lines (the limit only bounds a hang), then a little for any stray one.
  const double end = exactTimeMs() + 60000;
  while ((!done || received.size() < 2) && exactTimeMs() < end) waitSeconds(0.02);
  waitSeconds(0.1);
  senders.join();
  // Neither oversized line may show up, and the two short ones must arrive in sending order. The
  // second shows that the channel delivers a line starting with a dash as plain text.
  EXPECT_EQ(received, (QStringList{QStringLiteral("/music/first.mp3"), QStringLiteral("-script:evil.djscript")}));
  releaseInstance();
}

}  // namespace
}  // namespace turnova
