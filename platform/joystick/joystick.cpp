// The joystick layer: the evdev back end, the layout mapping and the GUI-thread hand-over.
#include "platform/joystick/joystick.h"

#include "platform/system/device_node.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tnv::platform {
namespace {

// Not owned: whoever sets it keeps it alive while it is set.
JoystickBackend* testBackend = nullptr;

// Writes a word whole or not at all. An axis that would straddle the end of a short buffer keeps
// the zeros fillJoystickState put there.
void putWord(std::uint8_t* out, int size, int at, std::int32_t v) {
  if (at + 4 > size) return;
  std::memcpy(out + at, &v, 4);
}

// One event node, read and written as the kernel's input_event records (evdev's own protocol,
// which a test's socket node speaks too), with libevdev holding the description and the values.
class EvdevJoystick final : public JoystickDevice {
 public:
  // Takes over both the fd and the libevdev description. leds_ keeps the order of the Output
  // objects, which is the order of the flags that writeOutputs receives.
  EvdevJoystick(int fd, libevdev* device) : fd_(fd), device_(device), objects_(joystickObjectsOf(device)) {
    for (const JoystickObject& o : objects_)
      if (o.kind == JoystickObject::Output) leds_.push_back(o.code);
  }
  ~EvdevJoystick() override {
    // The notifier watches fd_, so it has to go before the fd is closed.
    notifier_.reset();
    libevdev_free(device_);
    ::close(fd_);
  }
  const std::vector<JoystickObject>& objects() const override { return objects_; }
  // Nothing is claimed from the kernel here. gone_ is never reset, so after an unplug this keeps
  // failing and the device must be opened anew.
  JoystickResult acquire() override { return gone_ ? JoystickResult::Failed : JoystickResult::Ok; }
  // Works in three steps: queue what the node holds, apply queued events to libevdev's values up
  // to a stopping point, then build the layout from those values. Axis frames without a key change
  // are merged into the latest position.
  JoystickResult readState(std::uint8_t* out, int size) override {
    if (gone_) return JoystickResult::Lost;
    // Take what is queued, a bounded amount at a time: a flood leaves the rest in the node,
    // which notifies again.
    input_event events[64];
    // One call makes at most 64 reads of 64 events. The pending limit is tested before each read,
    // so the queue can pass it by at most 63 events.
    for (int batch = 0; batch < 64 && pending_.size() < kMaxPending; ++batch) {
      const ssize_t n = ::read(fd_, events, sizeof events);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) {  // -ENODEV or a closed test node: unplugged
        gone_ = true;
        notifier_.reset();
        pending_.clear();
        return JoystickResult::Lost;
      }
      pending_.insert(pending_.end(), events, events + static_cast<std::size_t>(n) / sizeof(input_event));
    }
    // Up to the end of the first frame that moved a key: a press and its release that came
    // before one read are two states, not none. What is left is the next read's, asked for by
    // a notification of its own.
    bool keyMoved = false;
    while (!pending_.empty()) {
      // With a press frame and a release frame queued together, the first call stops after the
      // press and shows the button down; the second call applies the release.
      const input_event ev = pending_.front();
      pending_.pop_front();
      // Compared before apply() overwrites the old value. Autorepeat (value 2) is no change, and
      // events after a drop are discarded by apply(), so neither may end the loop.
      if (ev.type == EV_KEY && !dropped_ && ev.value != 2 &&
          (ev.value != 0) != (libevdev_get_event_value(device_, EV_KEY, ev.code) != 0))
        keyMoved = true;
      apply(ev);
      // Waiting for the report that closes the frame keeps the axis changes of that frame together
      // with the key.
      if (keyMoved && ev.type == EV_SYN && ev.code == SYN_REPORT) break;
    }
    fillJoystickState(device_, objects_, out, size);
    // The node itself may be empty by now, in which case the notifier would stay silent about the
    // rest. Joystick's handler only queues a call, so it does not re-enter this method.
    if (!pending_.empty() && handler_) handler_();
    return JoystickResult::Ok;
  }
  JoystickResult writeOutputs(const std::vector<bool>& on) override {
    if (gone_) return JoystickResult::Lost;
    // One frame: every LED, then the report that ends it.
    std::vector<input_event> frame;
    for (std::size_t i = 0; i < leds_.size(); ++i) {
      input_event ev{};
      ev.type = EV_LED;
      ev.code = static_cast<std::uint16_t>(leds_[i]);
      // LEDs beyond the end of the list are switched off.
      ev.value = i < on.size() && on[i] ? 1 : 0;
      frame.push_back(ev);
    }
    // A device without LEDs accepts any list, and nothing is written.
    if (frame.empty()) return JoystickResult::Ok;
    input_event report{};
    report.type = EV_SYN;
    report.code = SYN_REPORT;
    frame.push_back(report);
    const std::size_t bytes = frame.size() * sizeof(input_event);
    ssize_t n;
    do {
      n = ::write(fd_, frame.data(), bytes);
    } while (n < 0 && errno == EINTR);
    // A partial or refused write is Failed, not Lost: only readState finds out that the device is
    // gone.
    return n == static_cast<ssize_t>(bytes) ? JoystickResult::Ok : JoystickResult::Failed;
  }
  void setChangeHandler(std::function<void()> handler) override {
    // The old notifier goes first, as its connection holds a copy of the old handler. A null
    // handler, or a device already gone, ends here with nothing watching the node.
    notifier_.reset();
    handler_ = handler;
    if (!handler || gone_) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [handler] { handler(); });
  }

 private:
  // SYN_DROPPED says the kernel's queue overflowed and events are missing. Everything up to the
  // next SYN_REPORT is then thrown away, and resync() fetches the real values instead.
  void apply(const input_event& ev) {
    if (ev.type == EV_SYN && ev.code == SYN_DROPPED) {
      dropped_ = true;
      return;
    }
    if (dropped_) {
      if (ev.type == EV_SYN && ev.code == SYN_REPORT) {
        dropped_ = false;
        resync();
      }
      return;
    }
    // Changes only libevdev's copy, which fillJoystickState reads; nothing is sent to the device.
    // Other event types do not appear in the state.
    if (ev.type == EV_ABS || ev.type == EV_KEY) libevdev_set_event_value(device_, ev.type, ev.code, ev.value);
  }
  // The kernel's current keys and axes (a node that is no kernel device keeps its values).
  void resync() {
    // One bit per key code; the added word makes room for KEY_MAX itself.
    unsigned long keys[KEY_MAX / (8 * sizeof(unsigned long)) + 1] = {};
    // Remembered because a failed call leaves the array zeroed, which would otherwise release
    // every button.
    const bool haveKeys = ::ioctl(fd_, EVIOCGKEY(sizeof keys), keys) >= 0;
    for (const JoystickObject& o : objects_) {
      if (o.kind == JoystickObject::Button && haveKeys) {
        const auto code = static_cast<unsigned>(o.code);
        // With 64-bit words, code 304 is bit 48 of word 4.
        const bool down = (keys[code / (8 * sizeof(unsigned long))] >> (code % (8 * sizeof(unsigned long)))) & 1;
        libevdev_set_event_value(device_, EV_KEY, code, down ? 1 : 0);
      } else if (o.kind == JoystickObject::Axis) {
        input_absinfo info{};
        if (::ioctl(fd_, EVIOCGABS(o.code), &info) >= 0)
          libevdev_set_event_value(device_, EV_ABS, static_cast<unsigned>(o.code), info.value);
      }
    }
  }

  int fd_;
  libevdev* device_;
  std::vector<JoystickObject> objects_;
  // The LED codes in object order; index i here matches flag i in writeOutputs.
  std::vector<int> leds_;
  static constexpr std::size_t kMaxPending = 4096;

  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> handler_;
  std::deque<input_event> pending_;  // read from the node, not yet in the values
  // Set once by a failed read and kept for the life of the object.
  bool gone_ = false;
  // True from a SYN_DROPPED until the SYN_REPORT that follows it.
  bool dropped_ = false;
};

