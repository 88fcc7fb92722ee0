// The web server with real clients on the loopback address: curl for the pages, raw sockets
// for split and hostile requests, the token, the Host check and the loadsong refusals.
#include "console/web_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpSocket>
#include <QUrl>

#include <functional>

#include "console/console.h"
#include "console/listener_rule.h"
#include "console/network_test_support.h"
#include "decks/deck_test_support.h"

namespace turnova {
namespace {

using testing::pumpUntil;

// Runs the server in the test's own process and reaches it from outside over loopback, through
// curl, python3 or a plain socket. Server and test share one thread, so the helpers pump the event
// loop while they wait for a client; a blocking wait would keep the server from answering. Effects
// are read back from globals such as settings and players, from the engine's log and from the log
// file.
class WebServerTest : public testing::DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    settingsDir = dir.path() + "/settings";
    // With the setting at 0 the port is not known beforehand, so it is read back after the start.
    // The check that it is not 0 stops the test if the server does not listen.
    settings.webServerPort = 0;
    startWebServer();
    port = webServerListeningPort();
    ASSERT_NE(port, 0);
    token = consoleToken();
    frmPlaylist::ensureColumnTable();
    frmPlaylist::applyColumns(frmPlaylist::LB1());
  }
  void TearDown() override {
    // Undone in reverse order of SetUp: the server goes first, while the decks it reports on still
    // stand.
    stopWebServer();
    DeckTest::TearDown();
  }
  QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }
  // Adds the query itself, so the path passed in must not carry a "?" of its own.
  QString withToken(const QString& path) const { return url(path) + "?token=" + QString::fromLatin1(token); }
  // A client process run while the server's events go on.
  QByteArray run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
      ADD_FAILURE() << program.toStdString() << " did not start";
      return {};
    }
    p.write(input);
    // Ends the client's standard input; the python3 script reads to end of file and would
    // otherwise wait forever.
    p.closeWriteChannel();
    EXPECT_TRUE(pumpUntil([&] { return p.state() == QProcess::NotRunning; }, 30000));
    return p.readAllStandardOutput();
  }
  QByteArray curl(const QString& address, const QStringList& extra = {}) {
    // --raw leaves the chunk sizes in the output and -i puts the status line and headers before
    // the body, as the tests check both. curl gives up after 20 s, before the 30 s limit in run.
    return run("curl", QStringList{"-sS", "--raw", "-i", "--max-time", "20"} + extra + QStringList{address});
  }
  // Sends the pieces with the event loop running between them; what came back before the close.
  QByteArray raw(const QList<QByteArray>& pieces, bool waitForClose = true) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(pumpUntil([&] { return s.state() == QAbstractSocket::ConnectedState; }));
    QByteArray got;
    for (const QByteArray& piece : pieces) {
      s.write(piece);
      s.flush();
      pumpUntil([&] { return s.bytesToWrite() == 0; });
      // Lets the server take in this piece before the next one is written, so a request can reach
      // it in several reads.
      for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Without the wait the socket goes out of scope on return, which is how a client leaving
    // mid-request is played.
    if (waitForClose) {
      EXPECT_TRUE(pumpUntil([&] {
        got += s.readAll();
        return s.state() == QAbstractSocket::UnconnectedState;
      }));
    }
    got += s.readAll();
    return got;
  }
  QByteArray host() const { return "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n"; }

  quint16 port = 0;
  QByteArray token;
};

