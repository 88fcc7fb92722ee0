#pragma once
// Shared by the checks that start the real front end (turnova-fe) under Xvfb: the run around it
// (a private JACK dummy server, an X server and a home of the check's own, its settings file), where
// its data folder lies in the test's home, its log, and whether its main window is on screen.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/audio/testing/named_jack_server.h"
#include "tests/support/ci_skip.h"
#include "tests/support/program_on_screen.h"
#include "tests/support/xvfb_server.h"

// Ends the check when a tool the install script installs is missing: a failure under CI, a skip
// elsewhere. `TNV_NEED_TOOLS("Xvfb", "xdotool");`
#define TNV_NEED_TOOLS(...)                                                                   \
  if (const QString tnvMissing = ::turnova::testing::missingTool({__VA_ARGS__}); !tnvMissing.isEmpty()) { \
    if (::turnova::testing::underCi()) FAIL() << "missing " << tnvMissing.toStdString();    \
    GTEST_SKIP() << "missing " << tnvMissing.toStdString();                                  \
  }

namespace turnova::testing {

using tnv::testing::missingTool;
using tnv::testing::pointerMoveTo;
using tnv::testing::runTool;
using tnv::testing::StopProgram;
using tnv::testing::threadStacks;
using tnv::testing::topLevelWindowList;
using tnv::testing::topLevelWindows;
using tnv::testing::underCi;
using tnv::testing::waitFor;
using tnv::testing::WindowPlace;
using tnv::testing::XvfbServer;
// The front end's home: its files are found by dataFolder below.
using ProgramHome = tnv::testing::ScreenHome;

// A file's whole text; empty when it cannot be read.
inline QString fileText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Writes the whole file anew; true when every byte was written.
inline bool writeWhole(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A TCP port of the loopback address that nothing listens on now; 0 when none was found.
inline int freeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// The Python that has mutagen: the system's, whatever interpreter comes first on PATH.
inline QString pythonProgram() {
  return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                               : QStringLiteral("python3");
}

// Runs a tool to its end in that environment; true when it exited normally with 0.
inline bool runTool(const QProcessEnvironment& env, const QString& tool, const QStringList& args, int ms = 60000) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(tool, args);
  return p.waitForFinished(ms) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A kick track of `bpm` lasting `seconds` at 44.1 kHz as WAV, written by python3 alone: a
// decaying 55 Hz kick with a short 1 kHz click on every beat, which the tempo analysis is sure of.
// A title, when given, goes into its LIST INFO chunk (INAM, UTF-8).
inline bool writeKickTrack(const QString& path, double bpm, int seconds, const QString& title = QString()) {
  const char* script = R"PY(
import math, struct, sys, wave
path, bpm, seconds, title = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4].encode()
rate = 44100
n = rate * seconds
samples = [0.0] * n
t = 0.05
while t < seconds:
    start = int(t * rate)
    for i in range(int(0.15 * rate)):
        if start + i >= n: break
        tau = i / rate
        samples[start + i] += 20000 * math.sin(2 * math.pi * 55 * tau) * math.exp(-tau / 0.04)
        if i < 0.01 * rate: samples[start + i] += 8000 * math.sin(2 * math.pi * 1000 * i / rate)
    t += 60.0 / bpm
w = wave.open(path, 'wb'); w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
w.writeframes(b''.join(struct.pack('<hh', int(max(-32768, min(32767, s))), int(max(-32768, min(32767, s)))) for s in samples))
w.close()
if title:
    text = title + b'\0' + (b'\0' if len(title) % 2 == 0 else b'')
    info = b'INFO' + b'INAM' + struct.pack('<I', len(title) + 1) + text
    data = open(path, 'rb').read() + b'LIST' + struct.pack('<I', len(info)) + info
    open(path, 'wb').write(data[:4] + struct.pack('<I', len(data) - 8) + data[8:])
)PY";
  return runTool(QProcessEnvironment::systemEnvironment(), pythonProgram(),
                 {QStringLiteral("-c"), QString::fromLatin1(script), path, QString::number(bpm), QString::number(seconds), title});
}