// A kernel node opened for reading and, where allowed, writing its LEDs; a test's node (a
// packet socket) connected to. -1 when it cannot be.
int openNode(const std::string& path) { return openDeviceNode(path, true); }

// A missing or empty file gives an empty string, which capabilityBits turns into no bits.
std::string firstLine(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// A sysfs capability bitmap: words in hex, the highest first.
std::vector<unsigned> capabilityBits(const std::string& file) {
  std::istringstream words(firstLine(file));
  std::vector<unsigned long> list;
  std::string word;
  while (words >> word) {
    try {
      list.push_back(std::stoul(word, nullptr, 16));
    } catch (...) {
      // One malformed word discards the whole bitmap, since the positions of the others depend on
      // the word count.
      return {};
    }
  }
  std::vector<unsigned> bits;
  constexpr unsigned kWordBits = 8 * sizeof(unsigned long);
  for (std::size_t w = 0; w < list.size(); ++w) {
    // Walks from the last word, which holds the lowest codes. With 64-bit words "3 0" gives bits
    // 64 and 65.
    const unsigned long value = list[list.size() - 1 - w];
    for (unsigned b = 0; b < kWordBits; ++b)
      if ((value >> b) & 1) bits.push_back(static_cast<unsigned>(w) * kWordBits + b);
  }
  return bits;
}

// Lists and opens the event nodes under one directory. Both methods split the same way: a socket
// node is described from files by describedDevice, a kernel node by libevdev through its fd.
class EvdevBackend final : public JoystickBackend {
 public:
  EvdevBackend(std::string devRoot, std::string sysRoot) : root_(std::move(devRoot)), sys_(std::move(sysRoot)) {}
  std::vector<JoystickDeviceInfo> enumerate() override {
    std::vector<std::pair<int, std::string>> nodes;
    std::error_code ec;
    // With an error code passed in, a directory that cannot be opened gives an empty list instead
    // of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(root_, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("event", 0) != 0) continue;
      // A name such as "event" or "eventx" has no number, so stoi throws and the entry is skipped.
      try {
        nodes.emplace_back(std::stoi(name.substr(5)), entry.path().string());
      } catch (...) {
      }
    }
    std::sort(nodes.begin(), nodes.end());  // event2 before event10
    std::vector<JoystickDeviceInfo> found;
    for (const auto& [number, path] : nodes) {
      if (isSocketNode(path)) {  // not connected to until opened: the test serves one connection
        libevdev* device = describedDevice(path);
        if (!device) continue;
        found.push_back({libevdev_get_name(device) ? libevdev_get_name(device) : "", path});
        libevdev_free(device);
        continue;
      }
      // Read-only is enough to ask for the description. The fd is closed again below whether or
      // not libevdev accepts the node.
      const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;  // not ours to read
      libevdev* device = nullptr;
      if (libevdev_new_from_fd(fd, &device) == 0) {
        const char* name = libevdev_get_name(device);
        found.push_back({name ? name : "", path});
        libevdev_free(device);
      }
      ::close(fd);
    }
    return found;
  }
  // Until the EvdevJoystick is built, this method owns the fd, so both description failures close
  // it before returning null.
  std::unique_ptr<JoystickDevice> open(const JoystickDeviceInfo& info, std::string* error) override {
    const int fd = openNode(info.path);
    if (fd < 0) {
      if (error) *error = info.path + ": " + std::strerror(errno);
      return nullptr;
    }
    libevdev* device = nullptr;
    if (isSocketNode(info.path)) {
      device = describedDevice(info.path);
      if (!device) {
        if (error) *error = info.path + ": no description";
        ::close(fd);
        return nullptr;
      }
    } else if (const int rc = libevdev_new_from_fd(fd, &device); rc != 0) {
      // libevdev reports failure as a negative errno value, hence the sign change.
      if (error) *error = info.path + ": " + std::strerror(-rc);
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<EvdevJoystick>(fd, device);
  }

 private:
  // A test's node has no kernel to ask: its name and capabilities are the sysfs files of the
  // same name, in the kernel's form; its axes span the layout's own 0..65535.
  libevdev* describedDevice(const std::string& node) const {
    // For a node .../event3 the files are looked up under sys_/event3/device/.
    const std::string base = sys_ + "/" + std::filesystem::path(node).filename().string() + "/device/";
    std::error_code ec;
    // The name file decides whether the node counts as described; absent capability files only
    // mean no such codes. The caller frees the returned device.
    if (!std::filesystem::is_regular_file(base + "name", ec)) return nullptr;
    libevdev* device = libevdev_new();
    if (!device) return nullptr;
    libevdev_set_name(device, firstLine(base + "name").c_str());
    // The second and third fields are the minimum and maximum. libevdev needs such a range to
    // enable an axis, while keys and LEDs take none.
    const input_absinfo range{0, 0, 65535, 0, 0, 0};
    for (unsigned code : capabilityBits(base + "capabilities/abs"))
      if (code <= ABS_MAX) libevdev_enable_event_code(device, EV_ABS, code, &range);
    for (unsigned code : capabilityBits(base + "capabilities/key"))
      if (code <= KEY_MAX) libevdev_enable_event_code(device, EV_KEY, code, nullptr);
    for (unsigned code : capabilityBits(base + "capabilities/led"))
      if (code <= LED_MAX) libevdev_enable_event_code(device, EV_LED, code, nullptr);
    return device;
  }

  std::string root_;
  std::string sys_;
};

}  // namespace

