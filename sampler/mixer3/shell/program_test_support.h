#pragma once
// The program itself for end-to-end tests: an Xvfb server of the test's own, a home of
// temporary XDG folders, and the program's top-level windows as the server has them.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "../../../tests/support/ci_skip.h"
#include "../../../tests/support/xvfb_server.h"
#include "shell/folders.h"
#include "shell/null_output_settings_test_support.h"

// Skips the test when a tool the check needs is missing; fails instead under CI, where the
// install script has installed it.
#define TNV_REQUIRE_TOOLS(...)                                                                          \
  if (const QString tool = ::turnova::testing::missingTool({__VA_ARGS__}); !tool.isEmpty()) {           \
    if (::turnova::testing::underCi())                                                                  \
      FAIL() << tool.toStdString() << " is missing although the install script installs it";          \
    GTEST_SKIP() << tool.toStdString() << " is not installed";                                          \
  }

namespace turnova::testing {

using tnv::testing::XvfbServer;

struct WindowPlace {
  QString id;
  QRect rect;
  bool viewable = false;
};

// Every top-level window on the display with its title and place, in stacking order (two
// windows may share a title). A listing that failed or stalled on a busy machine is asked for
// again, so that it does not read as a screen without windows; empty when none came.
inline std::vector<std::pair<QString, WindowPlace>> topLevelWindowList(const QString& display) {
  std::vector<std::pair<QString, WindowPlace>> windows;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  QByteArray listing;
  for (int attempt = 0; attempt < 3 && listing.isEmpty(); ++attempt) {
    QProcess tree;
    tree.setProcessEnvironment(env);
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (tree.waitForFinished(10000) && tree.exitStatus() == QProcess::NormalExit && tree.exitCode() == 0) {
      listing = tree.readAllStandardOutput();
    } else {
      tree.kill();
      tree.waitForFinished();
    }
  }
  static const QRegularExpression entry(
      QString::fromLatin1(R"re((0x[0-9a-f]+) "([^"]*)": \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))re"));
  for (const QString& text : QString::fromUtf8(listing).split(u'\n')) {
    const auto m = entry.match(text);
    if (!m.hasMatch()) continue;
    QProcess info;
    info.setProcessEnvironment(env);
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), m.captured(1)});
    info.waitForFinished(10000);
    const bool viewable = info.readAllStandardOutput().contains("IsViewable");
    windows.emplace_back(m.captured(2), WindowPlace{m.captured(1),
                                                    QRect(m.captured(5).toInt(), m.captured(6).toInt(),
                                                          m.captured(3).toInt(), m.captured(4).toInt()),
                                                    viewable});
  }
  return windows;
}

// The top-level windows on the display by title, with their places on the screen.
inline std::map<QString, WindowPlace> topLevelWindows(const QString& display) {
  std::map<QString, WindowPlace> windows;
  for (auto& [title, place] : topLevelWindowList(display)) windows[title] = place;
  return windows;
}

