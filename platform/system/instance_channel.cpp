/*
 * Carries a later start's command line to the copy of the program that already runs. The running
 * copy calls anotherRuns first and listen after it, because listen clears an old socket file only
 * while lockHeld_ is set. Each connection accepted then collects bytes until takeHandOverLine
 * reaches a verdict, and a complete line goes to deliver_. The later start calls handOver, which
 * finds the same socket path from the same name and needs neither the lock nor an event loop.
 */
#include "platform/system/instance_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <cstring>

namespace tnv::platform {
namespace {

constexpr int kSendTimeoutMs = 1000;
constexpr int kConfirmTimeoutMs = 2000;

// The kernel reports the peer's uid, so the sender has no say in it. A failed query counts as
// another user, and root is refused too unless this copy runs as root.
bool sameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool isUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(bytes);  // decoding happens on conversion
  return !decoder.hasError();
}

}  // namespace

// The limit of 65536 bytes includes the line end: a '\n' at index 65535 is accepted, one at 65536
// is refused. Anything after the first line end is ignored, and commandLine is set only for
// Complete.
HandOverLine takeHandOverLine(const QByteArray& received, QString& commandLine) {
  const qsizetype end = received.indexOf('\n');
  if (end < 0)
    return received.size() <= InstanceChannel::kMaxMessageBytes ? HandOverLine::Incomplete : HandOverLine::Refused;
  if (end >= InstanceChannel::kMaxMessageBytes) return HandOverLine::Refused;
  const QByteArray line = received.left(end);
  if (!isUtf8(line)) return HandOverLine::Refused;
  commandLine = QString::fromUtf8(line);
  return HandOverLine::Complete;
}

InstanceChannel::InstanceChannel(QString name) : peerAllowed(sameUser), name_(std::move(name)) {}

InstanceChannel::~InstanceChannel() { release(); }

QString InstanceChannel::folder() const {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  // The uid in the name keeps the users' folders apart: uid 1000 gets turnova-1000 in the
  // temporary folder.
  if (dir.isEmpty()) {
    dir = QDir::tempPath() + QStringLiteral("/turnova-%1").arg(getuid());
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
  }
  return dir;
}

QString InstanceChannel::socketPath() const { return folder() + u'/' + name_; }

bool InstanceChannel::anotherRuns() {
  // A second tryLock on a lock this object already holds would fail and look like another copy.
  if (lockHeld_) return false;
  if (!lock_) {
    lock_ = std::make_unique<QLockFile>(folder() + u'/' + name_ + QStringLiteral(".lock"));
    lock_->setStaleLockTime(0);  // held for the whole run; only a dead owner makes it stale
  }
  lockHeld_ = lock_->tryLock(0);
  // Only a lock held elsewhere counts as another copy. Other errors, such as a folder that cannot
  // be written, give false with lockHeld_ still unset.
  return !lockHeld_ && lock_->error() == QLockFile::LockFailedError;
}

bool InstanceChannel::listen(std::function<void(const QString&)> deliver, std::function<void(const QString&)> log) {
  // A repeated call keeps the first callbacks and drops the new ones.
  if (server_) return true;
  deliver_ = std::move(deliver);
  log_ = log ? std::move(log) : [](const QString&) {};
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  const QString path = socketPath();
  // With the lock held no other live copy uses this path, so a socket file there is a leftover
  // that would block the listen.
  if (lockHeld_) QLocalServer::removeServer(path);
  if (!server_->listen(path)) {
    server_.reset();
    return false;
  }
  ::chmod(QFile::encodeName(path).constData(), 0600);  // read and write suffice for connecting
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { accept(); });
  return true;
}

void InstanceChannel::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (!peerAllowed(static_cast<int>(socket->socketDescriptor()))) {
      log_(QStringLiteral("Hand-over refused: the peer is another user"));
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto buffer = std::make_shared<QByteArray>();
    // Marks that the connection's outcome is settled. The read, disconnect and timeout handlers
    // share it, so each connection is delivered or logged once, although closing the socket also
    // runs the disconnect handler.
    auto done = std::make_shared<bool>(false);
    auto consume = [this, socket, buffer, done] {
      if (*done) return;
      *buffer += socket->readAll();
      QString commandLine;
      const HandOverLine line = takeHandOverLine(*buffer, commandLine);
      if (line == HandOverLine::Incomplete) return;
      *done = true;
      if (line == HandOverLine::Complete) {
        deliver_(commandLine);
        socket->write("ok\n");  // the sender may end now
        socket->flush();
      } else {
        log_(QStringLiteral("Hand-over dropped: over 64 KiB or not UTF-8"));
      }
      socket->disconnectFromServer();
    };
    QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket, buffer, done] {
      if (!*done) {
        *done = true;
        log_(QStringLiteral("Hand-over dropped: the sender closed before its line ended"));
      }
      socket->deleteLater();
    });
    QObject::connect(socket, &QLocalSocket::readyRead, socket, consume);
    // The socket is the timer's context, so a socket deleted earlier takes its pending timeout
    // with it.
    QTimer::singleShot(silenceLimitMs, socket, [this, socket, done] {
      if (*done) return;
      *done = true;
      log_(QStringLiteral("Hand-over dropped: the sender stayed silent"));
      socket->abort();
    });
    // Bytes that came before readyRead was connected may raise no further signal.
    if (socket->bytesAvailable() > 0) consume();
  }
}

bool InstanceChannel::handOver(const QString& commandLine) const {
  const QByteArray message = commandLine.toUtf8() + '\n';
  if (message.size() > kMaxMessageBytes) return false;  // no command line is that long
  const QByteArray path = QFile::encodeName(socketPath());
  sockaddr_un address{};
  // An equal size is refused too, which leaves room for the terminating null.
  if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Whole seconds only: a constant of 500 would become 0, which means no time limit at all.
  const timeval timeout{kSendTimeoutMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  for (qsizetype done = 0; sent && done < message.size();) {
    const ssize_t n = ::send(fd, message.constData() + done, message.size() - done, MSG_NOSIGNAL);
    if (n <= 0) sent = false;
    else done += n;
  }
  if (sent) {
    pollfd p{fd, POLLIN, 0};
    char reply[3] = {};
    // The reply only ends the wait and its content is not looked at. The result says whether the
    // bytes were sent, so a timeout here still returns true.
    if (::poll(&p, 1, kConfirmTimeoutMs) == 1) (void)!::recv(fd, reply, sizeof(reply), 0);
  }
  ::close(fd);
  return sent;
}

void InstanceChannel::release() {
  // The server goes before the lock: closing it removes the socket file, and once the lock is free
  // that path may belong to the next copy.
  server_.reset();
  if (lock_ && lockHeld_) lock_->unlock();
  lockHeld_ = false;
}

}  // namespace tnv::platform