// The connections `jack_lsp -c` shows for the server: port lines, each followed by the ports it
// is connected to (indented).
inline QString jackConnections(const QString& server) {
  QProcess lsp;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
  lsp.setProcessEnvironment(env);
  lsp.start(QStringLiteral("jack_lsp"), {QStringLiteral("-s"), server, QStringLiteral("-c")});
  lsp.waitForFinished(20000);
  return QString::fromUtf8(lsp.readAllStandardOutput());
}

// The strength of a frequency in a mono float recording (Goertzel, as an amplitude).
inline double toneStrength(const std::vector<float>& s, double hz, double rate) {
  const double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w);
  double a = 0, b = 0;
  for (float v : s) {
    const double n = v + c * a - b;
    b = a;
    a = n;
  }
  const double power = a * a + b * b - c * a * b;
  return s.empty() ? 0 : 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(s.size());
}

// The whole screen of the environment's display, photographed by ImageMagick's import into
// `path`, as 32-bit RGB; null when it could not be taken.
inline QImage screenShot(const QProcessEnvironment& env, const QString& path) {
  QProcess importer;
  importer.setProcessEnvironment(env);
  importer.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
  QImage shot;
  if (!importer.waitForFinished(20000) || !shot.load(path)) return QImage();
  return shot.convertToFormat(QImage::Format_RGB32);
}

// Bands of consecutive pixel lines of a screenshot's area holding light text (the lists' default
// colour), as their first and last lines: rows are counted so, whatever font draws them.
inline std::vector<std::pair<int, int>> textBandSpans(const QImage& shot, const QRect& area) {
  std::vector<std::pair<int, int>> bands;
  bool inBand = false;
  for (int y = area.top(); y <= area.bottom() && y < shot.height(); ++y) {
    bool text = false;
    for (int x = area.left(); x <= area.right() && x < shot.width() && !text; ++x) {
      const QRgb p = shot.pixel(x, y);
      text = qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
    }
    if (text && !inBand) bands.push_back({y, y});
    if (text) bands.back().second = y;
    inBand = text;
  }
  return bands;
}

// xdotool run on the environment's display; true when it ended well.
inline bool xdotoolOn(const QProcessEnvironment& env, const QStringList& args) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("xdotool"), args);
  return p.waitForFinished(20000) && p.exitCode() == 0;
}

// One click of the first button at x,y of the environment's display.
inline bool clickOn(const QProcessEnvironment& env, int x, int y) {
  return xdotoolOn(env, {QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                         QStringLiteral("1")});
}

inline QString dataFolder(const ProgramHome& home) { return home.root() + QStringLiteral("/data/Turnova/frontend"); }

// The skin `name` in the home: the base skin's XML (a file) with one more window (its XML) and
// the default skin's pictures from the build in `bin`, and a start-up script that shows that
// window. False when a step failed.
inline bool writeSkinWithWindow(const ProgramHome& home, const QString& bin, const QString& name, const QString& baseXml,
                                const QByteArray& window) {
  const QString skins = dataFolder(home) + QStringLiteral("/skins");
  if (!QDir().mkpath(skins)) return false;
  QByteArray skin = fileText(baseXml).toUtf8();
  if (skin.isEmpty()) return false;
  skin.replace("</skin>", window + "</skin>");
  return writeWhole(skins + QLatin1Char('/') + name + QStringLiteral(".xml"), skin) &&
         QFile::link(bin + QStringLiteral("/frontend/skins/orvane"), skins + QLatin1Char('/') + name) &&
         writeWhole(dataFolder(home) + QStringLiteral("/startup.tnvscript"), "click showwindow," + name.toUtf8() + "\n");
}

