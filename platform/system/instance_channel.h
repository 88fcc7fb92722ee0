#pragma once
// One running copy of a program per user, by name: a lock file in the user's runtime folder
// (0700) says whether a copy runs; the first copy listens on a local socket there (0600, the
// peer's uid checked), and a later start sends it its command line: the UTF-8 text and a line
// end, at most 64 KiB, then waits for the first copy's confirmation. A message that is too long,
// not UTF-8, unfinished within the time given or cut off by its sender is dropped with one log
// line.
//
// Threads: the thread that runs the Qt event loop of the first copy; a hand-over is delivered
// there. handOver uses plain socket calls and may run before any Qt application exists.
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace tnv::platform {

// What a hand-over connection has sent so far: Complete with the command line once its line
// ends, Incomplete while it may still come, Refused when it can never be taken (over the size
// limit without an end, or not UTF-8).
enum class HandOverLine { Incomplete, Complete, Refused };
HandOverLine takeHandOverLine(const QByteArray& received, QString& commandLine);

class InstanceChannel {
 public:
  static constexpr qint64 kMaxMessageBytes = 64 * 1024;

  // name: the lock's and the socket's name in the runtime folder.
  explicit InstanceChannel(QString name);
  ~InstanceChannel();
  InstanceChannel(const InstanceChannel&) = delete;
  InstanceChannel& operator=(const InstanceChannel&) = delete;

  QString folder() const;      // the user's runtime folder
  QString socketPath() const;

  // Takes the lock for this process; true when another live process holds it.
  bool anotherRuns();
  // Listens for hand-overs; only the lock's holder replaces a socket left by a dead copy.
  bool listen(std::function<void(const QString&)> deliver, std::function<void(const QString&)> log = {});
  // Sends a command line to the first copy and waits (at most 2 s) for its confirmation; false
  // when none listens.
  bool handOver(const QString& commandLine) const;
  // Stops listening and releases the lock.
  void release();

  // Whether a connected peer may hand over (its uid is the user's); tests replace it.
  std::function<bool(int socketDescriptor)> peerAllowed;
  int silenceLimitMs = 5000;  // a sender that finishes no line within this is dropped

 private:
  void accept();

  QString name_;
  std::unique_ptr<QLockFile> lock_;
  bool lockHeld_ = false;
  std::unique_ptr<QLocalServer> server_;
  std::function<void(const QString&)> deliver_, log_;
};

}  // namespace tnv::platform
