// The main menu in the program itself, as a new user finds it: turnova with its default skin
// on an Xvfb of the test's own, the menu button of the main window clicked with the pointer
// (and the backdrop's right press), Down and Return choose "Console", and the console
// window appears; Escape closes the menu. Then the console's web and status servers, and the
// menu's Icecast item streaming the master to an icecast2 server of the check's own.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QThread>

#include <array>
#include <functional>
#include <memory>

#include "decks/deck_state.h"
#include "shell/app_globals.h"
#include "shell/main_loop.h"
#include "shell/program_test_support.h"
#include "shell/settings.h"
#include "shell/settings_file.h"
#include "tests/support/icecast_server.h"
#include "tests/support/build_paths.h"
#include "../../../tests/support/ordinary_user.h"

namespace turnova {
namespace {

using testing::ProgramHome;
using testing::XvfbServer;
using testing::waitFor;

const QString kBinDir = QString::fromUtf8(TNV_BIN_DIR);
// From data/skins/orvane.xml: the middle of the main window's menu button.
const QPoint kMenuButton(245, 10);
// The console's caption: the program's name and build.
const QString kConsole = appName + QStringLiteral(" #") + QString::number(programVersion.revision);


quint16 freePort() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// dj.ini of a first start on the null output, every item written, with the servers' ports:
// the start's choices as firstStartSettingsOnNullOutput makes them.
QByteArray settingsWithPorts(quint16 web, quint16 status) {
  const Settings saved = settings;
  const QString savedSkin = currentSkin;
  const int savedInterval = frameInterval;
  std::array<float, 5> savedRanges{};
  for (size_t d = 0; d < players.size(); ++d) savedRanges[d] = players[d].pitchRange;
  settings = Settings{};
  settings.outputDriver = QStringLiteral("ASIO - Null output");
  frameInterval = 25;
  settings.graphicsFrameInterval = frameInterval;
  for (DeckState& deck : players) deck.pitchRange = 8.0f;
  // The memory a start gives tracks on this machine, so the track is decoded whole.
  settings.asioMaxMemory = 400 * 1024 * 1024;
  settings.memoryPerStream = 45 * 1024 * 1024;
  settings.outputBufferSize = 12;
  settings.drawSpectrum = true;
  settings.webServerPort = web;
  settings.statusServerPort = status;
  currentSkin.clear();
  const QByteArray ini = djIniText();
  settings = saved;
  currentSkin = savedSkin;
  frameInterval = savedInterval;
  for (size_t d = 0; d < players.size(); ++d) players[d].pitchRange = savedRanges[d];
  return ini;
}

// The status client. It shows the token, then reads records until deck 1 has played on for
// 40 records after both hostile clients were closed (or the bound passes), and prints what it
// saw as JSON. The hostile clients: 64 KB of text without an element to the status port before
// it connects, 9 KB of junk without a request line to the web port while it reads.
const char* const kClient = R"PY(
import json, re, socket, sys, time
status_port, web_port, token = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
out = {"decks": [], "hello": 0, "filename": "", "statusFloodClosed": False, "webFloodClosed": False,
       "playingAfter": 0, "positionsRise": False}

def flood(port, data):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    try:
        s.sendall(data)
    except OSError:
        return True
    s.settimeout(30)
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False
    finally:
        s.close()

out["statusFloodClosed"] = flood(status_port, b"x" * (64 * 1024 + 100))
c = socket.create_connection(("127.0.0.1", status_port), timeout=30)
c.sendall(b"<auth>" + token.encode() + b"</auth>")
buffer, decks, positions = b"", set(), []
web_done, end = False, time.time() + 90
while time.time() < end:
    chunk = c.recv(65536)
    if not chunk:
        break
    buffer += chunk
    out["hello"] += buffer.count(b"<MSG>hello</MSG>")
    buffer = buffer.replace(b"<MSG>hello</MSG>", b"")
    while b"</SPEC>" in buffer:
        record, buffer = buffer.split(b"</SPEC>", 1)
        deck = int(re.search(rb"<P>(\d+)</P>", record).group(1))
        decks.add(deck)
        name = re.search(rb"<FILENAME>(.*?)</FILENAME>", record, re.S)
        if name and deck == 0:
            out["filename"] = name.group(1).decode("utf-8", "replace")
        if deck == 0 and b"<PL>1</PL>" in record:
            positions.append(int(re.search(rb"<POS>(-?\d+)</POS>", record).group(1)))
            if web_done:
                out["playingAfter"] += 1
    if not web_done and len(decks) == 4 and len(positions) >= 5:
        out["webFloodClosed"] = flood(web_port, bytes(range(256)) * 36)
        web_done, mark = True, len(positions)
    if web_done and out["playingAfter"] >= 40:
        out["positionsRise"] = positions[-1] > positions[mark]
        break
out["decks"] = sorted(decks)
print(json.dumps(out))
)PY";

class MainMenuOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const QString tool = testing::missingTool({"Xvfb", "xwininfo", "xdotool"}); !tool.isEmpty()) {
      if (testing::underCi()) FAIL() << tool.toStdString() << " is missing although the install script installs it";
      GTEST_SKIP() << tool.toStdString() << " is not installed";
    }
    ASSERT_TRUE(home.valid() && home.writeFirstStartSettings());
    xvfb = std::make_unique<XvfbServer>(QStringLiteral("1280x800"));
    ASSERT_FALSE(xvfb->display().isEmpty());
    program.setProcessEnvironment(home.environment(xvfb->display()));
    program.setProcessChannelMode(QProcess::MergedChannels);
  }
  bool shown(const QString& title) const {
    const auto all = testing::topLevelWindows(xvfb->display());
    const auto w = all.find(title);
    return w != all.end() && w->second.viewable;
  }
  QRect place(const QString& title) const {
    const auto all = testing::topLevelWindows(xvfb->display());
    const auto w = all.find(title);
    return w == all.end() ? QRect() : w->second.rect;
  }
  QString titles() const {
    QString out;
    for (const auto& [title, w] : testing::topLevelWindows(xvfb->display()))
      out += QStringLiteral("'%1' %2,%3 %4x%5 %6; ")
                 .arg(title)
                 .arg(w.rect.x())
                 .arg(w.rect.y())
                 .arg(w.rect.width())
                 .arg(w.rect.height())
                 .arg(w.viewable ? "shown" : "hidden");
    return out;
  }
  QByteArray output(const QString& tool, const QStringList& args, int boundMs = 30000) const {
    QProcess p;
    p.setProcessEnvironment(home.environment(xvfb->display()));
    p.start(tool, args);
    if (!p.waitForFinished(boundMs)) {
      p.kill();
      p.waitForFinished();
      return {};
    }
    return p.readAllStandardOutput();
  }
  bool xdotool(const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(home.environment(xvfb->display()));
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(30000) && p.exitCode() == 0;
  }

  ProgramHome home;
  std::unique_ptr<XvfbServer> xvfb;
  QProcess program;
};

