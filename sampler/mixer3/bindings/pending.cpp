// Stand-ins for the keyboard and MIDI bindings: each call is only noted.
#include "bindings/key_bindings.h"
#include "bindings/midi_bindings.h"
#include "options/options_dialog.h"
#include "platform/system/placeholders.h"
#include "shell/neighbour_calls.h"

namespace turnova {
namespace {
void note(const QString& call) { noteNeighbourCall(call); }
}  // namespace

TNV_PLACEHOLDER(KeyDown);
void KeyDown(int keyCode, int shift) { note(QStringLiteral("KeyDown(%1,%2)").arg(keyCode).arg(shift)); }
TNV_PLACEHOLDER(KeyUp);
void KeyUp(int keyCode, int shift) { note(QStringLiteral("KeyUp(%1,%2)").arg(keyCode).arg(shift)); }
TNV_PLACEHOLDER(Keyb_RunCommand);
void Keyb_RunCommand(int player, const QString& command, const QString& parameter, int release) {
  note(QStringLiteral("Keyb_RunCommand(%1,%2,%3,%4)").arg(player).arg(command, parameter).arg(release));
}
TNV_PLACEHOLDER(Keyb_LoadKeybMap);
void Keyb_LoadKeybMap(const QString& name) { note(QStringLiteral("Keyb_LoadKeybMap(%1)").arg(name)); }
TNV_PLACEHOLDER(Keyb_LoadKeybLayout);
void Keyb_LoadKeybLayout(const QString& name) { note(QStringLiteral("Keyb_LoadKeybLayout(%1)").arg(name)); }

TNV_PLACEHOLDER(connectMappedDevices);
void connectMappedDevices() { note(QStringLiteral("connectMappedDevices()")); }
// Called every frame: nothing is noted.
TNV_PLACEHOLDER(midiUpdate);
void midiUpdate() {}
TNV_PLACEHOLDER(updateMappedDevices);
void updateMappedDevices() {}

TNV_PLACEHOLDER(frmMidi::learnFromObject);
void frmMidi::learnFromObject(int objtype, int value, const QString& specifier, int player, int instance) {
  note(QStringLiteral("frmMidi::learnFromObject(%1,%2,%3,%4,%5)")
           .arg(objtype)
           .arg(value)
           .arg(specifier)
           .arg(player)
           .arg(instance));
  learnMode = false;
}

}  // namespace turnova
