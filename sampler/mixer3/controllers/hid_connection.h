#pragma once
// The connection every HID controller model shares: finding the model's device among the
// hidraw devices by vendor and product id, checking its report lengths against the model's
// report layout, registering it with the engine's HID reader (chid_Connect), draining the
// queued reports into the model's decoder and writing its output reports. User-interface
// thread only; the engine's HID reader only posts the wake-up that runs the drain.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "platform/hid/hid_device.h"

namespace turnova {

// What a model's reports look like. A device whose input report is not inputLength bytes, or
// whose output report lies outside minOutput..maxOutput, is refused: the model reads and
// writes at fixed places in them. Lengths count the report-id byte.
struct HidModelLayout {
  const char* model;  // for the log line of a refused device
  int inputLength;
  int minOutput;
  int maxOutput;
};

// The drain's rule, apart from the queue it reads: take (1 a report, 0 none, negative busy)
// until the queue is empty, a decode answers false, or five busy answers in all; the rest waits
// for the next wake-up. The number of reports decoded.
template <class Take, class Decode>
int drainQueue(Take&& take, Decode&& decode) {
  int busy = 0, taken = 0;
  for (;;) {
    const int answer = take();
    if (answer == 0) return taken;
    if (answer < 0) {
      if (++busy >= 5) return taken;
      std::this_thread::yield();
      continue;
    }
    ++taken;
    if (!decode()) return taken;
  }
}

class HidConnection {
 public:
  HidConnection() = default;
  ~HidConnection();
  HidConnection(const HidConnection&) = delete;
  HidConnection& operator=(const HidConnection&) = delete;

  // Takes the first device with these ids, in the order hidraw lists them; no other device is
  // opened. False without a log line when none has them, false with one line naming the device
  // when its descriptor cannot be read, its node cannot be opened or its lengths do not fit.
  // drain runs on the user-interface thread after the engine queued a report.
  bool open(const HidModelLayout& layout, int vendorId, int productId, void (*drain)());
  // Unregisters the device and closes its node.
  void close();

  // The ids the user picked from the device list (an item of hidDeviceItems); any other text
  // picks the model's defaults again. Kept until forgotten (the model's window unloads).
  void chooseDevice(const QString& item);
  int chosenVendorId() const { return chosenVendorId_; }
  int chosenProductId() const { return chosenProductId_; }
  // open() with the chosen ids, or the defaults where none were chosen.
  bool openChosen(const HidModelLayout& layout, int defaultVendorId, int defaultProductId, void (*drain)());
  // The player-style units' closing: the "ECA" report, then blank() (the model blanks its
  // display), then the node closes.
  template <class Blank>
  void closeBlanking(Blank&& blank) {
    const std::uint8_t closing[4] = {0, 0x45, 0x43, 0x41};
    send(closing);
    blank();
    close();
  }
  bool isOpen() const { return node_ != nullptr; }
  int inputLength() const { return inputLength_; }
  int outputLength() const { return outputLength_; }
  // Reports decoded since the program started (tests and figures wait on it).
  std::uint64_t reportsTaken() const { return reportsTaken_; }

  // Takes queued reports until none is left or the queue answered busy five times in all,
  // passing each to decode (the buffer holds the device's input length, id byte first).
  template <class Decode>
  void drain(Decode&& decode) {
    if (!node_) return;
    drainQueue([this] { return take(); }, [&] {
      ++reportsTaken_;
      decode(std::span<const std::uint8_t>(input_));
      return node_ != nullptr;  // the decoder may have disconnected
    });
  }

  // Writes one output report: the bytes given, zeros after them up to the device's output
  // length (bytes past it are not sent). True when the whole report was written.
  bool send(std::span<const std::uint8_t> report);

 private:
  int take();

  void* node_ = nullptr;  // the engine's handle: the HidNode it owns from chid_Connect on
  int inputLength_ = 0;
  int outputLength_ = 0;
  std::vector<std::uint8_t> input_;
  std::vector<std::uint8_t> output_;
  std::uint64_t reportsTaken_ = 0;
  int chosenVendorId_ = 0;  // 0: the model's default
  int chosenProductId_ = 0;
};

// A character as the units' displays take it: its Windows-1252 code, '?' for one the code
// page lacks.
std::uint8_t toCp1252(QChar c);

// Where the HID models look for devices: the system's hidraw, a tree named by the
// TNV_HIDRAW_ROOT environment variable (its sys/ and dev/ folders; a node that is a socket is
// connected to as a packet socket, which lets a test play a device to the whole program), or
// what a test set.
const tnv::platform::HidSystem& controllerHidSystem();
void setControllerHidSystem(const tnv::platform::HidSystem* system);  // null: the default again

// The HID devices present, as the models' device boxes list them ("PID:<id> VID:<id>", the ids
// as signed 16-bit numbers), each also logged with its ids in hexadecimal.
QStringList hidDeviceItems();
// The ids of such an item; both 0 for text of another form.
void hidDeviceIdsOfItem(const QString& item, int* productId, int* vendorId);

}  // namespace turnova