TEST_F(MainMenuOnXvfb, TheMenuButtonOpensTheMenuAndConsoleShowsTheConsole) {
  testing::StopProgram stop{program};
  program.start(kBinDir + QStringLiteral("/turnova"), {QStringLiteral("-logall")});
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(waitFor([&] { return home.logText().contains("Ready for use.") && shown("Turnova"); }, 90000))
      << QString::fromUtf8(program.readAll()).toStdString();
  EXPECT_FALSE(shown(kConsole));
  const QPoint at = place("Turnova").topLeft() + kMenuButton;
  ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
  ASSERT_TRUE(waitFor([&] { return shown("SystemMenu"); }, 20000))
      << "no menu window after the button at " << at.x() << "," << at.y() << "; windows: " << titles().toStdString()
      << "\n" << home.logText().right(1500).toStdString();
  // The menu opens below the button, left-aligned with it.
  EXPECT_EQ(place("SystemMenu").left(), place("Turnova").left() + 232);
  ASSERT_TRUE(xdotool({"key", "Down"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  EXPECT_TRUE(waitFor([&] { return shown(kConsole); }, 20000)) << "Console was not shown";
  EXPECT_TRUE(waitFor([&] { return !shown("SystemMenu"); }, 20000)) << "the menu stayed open";

  // A right press on the backdrop opens the menu too, at the pointer; Escape closes it
  // without choosing. Right of the playlist and below the second deck only the backdrop is.
  const QPoint bg(1220, 478);
  ASSERT_TRUE(shown("Form1")) << titles().toStdString();
  ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(bg.x()), QString::number(bg.y()), "click", "3"}));
  ASSERT_TRUE(waitFor([&] { return shown("SystemMenu"); }, 20000)) << titles().toStdString();
  // Too wide for the room to the screen's right edge: it opens to the left of the pointer.
  EXPECT_EQ(place("SystemMenu").right() + 1, bg.x());
  EXPECT_EQ(place("SystemMenu").top(), bg.y());
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_TRUE(waitFor([&] { return !shown("SystemMenu"); }, 20000));
  EXPECT_EQ(program.state(), QProcess::Running);
}

