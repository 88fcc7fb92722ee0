#pragma once
// The Behringer BCD-2000 / BCD-3000 on MIDI: finding and opening the unit, its notes and
// controllers turned into deck operations, values and command words for the chosen deck pair,
// and its LEDs (control changes on channel 1) sent on change every frame.
// User-interface thread only: input reaches it through the wake-up's drain.
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace turnova {

// Shared with the Vestax driver: the loop pads address 1/4 to 2 beats instead of 2 to 16.
inline bool shortLoopLengths = false;

namespace frmBCD2000 {

inline constexpr int kButtons = 37;      // control numbers 0..36
inline constexpr int kControllers = 20;  // 0..19
inline constexpr int kLeds = 26;         // 1..25

// The driver's window state: made at the first use, gone when the window unloads.
struct State {
  std::array<std::array<bool, 4>, kButtons> held{};
  std::array<std::array<double, 4>, kButtons> pressTime{};
  std::array<std::array<float, 4>, kControllers> lastControlValue{};
  std::array<int, 4> effectPanel{};  // by side 0/1 of the pair
  bool lineInputOn = false;
  std::array<bool, kLeds> ledWanted{};
  std::array<bool, kLeds> ledSent{};
  std::array<int, 4> lastBeat{};
  std::array<double, 4> syncLedOffTime{};
};

inline bool bcdConnected = false;
inline void* bcdMidiIn = nullptr;
inline void* bcdMidiOut = nullptr;

State& state();
bool loaded();
// Drops the window state (the window unloads).
void unload();

void BCD_Connect();
void BCD_Disconnect();
void noteDown(int note);
void noteUp(int note);
void CC(int controller, float value, int deck, double timeMs);
void handleCuedMessages();
void updateLeds();
void refreshAllLeds();

// The first deck of the unit's pair (0 or 2).
int pairBase();

}  // namespace frmBCD2000
}  // namespace turnova
