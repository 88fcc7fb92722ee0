/*
 * Each call makes up to three independent random moves on decks 0 and 1: a seek, a load from the
 * playlist and a start. The deck is drawn anew for each, so the one started need not be the one
 * just loaded.
 */
#include "shell/stability_test.h"

#include <QFileInfo>
#include <QString>

#include <cmath>

#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/playlist_window.h"

namespace turnova {
namespace {

double draw() { return std::uniform_real_distribution<double>(0.0, 1.0)(stabilityRandom); }
int chooseDeck() { return draw() > 0.5 ? 0 : 1; }

}  // namespace

void stabilityTest() {
  if (draw() > 0.2) {
    const int deck = chooseDeck();
    DeckState& d = players[static_cast<size_t>(deck)];
    // Only a streamed deck: a whole-file deck may not have its frames in memory yet.
    if (d.sourceKind == kSourceStreamed) SetSongPosition(deck, draw() * d.lengthMs);
  }
  // With both decks filled about one call in twenty loads; while either is empty, every call
  // tries.
  if (draw() > 0.95 || players[0].fileName.isEmpty() || players[1].fileName.isEmpty()) {
    const CustomListBox& list = frmPlaylist::LB1();
    const int row = static_cast<int>(std::lround(draw() * list.NumberOfItems));
    const QString file = list.GetItemByColumnName(row, QStringLiteral("FileName"));
    // A row without a name, or whose file is gone, leaves the decks unchanged.
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
      const int deck = chooseDeck();
      // Set first, as LoadSong is given only the deck number.
      players[static_cast<size_t>(deck)].fileName = file;
      LoadSong(deck);
    }
  }
  if (draw() > 0.5) SetPause(chooseDeck(), 0);
}

}  // namespace turnova