// The front end's log file as text; empty while there is none.
inline QString frontEndLog(const ProgramHome& home) {
  QFile f(dataFolder(home) + QStringLiteral("/log_dx.txt"));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The place of the viewable top-level window of that title once it is shown, waiting up to `ms`;
// null when it was not shown by then.
inline QRect shownWindow(const QString& display, const QString& title, int ms) {
  QRect found;
  waitFor([&] {
    for (const auto& [name, place] : topLevelWindowList(display))
      if (place.viewable && name == title) found = place.rect;
    return !found.isNull();
  }, ms);
  return found;
}

// True while a viewable top-level window of that title is on the display.
inline bool windowShown(const QString& display, const QString& title) {
  for (const auto& [name, place] : topLevelWindowList(display))
    if (place.viewable && name == title) return true;
  return false;
}

inline bool mainWindowShown(const QString& display) { return windowShown(display, QStringLiteral("Turnova")); }

// The settings file of a front end whose first output plays on the first two channels of
// `output`, with `more` settings' lines after it.
inline QString outputConfig(const QString& output, const QString& more = QString()) {
  return QStringLiteral("<TURNOVACONFIG>\n<OUTPUTDEVICE0>%1</OUTPUTDEVICE0>\n<OUTPUTCHANNELS0>0/1</OUTPUTCHANNELS0>\n")
             .arg(output) +
         more + QStringLiteral("</TURNOVACONFIG>\n");
}

// One start of the front end as a new user meets it: a private JACK dummy server when the check
// names one (the name gets the test's process id), an X server and a home of the check's own,
// and the environment the program runs in (kept off any JACK server it is not pointed at).
// Members end in the reverse order: the program is stopped before its display and its server.
class FrontEndOnXvfb {
 public:
  explicit FrontEndOnXvfb(const std::string& jackPrefix = std::string(), const QString& screen = QStringLiteral("1280x800"))
      : jackName(jackPrefix.empty() ? std::string() : jackPrefix + std::to_string(getpid())),
        jack_(jackName.empty() ? nullptr : std::make_unique<tnv::testing::NamedJackServer>(jackName)),
        jackAnswers_(jackName.empty() || jack_->answers()),
        x(screen),
        env(home.environment(x.display())) {
    if (!jackName.empty()) env.insert(QStringLiteral("JACK_NO_START_SERVER"), QStringLiteral("1"));
  }
  FrontEndOnXvfb(const FrontEndOnXvfb&) = delete;
  FrontEndOnXvfb& operator=(const FrontEndOnXvfb&) = delete;

  // Why the run cannot go on; empty when its servers and home are there.
  std::string problem() const {
    if (!jackAnswers_) return "the JACK server " + jackName + " does not answer";
    if (x.display().isEmpty()) return "Xvfb did not start";
    if (!home.valid()) return "no temporary home";
    return std::string();
  }
  bool ready() const { return problem().empty(); }
  QString display() const { return x.display(); }
  // The private JACK server, to end and start again under the program.
  tnv::testing::NamedJackServer& jackServer() { return *jack_; }
  // The output device that plays on the private JACK server.
  QString output() const { return QStringLiteral("ASIO - ") + QString::fromStdString(jackName); }

  // Writes the front end's settings file into its data folder.
  bool writeConfig(const QString& text) const {
    if (!QDir().mkpath(dataFolder(home))) return false;
    QFile f(dataFolder(home) + QStringLiteral("/config.xml"));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) > 0;
  }
  // Starts `program` in the run's environment, its output and errors merged; true once started.
  bool start(const QString& program, const QStringList& args) {
    fe.setProcessEnvironment(env);
    fe.setProcessChannelMode(QProcess::MergedChannels);
    fe.start(program, args);
    return fe.waitForStarted(10000);
  }
  // A start that stalls prints where the program stands; one that ended, how it ended and its log.
  bool showsMainWindow(int ms) const {
    if (waitFor([&] { return mainWindowShown(x.display()); }, ms)) return true;
    // The process object learns of an end only while it waits.
    auto& program = const_cast<QProcess&>(fe);
    if (program.state() != QProcess::Running || program.waitForFinished(1000))
      std::fprintf(stderr, "the front end ended before its main window showed: %s, code %d\n%s\n%s\n",
                   program.exitStatus() == QProcess::CrashExit ? "crashed" : "exited", program.exitCode(),
                   program.readAll().constData(), frontEndLog(home).toLocal8Bit().constData());
    else
      std::fprintf(stderr, "%s", threadStacks(program).toLocal8Bit().constData());
    if (!x.running()) std::fprintf(stderr, "the X server of %s has ended\n", x.display().toLocal8Bit().constData());
    return false;
  }

  const std::string jackName;

 private:
  std::unique_ptr<tnv::testing::NamedJackServer> jack_;
  bool jackAnswers_;

 public:
  XvfbServer x;
  ProgramHome home;
  QProcessEnvironment env;
  QProcess fe;

 private:
  StopProgram stop_{fe};
};

