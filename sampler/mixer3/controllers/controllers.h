#pragma once
// The controller models and the controller device layer as the rest of the program calls them,
// by form name; a form name no model has answers "not connected". User-interface thread only.
#include <QString>

#include "deckcore/skin_callbacks.h"

namespace turnova {

// Presses the connect button of every connected controller, in the shutdown's order (serial,
// DJ Console, RMX, BCD2000, VCI-100, Total Control, CDMP700, CDJ-400, ME-701, EKS XP10,
// DN-HC4500, KRP3).
void disconnectControllers();
// The connect button of a model's form (such as "frmBCD2000").
void btnConnect_Click(const QString& form);
// A model by form name ("frmDJConsole", "frmTotalControl", ...) is connected; the refresh of
// its LED states that changed.
bool controllerConnected(const QString& form);
void updateLeds(const QString& form);
// Shows a model's window (made at its first use).
void showControllerWindow(const QString& form);
// Hides a model's window.
void hideControllerWindow(const QString& form);
// Hides a model's window and unloads it with its driver's run-time state.
void unloadControllerModel(const QString& form);
// The "OK" button of a model's window: hides it, and unless the model is enabled disconnects
// and unloads it.
void controllerOkClick(const QString& form);
namespace frmHID {
bool XP10_Connected();
void XP10_Update();
}  // namespace frmHID
namespace frmVRX1 {
void VRX1_DoEvents();
}  // namespace frmVRX1
// A jog-wheel movement of a deck in ticks (time in ms, below 0: now), used by its disc mode
// (controller_helpers.h); bendFactor scales the pitch bend. Other decks change nothing.
void jogMove(int player, double ticks, bool touched, double time, double bendFactor);
// Builds a controller-description device over the value engine's callbacks (the engine's
// csInitHIDDevice, which takes the thirteen as separate arguments); null while none is built.
void* csInitHIDDevice(const char* path, void* midiOut, const TnvSkinCallbacks& callbacks);
// Destroys a device csInitHIDDevice built.
void csDestroyHIDDevice(void* device);
// A connected model reports absolute pitch-fader positions; the VRX1's time display of a deck.
bool absolutePitchFadersConnected();
void refreshVrx1TimeDisplay(int deck);

}  // namespace turnova
