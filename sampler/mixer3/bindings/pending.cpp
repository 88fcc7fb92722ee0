// Stand-ins for the mapped MIDI devices: each call is only noted.
#include "bindings/midi_bindings.h"
#include "options/options_dialog.h"
#include "platform/system/placeholders.h"
#include "shell/neighbour_calls.h"

namespace turnova {
namespace {
void note(const QString& call) { noteNeighbourCall(call); }
}  // namespace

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
