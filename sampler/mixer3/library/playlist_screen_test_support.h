#pragma once
// For the checks of the playlist window through the program: the program started showing the
// window, a tagged WAV file (the program reads its rows' artist and title from the file's LIST
// INFO chunk) and the window's place as the X server has it.
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/program_test_support.h"

namespace turnova::testing {

// The start-up script that shows the playlist window, in the user folder: the program is
// started with "-script:showpl.txt".
inline bool writeShowPlaylistScript(const ProgramHome& home) {
  QFile script(home.userFolder() + QStringLiteral("/showpl.txt"));
  return script.open(QIODevice::WriteOnly) && script.write("click button_showpl\r\n") > 0;
}

// The light pixels of a band of a screenshot (rows drawn in the skin's light text).
inline int brightPixels(const QImage& shot, const QRect& band) {
  int n = 0;
  for (int y = band.top(); y <= band.bottom(); ++y)
    for (int x = band.left(); x <= band.right(); ++x)
      if (qGray(shot.pixel(x, y)) > 170) ++n;
  return n;
}

// The rows of text at the top of a list and the bright pixels of each: bands of one row's height
// (12 pixels in the default skin) from the list's top, up to the first band without text.
inline std::vector<int> lineWeights(const QImage& shot, const QRect& list) {
  std::vector<int> rows;
  for (int top = list.top(); top + 12 < list.bottom(); top += 12) {
    int n = 0;
    for (int y = top; y < top + 12; ++y)
      for (int x = list.left() + 2; x < list.right() - 20; ++x) n += qGray(shot.pixel(x, y)) > 170 ? 1 : 0;
    if (n < 60) break;  // a row of text holds far more; the list's edges far fewer
    rows.push_back(n);
  }
  return rows;
}

// Two seconds of tone with a LIST INFO chunk holding artist and title (the chunk the
// program's WAV tags are read from), appended after the audio by python.
inline bool makeTaggedWav(const QString& path, const QString& artist, const QString& title) {
  if (!runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                   QStringLiteral("2"), path, QStringLiteral("synth"), QStringLiteral("2"),
                                   QStringLiteral("sine"), QStringLiteral("440")}))
    return false;
  const char* script = R"py(
import struct, sys
path, artist, title = sys.argv[1], sys.argv[2].encode('cp1252'), sys.argv[3].encode('cp1252')
def entry(tag, text):
    text += b'\0'
    if len(text) % 2: text += b'\0'
    return tag + struct.pack('<I', len(text)) + text
info = b'INFO' + entry(b'IART', artist) + entry(b'INAM', title)
data = open(path, 'rb').read()
data += b'LIST' + struct.pack('<I', len(info)) + info
data = data[:4] + struct.pack('<I', len(data) - 8) + data[8:]
open(path, 'wb').write(data)
)py";
  return runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path, artist, title});
}

// The window's outer place on the screen, by its title; empty when it is not viewable.
inline QRect viewableWindow(const QProcessEnvironment& env, const QString& title) {
  QProcess info;
  info.setProcessEnvironment(env);
  info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), title});
  if (!info.waitForFinished(10000)) return {};
  const QString text = QString::fromUtf8(info.readAllStandardOutput());
  if (!text.contains(QStringLiteral("IsViewable"))) return {};
  const auto number = [&](const char* label) {
    const QRegularExpression re(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
    return re.match(text).captured(1).toInt();
  };
  return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
}

// The default skin's three lists on the screen for its playlist window there: LB1 from 60 % of
// the width to 8 pixels before the right edge, LB3 from 8 pixels to 2 before the divider at
// 22 % (6 wide), LB2 from 2 after the divider to 8 before LB1; all from 46 pixels down to 40
// above the bottom.
inline std::array<QRect, 3> orvaneLists(const QRect& window, int dividerLeft = -1) {
  const int w = window.width(), h = window.height();
  const int lb1Left = static_cast<int>(std::nearbyint(60.0 * w / 100));
  if (dividerLeft < 0) dividerLeft = static_cast<int>(std::nearbyint(22.0 * w / 100));
  const int top = 46, height = h - 40 - top, lb2Left = dividerLeft + 6 + 2;
  return {QRect(lb1Left, top, w - 8 - lb1Left, height).translated(window.topLeft()),
          QRect(lb2Left, top, lb1Left - 8 - lb2Left, height).translated(window.topLeft()),
          QRect(8, top, dividerLeft - 2 - 8, height).translated(window.topLeft())};
}

// The tools the checks of the playlist window use; the missing one's name, or empty.
inline QString missingPlaylistScreenTool() {
  return missingTool({"Xvfb", "import", "sox", "xwininfo", "xdotool", "python3"});
}

