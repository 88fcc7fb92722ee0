// Transport, seek, pitch and tempo buttons, the cue volumes, the crossfader and mute on reverse.
#include <cmath>

#include "bindings/key_bindings.h"
#include "buttons/button_press.h"
#include "decks/deck_engine.h"
#include "decks/deck_modes.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "shell/exact_time.h"
#include "skin/object_ids.h"
#include "skin/skin_errors.h"
#include "skin/value_engine.h"

namespace turnova {
namespace {

using buttons::number;
using buttons::rounded;

constexpr int kMuteOnReverse = 24;  // player parameter

DeckState& deckOf(const ButtonPress& p) { return checkedAt(players, p.player); }

void play(ButtonPress& p) { PlaySong(p.player); }

void pause(ButtonPress& p) {
  // "temp..." makes the value engine hold the ramp time for this one start or stop only.
  if (p.spec() == QLatin1String("startupbrake"))
    skinSetValue(IsStopped(p.player) ? kValuePitchstartupspeed : kValuePitchbrakespeed, QStringLiteral("temporary"),
                 3000, p.player);
  SetPause(p.player, -1);
}

void cue(ButtonPress& p) { StopSong(p.player, true); }

void pitchBend(ButtonPress& p, const char* command) {
  const double n = p.n();
  Keyb_RunCommand(p.player, QLatin1String(command), QString::number(n > 0 ? n : 1.5, 'g', 15), 0);
}
void pitchBendUp(ButtonPress& p) { pitchBend(p, "ud_pitch_bend_up"); }
void pitchBendDown(ButtonPress& p) { pitchBend(p, "ud_pitch_bend_down"); }

// Modes: 0 and 1 hold to seek by beats (the deck's frame job steps), 2 jumps by whole bars
// within 30 s forward or 10 s back, 3 runs at a fixed speed while held.
void seek(ButtonPress& p, bool forward) {
  DeckState& d = deckOf(p);
  int mode = 0;
  double speed = 1;
  if (!p.spec().isEmpty()) {
    const QStringList parts = p.spec().split(u'|');
    mode = rounded(number(parts[0]));
    if (parts.size() > 1) speed = number(parts[1]);
  }
  switch (mode) {
    case 0:
    case 1:
      (forward ? d.seekFwdSince : d.seekBackSince) = exactTimeMs();
      d.seekMultiplier = speed;
      break;
    case 2: {
      const double bar = 4 * 60000.0 / GetBPM(p.player, true, false);
      const double span = forward ? 30000 : 10000;
      const double jump = std::trunc(span / bar) * bar;
      SetSongPosition(p.player, GetSongPosition(p.player) + (forward ? jump : -jump));
      break;
    }
    case 3:
      SetJogMode(p.player, kJogFixedOffsetPlaying, forward ? speed : -200 - speed);
      break;
    default:
      break;
  }
}
void seekForward(ButtonPress& p) { seek(p, true); }
void seekBack(ButtonPress& p) { seek(p, false); }

// The range is kept where the pitch is applied.
void stepPitch(ButtonPress& p, int sign) {
  DeckState& d = deckOf(p);
  const double n = p.n();
  d.pitch += static_cast<float>(sign * (n > 0 ? n : 0.1));
  d.pitchTarget = d.pitch;
  SetPitch(p.player, 0, false, 0, 0, -1);
}
void pitchUp(ButtonPress& p) { stepPitch(p, 1); }
void pitchDown(ButtonPress& p) { stepPitch(p, -1); }

void bpmUp(ButtonPress& p) { AdjustBPM(p.player, true, p.shift, p.n()); }
void bpmDown(ButtonPress& p) { AdjustBPM(p.player, false, p.shift, p.n()); }
void tapBeat(ButtonPress& p) { TapBPM(p.player, false); }

void cueVolume(ButtonPress& p) { SetCueVolume(p.player, -1.0f); }

// One master level for the headphones, whatever deck the button sits on.
void cueMasterVolume(ButtonPress&) {
  const QString none;
  skinSetValueRel(kValueVolumeCuemaster, none, skinGetValueRel(kValueVolumeCuemaster, none, 0) < 0.02 ? 1.0 : 0.0, 0);
}

void crossfader(ButtonPress& p) { skinSetValueRel(kValueCrossfader, QString(), p.n(), p.player); }
void crossfaderTo(ButtonPress& p) { skinSetValueRel(kValueCrossfaderto, QString(), p.n(), p.player); }

void muteOnReverse(ButtonPress& p) {
  DeckEngine& e = deckEngine();
  const double n = p.n();
  const double value = e.dsp_asio_getPlayerParameter(p.player, kMuteOnReverse, 0, 0) > 0 ? 0 : n > 0 ? n : 1;
  e.dsp_asio_setPlayerParameter(p.player, kMuteOnReverse, value, 0, 0);
}

}  // namespace

const ButtonTable& transportButtons() {
  static const ButtonTable table = {
      {kValuePlay, play},
      {kValuePause, pause},
      {kValueCue, cue},
      {kValuePitchbendUp, pitchBendUp},
      {kValuePitchbendDown, pitchBendDown},
      {kValueSeekfwd, seekForward},
      {kValueSeekbck, seekBack},
      {kValuePitchUp, pitchUp},
      {kValuePitchDown, pitchDown},
      {kValueBpmUp, bpmUp},
      {kValueBpmDown, bpmDown},
      {kValueButtonBeat, tapBeat},
      {kValueVolumeCue, cueVolume},
      {kValueVolumeCuemaster, cueMasterVolume},
      {kValueCrossfader, crossfader},
      {kValueCrossfaderto, crossfaderTo},
      {kValueMuteonreverse, muteOnReverse},
  };
  return table;
}

}  // namespace turnova
