#pragma once
// Game-controller style devices (the consoles that are Linux input devices): enumeration by
// product name in a stable order, a device's objects in offset order, its state read into the
// classic joystick layout, change notifications delivered on the GUI thread, and output items
// (LEDs) written as a whole list in which every unlisted output is off.
//
// The layout: fifteen signed 32-bit axis words (bytes 0 to 59, every axis rebased to
// 0..65535), thirty button bytes (60 to 89; 0x80 pressed), then spare bytes; a read fills
// the first 116 or 112 of them.
//
// Outputs are named by their evdev LED code: a model's own numbering of its lamps is the
// model's to map.
//
// Back ends: evdev over /dev/input/event* (described through libevdev; axes and keys in code
// order, LEDs written as EV_LED; nodes opened close-on-exec and watched by a QSocketNotifier),
// and a test's own through setJoystickBackend. The evdev back end also serves a test's node: a
// listening packet socket in place of the event node, which carries the same input_event
// records both ways, described by sysfs-style files (TNV_EVDEV_ROOT names such a tree).
//
// Threads: a device is used from the GUI thread; a back end may raise its change
// notification on any thread, and Joystick hands it to the GUI thread.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct libevdev;

namespace tnv::platform {

inline constexpr int kJoystickAxes = 15;
inline constexpr int kJoystickButtons = 30;
inline constexpr int kJoystickButtonBase = 60;
inline constexpr int kJoystickStateBytes = 120;

enum class JoystickResult { Ok, Lost, NotAcquired, Failed };

struct JoystickObject {
  enum Kind { Axis, Button, Output };
  Kind kind = Axis;
  int code = 0;    // the evdev code (ABS_, KEY_/BTN_, LED_)
  int offset = 0;  // bytes into the state for axes and buttons; an output's LED code
  int minimum = 0;
  int maximum = 0;
};

struct JoystickDeviceInfo {
  std::string product;
  std::string path;
};

class JoystickDevice {
 public:
  virtual ~JoystickDevice() = default;
  // Axes, then buttons, then outputs, each in offset order.
  virtual const std::vector<JoystickObject>& objects() const = 0;
  virtual JoystickResult acquire() = 0;
  // The state's first `size` bytes (at most kJoystickStateBytes).
  virtual JoystickResult readState(std::uint8_t* out, int size) = 0;
  // Every output item on or off at once.
  virtual JoystickResult writeOutputs(const std::vector<bool>& on) = 0;
  // Called after the state changed, from any thread.
  virtual void setChangeHandler(std::function<void()> handler) = 0;
};

class JoystickBackend {
 public:
  virtual ~JoystickBackend() = default;
  // The attached devices, in a stable order; none (and no error) when there are none.
  virtual std::vector<JoystickDeviceInfo> enumerate() = 0;
  virtual std::unique_ptr<JoystickDevice> open(const JoystickDeviceInfo& device, std::string* error) = 0;
};

// The evdev back end over the event nodes of devRoot. A node that is a socket is a test's: it
// is described by sysRoot/eventN/device/name and capabilities/{abs,key,led} (the kernel's
// hex words, highest first), and its axes span 0..65535.
std::unique_ptr<JoystickBackend> makeEvdevJoystickBackend(const std::string& devRoot = "/dev/input",
                                                          const std::string& sysRoot = "/sys/class/input");
// The back end in use: the test's when one is set, else evdev's (over $TNV_EVDEV_ROOT/dev/input
// and $TNV_EVDEV_ROOT/sys/class/input when that is set).
JoystickBackend& joystickBackend();
void setJoystickBackend(JoystickBackend* backend);  // null: libevdev's again

// The objects of an evdev device description: its absolute axes (at most 15) and keys (at
// most 30) in code order, then its LEDs by code.
std::vector<JoystickObject> joystickObjectsOf(const libevdev* device);
// Its current values in the layout.
void fillJoystickState(const libevdev* device, const std::vector<JoystickObject>& objects, std::uint8_t* out,
                       int size);

// What a model holds: a device, acquired again after it was lost, whose change handler runs on
// the GUI thread, and whose outputs are written from a list of the items that are on.
class Joystick {
 public:
  explicit Joystick(std::unique_ptr<JoystickDevice> device);
  ~Joystick();
  Joystick(const Joystick&) = delete;
  Joystick& operator=(const Joystick&) = delete;

  const std::vector<JoystickObject>& objects() const { return device_->objects(); }
  // The handler runs on the GUI thread, once per notification.
  void onChange(std::function<void()> handler);
  // Reads the state. A device that was lost is acquired again first; when that fails the
  // answer says so and the next event tries again.
  JoystickResult read(std::uint8_t* out, int size);
  // The outputs of the listed LED codes on, every other one off.
  JoystickResult setOutputs(const std::vector<int>& itemsOn);

 private:
  std::unique_ptr<JoystickDevice> device_;
  bool acquired_ = false;
  std::shared_ptr<std::function<void()>> handler_;
};

}  // namespace tnv::platform
