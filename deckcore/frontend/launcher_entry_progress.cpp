#include "frontend/launcher_entry_progress.h"

#include "platform/system/now_playing_mpris.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace deckcore {

namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kPath = "/com/turnova/fe/launcherentry";

}  // namespace

// Shared with the joining thread, which may still run while the owner goes.
struct LauncherEntryProgress::Link {
  // The lock orders the sends; the fields are atomics as well, so that a reader never depends
  // on which of the two threads took the lock first.
  std::mutex lock;
  QString name;                      // the connection's name in Qt's registry
  std::atomic<bool> joined{false};   // the bus took the connection
  std::atomic<bool> shown{false};    // a state was set
  std::atomic<double> progress{0};
  std::atomic<bool> visible{false};

  // Under the lock.
  void send() {
    if (!joined || !shown) return;
    QDBusMessage update = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), progress.load());
    properties.insert(QStringLiteral("progress-visible"), visible.load());
    update << QString::fromLatin1(kAppUri) << properties;
    QDBusConnection(name).send(update);  // queued: never waits for the bus
  }
};

LauncherEntryProgress::LauncherEntryProgress(const std::string& address) {
  if (address.empty()) return;
  link_ = std::make_shared<Link>();
  static std::atomic<int> made{0};
  link_->name = QStringLiteral("turnova-launcher-entry-%1").arg(made++);
  joiner_ = std::thread([link = link_, bus = QString::fromStdString(address)] {
    const QDBusConnection connection = QDBusConnection::connectToBus(bus, link->name);
    std::lock_guard<std::mutex> hold(link->lock);
    link->joined = connection.isConnected();
    link->send();
  });
}

LauncherEntryProgress::~LauncherEntryProgress() {
  if (joiner_.joinable()) joiner_.join();
  if (link_) QDBusConnection::disconnectFromBus(link_->name);
}

void LauncherEntryProgress::setNormal() { show(progress_, true); }

void LauncherEntryProgress::setNoProgress() { show(progress_, false); }

void LauncherEntryProgress::setValue(int done, int total) {
  if (total <= 0) return;
  progress_ = static_cast<double>(done) / total;
  show(progress_, true);
}

void LauncherEntryProgress::show(double progress, bool visible) {
  if (!link_) return;
  std::lock_guard<std::mutex> hold(link_->lock);
  link_->shown = true;
  link_->progress = progress;
  link_->visible = visible;
  link_->send();
}

std::string LauncherEntryProgress::sessionBusAddress() { return tnv::platform::NowPlayingMpris::sessionBusAddress(); }

}  // namespace deckcore