// The program started as a new user starts it, showing its playlist window: a home of its own
// on the first start's settings with the start-up script that shows the window, an Xvfb of its
// own (or the display the check already has), and the program, stopped when the check ends.
class PlaylistScreen {
 public:
  explicit PlaylistScreen(const QString& binDir) : binDir_(binDir) {}
  PlaylistScreen(const PlaylistScreen&) = delete;
  PlaylistScreen& operator=(const PlaylistScreen&) = delete;

  // The home on the first start's settings, with the script that shows the playlist window.
  bool prepare() const { return home.valid() && home.writeFirstStartSettings() && writeShowPlaylistScript(home); }
  // The program is shown on `display`, or on an Xvfb of its own (1280 x 800) when none is given;
  // false when that Xvfb did not start.
  bool useDisplay(const QString& display = QString()) {
    if (display.isEmpty()) {
      xvfb_ = std::make_unique<XvfbServer>(QStringLiteral("1280x800"));
      if (xvfb_->display().isEmpty()) return false;
    }
    env = home.environment(display.isEmpty() ? xvfb_->display() : display);
    return true;
  }
  // Starts the program on `files` with everything logged, without the last session's playlist
  // and with the script that shows the playlist window; true once started.
  bool start(const QStringList& files) {
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(binDir_ + QStringLiteral("/turnova"),
                  files + QStringList{QStringLiteral("-logall"), QStringLiteral("-nopl"), QStringLiteral("-script:showpl.txt")});
    return program.waitForStarted(10000);
  }

  // Runs a tool on the program's display to its end (20 s at the most).
  void tool(const QString& name, const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(name, args);
    p.waitForFinished(20000);
  }
  void xdotool(const QStringList& args) const { tool(QStringLiteral("xdotool"), args); }
  // Without a window manager the deck windows may lie over the playlist window.
  void raisePlaylist() const {
    xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Playlist$"), QStringLiteral("windowraise")});
  }
  // The whole screen, photographed into `path`; null when that failed.
  QImage photograph(const QString& path) const {
    tool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path).convertToFormat(QImage::Format_RGB32);
  }
  // Photographs the screen (into screen.png of the home) while the playlist window is viewable,
  // raised first when `raise`: the shot, the window's place and its three lists are kept; false
  // while the window is not shown or the shot failed.
  bool look(bool raise) {
    window = viewableWindow(env, QStringLiteral("Playlist"));
    if (window.isEmpty()) return false;
    if (raise) raisePlaylist();
    shot = photograph(home.root() + QStringLiteral("/screen.png"));
    lists = orvaneLists(window);
    return !shot.isNull();
  }
  // Looks every `pauseMs` while the program runs until done() holds for a look; false once `ms`
  // have passed.
  bool waitForLook(const std::function<bool()>& done, int ms, bool raise, int pauseMs) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms && program.state() == QProcess::Running) {
      QThread::msleep(static_cast<unsigned long>(pauseMs));
      if (look(raise) && done()) return true;
    }
    return false;
  }
  // What the program wrote and the end of its log, for a failure's message.
  std::string state() {
    return program.readAll().toStdString() + "\nlog:\n" + home.logText().right(3000).toStdString();
  }
  // Clicks the main window's exit button (at `exit` in that window) and, while a deck is heard,
  // answers the question the program asks first; true once the program has ended.
  bool exitByButton(const QPoint& exit) {
    const QRect mixer = viewableWindow(env, QStringLiteral("Turnova"));
    if (mixer.isEmpty()) return false;
    const QPoint exitAt = mixer.topLeft() + exit;
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(exitAt.x() + 30), QString::number(exitAt.y() + 30)});
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(exitAt.x()), QString::number(exitAt.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    QElapsedTimer asked;
    asked.start();
    while (program.state() == QProcess::Running && asked.elapsed() < 60000 && !program.waitForFinished(1000))
      if (!viewableWindow(env, QStringLiteral("Are you sure?")).isEmpty()) {
        xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Are you sure\\?$"), QStringLiteral("windowfocus"),
                 QStringLiteral("--sync")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
      }
    return program.state() == QProcess::NotRunning;
  }

 private:
  QString binDir_;

 public:
  ProgramHome home;

 private:
  std::unique_ptr<XvfbServer> xvfb_;

 public:
  QProcessEnvironment env;
  QProcess program;
  // The last look at the screen.
  QImage shot;
  QRect window;
  std::array<QRect, 3> lists;

 private:
  StopProgram stop_{program};
};

}  // namespace turnova::testing
