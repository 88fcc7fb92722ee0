#pragma once
// The popup menus as the other subsystems call them. The menus' own issue fills the bodies;
// until then they only note their calls (shell/pending_neighbours.h). User-interface thread only.
namespace turnova {

// The beat-length menu of an effect parameter at (x, y), or at the mouse when both are -1; its
// items carry "PLFXBEATS_" + the effect index in two digits + "_" + the parameter in two digits.
// longList leaves out "0.25 beats" and adds "16 beats" and "32 beats".
void SysMenPopup_PLFXBeats(int effectIndex, int paramIndex, int x, int y, int unused1, int unused2, bool longList);

}  // namespace turnova
