// The playlist window's web requests against a small HTTP server on 127.0.0.1 (python3): the
// request line and Host header, replies in pieces handed to the CD lookup, the titles of a
// looked-up disc in its "cd::" tags and the file list, and the wait of getWebPage.
#include <QProcess>
#include <QStandardPaths>

#include "decks/fake_engine.h"
#include "library/browsing.h"
#include "library/web_requests.h"
#include "shell/app_globals.h"
#include "shell/exact_time.h"
#include "shell/main_loop.h"
#include "tags/freedb_lookup.h"
#include "tags/playlist_web_request.h"
#include "tags/tag_cache_test_support.h"

namespace turnova {
namespace {

// Serves one connection after another: the request goes to requests.txt, the reply is
// reply<n>.bin (n counting connections from 1; the last one is used again) sent in the pieces
// "|PIECE|" separates, 150 ms apart. No reply file: the connection stays open, unanswered.
const char* kServer = R"(
import os, socket, sys, time
folder = sys.argv[1]
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
n = 0
held = []
while True:
    c, _ = s.accept(); n += 1
    c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    data = b''
    while b'\r\n\r\n' not in data:
        more = c.recv(65536)
        if not more: break
        data += more
    with open(os.path.join(folder, 'requests.txt'), 'ab') as f: f.write(data + b'=====\n')
    name = os.path.join(folder, 'reply%d.bin' % n)
    while not os.path.exists(name) and n > 1 and os.path.exists(os.path.join(folder, 'reply%d.bin' % (n - 1))):
        n -= 1; name = os.path.join(folder, 'reply%d.bin' % n)
    if not os.path.exists(name):
        held.append(c); continue
    for piece in open(name, 'rb').read().split(b'|PIECE|'):
        c.sendall(piece); time.sleep(0.15)
    c.close()
)";

class WebRequests : public tagcachetest::TagCacheTest {
 protected:
  void SetUp() override {
    TagCacheTest::SetUp();
    ASSERT_FALSE(QStandardPaths::findExecutable("python3").isEmpty()) << "python3 missing";
    appTagCache = std::make_unique<CTagCache>();
    server.start("python3", {"-c", kServer, dir.path()});
    ASSERT_TRUE(server.waitForReadyRead(20000));
    port = QString::fromUtf8(server.readLine()).trimmed();
    ASSERT_FALSE(port.isEmpty());
  }
  void TearDown() override {
    server.kill();
    server.waitForFinished();
    appTagCache.reset();
    cdDatabaseServer.clear();
    frmPlaylist::CurrentPath.clear();
    startupDone = false;
    TagCacheTest::TearDown();
  }
  QString base() const { return QStringLiteral("127.0.0.1:") + port; }
  QStringList requests() const {
    QStringList r = QString::fromUtf8(read("requests.txt")).split("=====\n");
    r.removeAll(QString());
    return r;
  }
  // Runs frames until the condition holds (at most a generous minute).
  template <class F>
  bool waitFor(F done) {
    const double start = exactTimeMs();
    while (!done() && exactTimeMs() - start < 60000) {
      ProgEvents(false);
      processMessages();
      accurateSleepMs(5);
    }
    return done();
  }
  // Frames for a while, for what must not happen.
  static void runFrames(double ms) {
    const double start = exactTimeMs();
    while (exactTimeMs() - start < ms) {
      ProgEvents(false);
      processMessages();
      accurateSleepMs(5);
    }
  }
  static QByteArray http(const QByteArray& body) { return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body; }

