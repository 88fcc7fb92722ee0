/*
 * Finds the requested EKS unit, then turns its raw reports into wheel steps, a settled slider and
 * button edges. Connect has to open a node, with a kind of 1, before Update does any work. Each
 * Update drains the node, decodes the last report into current_, compares that with previous_, and
 * finally copies current_ over previous_ for the next poll. Events are flags that stay set until
 * the owner takes them, so a slow owner still sees a press after its release.
 */
#include "controllers/eks_unit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "controllers/hid_connection.h"
#include "platform/hid/hid_device.h"
#include "skin/skin_numbers.h"

namespace turnova {
namespace {

constexpr int kMaxReport = 64;
constexpr int kWheelGlitch = 4096;

// Where an XP5 reports its buttons: by byte 12 to 14 and bit, the button number; -1 none.
constexpr int kXp5Buttons[3][8] = {
    {0, 1, 2, 3, 4, 5, 9, -1},
    {13, 8, 7, 11, 6, 12, 10, 14},
    {22, 21, 18, 20, 15, 17, 19, 16},
};

// Low byte first: 0x34 followed by 0x12 gives 0x1234, so the result lies in 0..65535.
int word(const std::uint8_t* r, int at) { return r[at] | r[at + 1] << 8; }

// c - p, the XP10's way: a counter that went back wraps by 65535.
int counterDelta(int p, int c) { return c - p + (c < p ? 65535 : 0); }

}  // namespace

HIDHandler::HIDHandler() = default;
HIDHandler::~HIDHandler() = default;

void HIDHandler::Connect(int kind, int index) {
  hidType = kind;
  deviceIndex = index;
  playerA = index;
  int found = 0;
  const tnv::platform::HidSystem& system = controllerHidSystem();
  for (const tnv::platform::HidDeviceInfo& device : tnv::platform::listHidDevices(system)) {
    if (device.vendorId != kVendorId || (device.productId != kXp10Product && device.productId != kXp5Product)) continue;
    // Only matching units are counted, so index 1 is the second EKS unit even when other HID
    // devices stand between them.
    if (found++ != index) continue;
    std::string error;
    node_ = tnv::platform::openHidNode(device, system, &error);  // non-blocking, close-on-exec
    if (!node_) return;
    EKSisXP5 = device.productId == kXp5Product;
    Connected = true;
    // A negative slider marks "no reading yet"; Update then takes the first real value as its own
    // starting point.
    current_.slider = previous_.slider = -1;
    last_.assign(kMaxReport, 0);
    return;
  }
}

void HIDHandler::Disconnect() {
  node_.reset();
  Connected = false;
}

int HIDHandler::sliderValue() const { return static_cast<int>(roundHalfEven(current_.slider)); }

void HIDHandler::Update() {
  if (hidType != 1 || !Connected) return;
  // Only the newest waiting report counts: a press and release between two polls is no event.
  std::uint8_t buffer[kMaxReport];
  for (;;) {
    const int n = node_->readReport(buffer, kMaxReport);
    if (n == 0) break;
    if (n < 0) {  // the device went away
      Disconnect();
      return;
    }
    std::copy(buffer, buffer + n, last_.begin());
    lastLength_ = n;
  }
  if (lastLength_ == 0) return;  // nothing yet
  // Runs again on an old report too: the buttons and counters then compare equal, while the raw
  // slider value pulls the smoothed one closer.
  decode(last_.data(), lastLength_);

  for (int k = 0; k < kButtons; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (!previous_.buttons[i] && current_.buttons[i]) down_[i] = anyDown_ = true;
    if (previous_.buttons[i] && !current_.buttons[i]) up_[i] = anyUp_ = true;
  }

  // The first report only sets the starting counters; without this the wheel would jump by
  // whatever the counter already held.
  if (!decodedOnce_) previous_.counterA = current_.counterA, previous_.counterB = current_.counterB;
  decodedOnce_ = true;
  int m = 0;
  if (EKSisXP5) {
    int p = previous_.counterA;
    const int a = current_.counterA;
    // Moves p across the 16-bit wrap: from 65500 to 100, p becomes -36, the difference 136, and
    // 136 / 96 rounds to 1 step.
    if (p < 10000 && a > 54000)
      p += 65536;
    else if (a < 10000 && p > 54000)
      p -= 65536;
    m = static_cast<int>(roundHalfEven((a - p) / 96.0));
  } else {
    // With B going from 100 to 140 and A from 50 to 55, the movement is 40 - 2 * 5 = 30.
    m = counterDelta(previous_.counterB, current_.counterB) - 2 * counterDelta(previous_.counterA, current_.counterA);
  }
  if (std::abs(m) > kWheelGlitch) m = 0;
  position_ += m;
  // The position wraps within -65535..65535: 65535 plus 10 becomes -65525.
  if (position_ > 65535) position_ -= 131070;
  if (position_ < -65535) position_ += 131070;
  movement_ = m;
  if (m != 0) wheelMoved_ = true;

  float p = previous_.slider;
  const float raw = current_.slider;
  if (raw < 0) {  // no report has reached the slider yet
    // Still stored, or the same button edges would fire again at the next poll.
    previous_ = current_;
    return;
  }
  if (p < 0) p = raw;
  const float d = std::fabs(raw - p);
  float smoothed = raw;
  // Small changes are damped hardest: from 1000, a raw 1040 gives 1000.8 and a raw 1150 gives
  // 1060, while a jump of 200 or more passes unchanged.
  if (d < 50)
    smoothed = raw * 0.02f + p * 0.98f;
  else if (d < 100)
    smoothed = raw * 0.05f + p * 0.95f;
  else if (d < 200)
    smoothed = raw * 0.4f + p * 0.6f;
  current_.slider = smoothed;
  // Measured from the last reported value, not the last poll, so a slow drift still adds up to an
  // event.
  if (std::fabs(smoothed - lastReportedSlider_) > 10) {
    sliderMoved_ = true;
    lastReportedSlider_ = smoothed;
  }
  previous_ = current_;
}

void HIDHandler::decode(const std::uint8_t* r, int length) {
  current_ = previous_;  // fields the report does not reach stay as they were
  // Takes the highest index needed, hence has(3) before a word at bytes 2 and 3.
  const auto has = [length](int last) { return last < length; };
  if (EKSisXP5) {
    if (has(3)) current_.counterA = word(r, 2);
    if (has(11)) current_.slider = static_cast<float>(word(r, 10));
    for (int byte = 0; byte < 3; ++byte) {
      if (!has(12 + byte)) break;
      for (int bit = 0; bit < 8; ++bit)
        if (const int n = kXp5Buttons[byte][bit]; n >= 0)
          current_.buttons[static_cast<std::size_t>(n)] = (r[12 + byte] >> bit & 1) != 0;
    }
    return;
  }
  if (has(2)) current_.counterA = word(r, 1);
  if (has(4)) current_.counterB = word(r, 3);
  if (has(6)) current_.slider = static_cast<float>(word(r, 5));
  for (int byte = 0; byte < 3; ++byte) {
    if (!has(7 + byte)) break;
    // Buttons follow bit order here: byte 8, bit 3 is button 11.
    for (int bit = 0; bit < 8; ++bit) current_.buttons[static_cast<std::size_t>(byte * 8 + bit)] = (r[7 + byte] >> bit & 1) != 0;
  }
}

}  // namespace turnova
