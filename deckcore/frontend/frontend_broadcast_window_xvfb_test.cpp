// The broadcast window as a new user meets it: build/bin/turnova-fe with its default skin on an X
// server of the test's own, the window shown by a start-up script (as the menu's "Broadcast..."
// shows it). Its buttons are drawn (the bit rates' "..." and Connect hold more than the window's
// ground) and its text fields are light text on a dark ground, not light grey on white. The
// mixer's REC offers a dated name in the recordings folder. The mount and the format set in the
// window reach an icecast2 server of the check's own, where ffmpeg hears the deck's tone.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "front_end_program_test_support.h"
#include "tests/support/build_paths.h"
#include "tests/support/ordinary_user.h"

namespace {

using namespace turnova::testing;

const QString kBin = QString::fromUtf8(TNV_BIN_DIR);

// The distinct colours in an area of a screenshot.
int coloursIn(const QImage& shot, const QRect& area) {
  std::set<QRgb> seen;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) seen.insert(shot.pixel(x, y));
  return static_cast<int>(seen.size());
}

TEST(FrontEndBroadcastWindowOnXvfb, ItsButtonsAreDrawnAndItsFieldsReadable) {
  TNV_NEED_TOOLS("Xvfb", "xwininfo", "import");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  ASSERT_TRUE(QDir().mkpath(dataFolder(run.home)));
  ASSERT_TRUE(writeWhole(dataFolder(run.home) + QStringLiteral("/startup.tnvscript"), "click showwindow,_shoutcast\n"));
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << run.fe.readAll().toStdString();
  const QRect window = shownWindow(run.display(), QStringLiteral("_shoutcast"), 30000);
  ASSERT_FALSE(window.isNull()) << frontEndLog(run.home).toStdString();
  const QString shot = run.home.root() + QStringLiteral("/broadcast.png");
  const QPoint at = window.topLeft();
  // The "..." button (58 x 18 at 312,124), Connect (104 x 20 at 266,148), and the server field
  // (264 x 18 at 106,28) in the window's own coordinates.
  const QRect dots = QRect(312, 124, 58, 18).translated(at), connect = QRect(266, 148, 104, 20).translated(at),
              field = QRect(106, 28, 264, 18).translated(at);
  QImage screen;
  const bool drawn = waitFor([&] {
    screen = screenShot(run.env, shot);
    return !screen.isNull() && coloursIn(screen, dots) > 3 && coloursIn(screen, connect) > 3;
  }, 30000);
  EXPECT_TRUE(drawn) << "the buttons are blank; screenshot in " << shot.toStdString();
  ASSERT_FALSE(screen.isNull());
  // The field's ground, a pixel inside its right end where no text reaches.
  const QRgb ground = screen.pixel(field.right() - 3, field.center().y());
  EXPECT_LT(qGray(ground), 80) << "the field's ground is " << std::hex << ground << "; screenshot in "
                               << shot.toStdString();
  ASSERT_TRUE(clickOn(run.env, 785, 10));  // the main window's quit
  EXPECT_TRUE(run.fe.waitForFinished(60000));
}

