// The status server with a real client on the loopback address: the token first, the
// commands, the records and their numbers, the idle rate, the input cap and the restart.
#include "console/status_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <clocale>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/console_controls.h"
#include "console/listener_rule.h"
#include "console/network_test_support.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_state.h"
#include "menus/status_server.h"
#include "shell/exact_time.h"
#include "shell/folders.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/shell_test_support.h"

namespace turnova {
namespace {

using testing::pumpUntil;

class StatusServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApp();
    ASSERT_TRUE(dir.isValid());
    settingsDir = dir.path();
    settings.statusServerPort = 0;
    settings.consoleOnNetwork = false;
    setExactClock(&clock);
    resetStatusServerRecords();
    for (DeckState& d : players) d = DeckState{};
    for (DeckSpectrumRecord& r : deckSpectrum) r = DeckSpectrumRecord{};
    sv_additionalMsg.clear();
    sv_Listen();
    ASSERT_NE(statusServerListeningPort(), 0);
  }
  void TearDown() override {
    stopStatusServer();
    setExactClock(nullptr);
    settings = Settings{};
  }

  std::unique_ptr<QTcpSocket> connectClient(bool authenticate) {
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress::LocalHost, statusServerListeningPort());
    EXPECT_TRUE(pumpUntil([&] { return client->state() == QAbstractSocket::ConnectedState; }));
    EXPECT_TRUE(pumpUntil([] { return statusClientConnected(); }));
    if (authenticate) send(*client, "<auth>" + consoleToken() + "</auth>");
    return client;
  }
  void send(QTcpSocket& client, const QByteArray& text) {
    client.write(text);
    client.flush();
    // The server has read it when the event loop ran a few passes after the bytes left.
    pumpUntil([&] { return client.bytesToWrite() == 0; });
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  QByteArray receive(QTcpSocket& client) {
    sv_DoEvents();
    QByteArray got;
    pumpUntil([&] {
      got += client.readAll();
      return got.endsWith("</SPEC>") || got.endsWith("</MSG>");
    }, 5000);
    return got;
  }

  QTemporaryDir dir;
  SimulatedExactClock clock{10000.0};
};

TEST_F(StatusServerTest, CommandsRunOnlyAfterTheTokenInOrderAndSplitAcrossPackets) {
  auto client = connectClient(false);
  send(*client, "<cmd>send glimvo early</cmd>");
  EXPECT_TRUE(sv_additionalMsg.isEmpty());
  send(*client, "<auth>" + consoleToken() + "</auth><CMD>send glimvo a</CMD><cmd>send glimvo b</cmd>");
  EXPECT_EQ(sv_additionalMsg, "ab");
  send(*client, "<cmd>send glimvo c</c");
  EXPECT_EQ(sv_additionalMsg, "ab");
  send(*client, "md><cmd></cmd><cmd>send glimvo d</cmd>");
  EXPECT_EQ(sv_additionalMsg, "abcd");
}

