#pragma once
// One EKS XP10 or XP5 read straight from its hidraw node by the main program: the n-th unit
// among the HID devices, its reports decoded into a wheel position, a smoothed slider and 24
// buttons, and the differences between two polls turned into events its owner reads and
// clears. A poll never waits: with no new report it goes on from the last one (so a silent
// unit releases nothing and its slider keeps settling), and a read error disconnects the unit.
// User-interface thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tnv::platform {
class HidNode;
}

namespace turnova {

class HIDHandler {
 public:
  static constexpr int kVendorId = 0x1157;
  static constexpr int kXp10Product = 0x0100;
  static constexpr int kXp5Product = 0x0202;
  static constexpr int kButtons = 24;

  HIDHandler();
  ~HIDHandler();
  HIDHandler(const HIDHandler&) = delete;
  HIDHandler& operator=(const HIDHandler&) = delete;

  int hidType = 0;
  int deviceIndex = 0;
  bool Connected = false;
  bool EKSisXP5 = false;
  int playerA = 0;  // the deck the unit drives

  // Opens the index-th EKS unit (0-based, in the order hidraw lists them).
  void Connect(int kind, int index);
  void Disconnect();
  // One poll: the newest report waiting, if any, decoded against the previous poll's state.
  void Update();

  int wheelPosition() const { return position_; }
  int wheelMovement() const { return movement_; }
  bool wheelMoved() { return take(wheelMoved_); }
  // The smoothed slider, rounded; -1 before the first report.
  int sliderValue() const;
  bool sliderMoved() { return take(sliderMoved_); }
  bool isButtonDown(int n) const { return n >= 0 && n < kButtons && current_.buttons[static_cast<std::size_t>(n)]; }
  bool buttonDown() { return take(anyDown_); }
  bool buttonUp() { return take(anyUp_); }
  bool buttonDownEvent(int n) { return n >= 0 && n < kButtons && take(down_[static_cast<std::size_t>(n)]); }
  bool buttonUpEvent(int n) { return n >= 0 && n < kButtons && take(up_[static_cast<std::size_t>(n)]); }

 private:
  struct Record {
    int counterA = 0;
    int counterB = 0;
    float slider = -1;
    std::array<bool, kButtons> buttons{};
  };
  static bool take(bool& flag) {
    const bool was = flag;
    flag = false;
    return was;
  }
  // The fields whose bytes lie within the report; the others keep the previous poll's values.
  void decode(const std::uint8_t* report, int length);

  std::unique_ptr<tnv::platform::HidNode> node_;
  std::vector<std::uint8_t> last_;  // the newest report, id byte first
  int lastLength_ = 0;
  bool decodedOnce_ = false;
  Record current_, previous_;
  int position_ = 0;
  int movement_ = 0;
  bool wheelMoved_ = false;
  bool sliderMoved_ = false;
  std::array<bool, kButtons> down_{}, up_{};
  bool anyDown_ = false, anyUp_ = false;
  float lastReportedSlider_ = 0;
};

}  // namespace turnova
