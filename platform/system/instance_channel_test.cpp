// The hand-over channel between two starts of a program: what arrives, what is dropped, who may
// send, and the folder's and socket's modes.
#include "platform/system/instance_channel.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace tnv::platform {
namespace {

// Qt keeps references to argc and argv, so they are static like the application, which is created
// once and left alive for all the tests.
QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "instance_channel_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* a = new QCoreApplication(argc, argv);
  return *a;
}

// Runs the channel's sockets and timers on this thread until the condition holds or the time is
// up. The condition is checked once more at the end, so one met in the last round still counts.
bool runUntil(const std::function<bool()>& done, int boundMs = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < boundMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return done();
}

// A raw client: sends the bytes, optionally stays connected (silent) or closes at once.
int connectTo(const QString& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray p = QFile::encodeName(path);
  std::memcpy(address.sun_path, p.constData(), p.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void sendAll(int fd, const QByteArray& bytes) {
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.constData() + done, bytes.size() - done, MSG_NOSIGNAL);
    // The channel may drop the connection in the middle of a message, so a failed send simply ends
    // the writing.
    if (n <= 0) return;
    done += n;
  }
}

struct Channel : ::testing::Test {
  void SetUp() override {
    app();
    ASSERT_TRUE(runtime.isValid());
    // Both must come before anotherRuns, which is the first to ask for the folder. Qt wants the
    // runtime folder to be its owner's alone, hence the mode.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Keeps the silent case short; the default is 5000 ms.
    first.silenceLimitMs = 300;
    ASSERT_FALSE(first.anotherRuns());
    ASSERT_TRUE(first.listen([this](const QString& t) { received << t; }, [this](const QString& t) { logged << t; }));
  }
  // A hand-over from a thread, as a second process sends it, while this thread runs the events.
  bool handOver(const QString& text) {
    bool sent = false;
    std::atomic<bool> finished{false};  // polled by this thread while the sender runs
    std::thread sender([&] {
      // A fresh object that takes no lock and does not listen, as a later start would be. sent
      // needs no atomic, since it is read only after the join.
      sent = InstanceChannel(QStringLiteral("test-instance")).handOver(text);
      finished = true;
    });
    runUntil([&] { return finished.load(); });
    sender.join();
    return sent;
  }
  // Declared before the channel and so destroyed after it: the folder still exists when the
  // channel removes its socket and lock.
  QTemporaryDir runtime;
  InstanceChannel first{QStringLiteral("test-instance")};
  QStringList received, logged;
};

TEST_F(Channel, ASecondStartHandsItsLineOverAndFindsTheLockHeld) {
  struct stat st{};
  ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(QFile::encodeName(first.folder()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  InstanceChannel second(QStringLiteral("test-instance"));
  EXPECT_TRUE(second.anotherRuns());
  EXPECT_TRUE(handOver(QStringLiteral("/bin/turnova-fe \"my song.mp3\" -logall")));
  EXPECT_EQ(received, QStringList{QStringLiteral("/bin/turnova-fe \"my song.mp3\" -logall")});
}

TEST_F(Channel, BadInputIsDroppedWithOneLineAndTheNextGoodOneArrives) {
  // Each case ends on its own path: 1 MiB without a line end passes the 64 KiB limit, the bad
  // bytes fail at their line end, "-quit" without one waits for the 300 ms limit, and the last is
  // cut off by its sender.
  struct Case {
    const char* what;
    QByteArray bytes;
    bool stayOpen;
  } cases[] = {
      {"too long", QByteArray(1 << 20, 'a'), true},
      {"not UTF-8", QByteArray("\xff\xfe\x80 x\n"), true},
      {"silent", QByteArray("-quit"), true},
      {"closed mid-line", QByteArray("half a li"), false},
  };
  for (const Case& c : cases) {
    logged.clear();
    const int fd = connectTo(first.socketPath());
    ASSERT_GE(fd, 0) << c.what;
    // 1 MiB is more than a socket normally buffers, so the send blocks until this thread's event
    // loop reads. Sending from here would hang.
    std::thread writer([&] { sendAll(fd, c.bytes); if (!c.stayOpen) ::shutdown(fd, SHUT_RDWR); });
    EXPECT_TRUE(runUntil([&] { return !logged.isEmpty(); })) << c.what;
    writer.join();
    // Another 100 ms of events, so that a second log line from the disconnect would show up in the
    // count.
    runUntil([] { return false; }, 100);
    EXPECT_EQ(logged.size(), 1) << c.what << ": " << logged.join(u'|').toStdString();
    ::close(fd);
    EXPECT_TRUE(received.isEmpty()) << c.what;
  }
  EXPECT_TRUE(handOver(QStringLiteral("good")));
  EXPECT_EQ(received, QStringList{QStringLiteral("good")});
}

TEST_F(Channel, APeerOfAnotherUserIsRefused) {
  // Replacing it after listen works because accept asks it anew for each connection.
  first.peerAllowed = [](int) { return false; };
  // The result is not checked: the bytes may be sent before the channel aborts the connection, or
  // not.
  handOver(QStringLiteral("from someone else"));
  runUntil([&] { return !logged.isEmpty(); });
  EXPECT_TRUE(received.isEmpty());
  EXPECT_EQ(logged.size(), 1);
}

}  // namespace
}  // namespace tnv::platform