// Clicks at x,y of the environment's display and keeps `frames` of what an independent JACK
// client hears on the server's `port` from the first sound (louder than 0.05) on; empty when the
// click failed or nothing was heard within 30 s. The client only copies in its JACK callback (a
// recorder writing a file from a thread of its own lost blocks on a busy machine), and waits for
// the sound however long the machine takes to start it.
inline std::vector<float> heardAfterClick(const std::string& server, const std::string& port,
                                          const QProcessEnvironment& env, int x, int y, std::size_t frames) {
  // With many JACK servers on the machine a client's first open can be refused: tried again.
  std::unique_ptr<tnv::testing::JackRecorder> listener;
  if (!waitFor([&] {
        listener = std::make_unique<tnv::testing::JackRecorder>(server, 1, 48000 * 60);
        return listener->valid();
      }, 30000) ||
      !waitFor([&] { return listener->connect(port, 0); }, 30000))
    return {};
  listener->record(true);
  const std::vector<float>& heard = listener->channel(0);
  std::size_t onset = listener->frames();
  if (!clickOn(env, x, y)) return {};
  if (!waitFor([&] {
        for (const std::size_t end = listener->frames(); onset < end; ++onset)
          if (std::abs(heard[onset]) > 0.05f) return true;
        return false;
      }, 30000) ||
      !waitFor([&] { return listener->frames() >= onset + frames; }, 30000))
    return {};
  return std::vector<float>(heard.begin() + static_cast<long>(onset), heard.begin() + static_cast<long>(onset + frames));
}

// Gives the keyboard to the viewable window whose title matches `title` (no window manager
// runs), then presses `key`; false when no such window is shown. The key is a call of its own:
// chained after the search, xdotool sends the release to the found window by a plain event once
// that window has lost the focus (as a box that closes on the press has), the server's key stays
// down, and its repeats answer the next box that takes the focus.
inline bool pressOnWindow(const QProcessEnvironment& env, const QString& title, const QString& key) {
  if (!xdotoolOn(env, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title,
                       QStringLiteral("windowfocus"), QStringLiteral("%1"), QStringLiteral("sleep"), QStringLiteral("0.3")}))
    return false;
  return xdotoolOn(env, {QStringLiteral("key"), key});
}

// Answers the question quit asks with Alt+Y, again while the front end runs on (a key sent while
// the box maps, or before it has the keyboard, is lost); true once the front end has ended
// within the time.
inline bool answerQuitWithYes(const QProcessEnvironment& env, QProcess& fe, int ms) {
  for (int waited = 0; waited < ms; waited += 3000) {
    pressOnWindow(env, QStringLiteral("^A song is still playing"), QStringLiteral("alt+y"));
    if (fe.waitForFinished(3000)) return true;
  }
  return fe.state() == QProcess::NotRunning;
}

// Clicks the main window's quit button (the main window stands at 480,0) and, while a deck is
// heard, answers the question quit asks with Yes; true once the front end has ended within the
// time.
inline bool quitAnsweringYes(const QProcessEnvironment& env, QProcess& fe, int ms) {
  if (!clickOn(env, 785, 10)) return false;
  // Up to 3 s for the end, or for the question to show: a heard deck always asks.
  QElapsedTimer clicked;
  clicked.start();
  while (clicked.elapsed() < 3000) {
    if (fe.waitForFinished(200)) return true;
    if (xdotoolOn(env, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^A song is still playing")}))
      break;
  }
  return answerQuitWithYes(env, fe, ms);
}

}  // namespace turnova::testing