// Assigns positions by order of appearance, not by code, so gaps close up: axes 0, 1 and 5 get
// offsets 0, 4 and 8, and keys 304 and 305 get 60 and 61. Axes and keys beyond the layout's limits
// are left out.
std::vector<JoystickObject> joystickObjectsOf(const libevdev* device) {
  std::vector<JoystickObject> objects;
  int axes = 0, buttons = 0;
  for (unsigned code = 0; code <= ABS_MAX && axes < kJoystickAxes; ++code) {
    if (!libevdev_has_event_code(device, EV_ABS, code)) continue;
    const input_absinfo* info = libevdev_get_abs_info(device, code);
    objects.push_back({JoystickObject::Axis, static_cast<int>(code), 4 * axes++, info ? info->minimum : 0,
                       info ? info->maximum : 0});
  }
  for (unsigned code = 0; code <= KEY_MAX && buttons < kJoystickButtons; ++code)
    if (libevdev_has_event_code(device, EV_KEY, code))
      objects.push_back({JoystickObject::Button, static_cast<int>(code), kJoystickButtonBase + buttons++, 0, 1});
  // An output's offset is its LED code, not a place in the state, which is why fillJoystickState
  // passes over outputs.
  for (unsigned code = 0; code <= LED_MAX; ++code)
    if (libevdev_has_event_code(device, EV_LED, code))
      objects.push_back({JoystickObject::Output, static_cast<int>(code), static_cast<int>(code), 0, 1});
  return objects;
}