TEST_F(StatusServerTest, AWrongTokenClosesTheConnectionAndIsNeverLogged) {
  auto client = connectClient(false);
  send(*client, "<auth>wrong</auth><cmd>send glimvo x</cmd>");
  EXPECT_TRUE(pumpUntil([&] { return client->state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_TRUE(sv_additionalMsg.isEmpty());
  const QByteArray token = consoleToken();
  EXPECT_EQ(QFileInfo(consoleTokenPath()).permissions() & 0x0077, 0);
  EXPECT_FALSE(testing::readAll(dataDir + "/log.txt").contains(token));
  EXPECT_FALSE(lastLogLine.contains(QString::fromLatin1(token)));
  EXPECT_TRUE(consoleTokenMatches(token));
  EXPECT_FALSE(consoleTokenMatches(token.left(63)));
}

TEST_F(StatusServerTest, RecordsCarryEveryDeckFilesOnceAndDotNumbers) {
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  for (DeckState& d : players) d.mainGain = 1.0f, d.vuLeft = 1.0f, d.vuRight = 1.0f;
  players[1].fileName = "/music/Deck Two.mp3";
  players[1].lengthMs = 123456.5;
  players[1].loadedMarker = kLoadedMarker;
  players[1].bpm = 128.5f;
  players[1].paused = false;
  auto client = connectClient(true);
  sv_additionalMsg = "hello";
  const QByteArray first = receive(*client);
  EXPECT_TRUE(first.startsWith("<MSG>hello</MSG><SPEC><P>0</P>")) << first.left(40).toStdString();
  EXPECT_EQ(first.count("<SPEC>"), 4);
  EXPECT_EQ(first.count("<V>255</V><VU>254</VU>"), 4);
  EXPECT_TRUE(first.contains("<FILENAME>/music/Deck Two.mp3</FILENAME><LENGTH>123456.5</LENGTH>"));
  EXPECT_TRUE(first.contains("<B>128.5</B>"));
  EXPECT_TRUE(first.contains("<PL>1</PL>"));
  EXPECT_TRUE(sv_additionalMsg.isEmpty());
  // Deck 2's spectrum moves on: its next record alone, without the file.
  clock.advanceMs(30);
  const double updated = 10030.0;
  std::memcpy(reinterpret_cast<char*>(&deckSpectrum[1]) + 260, &updated, sizeof updated);
  const QByteArray second = receive(*client);
  EXPECT_EQ(second.count("<SPEC>"), 1);
  EXPECT_TRUE(second.startsWith("<SPEC><P>1</P>"));
  EXPECT_FALSE(second.contains("FILENAME"));
  // A client connecting later learns the file again.
  client.reset();
  ASSERT_TRUE(pumpUntil([] { return !statusClientConnected(); }));
  auto later = connectClient(true);
  EXPECT_TRUE(receive(*later).contains("<FILENAME>/music/Deck Two.mp3</FILENAME>"));
  std::setlocale(LC_ALL, "C");
}

TEST_F(StatusServerTest, IdleDecksRepeatOnceASecondAndQuietBandsStayBelowFullScale) {
  deckSpectrum[0].bands[0] = 0.001f;
  deckSpectrum[0].bands[1] = 0.0005f;
  auto client = connectClient(true);
  QByteArray all;
  // Deck 1 is loaded and stopped; the frame refreshes every deck's spectrum all the same.
  players[0].loadedMarker = kLoadedMarker;
  for (int frame = 0; frame < 100; ++frame) {  // three seconds of 30 ms frames
    const double now = exactTimeMs();
    for (DeckSpectrumRecord& r : deckSpectrum) std::memcpy(reinterpret_cast<char*>(&r) + 260, &now, sizeof now);
    sv_DoEvents();
    clock.advanceMs(30);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    all += client->readAll();
  }
  pumpUntil([&] {
    all += client->readAll();
    return all.count("<SPEC>") >= 12;
  }, 3000);
  EXPECT_EQ(all.count("<SPEC>"), 12);  // four idle decks, at 0, 1 and 2 s... and 3 s less than a frame away
  const qsizetype d = all.indexOf("<P>0</P><D>") + 11;
  EXPECT_EQ(static_cast<unsigned char>(all[d]), 255);
  EXPECT_LT(static_cast<unsigned char>(all[d + 1]), 255);
}

TEST_F(StatusServerTest, SixtyFourKilobytesWithoutAnElementCloseTheConnection) {
  auto client = connectClient(true);
  send(*client, QByteArray(65 * 1024, 'x'));
  EXPECT_TRUE(pumpUntil([&] { return client->state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_FALSE(statusClientConnected());
}

// Only a token may come before the commands: a client past 64 KB without one is dropped, even
// in complete elements, while a client with the token works through a flood of them to its end.
TEST_F(StatusServerTest, SixtyFourKilobytesBeforeTheTokenCloseTheConnectionAFloodAfterItRuns) {
  QByteArray flood;
  while (flood.size() <= 256 * 1024) flood += "<cmd></cmd>";
  auto stranger = connectClient(false);
  stranger->write(flood);
  EXPECT_TRUE(pumpUntil([&] { return stranger->state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_FALSE(statusClientConnected());
  EXPECT_TRUE(lastLogLine.contains("more than 64 KB before its token")) << lastLogLine.toStdString();
  auto client = connectClient(true);
  client->write(flood + "<CMD>send glimvo end</CMD>");
  QByteArray got;
  EXPECT_TRUE(pumpUntil([&] {
    sv_DoEvents();
    got += client->readAll();
    return got.contains("<MSG>end</MSG>");
  }));
  EXPECT_TRUE(statusClientConnected());
}

// A command that spins the event loop (an accurate wait polls the events) while its client
// leaves: the socket outlives the handler that is reading it, and no later command of the gone
// client runs.
TEST_F(StatusServerTest, AClientLeavingWhileItsCommandSpinsTheEventLoopIsDroppedSafely) {
  SimulatedExactClock ticking(10000.0, 0.25);
  setExactClock(&ticking);
  for (int round = 0; round < 3; ++round) {
    sv_additionalMsg.clear();
    auto client = connectClient(true);
    client->write("<cmd>wait 20 ms 0 accurate\\nsend glimvo late</cmd><cmd>send glimvo never</cmd>");
    client->flush();
    client->disconnectFromHost();
    EXPECT_TRUE(pumpUntil([] { return !statusClientConnected(); })) << round;
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    sv_DoEvents();
    EXPECT_FALSE(sv_additionalMsg.contains("never")) << round;
  }
  setExactClock(&clock);
}

// A client that stops reading while records pile up is dropped once a megabyte waits for it.
TEST_F(StatusServerTest, AClientThatStopsReadingIsDroppedPastAMegabyteQueued) {
  auto client = connectClient(true);
  client->setReadBufferSize(1);
  const QString bulk(256 * 1024, u'a');
  bool dropped = false;
  for (int pass = 0; pass < 400 && !dropped; ++pass) {
    sv_additionalMsg = bulk;
    sv_DoEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    dropped = !statusClientConnected();
  }
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(lastLogLine.contains("more than 1 MB waiting")) << lastLogLine.toStdString();
}

TEST_F(StatusServerTest, AnAuthenticatedClientStaysWhenAnotherConnects) {
  auto first = connectClient(true);
  QTcpSocket second;
  second.connectToHost(QHostAddress::LocalHost, statusServerListeningPort());
  EXPECT_TRUE(pumpUntil([&] { return second.state() == QAbstractSocket::UnconnectedState; }));
  send(*first, "<cmd>send glimvo still</cmd>");
  EXPECT_EQ(sv_additionalMsg, "still");
}

TEST_F(StatusServerTest, ARightPressRestartsARunningServerAndOnlyLoopbackIsBound) {
  const quint16 before = statusServerListeningPort();
  consoleRightPressed();
  EXPECT_NE(statusServerListeningPort(), 0);
  EXPECT_EQ(lastLogLine, "Server started on port " + QString::number(statusServerListeningPort()));
  EXPECT_EQ(consoleListenAddress(), QHostAddress(QHostAddress::LocalHost));
  settings.consoleOnNetwork = true;
  EXPECT_EQ(consoleListenAddress(), QHostAddress(QHostAddress::AnyIPv4));
  (void)before;
}

}  // namespace
}  // namespace turnova
