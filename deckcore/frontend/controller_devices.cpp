// The application object's controller devices over the engine's HIDDevice.
#include "frontend/controller_devices.h"

namespace deckcore {

namespace {

// Adapts HIDDevice to the ControllerDevice and ControllerDevices interfaces. The factory at the
// end returns a device layer that keeps a function yielding the skin interface; open() calls it,
// builds a wrapper around a new HIDDevice with the result, loads the description and connects.
// From then on the wrapper forwards calls to the HIDDevice it holds by value, so the two share one
// lifetime.
class HidControllerDevice : public ControllerDevice {
 public:
  explicit HidControllerDevice(SkinInterface* owner) : device(owner) {}
  bool isConnected() const override { return device.isConnected(); }
  DeviceKind kind() const override { return device.kind; }
  std::string inputDeviceName() const override { return device.inputDeviceName; }
  std::string deviceNumber() const override { return device.identifier; }
  void setPlayerMap(int player, int deck) override {
    // An index that isMapIndex refuses leaves the map unchanged. The test must come before the
    // cast, which would turn a negative player into a huge index.
    if (HIDDevice::isMapIndex(player)) device.playerMap[static_cast<std::size_t>(player)] = deck;
  }
  int playerMap(int player) const override { return device.mappedPlayer(player); }
  bool selectTab(const std::string& name, int player) override { return device.selectTab(name, player); }
  bool isTabSelected(const std::string& name, int player) override { return device.isTabSelected(name, player, false); }
  bool selectTabTemporary(int player, const std::string& name, bool release, double hold) override {
    return device.selectTabTemporary(player, name, release, hold);
  }
  void disconnect() override { device.disconnect(); }
  void update() override { device.update(); }
  void handleKey(const std::string& keyName, bool press) override { device.handleKey(keyName, press); }
  // Points into this wrapper, so the pointer must not be kept after the wrapper is destroyed;
  // changes made through it act on the live device.
  HIDDevice* description() override { return &device; }
  HIDDevice device;
};

class HidControllerDevices : public ControllerDevices {
 public:
  explicit HidControllerDevices(std::function<SkinInterface*()> owner) : owner_(std::move(owner)) {}
  bool isAvailable(const std::string& number, const std::string& name) override {
    return HIDDevice::isInputDeviceAvailable(number, name);
  }
  std::unique_ptr<ControllerDevice> open(const std::string& path, const std::string& number,
                                         const std::string& name) override {
    auto d = std::make_unique<HidControllerDevice>(owner_());
    d->device.load(path);
    // Must follow load(), because the kind passed on is whatever the device holds at this point.
    d->device.connect(number, d->device.kind, name);
    return d;
  }

 private:
  std::function<SkinInterface*()> owner_;
};

}  // namespace

std::unique_ptr<ControllerDevices> makeHidControllerDevices(std::function<SkinInterface*()> owner) {
  return std::make_unique<HidControllerDevices>(std::move(owner));
}

}  // namespace deckcore
