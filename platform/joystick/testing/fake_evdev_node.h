#pragma once
// Test support: an event node of the test's own for the evdev back end, where the machine has
// no uinput. Under a root folder it makes dev/input/eventN, a listening packet socket, and
// sys/class/input/eventN/device with the device's name and capabilities in the kernel's form.
// The back end connects to the node and speaks evdev's input_event records over it: the test
// plays key and axis events into it and reads back the LED events the back end writes.
// One thread: the test's.
#include <linux/input.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tnv::testing {

class FakeEvdevNode {
 public:
  struct Description {
    std::string name;
    std::vector<unsigned> abs, keys, leds;
  };

  // The DJ Console as the back end finds it: fifteen axes, thirty buttons, sixteen LEDs.
  static Description djConsole(const std::string& name = "Hercules DJ Console") {
    Description d{name, {}, {}, {}};
    for (unsigned code = 0; code < 15; ++code) d.abs.push_back(code);
    for (unsigned i = 0; i < 30; ++i) d.keys.push_back(BTN_TRIGGER_HAPPY1 + i);
    for (unsigned code = 0; code < 16; ++code) d.leds.push_back(code);
    return d;
  }

  FakeEvdevNode(const std::string& root, int number, const Description& d) {
    namespace fs = std::filesystem;
    const std::string node = "event" + std::to_string(number);
    const fs::path sys = fs::path(root) / "sys/class/input" / node / "device";
    std::error_code ec;
    fs::create_directories(sys / "capabilities", ec);
    fs::create_directories(fs::path(root) / "dev/input", ec);
    std::ofstream(sys / "name") << d.name << "\n";
    std::ofstream(sys / "capabilities/abs") << bitmap(d.abs) << "\n";
    std::ofstream(sys / "capabilities/key") << bitmap(d.keys) << "\n";
    std::ofstream(sys / "capabilities/led") << bitmap(d.leds) << "\n";
    path_ = (fs::path(root) / "dev/input" / node).string();
    listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    ready_ = path_.size() < sizeof address.sun_path && listener_ >= 0 &&
             ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(listener_, 4) == 0;
  }
  ~FakeEvdevNode() {
    if (peer_ >= 0) ::close(peer_);
    if (listener_ >= 0) ::close(listener_);
  }
  FakeEvdevNode(const FakeEvdevNode&) = delete;
  FakeEvdevNode& operator=(const FakeEvdevNode&) = delete;

  bool ready() const { return ready_; }
  const std::string& path() const { return path_; }
  // Takes the back end's connection when it has come.
  bool connected() {
    if (peer_ < 0 && listener_ >= 0) peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return peer_ >= 0;
  }
  // The device goes away: the back end's connection is closed.
  void unplug() {
    if (peer_ >= 0) ::close(peer_);
    if (listener_ >= 0) ::close(listener_);
    peer_ = listener_ = -1;
  }
  // One event and the report that ends its frame.
  bool send(unsigned type, unsigned code, int value) {
    if (!connected()) return false;
    input_event frame[2] = {};
    frame[0].type = static_cast<__u16>(type);
    frame[0].code = static_cast<__u16>(code);
    frame[0].value = value;
    frame[1].type = EV_SYN;
    frame[1].code = SYN_REPORT;
    return ::send(peer_, frame, sizeof frame, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof frame);
  }
  // Reads what the back end wrote, waiting up to waitMs for the first of it.
  void receive(int waitMs = 0) {
    if (!connected()) return;
    pollfd p{peer_, POLLIN, 0};
    if (waitMs > 0) ::poll(&p, 1, waitMs);
    input_event events[64];
    for (;;) {
      const ssize_t n = ::recv(peer_, events, sizeof events, MSG_DONTWAIT);
      if (n <= 0) break;
      for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof(input_event); ++i) {
        received_.push_back(events[i]);
        if (events[i].type == EV_LED) leds_[events[i].code] = events[i].value;
      }
    }
  }
  // Every event received so far, in order.
  const std::vector<input_event>& received() const { return received_; }
  // The value last written to an LED; -1 while none was.
  int led(unsigned code) const {
    const auto it = leds_.find(code);
    return it == leds_.end() ? -1 : it->second;
  }

 private:
  // The kernel's sysfs form of a capability bitmap: 64-bit words in hex, the highest first.
  static std::string bitmap(const std::vector<unsigned>& bits) {
    std::vector<unsigned long long> words(1, 0);
    for (unsigned b : bits) {
      if (words.size() <= b / 64) words.resize(b / 64 + 1, 0);
      words[b / 64] |= 1ULL << (b % 64);
    }
    std::string out;
    for (std::size_t i = words.size(); i-- > 0;) {
      char word[20];
      std::snprintf(word, sizeof word, "%llx", words[i]);
      out += word;
      if (i) out += ' ';
    }
    return out;
  }

  std::string path_;
  int listener_ = -1;
  int peer_ = -1;
  bool ready_ = false;
  std::vector<input_event> received_;
  std::map<unsigned, int> leds_;
};

}  // namespace tnv::testing
