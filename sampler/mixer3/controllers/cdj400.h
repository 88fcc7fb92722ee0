#pragma once
// The Pioneer CDJ-400 over HID, driving deck 1: the HID device list the user picks its ids
// from, button edges from single report bits, and the LED bits and the ten-character title in
// one 39-byte report written when any of it changed. User-interface thread only: input
// reaches it through the wake-up's drain.
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <span>

#include "controllers/hid_connection.h"
#include "controllers/hid_model_window.h"

namespace turnova::frmCDJ400 {

inline constexpr int kDefaultVendorId = 0x08E4;
inline constexpr int kDefaultProductId = 0x0143;
inline constexpr int kButtons = 41;
inline constexpr int kReportBytes = 39;
inline constexpr HidModelLayout kLayout{"Pioneer CDJ-400", 33, 36, kReportBytes};

// The driver's state: made at the first use, gone when the window unloads; nothing of it is
// reset at connect.
struct State {
  std::array<bool, kButtons> held{};
  std::array<std::uint8_t, kReportBytes> output{};  // LED bits and display as wanted
  std::array<std::uint8_t, kReportBytes> sent{};    // as the unit last took them
  int testByte = 0;  // "Klik :)": the next bit it lights
  int testBit = 0;
};

inline bool cdjConnected = false;

State& state();
bool loaded();
void unload();
HidConnection& connection();

// The window: its device list's choice is the connection's (chooseDevice), the defaults
// when none was chosen.
HidModelWindow& window();
// Unloads the window and the driver's state.
void unloadWindow();

void Connect();
void Disconnect();
void handleCuedMessages();
void decodeReport(std::span<const std::uint8_t> report);
void buttonPress(int unit, int button);
void buttonRelease(int unit, int button);
// Characters 1 to 10 of the text (cut or padded to 14) into display bytes 26 to 35; writes
// the report when they changed.
void showDisplayText(int unit, int line, const QString& text);
void updateLeds();
// "Klik :)": lights the next output bit, a diagnostic for the unit's report layout.
void testNextBit();

}  // namespace turnova::frmCDJ400
