#pragma once
// Shared by the checks that start the real front end (turnova-fe) under Xvfb: where its data
// folder lies in the test's home, its log, and whether its main window is on screen.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "shell/program_test_support.h"

namespace turnova::testing {

inline QString dataFolder(const ProgramHome& home) { return home.root() + QStringLiteral("/data/Turnova/frontend"); }

// The front end's log file as text; empty while there is none.
inline QString frontEndLog(const ProgramHome& home) {
  QFile f(dataFolder(home) + QStringLiteral("/log_dx.txt"));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Every thread's stack of a program that did not end when asked, for the failure message; empty
// where gdb is not there to read them.
inline QString threadStacks(const QProcess& program) {
  QProcess gdb;
  gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(program.processId()), QStringLiteral("-batch"),
                                    QStringLiteral("-ex"), QStringLiteral("thread apply all bt 30")});
  if (!gdb.waitForFinished(60000)) return QString();
  return QString::fromUtf8(gdb.readAllStandardOutput());
}

inline bool mainWindowShown(const QString& display) {
  for (const auto& [title, place] : topLevelWindowList(display))
    if (title == QStringLiteral("Turnova") && place.viewable) return true;
  return false;
}

// Clicks the main window's quit button (the main window stands at 480,0) and, while a deck is
// heard, answers the question quit asks with Alt+Y (again while a key is lost); true once the
// front end has ended within the time.
inline bool quitAnsweringYes(const QProcessEnvironment& env, QProcess& fe, int ms) {
  const auto xdotool = [&](const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(20000) && p.exitCode() == 0;
  };
  if (!xdotool({QStringLiteral("mousemove"), QStringLiteral("785"), QStringLiteral("10"), QStringLiteral("click"),
                QStringLiteral("1")}))
    return false;
  for (int waited = 0; waited < ms; waited += 3000) {
    if (fe.waitForFinished(3000)) return true;
    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             QStringLiteral("^A song is still playing"), QStringLiteral("windowfocus"), QStringLiteral("%1"),
             QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("key"), QStringLiteral("alt+y")});
  }
  return fe.state() == QProcess::NotRunning;
}

}  // namespace turnova::testing