// A home of the test's own: XDG config, data, cache and runtime folders in a temporary folder
// removed at the end, and the environment that points the program at them and at a display.
class ProgramHome {
 public:
  ProgramHome() {
    for (const char* sub : {"config", "data", "cache", "runtime"}) QDir(root()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root() + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  bool valid() const { return dir_.isValid(); }
  QString root() const { return dir_.path(); }
  // The user's settings folder, where dj.ini lives.
  QString userFolder() const {
    return root() + QStringLiteral("/data/Turnova/settings/") + cleanUserName(systemUserName());
  }
  // A first start's settings file on the null output.
  bool writeFirstStartSettings() const { return writeSettings(firstStartSettingsOnNullOutput()); }
  // The user's dj.ini with the text; true when all of it was written.
  bool writeSettings(const QByteArray& text) const {
    if (!QDir().mkpath(userFolder())) return false;
    QFile ini(userFolder() + QStringLiteral("/dj.ini"));
    return ini.open(QIODevice::WriteOnly) && ini.write(text) == text.size();
  }
  QString logText() const {
    QFile f(root() + QStringLiteral("/data/Turnova/log.txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  QProcessEnvironment environment(const QString& display) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("HOME"), root());
    env.remove(QStringLiteral("JACK_DEFAULT_SERVER"));
    return env;
  }

 private:
  QTemporaryDir dir_;
};

// Runs a tool to its end; true when it exited normally with 0.
inline bool runTool(const QString& program, const QStringList& args, int timeoutMs = 30000) {
  QProcess p;
  p.start(program, args);
  return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The xdotool words that bring the pointer of the environment's display to `at` and wait until it
// is there. The synchronous move waits for the pointer to leave where it stood, so over a
// window a move to where the pointer already is waits 15 s for a motion that never comes: such
// a pointer is moved a pixel aside first.
inline QStringList pointerMoveTo(const QProcessEnvironment& env, QPoint at) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
  p.waitForFinished(20000);
  const QString where = QString::fromUtf8(p.readAllStandardOutput());
  QStringList words;
  if (where.contains(QStringLiteral("X=%1\n").arg(at.x())) && where.contains(QStringLiteral("Y=%1\n").arg(at.y())))
    words << QStringLiteral("mousemove") << QStringLiteral("--sync") << QString::number(at.x() > 0 ? at.x() - 1 : 1)
          << QString::number(at.y());
  return words << QStringLiteral("mousemove") << QStringLiteral("--sync") << QString::number(at.x())
               << QString::number(at.y());
}

// Waits, looking every 200 ms, until done() or the bound has passed (the bound only guards
// against a hang); true when done.
inline bool waitFor(const std::function<bool()>& done, int boundMs) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > boundMs) return false;
    QThread::msleep(200);
  }
  return true;
}

// Kills the program when the scope ends, whatever the test's outcome.
struct StopProgram {
  QProcess& p;
  ~StopProgram() {
    p.kill();
    p.waitForFinished(10000);
  }
};

// The tools a test needs that the install script installs: the missing one's name, or empty.
inline QString missingTool(std::initializer_list<const char*> tools) {
  for (const char* tool : tools)
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return QString::fromLatin1(tool);
  return QString();
}

using tnv::testing::underCi;

// What a check of the program on a screen of its own holds: the home, the Xvfb server, the
// program's process, and the tools that look at the screen and drive it.
struct ProgramOnXvfb {
  // Starts a 1280x800 server and points the program at it and at the home; false when the
  // server gave no display.
  bool startXvfb() {
    xvfb = std::make_unique<XvfbServer>(QStringLiteral("1280x800"));
    if (xvfb->display().isEmpty()) return false;
    program.setProcessEnvironment(home.environment(xvfb->display()));
    program.setProcessChannelMode(QProcess::MergedChannels);
    return true;
  }
  // Starts the program with "-logall"; true once it logged "Ready for use." and its main
  // window is on screen.
  bool startProgram(const QString& binary) {
    program.start(binary, {QStringLiteral("-logall")});
    if (!program.waitForStarted(10000)) return false;
    // The command line is opened after "Ready for use.", as the start's last step.
    return waitFor([&] { return home.logText().contains(QStringLiteral("Command line opened.")) && shown(QStringLiteral("Turnova")); },
                   90000);
  }
  // The window with the title while it is on screen.
  std::optional<WindowPlace> shown(const QString& title) const {
    const auto all = topLevelWindows(xvfb->display());
    const auto w = all.find(title);
    if (w == all.end() || !w->second.viewable) return std::nullopt;
    return w->second;
  }
  // Every window with its place, for a failure's message.
  QString titles() const {
    QString out;
    for (const auto& [title, w] : topLevelWindows(xvfb->display()))
      out += QStringLiteral("'%1' %2,%3 %4x%5 %6; ")
                 .arg(title)
                 .arg(w.rect.x())
                 .arg(w.rect.y())
                 .arg(w.rect.width())
                 .arg(w.rect.height())
                 .arg(w.viewable ? "shown" : "hidden");
    return out;
  }
  // Runs a tool on the display to its end (30 s at most) and gives its output; *failed, when
  // asked, tells whether it did not end normally with 0.
  QByteArray output(const QString& tool, const QStringList& args, bool* failed = nullptr) const {
    QProcess p;
    p.setProcessEnvironment(home.environment(xvfb->display()));
    p.start(tool, args);
    const bool ended = p.waitForFinished(30000);
    if (failed) *failed = !ended || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0;
    if (!ended) {
      p.kill();
      p.waitForFinished();
    }
    return p.readAllStandardOutput();
  }
  bool xdotool(const QStringList& args) const {
    bool failed = true;
    output(QStringLiteral("xdotool"), args, &failed);
    return !failed;
  }
  bool click(QPoint at, int button = 1) const {
    return xdotool(pointerMoveTo(home.environment(xvfb->display()), at)
                   << QStringLiteral("click") << QString::number(button));
  }

  ProgramHome home;
  std::unique_ptr<XvfbServer> xvfb;
  QProcess program;
};

// Every thread's stack of a program that did not end when asked or stopped answering, for the
// failure message; empty where gdb is not there to read them.
inline QString threadStacks(const QProcess& program) {
  QProcess gdb;
  gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(program.processId()), QStringLiteral("-batch"),
                                    QStringLiteral("-ex"), QStringLiteral("thread apply all bt 30")});
  if (!gdb.waitForFinished(60000)) return QString();
  return QString::fromUtf8(gdb.readAllStandardOutput());
}

}  // namespace turnova::testing
