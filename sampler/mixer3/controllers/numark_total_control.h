#pragma once
// The Numark Total Control and Omni Control on MIDI: one port opened by name, deck 2's note and
// controller numbers translated to deck 1's, the buttons, encoders, faders and jog wheels turned
// into deck operations, values and command words for decks 1 and 2, and the LEDs (note-ons on
// channel 1) sent on change every frame. User-interface thread only: input reaches it through
// the wake-up's drain.
#include <array>

namespace turnova::frmTotalControl {

inline constexpr int kNumbers = 91;  // buttons, controllers and LEDs 0..90

// The driver's window state: made at the first use, gone when the window unloads.
struct State {
  std::array<std::array<bool, 2>, kNumbers> held{};
  std::array<std::array<double, 2>, kNumbers> pressTime{};
  std::array<std::array<double, 2>, kNumbers> lastControlValue{};
  std::array<int, 2> effectPanel{};
  std::array<double, 2> effectSelectAccum{};
  std::array<double, 2> effectSelectTime{{-1e9, -1e9}};
  std::array<bool, 2> loadLedHold{};
  std::array<bool, kNumbers> ledWanted{};
  std::array<bool, kNumbers> ledSent{};
};

inline bool ntcConnected = false;
inline void* ntcMidiIn = nullptr;
inline void* ntcMidiOut = nullptr;

State& state();
bool loaded();
void unload();

// Deck-2 numbers as deck 1's: {number, deck 0 or 1}.
struct Control {
  int number;
  int deck;
};
Control getButtonAndPlayer(int note);
Control getSliderAndPlayer(int controller);
// The note of an LED of a deck (deck 2: 0 when it has none).
int getLed(int led, int deck);

void NTC_Connect();
void NTC_Disconnect();
void noteDown(int note);
void noteUp(int note);
void CC(int controller, float value, int deck, double timeMs);
void handleCuedMessages();
void updateLeds();
void disableAllLeds();

}  // namespace turnova::frmTotalControl