void fillJoystickState(const libevdev* device, const std::vector<JoystickObject>& objects, std::uint8_t* out,
                       int size) {
  size = std::clamp(size, 0, kJoystickStateBytes);
  // Clears the spare bytes, and also the slots that no object fills or that do not fit.
  std::memset(out, 0, static_cast<std::size_t>(size));
  for (const JoystickObject& o : objects) {
    if (o.kind == JoystickObject::Axis) {
      const int v = libevdev_get_event_value(device, EV_ABS, static_cast<unsigned>(o.code));
      // Computed in double because maximum minus minimum can exceed the range of int.
      const double span = static_cast<double>(o.maximum) - o.minimum;
      // On an axis from 0 to 255 the value 128 becomes 128 * 65535 / 255 = 32896. An axis with an
      // empty range reads 0.
      const double rebased = span > 0 ? (static_cast<double>(v) - o.minimum) * 65535.0 / span : 0.0;
      // The clamp holds values outside the declared range to the layout's limits; adding 0.5 makes
      // the truncating cast round.
      putWord(out, size, o.offset, static_cast<std::int32_t>(std::clamp(rebased, 0.0, 65535.0) + 0.5));
    } else if (o.kind == JoystickObject::Button && o.offset < size) {
      out[o.offset] = libevdev_get_event_value(device, EV_KEY, static_cast<unsigned>(o.code)) ? 0x80 : 0;
    }
  }
}

