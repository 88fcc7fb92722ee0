// The joystick layer: the libevdev back end, the layout mapping and the GUI-thread hand-over.
#include "platform/joystick/joystick.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tnv::platform {
namespace {

JoystickBackend* testBackend = nullptr;

void putWord(std::uint8_t* out, int size, int at, std::int32_t v) {
  if (at + 4 > size) return;
  std::memcpy(out + at, &v, 4);
}

// One event node through libevdev, watched on the GUI thread.
class EvdevJoystick final : public JoystickDevice {
 public:
  EvdevJoystick(int fd, libevdev* device) : fd_(fd), device_(device), objects_(joystickObjectsOf(device)) {
    for (const JoystickObject& o : objects_)
      if (o.kind == JoystickObject::Output) leds_.push_back(o.code);
  }
  ~EvdevJoystick() override {
    notifier_.reset();
    libevdev_free(device_);
    ::close(fd_);
  }
  const std::vector<JoystickObject>& objects() const override { return objects_; }
  JoystickResult acquire() override { return gone_ ? JoystickResult::Failed : JoystickResult::Ok; }
  JoystickResult readState(std::uint8_t* out, int size) override {
    if (gone_) return JoystickResult::Lost;
    // Take every queued event into libevdev's view of the device; a dropped batch resyncs.
    input_event ev{};
    int flag = LIBEVDEV_READ_FLAG_NORMAL;
    for (;;) {
      const int rc = libevdev_next_event(device_, flag, &ev);
      if (rc == LIBEVDEV_READ_STATUS_SYNC) {
        flag = LIBEVDEV_READ_FLAG_SYNC;
        continue;
      }
      if (rc == LIBEVDEV_READ_STATUS_SUCCESS) continue;
      if (rc == -EAGAIN && flag == LIBEVDEV_READ_FLAG_SYNC) {
        flag = LIBEVDEV_READ_FLAG_NORMAL;
        continue;
      }
      if (rc == -EAGAIN) break;
      gone_ = true;  // -ENODEV: unplugged
      notifier_.reset();
      return JoystickResult::Lost;
    }
    fillJoystickState(device_, objects_, out, size);
    return JoystickResult::Ok;
  }
  JoystickResult writeOutputs(const std::vector<bool>& on) override {
    if (gone_) return JoystickResult::Lost;
    for (std::size_t i = 0; i < leds_.size(); ++i)
      if (libevdev_kernel_set_led_value(device_, static_cast<unsigned>(leds_[i]),
                                        i < on.size() && on[i] ? LIBEVDEV_LED_ON : LIBEVDEV_LED_OFF) != 0)
        return JoystickResult::Failed;
    return JoystickResult::Ok;
  }
  void setChangeHandler(std::function<void()> handler) override {
    notifier_.reset();
    if (!handler || gone_) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [handler] { handler(); });
  }

 private:
  int fd_;
  libevdev* device_;
  std::vector<JoystickObject> objects_;
  std::vector<int> leds_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool gone_ = false;
};

// A node opened for reading and, where allowed, writing its LEDs; -1 when it cannot be.
int openNode(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return fd;
}

class EvdevBackend final : public JoystickBackend {
 public:
  explicit EvdevBackend(std::string root) : root_(std::move(root)) {}
  std::vector<JoystickDeviceInfo> enumerate() override {
    std::vector<std::pair<int, std::string>> nodes;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root_, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("event", 0) != 0) continue;
      try {
        nodes.emplace_back(std::stoi(name.substr(5)), entry.path().string());
      } catch (...) {
      }
    }
    std::sort(nodes.begin(), nodes.end());  // event2 before event10
    std::vector<JoystickDeviceInfo> found;
    for (const auto& [number, path] : nodes) {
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
  std::unique_ptr<JoystickDevice> open(const JoystickDeviceInfo& info, std::string* error) override {
    const int fd = openNode(info.path);
    if (fd < 0) {
      if (error) *error = info.path + ": " + std::strerror(errno);
      return nullptr;
    }
    libevdev* device = nullptr;
    if (const int rc = libevdev_new_from_fd(fd, &device); rc != 0) {
      if (error) *error = info.path + ": " + std::strerror(-rc);
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<EvdevJoystick>(fd, device);
  }

 private:
  std::string root_;
};

}  // namespace

