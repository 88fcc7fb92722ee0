#pragma once
// The CDMP700 over HID, driving deck 1: the HID device list the user picks its ids from,
// 33-byte reports signed "MP" with three button groups, two single buttons, three 9-bit
// controls and a jog counter wrapping at 588; the "ECA" report of LEDs and readouts and the
// "7SA" report of two 14-character display lines, each written when it changed. A forced text
// (the pitch range, the song length) holds the display for three seconds. User-interface
// thread only: input reaches it through the wake-up's drain.
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <span>

#include "controllers/hid_connection.h"
#include "controllers/hid_model_window.h"

namespace turnova::frmCDMP700 {

inline constexpr int kDefaultVendorId = 0x190F;
inline constexpr int kDefaultProductId = 0x0700;
inline constexpr int kButtons = 41;
inline constexpr int kReportBytes = 33;
inline constexpr int kJogWrap = 588;
inline constexpr HidModelLayout kLayout{"CDMP700", kReportBytes, kReportBytes, kReportBytes};

// The driver's state: made at the first use, gone when the window unloads; nothing of it is
// reset at connect.
struct State {
  std::array<bool, kButtons> held{};
  std::array<double, 5> lastControl{};
  std::array<std::uint8_t, kReportBytes> leds{};  // as wanted
  std::array<std::uint8_t, kReportBytes> ledsSent{};
  std::array<std::uint8_t, kReportBytes> display{};
  std::array<std::uint8_t, kReportBytes> displaySent{};
  double lastForcedText = -1e9;
};

inline bool cdmpConnected = false;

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
void controlChange(int unit, int control, double value);
// Line 0 or 1, cut or padded to 14 characters; a text that is not forced waits until three
// seconds after the last forced one.
void showDisplayText(int unit, int line, const QString& text, bool force);
void updateLeds();

}  // namespace turnova::frmCDMP700
