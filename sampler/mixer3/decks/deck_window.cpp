/*
 * Fetches the deck's form as a SkinHost and calls its handlers directly; a bad index or a form of
 * another kind ends it early.
 */
#include "decks/deck_window.h"

#include "shell/skin_hosts.h"
#include "skin/skin.h"

namespace turnova {

namespace {
constexpr int kLeftButton = 1;
}

void primeDeckWindow(int deck) {
  if (deck < 0 || deck >= deckForms.size()) return;
  auto* host = dynamic_cast<SkinHost*>(deckForms[deck]);
  if (!host) return;
  host->Form_MouseMove(0, 0, 0, 0);
  host->Form_MouseDown(kLeftButton, 0, 0, 0);
  host->Form_MouseUp(kLeftButton, 0, 0, 0);
  host->Form_Resize();
}

}  // namespace turnova
