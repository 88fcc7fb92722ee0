#include <QString>

#include <array>

#include "deckcore/draw.h"
#include "decks/asio_setup.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "library/browsing.h"
#include "library/playlist_window.h"
#include "shell/deckcore_binding.h"
#include "shell/exact_time.h"
#include "shell/exit_helpers.h"
#include "shell/frame_jobs.h"
#include "shell/main_loop.h"
#include "shell/sound_engine.h"
#include "tags/tag_database.h"
#include "vinyl/vinyl_control.h"

TNV_DECKCORE_IMPORT(getColorMix)

namespace turnova {
namespace {

bool restarting = false;

struct KeptDeck {
  bool plays = false;
  double positionMs = 0;
  float pitch = 0, pitchTarget = 0;
  bool vinyl = false;
  int vinylInput = 0;
};

}  // namespace

// Only the low-latency driver (JACK or the null output) reports its callbacks, so the watchdog
// watches while that driver is open; the device drivers' flag (soundEngineRunning) is never set
// on this path. A restart in progress has reset the callback time.
bool outputDriverStalled() {
  if (restarting || !asioOpen) return false;
  const double last = deckEngine().getASIOLastCallbackTime();
  return last > 0 && exactTimeMs() - last > 2000;
}

void restartSoundEngineKeepingDecks() {
  restarting = true;
  std::array<KeptDeck, 4> kept{};
  for (int deck = 0; deck < 4; ++deck) {
    const DeckState& d = players[static_cast<size_t>(deck)];
    KeptDeck& k = kept[static_cast<size_t>(deck)];
    k.plays = !d.paused;
    k.positionMs = GetSongPosition(deck);
    k.pitch = d.pitch;
    k.pitchTarget = d.pitchTarget;
    if (vinylActive[static_cast<size_t>(deck)]) {
      k.vinyl = true;
      k.vinylInput = vinylInput[static_cast<size_t>(deck)];
      stopVinylControl(deck);
    }
  }
  closeSoundEngine(false);
  waitMs(200, false);
  InitSoundEngine();
  for (int deck = 0; deck < 4; ++deck) {
    DeckState& d = players[static_cast<size_t>(deck)];
    const KeptDeck& k = kept[static_cast<size_t>(deck)];
    if (d.fileName.isEmpty()) continue;
    LoadSong(deck, d.sourceKind == kSourceStreamed ? 1 : 0, 1);
    SetSongPosition(deck, k.positionMs);
    d.pitch = k.pitch;
    d.pitchTarget = k.pitchTarget;
    SetPitch(deck, 0);
    if (k.plays) SetPause(deck, 0);
    if (k.vinyl) startVinylControl(deck, k.vinylInput, -1);
  }
  restarting = false;
}

// The search boxes redden while the tag cache still has folders to scan.
void showTagCacheProgress() {
  static int lastSeen = 0;
  static int normalColour = 0;
  const int waiting = engineFolderExports().tc_getNbFoldersInQueue();
  if (waiting == lastSeen) return;
  std::vector<int>& boxes = frmPlaylist::searchBoxBackColours;
  if (lastSeen == 0 && !boxes.empty()) normalColour = boxes.back();
  int colour = normalColour;
  if (waiting != 0) {
    const auto towardYellow = dc::getColorMix(static_cast<tnv::gdi::Colour>(normalColour), 0x0000FFFFu, 0.25f);
    colour = static_cast<int>(
        dc::getColorMix(towardYellow, 0x000000FFu, static_cast<float>(std::min(waiting / 50.0, 0.6))));
  }
  for (int& box : boxes) box = colour;
  frmPlaylist::showSearchBoxColours();
  lastSeen = waiting;
}

}  // namespace turnova