// The console and both servers, tried as a new user would: both switched on from the command
// line on free ports, a track for deck 1 (played through the page's control) and a start
// script that sends the light-show client a message. The menu opens the console; curl reads
// the page; a python3 status client that shows the token follows the four decks while hostile
// clients flood both ports, and the music plays on.
TEST_F(MainMenuOnXvfb, TheConsoleAndBothServersServeWhileHostileClientsAreClosed) {
  if (const QString tool = testing::missingTool({"import", "sox", "curl", "python3"}); !tool.isEmpty()) {
    if (testing::underCi()) FAIL() << tool.toStdString() << " is missing although the install script installs it";
    GTEST_SKIP() << tool.toStdString() << " is not installed";
  }
  const quint16 webPort = freePort(), statusPort = freePort();
  ASSERT_TRUE(webPort && statusPort && webPort != statusPort);
  ASSERT_TRUE(QDir().mkpath(home.userFolder()));
  QFile ini(home.userFolder() + QStringLiteral("/dj.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write(settingsWithPorts(webPort, statusPort));
  ini.close();
  QFile script(home.userFolder() + QStringLiteral("/hello.txt"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("send glimvo hello\r\n");
  script.close();
  const QString track = home.root() + QStringLiteral("/Opening Night.mp3");
  ASSERT_TRUE(testing::runTool(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", track, "synth", "120", "sine",
                                                       "440", "vol", "0.5"},
                               60000));

  testing::StopProgram stop{program};
  // The track comes first: the program opens its first argument only when it is no switch.
  program.start(kBinDir + QStringLiteral("/turnova"),
                {track, "-logall", "-webserver", "-glimvo", "-script:hello.txt"});
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(waitFor([&] { return home.logText().contains("Ready for use.") && shown("Turnova"); }, 90000))
      << QString::fromUtf8(program.readAll()).toStdString();

  // The menu button, Down to "Console" and Return: the console with the start's log lines.
  ASSERT_FALSE(shown(kConsole));
  const QPoint at = place("Turnova").topLeft() + kMenuButton;
  ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
  ASSERT_TRUE(waitFor([&] { return shown("SystemMenu"); }, 20000));
  ASSERT_FALSE(output("xdotool", {"search", "--onlyvisible", "--name", "^SystemMenu$"}).trimmed().isEmpty());
  ASSERT_TRUE(xdotool({"key", "Down"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(waitFor([&] { return shown(kConsole); }, 20000));
  // The log list is filled: white text on its black ground in the upper rows.
  const QString shotPath = home.root() + QStringLiteral("/console.png");
  int textPixels = 0;
  ASSERT_TRUE(waitFor(
      [&] {
        const QRect console = place(kConsole);
        output("import", {"-window", "root", "-crop",
                       QStringLiteral("%1x%2+%3+%4").arg(console.width()).arg(std::min(console.height(), 120)).arg(console.x()).arg(console.y()),
                       shotPath});
        const QImage shot(shotPath);
        textPixels = 0;
        for (int y = 0; y < shot.height(); ++y)
          for (int x = 0; x < shot.width(); ++x) textPixels += qGray(shot.pixel(x, y)) > 230;
        return textPixels > 200;
      },
      20000))
      << "the console's list looks empty (" << textPixels << " text pixels)";
  EXPECT_TRUE(home.logText().contains("Server started on port " + QString::number(statusPort)));

  // The web page names deck 1's track.
  QByteArray page;
  EXPECT_TRUE(waitFor(
      [&] {
        page = output("curl", {"-sS", "--max-time", "20", QStringLiteral("http://127.0.0.1:%1/").arg(webPort)});
        return page.contains("Opening Night");
      },
      30000))
      << page.toStdString();

  QFile tokenFile(home.root() + QStringLiteral("/data/Turnova/settings/remote_console.token"));
  ASSERT_TRUE(tokenFile.open(QIODevice::ReadOnly));
  const QByteArray token = tokenFile.readAll().trimmed();
  ASSERT_EQ(token.size(), 64);
  // Deck 1 starts through the page's control with the token, as the page's own links do.
  const QByteArray played = output("curl", {"-sS", "--max-time", "20",
                                         QStringLiteral("http://127.0.0.1:%1/control/play/0?token=%2")
                                             .arg(webPort)
                                             .arg(QString::fromLatin1(token))});
  EXPECT_TRUE(played.contains("Opening Night")) << played.toStdString();
  QFile client(home.root() + QStringLiteral("/status_client.py"));
  ASSERT_TRUE(client.open(QIODevice::WriteOnly));
  client.write(kClient);
  client.close();
  const QByteArray seen = output("python3", {client.fileName(), QString::number(statusPort), QString::number(webPort),
                                          QString::fromLatin1(token)},
                              150000);
  const QJsonObject o = QJsonDocument::fromJson(seen).object();
  ASSERT_FALSE(o.isEmpty()) << seen.toStdString() << home.logText().right(2000).toStdString();
  EXPECT_TRUE(o["statusFloodClosed"].toBool());
  EXPECT_TRUE(o["webFloodClosed"].toBool());
  EXPECT_EQ(o["decks"].toVariant().toList().size(), 4) << seen.toStdString();
  EXPECT_EQ(o["hello"].toInt(), 1) << seen.toStdString();
  EXPECT_EQ(o["filename"].toString(), track);
  EXPECT_GE(o["playingAfter"].toInt(), 40) << seen.toStdString() << home.logText().right(3000).toStdString()
                                           << QString::fromUtf8(program.readAll()).right(3000).toStdString();
  EXPECT_TRUE(o["positionsRise"].toBool()) << seen.toStdString();
  EXPECT_EQ(program.state(), QProcess::Running);
  const QString log = home.logText();
  EXPECT_TRUE(log.contains("more than 64 KB")) << log.right(2000).toStdString();
  EXPECT_FALSE(log.contains(QString::fromLatin1(token))) << "the token is in the log";
}

}  // namespace
}  // namespace turnova

namespace turnova {
namespace {

// Streaming the master to Icecast, tried as a DJ who has Debian's icecast2: the check starts
// the server itself as an ordinary user on a free port of the loopback interface, then turnova
// with a 1000 Hz tone on deck 1, played. The menu's "Start/Stop Icecast/Shoutcast stream" with
// no settings yet streams nothing and says what to set in which file; with the file's password
// set, the same item streams, and ffmpeg hears the tone at the listeners' address.
TEST_F(MainMenuOnXvfb, TheMenusIcecastItemStreamsTheMasterOnceItsFileHoldsThePassword) {
  TNV_RUN_AS_ORDINARY_USER();
  if (const QString tool = testing::missingTool({"icecast2", "ffmpeg", "sox", "curl"}); !tool.isEmpty()) {
    if (testing::underCi()) FAIL() << tool.toStdString() << " is missing although the install script installs it";
    GTEST_SKIP() << tool.toStdString() << " is not installed";
  }
  // Run as an ordinary user, the program runs from this test program's own (mirrored) folder.
  const QString binDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
  const QString root = home.root();
  const QString password = QStringLiteral("pw%1").arg(QDateTime::currentMSecsSinceEpoch());
  tnv::testing::IcecastServer icecast(root, password);
  ASSERT_TRUE(icecast.start()) << "icecast2 did not serve";
  const int port = icecast.port();

  const QString tone = root + QStringLiteral("/tone.wav");
  ASSERT_TRUE(testing::runTool(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "120", "sine", "1000",
                                                      "vol", "0.5"}));
  QProcessEnvironment env = home.environment(xvfb->display());
  program.setProcessEnvironment(env);
  testing::StopProgram stop{program};
  program.start(binDir + QStringLiteral("/turnova"), {tone, QStringLiteral("-logall")});
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(waitFor([&] { return home.logText().contains("Command line opened.") && shown("Deck 1"); }, 90000))
      << home.logText().right(2000).toStdString();
  const QPoint play = place("Deck 1").topLeft() + QPoint(40, 173);  // the deck's PLAY (10, 160, 60 x 26)
  ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(play.x()), QString::number(play.y()), "click", "1"}));
  // The menu button, then the broadcast item: Console, effect panels, background, playlist,
  // Options, Sampler, Build Tag Cache..., Save Tags now, then it.
  const auto chooseStream = [&] {
    const QPoint at = place("Turnova").topLeft() + kMenuButton;
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
    ASSERT_TRUE(waitFor([&] { return shown("SystemMenu"); }, 20000)) << titles().toStdString();
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(xdotool({"key", "Down"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(waitFor([&] { return !shown("SystemMenu"); }, 20000));
  };
  const QString ini = home.userFolder() + QStringLiteral("/dsp_sc.ini");
  ASSERT_NO_FATAL_FAILURE(chooseStream());
  EXPECT_TRUE(waitFor([&] { return home.logText().contains(QStringLiteral("Not streaming: set host, port, mount and password")); }, 20000))
      << home.logText().right(2000).toStdString();
  EXPECT_TRUE(home.logText().contains(ini)) << home.logText().right(2000).toStdString();
  ASSERT_TRUE(QFileInfo::exists(ini));

  // The file the first click made, with the server's port and password.
  {
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("protocol=icecast2\nhost=127.0.0.1\nport=%1\nmount=/turnova\nuser=source\npassword=%2\nformat=mp3\n"
                           "bitrate=128\n")
                .arg(port)
                .arg(password)
                .toUtf8());
  }
  ASSERT_NO_FATAL_FAILURE(chooseStream());
  // What a listener hears at the mount, read back by ffmpeg.
  const tnv::testing::HeardStream heard = tnv::testing::listenAt(QStringLiteral("http://127.0.0.1:%1/turnova").arg(port));
  ASSERT_TRUE(heard.whole()) << "nothing heard at the mount\n" << home.logText().right(2000).toStdString();
  std::printf("heard at the mount: %.1f Hz, %lld of %lld samples loud\n", heard.hz, static_cast<long long>(heard.loud),
              static_cast<long long>(heard.count));
  EXPECT_NEAR(heard.hz, 1000, 10) << "the stream does not carry the deck's tone";
  EXPECT_GT(heard.loud, heard.count / 4);
  EXPECT_EQ(program.state(), QProcess::Running);
}

}  // namespace
}  // namespace turnova
