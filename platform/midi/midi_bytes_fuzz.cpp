// Any bytes as one message a MIDI input delivers: each SysEx handed on begins with F0 and holds
// no status byte but real-time ones and its own final F7, every short message begins with a
// status, and nothing is handed on that did not come.
#include <cstddef>
#include <cstdint>

#include "platform/midi/midi_system.h"

namespace {

struct Checked final : tnv::platform::MidiReceiver {
  std::size_t bytesSeen = 0;
  void shortMessage(tnv::platform::ShortMessage message, double) override {
    if ((message & 0xFF) < 0x80) __builtin_trap();
    ++bytesSeen;
  }
  void longMessage(const std::uint8_t* bytes, std::size_t count) override {
    if (count == 0 || bytes[0] != 0xF0) __builtin_trap();
    for (std::size_t i = 1; i < count; ++i) {
      const bool status = bytes[i] >= 0x80 && bytes[i] < 0xF8;
      if (status && !(bytes[i] == 0xF7 && i + 1 == count)) __builtin_trap();
    }
    bytesSeen += count;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Checked r;
  const bool delivered = tnv::platform::deliverMidiBytes(data, size, r);
  if (delivered != (r.bytesSeen > 0) || r.bytesSeen > size) __builtin_trap();
  return 0;
}
