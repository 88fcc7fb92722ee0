#pragma once
// Operations of subsystems whose own work has not landed yet, called by the start-up, the
// sound-engine start and the shutdown under their real names. Each body here does nothing
// but note the call (tests read the notes to check the order); the owning subsystem replaces
// it with the real one and removes it from this file. Bodies are weak, so a real definition
// elsewhere in the program takes their place at link time.
#include <QString>
#include <QStringList>

#include "bindings/action_map.h"
#include "bindings/midi_dispatch.h"
#include "deckcore/skin_callbacks.h"

namespace turnova {

// The calls noted since the last clear, as "name(arguments)".
QStringList& neighbourCalls();

// Menus: a command of the main menu by category and caption; the main popup menu at a
// screen position in twips.
void SysMen_Click(const QString& category, const QString& caption);
void SysMenPopup_Main(int xTwips, int yTwips);
// The plug-in menu of an effect slot of a deck (-1: the master chain) and a deck's options menu,
// at a screen position in twips, or at the pointer when both are -1.
void SysMenPopup_MainVST(int deck, int slot, int xTwips, int yTwips, int flag);
void SysMenPopup_PlayerOptions(int xTwips, int yTwips, bool toTop, int player);

// Library engine: asks the iTunes reader to stop and waits for it.
void stopinitItunesPlaylists();
// Controller models: presses the connect button of every connected controller, in the
// shutdown's order (serial, DJ Console, RMX, BCD2000, VCI-100, Total Control, CDMP700,
// CDJ-400, ME-701, EKS XP10, DN-HC4500, KRP3).
void disconnectControllers();
// Playlist window at exit: the window's layout file.
void savePlaylistConfig();

// ---- start-up ----
// Input bindings: keyboard preset and layout, the MIDI action map, mapped devices, MIDI.
void Keyb_LoadKeybMap(const QString& name);
void Keyb_LoadKeybLayout(const QString& name);
void connectMappedDevices();
// The MIDI clock output: opened and started with the engine's clock; stopping also ends the
// time code and closes the output. midiClockOutOpen says whether it runs.
void midiOutClockStart();
void midiOutClockStop();
inline bool midiClockOutOpen = false;
// Library engine and browser.
void tc_setOptions(bool getLengthWhenBrowsing, bool logAllMessages);
void initItunesPlaylists(const QString& libraryFile);
void loadPlaylistConfig();
// Controller models: the connect button of a model's form (such as "frmBCD2000").
void btnConnect_Click(const QString& form);
// Console: the web server (listening on the loopback address and an unprivileged port unless
// the user opens it wider) and the status server.
void startWebServer();
void sv_Listen();
// Controller device layer: builds a controller-description device over the value engine's
// callbacks (the engine's csInitHIDDevice, which takes the thirteen as separate arguments);
// null until the device layer lands.
void* csInitHIDDevice(const char* path, void* midiOut, const TnvSkinCallbacks& callbacks);
// Controller models: a jog-wheel movement of a player (time below 0: now), used by its disc mode.
void jogMove(int player, float amount, bool touched, float time, float scale);

// The deck window's own mouse move, press and release at (0, 0), then its resize handler.
void primeDeckWindow(int deck);


// Options dialog during a skin change: whether the window is visible; the skin frame's caption
// back to "Skin", the skin list and the skin resize-mode list enabled again and the window shown.
namespace frmOptions {
bool Visible();
void skinChangeDone();
}  // namespace frmOptions

// ---- the frame's jobs ----
// Controller models by form name ("frmDJConsole", "frmTotalControl", ...): connected, and the
// refresh of the LED states that changed.
bool controllerConnected(const QString& form);
void updateLeds(const QString& form);
namespace frmHID {
bool XP10_Connected();
void XP10_Update();
}  // namespace frmHID
namespace frmVRX1 {
void VRX1_DoEvents();
}  // namespace frmVRX1
// Input bindings and MIDI: the open MIDI devices drained and their LEDs sent; mapped devices;
// the MIDI clock's interval kept with the master deck; the open clock output's handle.
void midiUpdate();
void updateMappedDevices();
void midiOutClockUpdate();
void* midiClockOutHandle();
// Console: a status client is connected; its status records sent when they changed.
bool statusClientConnected();
void sv_DoEvents();
// Library engine: folders waiting in the tag cache's build queue.
int tc_getNbFoldersInQueue();

}  // namespace turnova
