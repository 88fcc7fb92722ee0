#include "shell/pending_neighbours.h"

namespace turnova {
namespace {
// Appends at the end, so the list's order is the order of the calls.
void note(const QString& call) { neighbourCalls() << call; }
}  // namespace

// The list is built on the first call, so it is ready even for code that runs during static
// initialisation. Callers get the list itself and can clear it; no lock guards it.
QStringList& neighbourCalls() {
  static QStringList calls;
  return calls;
}

// Both texts go into one arg call, which replaces them in a single pass. With chained calls, a
// "%2" inside the category would be taken for the caption's place.
[[gnu::weak]] void SysMen_Click(const QString& category, const QString& caption) {
  note(QStringLiteral("SysMen_Click(%1,%2)").arg(category, caption));
}
[[gnu::weak]] void SysMenPopup_Main(int xTwips, int yTwips) {
  note(QStringLiteral("SysMenPopup_Main(%1,%2)").arg(xTwips).arg(yTwips));
}
[[gnu::weak]] void SysMenPopup_MainVST(int deck, int slot, int xTwips, int yTwips, int flag) {
  note(QStringLiteral("SysMenPopup_MainVST(%1,%2,%3,%4,%5)").arg(deck).arg(slot).arg(xTwips).arg(yTwips).arg(flag));
}
// The flag is turned into an int so that the note reads 1 or 0.
[[gnu::weak]] void SysMenPopup_PlayerOptions(int xTwips, int yTwips, bool toTop, int player) {
  note(QStringLiteral("SysMenPopup_PlayerOptions(%1,%2,%3,%4)").arg(xTwips).arg(yTwips).arg(int(toTop)).arg(player));
}

[[gnu::weak]] void stopinitItunesPlaylists() { note(QStringLiteral("stopinitItunesPlaylists()")); }
[[gnu::weak]] void disconnectControllers() { note(QStringLiteral("disconnectControllers()")); }
[[gnu::weak]] void savePlaylistConfig() { note(QStringLiteral("savePlaylistConfig()")); }

[[gnu::weak]] void Keyb_LoadKeybMap(const QString& name) { note(QStringLiteral("Keyb_LoadKeybMap(%1)").arg(name)); }
[[gnu::weak]] void Keyb_LoadKeybLayout(const QString& name) {
  note(QStringLiteral("Keyb_LoadKeybLayout(%1)").arg(name));
}
[[gnu::weak]] void connectMappedDevices() { note(QStringLiteral("connectMappedDevices()")); }
[[gnu::weak]] void midiOutClockStart() { note(QStringLiteral("midiOutClockStart()")); }
[[gnu::weak]] void midiOutClockStop() {
  note(QStringLiteral("midiOutClockStop()"));
  // Callers that test the flag must see the clock as closed after a stop, even with this body. The
  // start above leaves the flag alone, so it does not claim an output that was never opened.
  midiClockOutOpen = false;
}
[[gnu::weak]] void tc_setOptions(bool getLength, bool logAllMessages) {
  note(QStringLiteral("tc_setOptions(%1,%2)").arg(getLength ? 1 : 0).arg(logAllMessages ? 1 : 0));
}
[[gnu::weak]] void initItunesPlaylists(const QString& file) { note(QStringLiteral("initItunesPlaylists(%1)").arg(file)); }
[[gnu::weak]] void loadPlaylistConfig() { note(QStringLiteral("loadPlaylistConfig()")); }
// The form's name comes first, so "frmBCD2000" is noted as "frmBCD2000::btnConnect_Click()".
[[gnu::weak]] void btnConnect_Click(const QString& form) { note(form + QStringLiteral("::btnConnect_Click()")); }
[[gnu::weak]] void startWebServer() { note(QStringLiteral("startWebServer()")); }
[[gnu::weak]] void sv_Listen() { note(QStringLiteral("sv_Listen()")); }
// Only the path is noted. The null result means that no device was built, so callers have to cope
// with null.
[[gnu::weak]] void* csInitHIDDevice(const char* path, void*, const TnvSkinCallbacks&) {
  note(QStringLiteral("csInitHIDDevice(%1)").arg(QString::fromUtf8(path)));
  return nullptr;
}
[[gnu::weak]] void jogMove(int player, float amount, bool touched, float time, float scale) {
  note(QStringLiteral("jogMove(%1,%2,%3,%4,%5)").arg(player).arg(amount).arg(touched).arg(time).arg(scale));
}
[[gnu::weak]] void primeDeckWindow(int deck) { note(QStringLiteral("primeDeckWindow(%1)").arg(deck)); }

// Called every frame: nothing is noted, so a long run does not grow the list.
[[gnu::weak]] bool controllerConnected(const QString&) { return false; }
[[gnu::weak]] void updateLeds(const QString&) {}
// A qualified definition like this one compiles only because the header has already declared the
// function inside its namespace.
[[gnu::weak]] bool frmHID::XP10_Connected() { return false; }
[[gnu::weak]] void frmHID::XP10_Update() {}
[[gnu::weak]] void frmVRX1::VRX1_DoEvents() {}
[[gnu::weak]] void midiUpdate() {}
[[gnu::weak]] void updateMappedDevices() {}
[[gnu::weak]] void midiOutClockUpdate() {}
[[gnu::weak]] void* midiClockOutHandle() { return nullptr; }
[[gnu::weak]] bool statusClientConnected() { return false; }
[[gnu::weak]] void sv_DoEvents() {}
[[gnu::weak]] int tc_getNbFoldersInQueue() { return 0; }

namespace frmOptions {
// Noted although it is only a query, unlike the per-frame ones above, so it shows up in the order
// that tests compare.
[[gnu::weak]] bool Visible() {
  note(QStringLiteral("frmOptions::Visible()"));
  return false;
}
[[gnu::weak]] void skinChangeDone() { note(QStringLiteral("frmOptions::skinChangeDone()")); }
}  // namespace frmOptions

}  // namespace turnova
