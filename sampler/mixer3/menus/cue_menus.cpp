// The cue point menu of a deck (its track's stored cue points, ETCO events of type 224) and
// the picture menu of the playlist window's current folder.
#include <QDir>

#include <cmath>
#include <cstdint>
#include <vector>

#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/etco_frame.h"
#include "library/browsing.h"
#include "library/playlist_window.h"
#include "menus/menu_categories.h"
#include "menus/menu_commands.h"
#include "menus/popup_menus.h"
#include "shell/file_utils.h"
#include "shell/picture_window.h"
#include "tags/id3v2_tag.h"

namespace turnova {

namespace {

using menu_category::kCueDefault;
using menu_category::kPictures;

bool validDeck(int deck) { return deck >= 0 && deck < 4; }

std::int64_t wholeMs(double ms) { return std::llround(ms); }

// The stored cue points of the deck's tag, in time order.
std::vector<double> storedCuePoints(const DeckState& d) {
  std::vector<double> times;
  if (!d.tag) return times;
  const EtcoFrame frame = parseEtco(d.tag->getFrameText("ETCO"));
  for (const EtcoEvent& e : frame.events)
    if (e.type == kEtcoHotCue) times.push_back(e.ms);
  return times;
}

// The hot-cue entry (filled from the stored cue points at load) nearest to a time, or the first
// one after it; -1 when the table is empty or nothing fits.
int hotCueNear(const DeckState& d, double ms, bool laterOnly) {
  int best = -1;
  for (int n = 0; n < static_cast<int>(d.hotCues.size()); ++n) {
    const double t = d.hotCues[static_cast<size_t>(n)];
    if (t <= 0) continue;
    if (laterOnly && wholeMs(t) <= wholeMs(ms)) continue;
    if (best < 0 || std::abs(t - ms) < std::abs(d.hotCues[static_cast<size_t>(best)] - ms)) best = n;
  }
  return best;
}

void selectHotCue(int deck, int n) {
  if (n < 0) return;
  GotoHotCue(deck, n, false, false, false);
  if (players[static_cast<size_t>(deck)].paused) GotoCue(deck);
}

}  // namespace

void SysMenPopup_CueDefault(int x, int y, int flag, int player) {
  frmMenus::ClearList();
  for (const char* caption : {"Store Cue Point", "Load Closest Cue Point", "Next Cue Point", "Previous Cue Point",
                              "Remove Current Cue Point"})
    frmMenus::AddItem(QString::fromLatin1(caption), kCueDefault, QString());
  SysMenPopup_Show(x, y, flag != 0, player);
}

void cueMenuClick(const MenuChoice& c) {
  const int deck = c.player;
  if (!validDeck(deck)) return;
  DeckState& d = players[static_cast<size_t>(deck)];
  if (c.caption == u"Store Cue Point") {
    // Kept beside an event of another type at the same time (a cue on a beat-grid mark or at a
    // stored loop's start, as the deck itself stores them); the same cue twice is one event.
    if (d.tag) d.tag->addToETCO(wholeMs(d.cuePointMs), kEtcoHotCue);
  } else if (c.caption == u"Load Closest Cue Point") {
    selectHotCue(deck, hotCueNear(d, d.positionMs, false));
  } else if (c.caption == u"Next Cue Point") {
    selectHotCue(deck, hotCueNear(d, d.cuePointMs, true));
  } else if (c.caption == u"Previous Cue Point") {
    double previous = -1;
    for (double t : storedCuePoints(d))
      if (wholeMs(t) < wholeMs(d.cuePointMs)) previous = t;
    if (previous < 0) return;
    d.cuePointMs = previous;
    if (d.paused) GotoCue(deck);
  } else if (c.caption == u"Remove Current Cue Point") {
    const int n = GetCuePointIndex(deck, static_cast<int>(wholeMs(d.cuePointMs)), true);
    if (n >= 0) DeleteETCOEvent(deck, n, kEtcoHotCue);
  }
}

void SysMenPopup_Pictures(int x, int y, bool upward, int player) {
  frmMenus::ClearList();
  const QStringList& pictures = frmPlaylist::folderPictures;
  for (int i = 1; i < pictures.size(); ++i) frmMenus::AddItem(pictures[i], kPictures, QString());
  if (frmMenus::NumberOfItems() == 0) frmMenus::AddItem(QStringLiteral("No Pictures"), kPictures, QString());
  SysMenPopup_Show(x, y, upward, player);
}

void picturesMenuClick(const MenuChoice& c) {
  // A picture deleted since the folder was listed (and "No Pictures") does nothing.
  const QString path = QDir(frmPlaylist::CurrentPath).filePath(c.caption);
  if (!c.caption.isEmpty() && fileExists(path)) frmShowPicture().ShowPicture(path);
}

}  // namespace turnova
