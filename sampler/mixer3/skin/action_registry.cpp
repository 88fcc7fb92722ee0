// The units that carry out default actions of skin buttons, each with its registration
// function (action_chains.h). A new unit declares its function here and adds its call.
#include "skin/action_chains.h"

namespace turnova {

void registerReleaseActions();
void registerButtonActions();
void registerTabButtonActions();
void registerWindowButtonActions();

void registerObjectActionHandlers() {
  registerReleaseActions();
  registerButtonActions();
  registerTabButtonActions();
  registerWindowButtonActions();
}

}  // namespace turnova
