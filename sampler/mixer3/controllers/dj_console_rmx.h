#pragma once
// The Hercules DJ Console RMX over HID: its 26-byte report (button bits, two wrapping jog
// counters, sixteen byte controls) turned into operations on decks 1 and 2, the mixer and the
// lists, and its sixteen LEDs as one 6-byte report written when any of them changed.
// User-interface thread only: input reaches it through the wake-up's drain.
#include <array>
#include <cstdint>
#include <span>

#include "controllers/hid_connection.h"

namespace turnova::frmDJConsoleRMX {

inline constexpr int kVendorId = 0x06F8;
inline constexpr int kProductId = 0xB101;
inline constexpr int kButtons = 32;
inline constexpr HidModelLayout kLayout{"Hercules DJ Console RMX", 26, 6, 6};

// The driver's state: made at the first use, gone when the window unloads. Connecting resets
// only the control and jog caches.
struct State {
  std::array<std::array<bool, 2>, kButtons> held{};
  std::array<std::array<int, 2>, 11> control{};  // last byte of each control; -1 none yet
  std::array<int, 2> jog{{-1, -1}};
  std::array<int, 2> padMode{};  // 0 hot cues, 1 loop functions
  std::array<bool, 16> ledWanted{};
  std::array<bool, 16> ledSent{};
  std::array<int, 2> lastBeat{{-1, -1}};
  std::array<double, 2> syncLedOffTime{};
};

inline bool djConsoleRmxConnected = false;

State& state();
bool loaded();
void unload();
HidConnection& connection();

void DJCR_Connect();
void DJCR_Disconnect();
void handleCuedMessages();
// One input report (26 bytes, id first).
void decodeReport(std::span<const std::uint8_t> report);
void noteDown(int deck, int button);
void noteUp(int deck, int button);
// value and previous 0..255; for the jog (control 10) value is the tick count.
void CC(int deck, int control, double value, double previous);
void updateLeds();

}  // namespace turnova::frmDJConsoleRMX
