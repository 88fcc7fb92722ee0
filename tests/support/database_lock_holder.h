// Another program holding a library database locked: sqlite3 in an exclusive transaction on the
// file, from the moment the holder is made (held() says it took the lock) until release(). The
// checks that a locked library holds up neither program's start share it.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>

namespace tnv::testing {

class DatabaseLockHolder {
 public:
  // The marker file beside the database says when the transaction began.
  explicit DatabaseLockHolder(const QString& database) : marker_(database + QStringLiteral(".held")) {
    QFile::remove(marker_);
    tool_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool_.start(QStringLiteral("sqlite3"), {database});
    if (!tool_.waitForStarted(10000)) return;
    tool_.write("CREATE TABLE IF NOT EXISTS other_program (x);\nBEGIN EXCLUSIVE;\n.output " + QFile::encodeName(marker_) +
                "\nSELECT 'held';\n.output stdout\n");
    if (!tool_.waitForBytesWritten(10000)) return;
    // Bounded only against a hang: sqlite3 takes the lock of a file nobody else holds at once.
    QElapsedTimer waited;
    waited.start();
    while (!held_ && waited.elapsed() < 60000) {
      QFile m(marker_);
      held_ = m.open(QIODevice::ReadOnly) && m.readAll() == "held\n";
      if (!held_) QThread::msleep(10);
    }
  }
  ~DatabaseLockHolder() { release(); }
  DatabaseLockHolder(const DatabaseLockHolder&) = delete;
  DatabaseLockHolder& operator=(const DatabaseLockHolder&) = delete;

  bool held() const { return held_; }
  bool running() const { return tool_.state() == QProcess::Running; }
  // Ends the transaction and sqlite3; true once it ended.
  bool release() {
    if (tool_.state() == QProcess::NotRunning) return true;
    tool_.write("COMMIT;\n.quit\n");
    tool_.waitForBytesWritten(10000);
    tool_.closeWriteChannel();
    if (tool_.waitForFinished(30000)) return true;
    tool_.kill();
    tool_.waitForFinished();
    return false;
  }

 private:
  QString marker_;
  QProcess tool_;
  bool held_ = false;
};

}  // namespace tnv::testing