// The mixer's REC (50 x 24 at 10,94 of the main window at 480,0) asks for the new mix's name in
// the recordings folder, with a name of the date and time: Enter takes it, the recording is made
// there, and REC again stops it.
TEST(FrontEndBroadcastWindowOnXvfb, RecordOffersADatedNameInTheRecordingsFolder) {
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo");
  FrontEndOnXvfb run;
  ASSERT_TRUE(run.ready()) << run.problem();
  ASSERT_TRUE(run.start(kBin + QStringLiteral("/turnova-fe"), {}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << run.fe.readAll().toStdString();
  const QString recordings = run.home.root() + QStringLiteral("/data/Turnova/recordings");
  QStringList made;
  for (int tries = 0; tries < 3 && made.isEmpty(); ++tries) {
    ASSERT_TRUE(clickOn(run.env, 480 + 35, 94 + 12));
    if (shownWindow(run.display(), QStringLiteral("Select name for new mix"), 10000).isNull()) continue;
    pressOnWindow(run.env, QStringLiteral("^Select name for new mix$"), QStringLiteral("Return"));
    waitFor([&] { return !(made = QDir(recordings).entryList({QStringLiteral("Mix *.wav")}, QDir::Files)).isEmpty(); },
            20000);
  }
  ASSERT_EQ(made.size(), 1) << "nothing recorded in " << recordings.toStdString() << "\n"
                            << frontEndLog(run.home).toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Mix \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.wav$"))
                  .match(made.front())
                  .hasMatch())
      << made.front().toStdString();
  ASSERT_TRUE(clickOn(run.env, 480 + 35, 94 + 12));  // stops it
  ASSERT_TRUE(clickOn(run.env, 785, 10));             // quit
  EXPECT_TRUE(run.fe.waitForFinished(60000));
}

// What a tool wrote to its standard output (and with `errors`, its errors too) within `ms`.
QByteArray outputOf(const QString& tool, const QStringList& args, int ms, bool errors = false) {
  QProcess p;
  if (errors) p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(tool, args);
  if (!p.waitForFinished(ms)) {
    p.kill();
    p.waitForFinished(5000);
  }
  return p.readAllStandardOutput();
}

// The viewable top-level windows' places by window id.
std::map<QString, QRect> viewableWindows(const QString& display) {
  std::map<QString, QRect> places;
  for (const auto& [title, place] : topLevelWindowList(display))
    if (place.viewable) places[place.id] = place.rect;
  return places;
}

// Broadcasting as a DJ with Debian's icecast2 sets it up: the check starts the server as an
// ordinary user on a free port of the loopback interface, and the front end with the server, its
// port and password set and a 1000 Hz tone on deck 0, played. In the broadcast window the DJ
// types the mount "/live.ogg" over the one shown (216 x 18 at 106,176) and picks Ogg Vorbis from
// the format's "..." (312,200), then Connect: ffmpeg, opening the mount the window names, reads an
// Ogg stream that carries the tone. The window had no mount or format: it always streamed MP3 to
// "/turnova".
TEST(FrontEndBroadcastWindowOnXvfb, TheMountAndFormatSetInTheWindowReachIcecastWithTheDecksTone) {
  TNV_RUN_AS_ORDINARY_USER();
  TNV_NEED_TOOLS("Xvfb", "xdotool", "xwininfo", "jackd", "sox", "icecast2", "ffmpeg", "curl");
  // Run as an ordinary user, the program runs from this test program's own (mirrored) folder.
  const QString bin = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
  FrontEndOnXvfb run("tnvfeice");
  ASSERT_TRUE(run.ready()) << run.problem();
  const QString root = run.home.root();
  const QString password = QStringLiteral("pw%1").arg(QDateTime::currentMSecsSinceEpoch());
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/icelog")));
  const auto serves = [&](int port) {
    return outputOf(QStringLiteral("curl"), {"-s", "-m", "2", QStringLiteral("http://127.0.0.1:%1/status-json.xsl").arg(port)}, 10000)
        .contains("icestats");
  };
  // A port free when chosen may be taken before the server binds it: then another.
  QProcess icecast;
  int port = 0;
  for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
    int chosen = 0;
    {
      QTcpServer probe;
      ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
      chosen = probe.serverPort();
    }
    const QString xml = root + QStringLiteral("/icecast.xml");
    ASSERT_TRUE(writeWhole(xml, QStringLiteral("<icecast><limits><sources>2</sources><clients>4</clients></limits>"
                                               "<authentication><source-password>%1</source-password><admin-user>admin"
                                               "</admin-user><admin-password>%1x</admin-password></authentication>"
                                               "<hostname>127.0.0.1</hostname><listen-socket><port>%2</port><bind-address>"
                                               "127.0.0.1</bind-address></listen-socket><paths><logdir>%3/icelog</logdir>"
                                               "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin"
                                               "</adminroot></paths><logging><accesslog>access.log</accesslog><errorlog>"
                                               "error.log</errorlog><loglevel>3</loglevel></logging><security><chroot>0"
                                               "</chroot></security></icecast>")
                                    .arg(password)
                                    .arg(chosen)
                                    .arg(root)
                                    .toUtf8()));
    icecast.start(QStringLiteral("icecast2"), {QStringLiteral("-c"), xml});
    ASSERT_TRUE(icecast.waitForStarted(10000));
    if (waitFor([&] { return icecast.state() != QProcess::Running || serves(chosen); }, 30000) &&
        icecast.state() == QProcess::Running)
      port = chosen;
    else
      icecast.waitForFinished(5000);
  }
  ASSERT_NE(port, 0) << "icecast2 did not serve";
  StopProgram stopServer{icecast};

  const QString tone = root + QStringLiteral("/tone.wav");
  ASSERT_TRUE(runTool(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "120", "sine", "1000",
                                              "vol", "0.5"}));
  ASSERT_TRUE(run.writeConfig(outputConfig(
      run.output(), QStringLiteral("<SHOUTCASTSERVER>127.0.0.1</SHOUTCASTSERVER>\n<SHOUTCASTSERVERPORT>%1</SHOUTCASTSERVERPORT>\n")
                        .arg(port))));
  ASSERT_TRUE(writeWhole(dataFolder(run.home) + QStringLiteral("/broadcast_password"), password.toUtf8()));
  QFile::setPermissions(dataFolder(run.home) + QStringLiteral("/broadcast_password"), QFile::ReadOwner | QFile::WriteOwner);
  ASSERT_TRUE(writeWhole(dataFolder(run.home) + QStringLiteral("/startup.tnvscript"), "click showwindow,_shoutcast\n"));
  ASSERT_TRUE(run.start(bin + QStringLiteral("/turnova-fe"), {tone}));
  ASSERT_TRUE(run.showsMainWindow(60000)) << run.fe.readAll().toStdString();
  const QRect window = shownWindow(run.display(), QStringLiteral("_shoutcast"), 30000);
  ASSERT_FALSE(window.isNull()) << frontEndLog(run.home).toStdString();
  ASSERT_TRUE(waitFor([&] { return frontEndLog(run.home).contains(QStringLiteral("Loaded ") + tone); }, 30000))
      << frontEndLog(run.home).toStdString();
  ASSERT_TRUE(clickOn(run.env, 40, 174));  // deck 0's play

  // The mount typed over the one shown.
  const QPoint at = window.topLeft();
  ASSERT_TRUE(clickOn(run.env, at.x() + 300, at.y() + 185));
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(xdotoolOn(run.env, {QStringLiteral("key"), QStringLiteral("BackSpace")}));
  ASSERT_TRUE(xdotoolOn(run.env, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("/live.ogg")}));
  // The format's list, and its second row.
  const std::map<QString, QRect> before = viewableWindows(run.display());
  ASSERT_TRUE(clickOn(run.env, at.x() + 340, at.y() + 209));
  QRect list;
  QString listId;
  ASSERT_TRUE(waitFor([&] {
    for (const auto& [id, rect] : viewableWindows(run.display()))
      if (!before.count(id) && rect.width() > 10 && rect.height() > 10) std::tie(listId, list) = std::tie(id, rect);
    return !list.isNull();
  }, 20000)) << "the format's list did not open";
  ASSERT_TRUE(clickOn(run.env, list.x() + 20, list.y() + list.height() * 3 / 4));
  ASSERT_TRUE(waitFor([&] { return !viewableWindows(run.display()).count(listId); }, 20000)) << "the format's list stays";
  ASSERT_TRUE(clickOn(run.env, at.x() + 318, at.y() + 158));  // Connect

  // What a listener hears: three seconds read back by ffmpeg from the mount, once it is there.
  const QString mount = QStringLiteral("http://127.0.0.1:%1/live.ogg").arg(port);
  QByteArray heard;
  waitFor([&] {
    heard = outputOf(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", mount, "-t", "3", "-f", "s16le", "-ac", "1", "-ar",
                                                "44100", "-"},
                     20000);
    return heard.size() >= 44100 * 2 * 2;
  }, 60000);
  ASSERT_GE(heard.size(), 44100 * 2 * 2) << "nothing heard at " << mount.toStdString() << "\n"
                                         << frontEndLog(run.home).right(3000).toStdString();
  const QByteArray probe = outputOf(QStringLiteral("ffmpeg"), {"-nostdin", "-i", mount, "-t", "0.5", "-f", "null", "-"}, 20000, true);
  EXPECT_TRUE(probe.contains("Input #0, ogg")) << probe.toStdString();
  const auto* s = reinterpret_cast<const qint16*>(heard.constData());
  const qsizetype n = heard.size() / 2;
  // Crossings counted with a margin, so the coder's noise near zero adds none.
  int crossings = 0, loud = 0;
  bool high = s[0] > 0;
  for (qsizetype i = 1; i < n; ++i) {
    if (high ? s[i] < -1000 : s[i] > 1000) {
      high = !high;
      ++crossings;
    }
    loud += std::abs(s[i]) > 3000;
  }
  const double hz = crossings / 2.0 / (static_cast<double>(n) / 44100);
  std::printf("heard at %s: %.1f Hz, %lld of %lld samples loud\n", mount.toUtf8().constData(), hz, static_cast<long long>(loud),
              static_cast<long long>(n));
  EXPECT_NEAR(hz, 1000, 10) << "the stream does not carry the deck's tone";
  EXPECT_GT(loud, n / 4);
  EXPECT_TRUE(quitAnsweringYes(run.env, run.fe, 60000));
}

}  // namespace
