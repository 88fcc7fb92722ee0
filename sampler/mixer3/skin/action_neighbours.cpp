/*
 * Stands in for the MIDI window, options dialog and tag editor by adding each call, with its
 * arguments, to the neighbourCalls() list. The two learn functions also clear the shared learn
 * flags.
 */
#include "skin/action_neighbours.h"

#include "shell/pending_neighbours.h"

// Weak, so the owning window's definitions take their place: each call is only noted.
namespace turnova {

namespace frmMidi {
[[gnu::weak]] void learnFromObject(int objtype, int value, const QString& specifier, int player, int instance) {
  neighbourCalls() << QStringLiteral("frmMidi::learnFromObject(%1,%2,%3,%4,%5)")
                          .arg(objtype)
                          .arg(value)
                          .arg(specifier)
                          .arg(player)
                          .arg(instance);
  // Leaves learnToKeyboard alone, as the MIDI window's button sets learnMode only.
  learnMode = false;
}
}  // namespace frmMidi

namespace frmOptions {
[[gnu::weak]] void learnFromObject(int objtype, int value, const QString& specifier, int player, int instance) {
  neighbourCalls() << QStringLiteral("frmOptions::learnFromObject(%1,%2,%3,%4,%5)")
                          .arg(objtype)
                          .arg(value)
                          .arg(specifier)
                          .arg(player)
                          .arg(instance);
  // Both flags go, since the dialog's Learn button sets both; a leftover learnMode would keep the
  // learn mode on after an object was taken.
  learnMode = learnToKeyboard = false;
}
}  // namespace frmOptions

namespace frmTagEditor {
// The tag and the showing are separate notes, so their order can be read from the list.
[[gnu::weak]] void setTag(const QString& tag) { neighbourCalls() << QStringLiteral("frmTagEditor::setTag(%1)").arg(tag); }
[[gnu::weak]] void Show() { neighbourCalls() << QStringLiteral("frmTagEditor::Show()"); }
}  // namespace frmTagEditor

}  // namespace turnova
