#pragma once
// Test support for the checks that start a program of ours on an X server of their own (the
// main program or the second front end): the server's top-level windows and their places, a
// home of temporary XDG folders and the environment that points the program at it and at the
// display, and the tools that wait, drive the pointer, run helpers and stop the program.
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

#include <functional>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

namespace tnv::testing {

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
class ScreenHome {
 public:
  ScreenHome() {
    for (const char* sub : {"config", "data", "cache", "runtime"}) QDir(root()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root() + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  bool valid() const { return dir_.isValid(); }
  QString root() const { return dir_.path(); }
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

// Every thread's stack of a program that did not end when asked or stopped answering, for the
// failure message; empty where gdb is not there to read them.
inline QString threadStacks(const QProcess& program) {
  QProcess gdb;
  gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(program.processId()), QStringLiteral("-batch"),
                                    QStringLiteral("-ex"), QStringLiteral("thread apply all bt 30")});
  if (!gdb.waitForFinished(60000)) return QString();
  return QString::fromUtf8(gdb.readAllStandardOutput());
}

}  // namespace tnv::testing