std::vector<JoystickObject> joystickObjectsOf(const libevdev* device) {
  std::vector<JoystickObject> objects;
  int axes = 0, buttons = 0, outputs = 0;
  for (unsigned code = 0; code <= ABS_MAX && axes < kJoystickAxes; ++code) {
    if (!libevdev_has_event_code(device, EV_ABS, code)) continue;
    const input_absinfo* info = libevdev_get_abs_info(device, code);
    objects.push_back({JoystickObject::Axis, static_cast<int>(code), 4 * axes++, info ? info->minimum : 0,
                       info ? info->maximum : 0});
  }
  for (unsigned code = 0; code <= KEY_MAX && buttons < kJoystickButtons; ++code)
    if (libevdev_has_event_code(device, EV_KEY, code))
      objects.push_back({JoystickObject::Button, static_cast<int>(code), kJoystickButtonBase + buttons++, 0, 1});
  for (unsigned code = 0; code <= LED_MAX; ++code)
    if (libevdev_has_event_code(device, EV_LED, code))
      objects.push_back({JoystickObject::Output, static_cast<int>(code), outputs++, 0, 1});
  return objects;
}

void fillJoystickState(const libevdev* device, const std::vector<JoystickObject>& objects, std::uint8_t* out,
                       int size) {
  size = std::clamp(size, 0, kJoystickStateBytes);
  std::memset(out, 0, static_cast<std::size_t>(size));
  for (const JoystickObject& o : objects) {
    if (o.kind == JoystickObject::Axis) {
      const int v = libevdev_get_event_value(device, EV_ABS, static_cast<unsigned>(o.code));
      const double span = static_cast<double>(o.maximum) - o.minimum;
      const double rebased = span > 0 ? (static_cast<double>(v) - o.minimum) * 65535.0 / span : 0.0;
      putWord(out, size, o.offset, static_cast<std::int32_t>(std::clamp(rebased, 0.0, 65535.0) + 0.5));
    } else if (o.kind == JoystickObject::Button && o.offset < size) {
      out[o.offset] = libevdev_get_event_value(device, EV_KEY, static_cast<unsigned>(o.code)) ? 0x80 : 0;
    }
  }
}

std::unique_ptr<JoystickBackend> makeEvdevJoystickBackend(const std::string& devRoot) {
  return std::make_unique<EvdevBackend>(devRoot);
}

JoystickBackend& joystickBackend() {
  if (testBackend) return *testBackend;
  static const std::unique_ptr<JoystickBackend> evdev = makeEvdevJoystickBackend();
  return *evdev;
}

void setJoystickBackend(JoystickBackend* backend) { testBackend = backend; }

Joystick::Joystick(std::unique_ptr<JoystickDevice> device) : device_(std::move(device)) {
  acquired_ = device_->acquire() == JoystickResult::Ok;
}

Joystick::~Joystick() {
  if (handler_) *handler_ = nullptr;  // a notification still on its way finds nothing to run
  device_->setChangeHandler(nullptr);
}

void Joystick::onChange(std::function<void()> handler) {
  if (handler_) *handler_ = nullptr;
  handler_ = std::make_shared<std::function<void()>>(std::move(handler));
  std::weak_ptr<std::function<void()>> weak = handler_;
  device_->setChangeHandler([weak] {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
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
    if (r != JoystickResult::Ok) return r == JoystickResult::Failed ? r : JoystickResult::NotAcquired;
    acquired_ = true;
  }
  const JoystickResult r = device_->readState(out, std::min(size, kJoystickStateBytes));
  if (r == JoystickResult::Lost || r == JoystickResult::NotAcquired) acquired_ = false;
  return r;
}

JoystickResult Joystick::setOutputs(const std::vector<int>& itemsOn) {
  std::vector<bool> on;
  for (const JoystickObject& o : device_->objects())
    if (o.kind == JoystickObject::Output)
      on.push_back(std::find(itemsOn.begin(), itemsOn.end(), o.offset) != itemsOn.end());
  return device_->writeOutputs(on);
}

}  // namespace tnv::platform
