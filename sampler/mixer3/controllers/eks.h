#pragma once
// The EKS XP10 and XP5: up to four units, each driving one deck (unit n starts on deck n),
// polled once a frame without waiting. Buttons, wheel and slider become deck operations; the
// "ABCD" buttons pick the unit's deck or press hot cues. The units have no LEDs.
// User-interface thread only.
#include <array>
#include <memory>

#include "controllers/eks_unit.h"

namespace turnova::frmHID {

inline constexpr int kUnits = 4;

// Some unit is connected (the registry's flag; XP10_Connected brings it up to date).
inline bool eksConnected = false;

// The window's run-time state, gone when the window unloads.
struct State {
  std::array<std::unique_ptr<HIDHandler>, kUnits> units;
};

State& state();
void unload();

void XP10_Connect();
void XP10_Disconnect();
// XP10_Connected and XP10_Update are declared in controllers.h, where the frame calls them.
// The wheel of a deck: amount in wheel counts x 50.
void WheelMove(int deck, double amount, bool touch, bool loopInHeld);

}  // namespace turnova::frmHID
