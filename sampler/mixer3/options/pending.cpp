// Stand-ins for the options dialog's Keyboard page, not built yet.
#include "options/options_dialog.h"
#include "platform/system/placeholders.h"
#include "shell/neighbour_calls.h"

namespace turnova {

TNV_PLACEHOLDER(frmOptions::learnFromObject);
// Notes the call with all five arguments and changes no key binding.
void frmOptions::learnFromObject(int objtype, int value, const QString& specifier, int player, int instance) {
  noteNeighbourCall(QStringLiteral("frmOptions::learnFromObject(%1,%2,%3,%4,%5)")
                          .arg(objtype)
                          .arg(value)
                          .arg(specifier)
                          .arg(player)
                          .arg(instance));
  // Both flags are cleared whatever object was passed, so a learn ends with the first object that
  // reaches this method.
  learnMode = learnToKeyboard = false;
}

}  // namespace turnova
