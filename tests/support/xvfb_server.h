// An Xvfb of a test's own, shared by the checks of both front ends.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace tnv::testing {

// An Xvfb of the test's own; the server picks a free display and writes its number. A server
// has been seen to write its number and then not serve it (many tests start theirs at once), so
// a display counts only once it answered a request, and a start that gives none is tried again.
// It runs with -noreset: a server that resets when its last client leaves refuses a client that
// connects during the reset, as a program started right after a probe or a screenshot would.
class XvfbServer {
 public:
  explicit XvfbServer(const QString& size) {
    for (int attempt = 0; attempt < 3 && display_.isEmpty(); ++attempt) start(size);
  }
  ~XvfbServer() { stop(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  const QString& display() const { return display_; }
  qint64 pid() const { return server_.processId(); }
  // The process object learns of an end only while it waits.
  bool running() const { return !server_.waitForFinished(0) && server_.state() == QProcess::Running; }

 private:
  void start(const QString& size) {
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), size + QStringLiteral("x24"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!server_.waitForStarted(5000)) return;
    QByteArray number;
    while (!number.contains('\n') && server_.waitForReadyRead(10000)) number += server_.readAllStandardOutput();
    const QString display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    if (number.contains('\n') && answers(display)) {
      display_ = display;
      return;
    }
    stop();
    std::fprintf(stderr, "Xvfb wrote display \"%s\" but served no request there: %s\n", number.trimmed().constData(),
                 server_.readAllStandardError().constData());
  }
  // True once a client's request on the display came back; true as well when the client is
  // not installed (the test's own tool check reports that).
  static bool answers(const QString& display) {
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    if (!probe.waitForStarted(5000)) return true;
    if (!probe.waitForFinished(20000)) {
      probe.kill();
      probe.waitForFinished();
      return false;
    }
    return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
  }
  void stop() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
      server_.kill();
      server_.waitForFinished();
    }
  }

  mutable QProcess server_;
  QString display_;
};

}  // namespace tnv::testing
