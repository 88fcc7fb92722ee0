#pragma once
// A D-Bus session bus of the test's own (dbus-daemon) with dbus-monitor listening on it (by
// default for the launcher-entry signals a dock reads), and the properties of a media player on
// it as the desktop reads them, for the checks of what the programs show the desktop.
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QString>
#include <QThread>

#include <functional>

namespace tnv::testing {

class PrivateSessionBus {
 public:
  explicit PrivateSessionBus(
      const QString& watched = QStringLiteral("type='signal',interface='com.canonical.Unity.LauncherEntry'")) {
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(10000) ||
        !within([&] { return daemon_.waitForReadyRead(100) || daemon_.canReadLine(); }, 10000))
      return;
    const QString address = QString::fromUtf8(daemon_.readLine().trimmed());
    monitor_.setProcessChannelMode(QProcess::MergedChannels);
    monitor_.start(QStringLiteral("dbus-monitor"),
                   {QStringLiteral("--address"), address, watched});
    // The monitor names itself on the bus before it listens.
    if (monitor_.waitForStarted(10000) && within([&] { return heard().contains("NameAcquired"); }, 10000))
      address_ = address;
  }
  ~PrivateSessionBus() {
    for (QProcess* p : {&monitor_, &daemon_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(5000)) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // The bus's address; empty when the bus or its monitor did not start.
  const QString& address() const { return address_; }
  // Everything the monitor printed so far.
  const QByteArray& heard() {
    monitor_.waitForReadyRead(50);
    output_ += monitor_.readAll();
    return output_;
  }
  // A property of the MPRIS 2 player org.mpris.MediaPlayer2.<player> on this bus as gdbus prints
  // it; empty when none answers.
  QString playerProperty(const QString& player, const QString& property) const {
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--address"), address_, QStringLiteral("--dest"),
                 QStringLiteral("org.mpris.MediaPlayer2.") + player, QStringLiteral("--object-path"),
                 QStringLiteral("/org/mpris/MediaPlayer2"), QStringLiteral("--method"),
                 QStringLiteral("org.freedesktop.DBus.Properties.Get"), QStringLiteral("org.mpris.MediaPlayer2.Player"),
                 property});
    return gdbus.waitForFinished(20000) && gdbus.exitCode() == 0 ? QString::fromUtf8(gdbus.readAllStandardOutput())
                                                                 : QString();
  }
  // What was heard after `from` once it holds all the parts, waiting up to `ms`.
  QByteArray heardWith(qsizetype from, const QList<QByteArray>& parts, int ms = 10000) {
    QByteArray tail;
    within([&] {
      tail = heard().mid(from);
      for (const QByteArray& p : parts)
        if (!tail.contains(p)) return false;
      return true;
    }, ms);
    return tail;
  }

 private:
  static bool within(const std::function<bool()>& done, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
      if (waited.elapsed() > ms) return false;
      QThread::msleep(50);
    }
    return true;
  }

  QProcess daemon_, monitor_;
  QString address_;
  QByteArray output_;
};

}  // namespace tnv::testing