  QProcess server;
  QString port;
};

TEST_F(WebRequests, RequestLineCarriesTheWholeAddressAndAHostHeader) {
  write("reply1.bin", http("hello"));
  EXPECT_EQ(frmPlaylist::getWebPage("http://" + base() + "/~cddb/cddb.cgi?cmd=x", {}).endsWith("hello"), true);
  // Without a scheme and without "/" after the host: the host is all of it.
  EXPECT_TRUE(frmPlaylist::getWebPage(base(), "hello").endsWith("hello"));
  const QStringList r = requests();
  ASSERT_EQ(r.size(), 2);
  EXPECT_TRUE(r[0].startsWith("GET http://" + base() + "/~cddb/cddb.cgi?cmd=x HTTP/1.0\r\n")) << r[0].toStdString();
  EXPECT_TRUE(r[1].startsWith("GET http://" + base() + " HTTP/1.0\r\n")) << r[1].toStdString();
  for (const QString& req : r) EXPECT_TRUE(req.contains("\r\nHost: " + base() + "\r\n")) << req.toStdString();
  EXPECT_EQ(frmPlaylist::webRequest().sockAction, "getWebPage");

  // A blank or a line end would add request lines: nothing is sent.
  frmPlaylist::RequestWebpage("http://" + base() + "/a b\r\nX: y", "getWebPage", {});
  runFrames(1000);
  EXPECT_EQ(requests().size(), 2);
}

// A disc image of `tracks` tracks whose lookup the server answers: the query in two pieces (so
// the match line arrives cut first), the read in three.
struct DiscCase {
  int tracks;
  bool oversized;
};

class CdTitles : public WebRequests, public ::testing::WithParamInterface<DiscCase> {};

TEST_P(CdTitles, LookupTitlesTheDiscsTagsAndListsTheFileListAgain) {
  const DiscCase c = GetParam();
  QByteArray sheet = "FILE \"disc.bin\" BINARY\r\n";
  for (int i = 0; i < c.tracks; ++i)
    sheet += QStringLiteral("  TRACK %1 AUDIO\r\n    INDEX 01 00:%2:00\r\n").arg(i + 1, 2, 10, QChar('0')).arg(i * 2, 2, 10, QChar('0')).toUtf8();
  write("disc.cue", sheet);
  write("disc.bin", QByteArray(2352 * 150 * c.tracks, '\0'));
  write("reply1.bin", http("200 rock 1234") + "|PIECE|" + "abcd Disc / Name\r\n");
  QByteArray entry = "210 rock 1234abcd CD database entry follows\r\n# xmcd\r\nDTITLE=The Band / The \x01" "Album\r\n";
  for (int i = 0; i < c.tracks; ++i) entry += QStringLiteral("TTITLE%1=Song %1\r\n").arg(i).toUtf8();
  if (c.oversized) entry += "EXTD=" + QByteArray(1 << 20, 'x') + "\r\n";
  const QByteArray read = http(entry + ".\r\n");
  const qsizetype third = read.size() / 3;
  write("reply2.bin", read.left(third) + "|PIECE|" + read.mid(third, third) + "|PIECE|" + read.mid(2 * third));

  const QString drive = path("disc.bin");
  testing::FakeEngine deck;
  for (int i = 0; i < c.tracks; ++i) deck.cdTrackLengths.push_back(2000);
  setDeckEngine(&deck);
  cdDatabaseServer = "http://" + base();
  frmPlaylist::CurrentPath = drive;
  startupDone = true;
  const auto cd = tagCache().getDirectory(drive);
  setDeckEngine(nullptr);
  ASSERT_EQ(cd->getNbTags(), c.tracks);

  ASSERT_TRUE(waitFor([&] { return requests().size() >= 2; }));
  if (c.oversized) {
    // The read reply is dropped past its cap: the titles stay as they were.
    ASSERT_TRUE(waitFor([&] { return frmPlaylist::webRequest().sockAction == "getCDTracks" &&
                                     frmPlaylist::webRequest().sockResult.size() > (1 << 20); }));
    runFrames(1000);
    EXPECT_EQ(cd->getTag(1)->getFrameText("TIT2"), "Track 1");
    return;
  }
  ASSERT_TRUE(waitFor([&] { return cd->getTag(c.tracks)->getFrameText("TIT2") == "Song " + std::to_string(c.tracks - 1); }));
  const QStringList r = requests();
  ASSERT_EQ(r.size(), 2) << "one read after the cut match line";
  EXPECT_TRUE(r[1].startsWith("GET http://" + base() + "/~cddb/cddb.cgi?cmd=cddb+read+rock+1234abcd&")) << r[1].toStdString();
  for (int i = 1; i <= c.tracks; ++i) {
    EXPECT_EQ(cd->getTag(i)->getFrameText("TIT2"), "Song " + std::to_string(i - 1));
    EXPECT_EQ(cd->getTag(i)->getFrameText("TPE1"), "The Band");
    EXPECT_EQ(cd->getTag(i)->getFrameText("TALB"), "The Album") << "control characters stripped";
  }
  // The file list shows the titles: it was listed again.
  ASSERT_EQ(frmPlaylist::LB2().NumberOfItems, c.tracks);
  EXPECT_EQ(frmPlaylist::LB2().GetItemByColumnName(1, "Title"), "Song 0");
}

INSTANTIATE_TEST_SUITE_P(Discs, CdTitles, ::testing::Values(DiscCase{12, false}, DiscCase{1, false}, DiscCase{3, true}));

TEST_F(WebRequests, GetWebPageGivesUpAfterTenSecondsWhileFramesRun) {
  // No reply file: the server holds the connection without answering.
  SimulatedExactClock clock(1000.0, 0.5);
  ScopedExactClock installed(clock);
  EXPECT_EQ(frmPlaylist::getWebPage("http://" + base() + "/", "x"), "");
  EXPECT_GE(clock.nowMs() - 1000.0, 10000.0);
  EXPECT_LT(clock.nowMs() - 1000.0, 10100.0);
  EXPECT_GT(frameTimer.lastFullEventTime, 1000.0 + 9000.0) << "frames ran during the wait";
}

}  // namespace
}  // namespace turnova
