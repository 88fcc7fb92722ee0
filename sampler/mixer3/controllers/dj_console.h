#pragma once
// The Hercules DJ Console, DJ Console Mk2 and DJ Control MP3 as game-controller style devices
// (platform/joystick): up to two units told apart by product name, each bound to decks A and
// B, deck C, the effect panels of A and B, or that of C. A unit's state is read when the
// device signals a change: changed buttons, jog wheels, encoders and the mini-stick become
// deck or panel operations, and the absolute controls are applied after every read. The LEDs
// are worked out every frame and written only when a unit's list changed.
// User-interface thread only: the device's notification is handed to it.
#include <array>
#include <cstdint>
#include <memory>

#include "platform/joystick/joystick.h"

namespace turnova::frmDJConsole {

inline constexpr int kLedItems = 19;
inline constexpr int kMouseOffset = 108;

// Connected flags of units 0 and 1.
inline std::array<bool, 2> djConsoleConnected{};

struct Unit {
  std::unique_ptr<tnv::platform::Joystick> device;
  int model = 0;  // 0 DJ Console, 1 DJ Console Mk2, 2 DJ Control MP3
  std::array<std::uint8_t, tnv::platform::kJoystickStateBytes> state{};
  std::array<std::uint8_t, tnv::platform::kJoystickStateBytes> previous{};  // as last handled
  std::array<int, kLedItems> ledsSent{};  // lamp numbers lit (0 unused), as last sent
  bool ledsWritten = false;
};

// The window's state, gone when the window unloads.
struct State {
  std::array<Unit, 2> units;
  std::array<int, 3> keyMode{};    // per deck: 0 effects, 1 loop lengths, 2 hot cues, 3 none
  std::array<int, 3> panelMode{};  // per panel: 0 loop, 1 echo, 2 flanger
  std::array<bool, 2> panelAlt{};
  std::array<std::array<bool, 41>, 6> held{};  // by slot (side + 2 x unit) and key
  std::array<std::array<double, 41>, 6> pressTime{};
  std::array<int, 4> lastBeat{};
  std::array<double, 4> syncLedOffTime{};
};

State& state();
bool loaded();
void unload();

void DJC_Connect(int unit);
void DJC_Disconnect(int unit);
// Reads both units (the devices' change notification).
void DirectXEvent8_DXCallback();
void DJC_KeyDown(int button, int unit);
void DJC_KeyUp(int button, int unit);
void DJC_WheelMove(int unit, int deck, int step);
void DJC_VolumeMove(int unit, int deck, int step);
void DJC_JoyStickMove(int unit, double x, double y);
void DJC_Update(int unit);
void updateLeds();

// The side (0 left, 1 right) and the key of a button; -1 past the table.
int djcGetPlayer(int button);
int djcGetKey(int button);
// The offset of a left-side LED number for a deck or panel; 0 for none.
int djcGetLed(int deckOrPanel, int number);
// The device's LED code of a lamp number (90 to 105, either side); -1 for none.
int djcLedCode(int number);

}  // namespace turnova::frmDJConsole
