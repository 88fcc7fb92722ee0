// Hot-cue buttons with their record and delete modes, and the beat-grid tap.
#include <cmath>

#include "buttons/button_press.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "skin/object_ids.h"
#include "skin/skin_errors.h"
#include "skin/skin_numbers.h"

namespace turnova {
namespace {

constexpr int kLastHotCue = 100;       // hot cues 0-100 can be gone to
constexpr int kLastSettableHotCue = 99;  // 100 is never written

DeckState& deckOf(const ButtonPress& p) { return checkedAt(players, p.player); }

// "selected" stores the position as the cue point and into the selected hot cue; anything else
// arms the record mode, which the delete mode then gives way to.
void cueRecord(ButtonPress& p) {
  DeckState& d = deckOf(p);
  if (p.spec() == QLatin1String("selected")) {
    d.cuePointMs = d.positionMs;
    if (d.selectedHotCue >= 0) SetHotCue(p.player, d.selectedHotCue, d.cuePointMs);
    return;
  }
  d.cueRecordMode = !d.cueRecordMode;
  if (d.cueRecordMode) d.cueDeleteMode = false;
}

void cueDelete(ButtonPress& p) {
  DeckState& d = deckOf(p);
  if (p.spec() == QLatin1String("selected")) {
    d.cuePointMs = 0;
    if (d.selectedHotCue >= 0) SetHotCue(p.player, d.selectedHotCue, 0);
    return;
  }
  d.cueDeleteMode = !d.cueDeleteMode;
  if (d.cueDeleteMode) d.cueRecordMode = false;
}

// Selecting a slot without jumping: a stopped deck follows to the slot's cue.
void selectHotCue(ButtonPress& p, DeckState& d) {
  const double cue = d.hotCues[static_cast<size_t>(d.selectedHotCue)];
  if (cue <= 0) return;
  d.cuePointMs = cue;
  if (IsStopped(p.player)) SetSongPosition(p.player, d.cuePointMs);
}

// Numbers count hot cues from 1; "+1" and "-1" jump to the next or previous hot cue from the
// cue point, "+1x" and "-1x" only select the neighbouring slot.
void hotCue(ButtonPress& p, int valueId) {
  DeckState& d = deckOf(p);
  const QString& spec = p.spec();
  if (spec == QLatin1String("+1")) {
    for (int i = 0; i <= kLastHotCue; ++i)
      if (d.hotCues[static_cast<size_t>(i)] > d.cuePointMs) return GotoHotCue(p.player, i, true, false, false);
    return;
  }
  if (spec == QLatin1String("-1")) {
    for (int i = kLastHotCue; i >= 0; --i) {
      const double cue = d.hotCues[static_cast<size_t>(i)];
      if (cue > 0 && cue < d.cuePointMs) return GotoHotCue(p.player, i, true, false, false);
    }
    return;
  }
  if (spec == QLatin1String("+1x")) {
    if (d.selectedHotCue < kLastHotCue) {
      ++d.selectedHotCue;
      selectHotCue(p, d);
    }
    return;
  }
  if (spec == QLatin1String("-1x")) {
    if (d.selectedHotCue >= 0 && --d.selectedHotCue >= 0) selectHotCue(p, d);
    return;
  }
  const double index = roundHalfEven(p.n() - 1);
  const bool store = valueId == kValueCuepointset || d.cueRecordMode;
  if (!store) {
    if (valueId != kValueCuepointdelete && !d.cueDeleteMode) {
      if (index < 0 || index > kLastHotCue) return buttons::ignoredOutOfRange("hot cue", index + 1);
      GotoHotCue(p.player, static_cast<int>(index), true, valueId == kValueCuepointaligned, true);
    } else {
      if (index >= 0 && index <= kLastSettableHotCue) SetHotCue(p.player, static_cast<int>(index), 0);
      d.cueDeleteMode = false;
    }
    return;
  }
  // A store that cannot be kept leaves the cue point and the armed mode as they were.
  if (index < 0 || index > kLastSettableHotCue) return buttons::ignoredOutOfRange("hot cue", index + 1);
  SetHotCue(p.player, static_cast<int>(index), GetSongPosition(p.player));
  d.cuePointMs = d.hotCues[static_cast<size_t>(index)];
  d.cueRecordMode = false;
}

template <int Id>
void hotCueButton(ButtonPress& p) {
  hotCue(p, Id);
}

// Moves the nearest mark within one bar to the position, else takes the first free slot. Slot 0
// is the first candidate whatever it holds, so the first tap on an empty grid writes slot 0.
void beatGridTap(ButtonPress& p) {
  DeckState& d = deckOf(p);
  double best = -1;
  int bestIndex = -1, freeIndex = -1;
  for (int i = 0; i < static_cast<int>(d.beatGridMarks.size()); ++i) {
    const double mark = d.beatGridMarks[static_cast<size_t>(i)];
    const double distance = std::fabs(d.positionMs - mark);
    if (best < 0 || (mark > 0 && distance < best)) {
      best = distance;
      bestIndex = i;
    }
    if (mark == 0 && freeIndex < 0) freeIndex = i;
  }
  const double bar = 240000.0 / GetBPM(p.player, true, false);
  int target = -1;
  if (best >= 0 && bar > best)
    target = bestIndex;
  else
    target = freeIndex;
  if (target >= 0) d.beatGridMarks[static_cast<size_t>(target)] = d.positionMs;
  SendBeatGrid(p.player);
}

}  // namespace

const ButtonTable& cueButtons() {
  static const ButtonTable table = {
      {kValueCuerec, cueRecord},
      {kValueCuedel, cueDelete},
      {kValueCuepoint, hotCueButton<kValueCuepoint>},
      {kValueCuepointaligned, hotCueButton<kValueCuepointaligned>},
      {kValueCuepointactive, hotCueButton<kValueCuepointactive>},
      {kValueCuepointset, hotCueButton<kValueCuepointset>},
      {kValueCuepointdelete, hotCueButton<kValueCuepointdelete>},
      {kValueBeatgridSetbeat, beatGridTap},
  };
  return table;
}

}  // namespace turnova