TEST_F(WebServerTest, TheIndexIsOneChunkCountingBytesAndTheFaviconIsEmpty) {
  // The é takes two bytes in UTF-8, so "Café" is 4 characters but 5 bytes. A chunk size counted in
  // characters would be one short and fail the check in python3.
  players[0].trackInfo = QStringLiteral("Café");
  const QByteArray reply = curl(url("/INDEX.HTM"));
  ASSERT_TRUE(reply.startsWith("HTTP/1.1 200 OK\r\n")) << reply.left(60).toStdString();
  EXPECT_TRUE(reply.contains("Transfer-Encoding: chunked\r\n"));
  EXPECT_TRUE(reply.contains("Content-Type: text/html; charset=utf-8\r\n"));
  EXPECT_TRUE(reply.contains("Content-Security-Policy: default-src 'none'"));
  EXPECT_FALSE(reply.contains("Keep-Alive"));
  // python3 reads the chunk as a client would.
  const QByteArray parsed = run("python3", {"-c", R"(import sys
data = sys.stdin.buffer.read()
body = data.split(b'\r\n\r\n', 1)[1]
size, rest = body.split(b'\r\n', 1)
doc = rest[:int(size, 16)]
print(int(size, 16) == len(doc) and rest[int(size, 16):] == b'\r\n0\r\n\r\n' and 'Café' in doc.decode('utf-8'))
)"}, reply);
  EXPECT_EQ(parsed.trimmed(), "True");
  const QByteArray favicon = curl(url("/favicon.ico"));
  EXPECT_TRUE(favicon.startsWith("HTTP/1.1 200 OK"));
  // The blank line ending the headers is followed at once by the closing zero chunk, so the body
  // is empty.
  EXPECT_TRUE(favicon.endsWith("\r\n\r\n0\r\n\r\n"));
}

TEST_F(WebServerTest, ARequestInPiecesGetsOneReplyAndHostileOnesAnErrorAndAClose) {
  // Cut inside the method and inside the version. A count of exactly 1 shows that no partial piece
  // got an answer of its own.
  const QByteArray split = raw({"GE", "T / HTT", "P/1.1\r\n" + host() + "\r\n"});
  EXPECT_EQ(split.count("HTTP/1.1 200 OK"), 1);
  const struct {
    QByteArray request;
    QByteArray status;
  } hostile[] = {
      {QByteArray(9 * 1024, 'x'), "HTTP/1.1 400 "},
      {"POST / HTTP/1.1\r\n" + host() + "\r\n", "HTTP/1.1 405 "},
      {"GET / HTTP/1.0\r\n\r\n", "HTTP/1.1 505 "},
  };
  // raw returns only what arrived up to the close and fails if none comes, so an error reply on a
  // connection left open does not pass.
  for (const auto& c : hostile) EXPECT_TRUE(raw({c.request}).startsWith(c.status)) << c.status.toStdString();
  // A client that leaves mid-request leaves the server answering the next one.
  raw({"GET /index.htm HT"}, false);
  EXPECT_TRUE(curl(url("/")).startsWith("HTTP/1.1 200 OK"));
}

TEST_F(WebServerTest, ControlsNeedTheTokenAndAHostOfOursAndRefuseNumbersOutOfRange) {
  settings.masterVolumeTarget = 0.2;
  const QByteArray page = curl(withToken("/control/mainvolume/50"));
  EXPECT_DOUBLE_EQ(settings.masterVolumeTarget, 0.5);
  // Picks the character that follows the opening tag of each volume link. With the level at 50 the
  // page must show 21 of them, 11 plus signs and then 10 minus signs.
  const QByteArray signs = [&] {
    QByteArray s;
    for (qsizetype at = page.indexOf("/control/mainvolume/"); at >= 0; at = page.indexOf("/control/mainvolume/", at + 1))
      s += page.at(page.indexOf("'>", at) + 2);
    return s;
  }();
  EXPECT_EQ(signs, QByteArray(11, '+') + QByteArray(10, '-'));
  // The last string is the address and those before it are extra curl options, which is how the
  // loop below takes them apart.
  const struct {
    QStringList curl;
    const char* status;
  } refused[] = {{{url("/control/mainvolume/10")}, "HTTP/1.1 403"},
                 {{url("/control/mainvolume/10?token=wrong")}, "HTTP/1.1 403"},
                 {{"-H", "Host: evil.example:" + QString::number(port), withToken("/control/mainvolume/10")},
                  "HTTP/1.1 400"}};
  for (const auto& r : refused) {
    const QByteArray reply = curl(r.curl.last(), r.curl.mid(0, r.curl.size() - 1));
    EXPECT_TRUE(reply.startsWith(r.status)) << reply.left(40).toStdString();
    // The refused requests ask for 10, so one that got through would leave 0.1 here.
    EXPECT_DOUBLE_EQ(settings.masterVolumeTarget, 0.5);
  }
  // A number that is none or out of its range: 400, and nothing changes.
  engine.takeLog();
  for (const char* bad : {"mainvolume/1000", "mainvolume/-50", "mainvolume/nan", "mainvolume/inf", "mainvolume/1e999",
                          "mainvolume/", "mainvolume/101", "play/7", "play/-1", "stop/4", "loadsong/5/x.mp3"}) {
    const QByteArray reply = curl(withToken(QStringLiteral("/control/") + QLatin1String(bad)));
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 400")) << bad << ": " << reply.left(40).toStdString();
    EXPECT_DOUBLE_EQ(settings.masterVolumeTarget, 0.5) << bad;
  }
  EXPECT_TRUE(engine.takeLog().isEmpty());
  EXPECT_TRUE(testing::readAll(dir.path() + "/log.txt").contains("Web server: refused"));
  // The upper end is included: 100 is taken as full volume, while 101 was refused above.
  curl(withToken("/control/mainvolume/100"));
  EXPECT_DOUBLE_EQ(settings.masterVolumeTarget, 1.0);
  // The token never reaches the log.
  EXPECT_FALSE(testing::readAll(dir.path() + "/log.txt").contains(token));
}

TEST_F(WebServerTest, LoadsongLoadsOnlyListedFilesWithTheirCaseKept) {
  const QString listed = makeFile("Music/My Song.mp3");
  const QString other = makeFile("Music/Other.mp3");
  frmPlaylist::LB1().AddItem({listed, "", "Title", "Artist"});
  // Spaces are percent-encoded but slashes stay, so the path arrives as several segments. Capitals
  // and the space must survive for the name to match the playlist's. Deck 2 in the request is
  // players[1].
  curl(withToken("/control/loadsong/2/" + QString::fromLatin1(QUrl::toPercentEncoding(listed, "/"))));
  EXPECT_EQ(players[1].fileName, listed);
  // The first file exists on disk but is not in the playlist; the second is a bare name with no
  // listed file behind it.
  for (const QString& refused : {other, QStringLiteral("input2.ogg")}) {
    curl(withToken("/control/loadsong/3/" + refused));
    EXPECT_NE(players[2].fileName, refused);
  }
}

TEST_F(WebServerTest, TextsAreEscapedAndOnlyLoopbackIsServed) {
  frmPlaylist::LB1().AddItem({"/m/a.mp3", "", "<script>1</script>", "<b>x</b>"});
  const QByteArray page = curl(url("/"));
  // The row is added as title, then artist, while the page shows the artist first.
  EXPECT_TRUE(page.contains("&lt;b&gt;x&lt;/b&gt; - &lt;script&gt;1&lt;/script&gt;"));
  EXPECT_FALSE(page.contains("<script>"));
  for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
    // Other IPv4 addresses of the machine must refuse the connection. On a machine that has none,
    // the loop checks nothing.
    if (a.isLoopback() || a.protocol() != QAbstractSocket::IPv4Protocol) continue;
    QTcpSocket s;
    s.connectToHost(a, port);
    EXPECT_TRUE(pumpUntil([&] { return s.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_NE(s.error(), QAbstractSocket::UnknownSocketError);
  }
}

}  // namespace
}  // namespace turnova
