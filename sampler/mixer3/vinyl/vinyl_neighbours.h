#pragma once
// What vinyl control calls of subsystems whose issues have not landed yet: the options dialog
// and the deck options menu. Each body is weak and only notes the call in neighbourCalls()
// (shell/pending_neighbours.h); the owning subsystem's real definition replaces it.
namespace turnova {

// The options dialog, shown modeless.
void showOptionsDialog();
// Hides the deck options popup menu window.
void hidePopupMenu();

}  // namespace turnova
