#include "shell/single_instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <cstring>
#include <memory>

#include "platform/forms/prompter.h"
#include "platform/window/console_window.h"
#include "shell/app_globals.h"

namespace turnova {
namespace {

constexpr qint64 kMaxMessageBytes = 64 * 1024;
constexpr int kSendTimeoutMs = 1000;
constexpr int kConfirmTimeoutMs = 2000;

std::unique_ptr<QLockFile> instanceLock;
bool lockHeld = false;
std::unique_ptr<QLocalServer> server;

bool peerIsSameUser(QLocalSocket* socket) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  const int fd = static_cast<int>(socket->socketDescriptor());
  return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

void acceptConnection(QPointer<tnv::platform::ConsoleWindow> window) {
  while (QLocalSocket* socket = server->nextPendingConnection()) {
    if (!peerIsSameUser(socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto buffer = std::make_shared<QByteArray>();
    auto consume = [socket, buffer, window] {
      *buffer += socket->readAll();
      QString commandLine;
      const HandOverLine line = takeHandOverLine(*buffer, commandLine);
      if (line == HandOverLine::Incomplete) return;
      if (line == HandOverLine::Complete && window) {
        window->handOver(commandLine);
        socket->write("ok\n");  // the sender may end now
        socket->flush();
      }
      socket->disconnectFromServer();
    };
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, consume);
    // A peer that connects and never finishes its line is dropped.
    QTimer::singleShot(kSendTimeoutMs * 5, socket, [socket] { socket->abort(); });
    if (socket->bytesAvailable() > 0) consume();
  }
}

}  // namespace

HandOverLine takeHandOverLine(const QByteArray& received, QString& commandLine) {
  const qsizetype end = received.indexOf('\n');
  if (end < 0) return received.size() <= kMaxMessageBytes ? HandOverLine::Incomplete : HandOverLine::Refused;
  if (end >= kMaxMessageBytes) return HandOverLine::Refused;
  commandLine = QString::fromUtf8(received.left(end));
  return HandOverLine::Complete;
}

QString instanceFolder() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) {
    dir = QDir::tempPath() + QStringLiteral("/turnova-%1").arg(getuid());
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
  }
  return dir;
}

QString instanceSocketPath() { return instanceFolder() + QStringLiteral("/turnova-instance"); }

bool anotherInstanceRuns() {
  if (lockHeld) return false;
  if (!instanceLock) {
    instanceLock = std::make_unique<QLockFile>(instanceFolder() + QStringLiteral("/turnova-instance.lock"));
    instanceLock->setStaleLockTime(0);  // held for the whole run; only a dead owner makes it stale
  }
  lockHeld = instanceLock->tryLock(0);
  return !lockHeld && instanceLock->error() == QLockFile::LockFailedError;
}

bool markFirstInstance(tnv::platform::ConsoleWindow* window) {
  if (server) return true;
  server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  const QString path = instanceSocketPath();
  if (lockHeld) QLocalServer::removeServer(path);
  if (!server->listen(path)) {
    server.reset();
    return false;
  }
  QPointer<tnv::platform::ConsoleWindow> target(window);
  QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [target] { acceptConnection(target); });
  return true;
}

bool handOverCommandLine(const QString& commandLine) {
  // Plain socket calls: a second start hands over before it sets up any user interface.
  const QByteArray message = commandLine.toUtf8() + '\n';
  if (message.size() > kMaxMessageBytes) return false;  // no command line is that long
  const QByteArray path = QFile::encodeName(instanceSocketPath());
  sockaddr_un address{};
  if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const timeval timeout{kSendTimeoutMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  for (qsizetype done = 0; sent && done < message.size();) {
    const ssize_t n = ::send(fd, message.constData() + done, message.size() - done, MSG_NOSIGNAL);
    if (n <= 0) sent = false;
    else done += n;
  }
  if (sent) {
    // Wait for the first instance to confirm, at most the two seconds a hand-over is given.
    pollfd p{fd, POLLIN, 0};
    char reply[3] = {};
    if (::poll(&p, 1, kConfirmTimeoutMs) == 1) (void)!::recv(fd, reply, sizeof(reply), 0);
  }
  ::close(fd);
  return sent;
}

SecondStart secondStartTest(const CommandLine& cmd) {
  using namespace tnv::platform;
  if (!anotherInstanceRuns()) return SecondStart::GoOn;
  if (!cmd.isEmpty()) {
    // No listening instance (it may not have got that far): run as a normal instance.
    if (!handOverCommandLine(cmd.args.front())) return SecondStart::GoOn;
    return SecondStart::End;
  }
  const std::string name = appName.toStdString();
  prompter().message("Another copy of " + name + " is already running.\r\nYou can only run one instance of " +
                         name + " at a time.",
                     name, PromptButtons::Ok, PromptIcon::Information);
  const PromptAnswer answer = prompter().message("Are you sure you want to start another copy?", name,
                                                 PromptButtons::YesNo, PromptIcon::Question);
  return answer == PromptAnswer::Yes ? SecondStart::GoOn : SecondStart::End;
}

void releaseInstance() {
  server.reset();
  if (instanceLock && lockHeld) instanceLock->unlock();
  lockHeld = false;
}

}  // namespace turnova
