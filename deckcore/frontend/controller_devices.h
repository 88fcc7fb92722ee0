#pragma once
// The controller device layer as the application object uses it: is a device present, and a
// device made from a description file and connected. The real layer is the engine's HIDDevice;
// tests put a recording fake in its place (front_end_fakes.h).
//
// Threads: main thread only; a device's own input thread is started by its connect and stopped
// by its disconnect.
#include <functional>
#include <memory>
#include <string>

#include "devices/hid_device.h"

namespace deckcore {

class SkinInterface;

class ControllerDevice {
 public:
  virtual ~ControllerDevice() = default;
  virtual bool isConnected() const = 0;
  virtual DeviceKind kind() const = 0;
  virtual std::string inputDeviceName() const = 0;
  virtual std::string deviceNumber() const = 0;
  // The deck the device's player k drives.
  virtual void setPlayerMap(int player, int deck) = 0;
  virtual int playerMap(int player) const = 0;
  virtual bool selectTab(const std::string& name, int player) = 0;
  // Whether the device shows the named tab for the player now.
  virtual bool isTabSelected(const std::string& name, int player) = 0;
  // A tab held while a button is down (hold: see HIDDevice::selectTabTemporary).
  virtual bool selectTabTemporary(int, const std::string&, bool, double) { return false; }
  virtual void disconnect() = 0;
  // The frame's work: held key actions that came due, a due tab return, the outputs (lamps,
  // displays) of the shown tabs and the HID output report.
  virtual void update() {}
  // A key of the computer keyboard by name, pressed or released (keyboard devices map it).
  virtual void handleKey(const std::string&, bool) {}
  // The device's description as loaded, which the mapping editor changes; none without one.
  virtual HIDDevice* description() { return nullptr; }
};

class ControllerDevices {
 public:
  virtual ~ControllerDevices() = default;
  virtual bool isAvailable(const std::string& deviceNumber, const std::string& deviceName) = 0;
  // A device that read the description and tried to connect (connected or not).
  virtual std::unique_ptr<ControllerDevice> open(const std::string& descriptionPath, const std::string& deviceNumber,
                                                 const std::string& deviceName) = 0;
};

// HIDDevice under the owner interface, asked when a device is opened (the skin interface exists
// only after the application object).
std::unique_ptr<ControllerDevices> makeHidControllerDevices(std::function<SkinInterface*()> owner);

}  // namespace deckcore
