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

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "front_end_program_test_support.h"
#include "tests/support/icecast_server.h"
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
  tnv::testing::IcecastServer icecast(root, password);
  ASSERT_TRUE(icecast.start()) << "icecast2 did not serve";
  const int port = icecast.port();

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

  // What a listener hears at the mount, read back by ffmpeg.
  const QString mount = QStringLiteral("http://127.0.0.1:%1/live.ogg").arg(port);
  const tnv::testing::HeardStream heard = tnv::testing::listenAt(mount);
  ASSERT_TRUE(heard.whole()) << "nothing heard at " << mount.toStdString() << "\n"
                             << frontEndLog(run.home).right(3000).toStdString();
  const QByteArray probe = outputOf(QStringLiteral("ffmpeg"), {"-nostdin", "-i", mount, "-t", "0.5", "-f", "null", "-"}, 20000, true);
  EXPECT_TRUE(probe.contains("Input #0, ogg")) << probe.toStdString();
  std::printf("heard at %s: %.1f Hz, %lld of %lld samples loud\n", mount.toUtf8().constData(), heard.hz,
              static_cast<long long>(heard.loud), static_cast<long long>(heard.count));
  EXPECT_NEAR(heard.hz, 1000, 10) << "the stream does not carry the deck's tone";
  EXPECT_GT(heard.loud, heard.count / 4);
  EXPECT_TRUE(quitAnsweringYes(run.env, run.fe, 60000));
}

}  // namespace
