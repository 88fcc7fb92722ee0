// Stand-ins for the deck windows.
#include "decks/deck_window.h"
#include "platform/system/placeholders.h"
#include "shell/neighbour_calls.h"

namespace turnova {

TNV_PLACEHOLDER(primeDeckWindow);
void primeDeckWindow(int deck) { noteNeighbourCall(QStringLiteral("primeDeckWindow(%1)").arg(deck)); }

}  // namespace turnova
