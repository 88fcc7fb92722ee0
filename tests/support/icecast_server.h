#pragma once
// Test support for the broadcasting checks: an icecast2 server of the check's own on 127.0.0.1,
// as Debian's icecast2 runs it for a DJ (its web and admin pages from the package, its logs in a
// folder of the check's), and what a listener hears at one of its mounts, read back by ffmpeg.
// Both run tools the install script installs (icecast2, curl, ffmpeg).
#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>

#include <cstdlib>

#include "tests/support/program_on_screen.h"

namespace tnv::testing {

// Runs an icecast2 whose source password is `password`, its files under `root`, until the object
// ends. start() is false when no port it tried came to serve.
class IcecastServer {
 public:
  IcecastServer(const QString& root, const QString& password) : root_(root), password_(password) {}
  ~IcecastServer() {
    server_.kill();
    server_.waitForFinished(10000);
  }

  // A port free when chosen may be taken before the server binds it: then another.
  bool start() {
    QDir().mkpath(root_ + QStringLiteral("/icelog"));
    for (int attempt = 0; attempt < 5; ++attempt) {
      int chosen = 0;
      {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return false;
        chosen = probe.serverPort();
      }
      QFile xml(root_ + QStringLiteral("/icecast.xml"));
      if (!xml.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
      xml.write(QStringLiteral("<icecast><limits><sources>2</sources><clients>4</clients></limits>"
                               "<authentication><source-password>%1</source-password><admin-user>admin</admin-user>"
                               "<admin-password>%1x</admin-password></authentication><hostname>127.0.0.1</hostname>"
                               "<listen-socket><port>%2</port><bind-address>127.0.0.1</bind-address></listen-socket>"
                               "<paths><logdir>%3/icelog</logdir><webroot>/usr/share/icecast2/web</webroot>"
                               "<adminroot>/usr/share/icecast2/admin</adminroot></paths><logging><accesslog>access.log"
                               "</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>"
                               "<security><chroot>0</chroot></security></icecast>")
                    .arg(password_)
                    .arg(chosen)
                    .arg(root_)
                    .toUtf8());
      xml.close();
      server_.start(QStringLiteral("icecast2"), {QStringLiteral("-c"), xml.fileName()});
      if (!server_.waitForStarted(10000)) return false;
      if (waitFor([&] { return server_.state() != QProcess::Running || serves(chosen); }, 30000) &&
          server_.state() == QProcess::Running) {
        port_ = chosen;
        return true;
      }
      server_.waitForFinished(5000);
    }
    return false;
  }
  int port() const { return port_; }

 private:
  static bool serves(int port) {
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-m"), QStringLiteral("2"),
                                        QStringLiteral("http://127.0.0.1:%1/status-json.xsl").arg(port)});
    return curl.waitForFinished(10000) && curl.readAllStandardOutput().contains("icestats");
  }

  QString root_, password_;
  QProcess server_;
  int port_ = 0;
};

// What a listener hears at a mount: three seconds of it, mono 16-bit at 44.1 kHz, once it is there
// (within a minute), with the tone's frequency from its crossings and how many samples are loud.
struct HeardStream {
  QByteArray samples;
  qsizetype count = 0;  // samples
  double hz = 0;
  qsizetype loud = 0;  // samples above a tenth of full scale
  bool whole() const { return count >= 44100 * 2; }
};

inline HeardStream listenAt(const QString& mount) {
  HeardStream heard;
  waitFor([&] {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                            mount, QStringLiteral("-t"), QStringLiteral("3"), QStringLiteral("-f"), QStringLiteral("s16le"),
                                            QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("44100"),
                                            QStringLiteral("-")});
    ffmpeg.waitForFinished(20000);
    heard.samples = ffmpeg.readAllStandardOutput();
    return heard.samples.size() >= 44100 * 2 * 2;
  }, 60000);
  const auto* s = reinterpret_cast<const qint16*>(heard.samples.constData());
  heard.count = heard.samples.size() / 2;
  if (heard.count == 0) return heard;
  // Crossings counted with a margin, so the coder's noise near zero adds none.
  int crossings = 0;
  bool high = s[0] > 0;
  for (qsizetype i = 1; i < heard.count; ++i) {
    if (high ? s[i] < -1000 : s[i] > 1000) {
      high = !high;
      ++crossings;
    }
    heard.loud += std::abs(s[i]) > 3000;
  }
  heard.hz = crossings / 2.0 / (static_cast<double>(heard.count) / 44100);
  return heard;
}

}  // namespace tnv::testing
