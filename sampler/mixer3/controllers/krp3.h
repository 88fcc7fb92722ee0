#pragma once
// The Zorb KRP3 over HID: two decks' buttons (a cleared bit is a press), jog wheels and pitch
// sliders turned into deck operations, values and command words for decks 1 and 2, and every
// LED, icon and digit pair as a three-byte message in a report of its own, sent only when it
// changed. noteDown, noteUp and CC are also the serial KRP-2's handlers. User-interface
// thread only: input reaches it through the wake-up's drain.
#include <array>
#include <cstdint>
#include <span>

#include "controllers/hid_connection.h"

namespace turnova::frmKRP3 {

inline constexpr int kVendorId = 0x0925;
inline constexpr int kProductId = 0x1234;
inline constexpr int kButtons = 101;  // 0..39 from the unit, the rest from the serial KRP-2
inline constexpr int kLeds = 41;
inline constexpr HidModelLayout kLayout{"KRP3", 12, 6, 6};

// The driver's state: made at the first use, gone when the window unloads. Connecting resets
// only the pitch and jog caches.
struct State {
  std::array<std::array<bool, 2>, kButtons> held{};
  std::array<std::array<double, 2>, kButtons> pressTime{};
  std::array<int, 2> lastPitchByte{{-1, -1}};
  std::array<int, 2> lastJogByte{{-1, -1}};
  std::array<float, 2> displayOverride{};
  std::array<double, 2> displayOverrideUntil{};  // 0: no override
  std::array<int, 2> effectKind{};               // EffectPanel: flanger, echo, filter, bitcrusher
  std::array<std::uint32_t, kLeds> ledCode{};    // 0: no code, never sent
  std::array<std::array<bool, kLeds>, 2> ledWanted{};
  std::array<std::array<bool, kLeds>, 2> ledSent{};
  // The digit pairs last sent, by unit and pair 1..5 (index 0 unused); -1 none yet.
  std::array<std::array<int, 6>, 2> digitsSent{{{-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}}};
};

inline bool krp3Connected = false;

State& state();
bool loaded();
void unload();
HidConnection& connection();

void initLeds();
// Every wanted state off and sent; refreshAllLeds sends every LED that has a code.
void clearAllLeds();
void refreshAllLeds();
// One message m in a report of its own: 00, m's three bytes, 00 00. True when written.
bool sendCode(std::uint32_t m);
void setEffects();

void KRP3_Connect();
void KRP3_Disconnect();
void handleCuedMessages();
// One input report (12 bytes, id first).
void decodeReport(std::span<const std::uint8_t> report);
void noteDown(int deck, int button);
void noteUp(int deck, int button);
void CC(int deck, int control, float value, float previous);
void updateLeds();

// The two digit pairs of the pitch display for a number: whole part and tenths (an override
// shows no tenths), LED 7 (the minus of a three-digit number) lit or not.
struct PitchDigits {
  int pair4;
  int pair5;
  bool minusLed;
};
PitchDigits pitchDigits(double x, bool override);

}  // namespace turnova::frmKRP3
