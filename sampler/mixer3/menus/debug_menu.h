#pragma once
// The console's debug menu (SysMenPopup_Debug in popup_menus.h) carries out its items under
// the category "DEBUG". User-interface thread only.
#include "menus/menu_dispatch.h"

namespace turnova {

void debugMenuClick(const MenuChoice& choice);
// The debug menu's direct-monitoring toggle, off at start.
bool directMonitoringOn();

}  // namespace turnova
