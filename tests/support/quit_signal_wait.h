#pragma once
// For checks that signal a program under test: waits until the program's own code holds or
// catches SIGTERM (/proc's masks). Before that, in the moments between exec and main, no
// program can answer a signal, so a check that signals earlier judges the C library's default.
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace turnova::testing {

inline bool takesQuitSignals(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("SigBlk:") && !line.startsWith("SigCgt:")) continue;
    const quint64 mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
    if (mask & (quint64{1} << (SIGTERM - 1))) return true;
  }
  return false;
}

// Looks every millisecond; false when the program ended first or 30 s passed.
inline bool waitUntilItTakesQuitSignals(QProcess& program) {
  QElapsedTimer waited;
  waited.start();
  while (!takesQuitSignals(program.processId())) {
    if (program.state() != QProcess::Running || waited.elapsed() > 30000) return false;
    QThread::usleep(1000);
  }
  return true;
}

}  // namespace turnova::testing