std::unique_ptr<JoystickBackend> makeEvdevJoystickBackend(const std::string& devRoot, const std::string& sysRoot) {
  return std::make_unique<EvdevBackend>(devRoot, sysRoot);
}

JoystickBackend& joystickBackend() {
  if (testBackend) return *testBackend;
  // Built on the first call that finds no test back end, and kept from then on, so the environment
  // variable is read just once.
  static const std::unique_ptr<JoystickBackend> evdev = [] {
    // A tree of a test's own (its dev/input and sys/class/input) in place of the system's.
    const char* root = std::getenv("TNV_EVDEV_ROOT");
    if (root && *root)
      return makeEvdevJoystickBackend(std::string(root) + "/dev/input", std::string(root) + "/sys/class/input");
    return makeEvdevJoystickBackend();
  }();
  return *evdev;
}

void setJoystickBackend(JoystickBackend* backend) { testBackend = backend; }

// The device must not be null. A failed acquire is not reported here; read() tries again.
Joystick::Joystick(std::unique_ptr<JoystickDevice> device) : device_(std::move(device)) {
  acquired_ = device_->acquire() == JoystickResult::Ok;
}

Joystick::~Joystick() {
  if (handler_) *handler_ = nullptr;  // a notification still on its way finds nothing to run
  // Stops the back end from raising further notifications before the device is destroyed.
  device_->setChangeHandler(nullptr);
}

void Joystick::onChange(std::function<void()> handler) {
  if (handler_) *handler_ = nullptr;
  handler_ = std::make_shared<std::function<void()>>(std::move(handler));
  // The back end and the queued calls hold only a weak reference, so neither keeps the handler
  // alive after this object is gone or has a new handler.
  std::weak_ptr<std::function<void()>> weak = handler_;
  // May run on any thread, so it does no more than post to the application object, whose thread
  // runs the handler. Without an application the notification is dropped.
  device_->setChangeHandler([weak] {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // Queued even when already on the GUI thread, so a notification raised inside readState runs
    // the handler only after that read has returned.
    QMetaObject::invokeMethod(
        app,
        [weak] {
          if (auto h = weak.lock(); h && *h) (*h)();
        },
        Qt::QueuedConnection);
  });
}

JoystickResult Joystick::read(std::uint8_t* out, int size) {
  if (!acquired_) {
    const JoystickResult r = device_->acquire();
    // Failed is passed on as it is; any other refusal becomes NotAcquired. out is not written in
    // either case.
    if (r != JoystickResult::Ok) return r == JoystickResult::Failed ? r : JoystickResult::NotAcquired;
    acquired_ = true;
  }
  const JoystickResult r = device_->readState(out, std::min(size, kJoystickStateBytes));
  // Clearing the flag makes the next read acquire first. For an unplugged evdev device the first
  // read answers Lost and later ones Failed.
  if (r == JoystickResult::Lost || r == JoystickResult::NotAcquired) acquired_ = false;
  return r;
}

// Turns the list into one flag per output, in object order, as writeOutputs expects. With LEDs 0,
// 1 and 2, the list {1} becomes off, on, off. Codes the device does not have are ignored, and an
// empty list switches every output off.
JoystickResult Joystick::setOutputs(const std::vector<int>& itemsOn) {
  std::vector<bool> on;
  for (const JoystickObject& o : device_->objects())
    if (o.kind == JoystickObject::Output)
      on.push_back(std::find(itemsOn.begin(), itemsOn.end(), o.offset) != itemsOn.end());
  return device_->writeOutputs(on);
}

}  // namespace tnv::platform
