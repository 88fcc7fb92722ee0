// Hot cues of a deck and the cue-point and loop events of its loaded tag. Hot cues 0-99 are
// set by the user (100 is read only); indexes come from MIDI and scripts, so any other is ignored.
#include <cmath>

#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "decks/etco_frame.h"
#include "tags/tag_cache.h"

namespace turnova {
namespace {

constexpr int kSettableHotCues = 100;

DeckState& deckOf(int deck) { return players[static_cast<size_t>(deck)]; }
bool validDeck(int deck) { return deck >= 0 && deck < static_cast<int>(players.size()); }

void removeEvent(CID3v2Tag& tag, std::uint8_t type, double ms) {
  tag.setFrame("ETCO", etcoRemoveEvent(tag.getFrameText("ETCO"), type, static_cast<std::uint32_t>(ms)));
}

}  // namespace

void SetHotCue(int deck, int n, double ms) {
  if (!validDeck(deck) || n < 0 || n >= kSettableHotCues) return;
  DeckState& d = deckOf(deck);
  d.hotCues[static_cast<size_t>(n)] = ms;
  // A deck holding the very same file (exact path) shares its hot cues.
  for (int other = 0; other < 4; ++other)
    if (other != deck && !d.fileName.isEmpty() && deckOf(other).fileName == d.fileName)
      deckOf(other).hotCues[static_cast<size_t>(n)] = ms;
}

void GotoHotCue(int deck, int n, bool jump, bool align, bool play) {
  if (!validDeck(deck) || n < 0 || n >= static_cast<int>(deckOf(deck).hotCues.size())) return;
  DeckState& d = deckOf(deck);
  const double cue = d.hotCues[static_cast<size_t>(n)];
  d.selectedHotCue = n;
  d.cuePointMs = cue;
  if (!jump && !play) return;
  DeckEngine& e = deckEngine();
  if (e.dsp_asio_getPlayerParameter(deck, kParamLoopOn, 0, 0) == 1 &&
      cue * d.fileSampleRate / 1000 > e.dsp_asio_getPlayerParameter(deck, kParamLoopOut, 0, 0))
    ExitLoop(deck);
  double target = cue;
  if (align) {
    // Whole beats from here: the deck lands near the cue in the beat phase it has now.
    const double position = GetSongPosition(deck);
    const double beat = 60000.0 / GetBPM(deck, true, false);
    target = position + std::floor((cue - position) / beat) * beat;
  }
  SetSongPosition(deck, target);
  if (play && d.paused) PlaySong(deck);
}

int GetCuePointIndex(int deck, int timeMs, bool noLast) {
  if (!validDeck(deck) || !deckOf(deck).tag) return -1;
  const EtcoFrame frame = parseEtco(deckOf(deck).tag->getFrameText("ETCO"));
  int count = 0;
  for (const EtcoEvent& e : frame.events) {
    if (e.type != kEtcoHotCue) continue;
    if (static_cast<std::int64_t>(e.ms) == timeMs) return count;
    ++count;
  }
  return noLast ? -1 : count - 1;
}

void DeleteETCOEvent(int deck, int n, int type) {
  if (!validDeck(deck) || !deckOf(deck).tag || type < 0 || type > 255) return;
  CID3v2Tag& tag = *deckOf(deck).tag;
  const double t = etcoEventTime(tag.getFrameText("ETCO"), static_cast<std::uint8_t>(type), n);
  if (t >= 0) removeEvent(tag, static_cast<std::uint8_t>(type), t);
}

void DeleteStoredLoop(int deck, int n) {
  if (!validDeck(deck) || !deckOf(deck).tag) return;
  CID3v2Tag& tag = *deckOf(deck).tag;
  const std::string etco = tag.getFrameText("ETCO");
  const double start = etcoEventTime(etco, kEtcoLoopStart, n);
  const double end = etcoEventTime(etco, kEtcoLoopEnd, n);
  if (start < 0 || end < 0) return;
  removeEvent(tag, kEtcoLoopStart, start);
  removeEvent(tag, kEtcoLoopEnd, end);
}

}  // namespace turnova
