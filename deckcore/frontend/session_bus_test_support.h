#pragma once
// A D-Bus session bus of the test's own (dbus-daemon) with dbus-monitor listening on it for the
// launcher-entry signals a dock reads, for the checks of the front end's dock progress.
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QString>
#include <QThread>

#include <functional>

namespace tnv::testing {

class LauncherEntryBus {
 public:
  LauncherEntryBus() {
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(10000) ||
        !within([&] { return daemon_.waitForReadyRead(100) || daemon_.canReadLine(); }, 10000))
      return;
    const QString address = QString::fromUtf8(daemon_.readLine().trimmed());
    monitor_.setProcessChannelMode(QProcess::MergedChannels);
    monitor_.start(QStringLiteral("dbus-monitor"),
                   {QStringLiteral("--address"), address,
                    QStringLiteral("type='signal',interface='com.canonical.Unity.LauncherEntry'")});
    // The monitor names itself on the bus before it listens.
    if (monitor_.waitForStarted(10000) && within([&] { return heard().contains("NameAcquired"); }, 10000))
      address_ = address;
  }
  ~LauncherEntryBus() {
    for (QProcess* p : {&monitor_, &daemon_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(5000)) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }
  LauncherEntryBus(const LauncherEntryBus&) = delete;
  LauncherEntryBus& operator=(const LauncherEntryBus&) = delete;

  // The bus's address; empty when the bus or its monitor did not start.
  const QString& address() const { return address_; }
  // Everything the monitor printed so far.
  const QByteArray& heard() {
    monitor_.waitForReadyRead(50);
    output_ += monitor_.readAll();
    return output_;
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
