#pragma once
// Test support: one HID unit that a whole program meets through hidraw. A fake sysfs entry
// (ids, product name, report descriptor) under root/sys and its node root/dev/hidraw0, a
// listening packet socket the test serves: the program (started with TNV_HIDRAW_ROOT=root)
// connects to it as to a hidraw node, each packet one report. The test plays the unit's input
// reports and reads the output reports the program writes.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace tnv::testing {

class SocketHidUnit {
 public:
  using Report = std::vector<std::uint8_t>;

  SocketHidUnit(const QString& root, int vendor, int product, const std::string& name, const Report& descriptor) {
    const std::string base = root.toStdString();
    const std::string device = base + "/sys/class/hidraw/hidraw0/device";
    QDir().mkpath(QString::fromStdString(device));
    QDir().mkpath(QString::fromStdString(base + "/dev"));
    char id[64];
    std::snprintf(id, sizeof id, "HID_ID=0003:%08X:%08X\n", vendor, product);
    std::ofstream(device + "/uevent") << "DRIVER=hid-generic\n" << id << "HID_NAME=" << name << "\n";
    std::ofstream(device + "/report_descriptor", std::ios::binary)
        .write(reinterpret_cast<const char*>(descriptor.data()), static_cast<std::streamsize>(descriptor.size()));
    listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    nodePath_ = base + "/dev/hidraw0";
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", nodePath_.c_str());
    ready_ = listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(listener_, 4) == 0;
    clock_.start();
  }
  ~SocketHidUnit() {
    if (peer_ >= 0) ::close(peer_);
    if (listener_ >= 0) ::close(listener_);
  }
  SocketHidUnit(const SocketHidUnit&) = delete;
  SocketHidUnit& operator=(const SocketHidUnit&) = delete;

  bool ready() const { return ready_; }
  const std::string& nodePath() const { return nodePath_; }
  // Takes the program's connection and every report it wrote since.
  void poll() {
    if (peer_ < 0) {
      peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (peer_ < 0) return;
    }
    std::uint8_t buffer[256];
    for (;;) {
      const ssize_t n = ::recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      received_.push_back({Report(buffer, buffer + n), clock_.elapsed()});
    }
  }
  bool connected() const { return peer_ >= 0; }
  // The clock the received reports' times are on, in ms since the unit was made.
  qint64 now() const { return clock_.elapsed(); }
  bool send(const Report& r) {
    return peer_ >= 0 && ::send(peer_, r.data(), r.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(r.size());
  }
  struct Received {
    Report bytes;
    qint64 atMs;
  };
  const std::vector<Received>& received() const { return received_; }
  // Index of the first report from `from` on with these bytes; -1 none.
  long find(const Report& r, std::size_t from = 0) const {
    for (std::size_t i = from; i < received_.size(); ++i)
      if (received_[i].bytes == r) return static_cast<long>(i);
    return -1;
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
  bool ready_ = false;
  std::string nodePath_;
  std::vector<Received> received_;
  QElapsedTimer clock_;
};

}  // namespace tnv::testing
