// The releases of default-action buttons for decks, pitch, sync, key, loops, seeking, scripts,
// the crossfader and the jog wheel: most end what the press started (a bend, a seek, a loop
// move, a jog touch), a few act on the release alone.
#include <cmath>

#include "bindings/key_bindings.h"
#include "controllers/controllers.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "sampler/sample_slot.h"
#include "shell/exact_time.h"
#include "shell/log.h"
#include "shell/musical_keys.h"
#include "shell/settings.h"
#include "shell/switches.h"
#include "skin/action_chains.h"
#include "skin/action_words.h"
#include "skin/object_ids.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/skin_errors.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"
#include "tags/id3v2_tag.h"

namespace turnova {
namespace {

DeckState& deck(int player) { return checkedAt(players, player); }

// The other deck when a spec names none: deck 1 for deck 0, else deck 0.
int automaticOther(int player) { return player == 0 ? 1 : 0; }

// Steps apart on the Camelot wheel, the shorter way round.
int camelotDistance(int a, int b) {
  const int d = std::abs(a - b) % 12;
  return std::min(d, 12 - d);
}

// Shifts this deck's key by the semitones that need the least change of the present pitch to
// fit the other deck's key (a Camelot neighbour in the same mode, or the relative key), and
// hands the ratio to the deck's tempo effect when that is on.
void matchKey(int player, int other) {
  if (other < 0) other = automaticOther(player);
  const DeckState& d = deck(player);
  const DeckState& o = deck(other);
  if (!d.tag || !o.tag) return;
  const QString ownKey = QString::fromStdString(d.tag->getFrameID3v2("TKEY"));
  if (ownKey.isEmpty() || o.tag->getFrameID3v2("TKEY").empty()) return;
  int minorOther = 0;
  const int semitoneOther = parseMusicalKey(skinGetText(kValueMusicalkey, QString(), other, QStringLiteral("0.0")),
                                            minorOther);
  const int camelotOther = getCamelotNumber(semitoneOther, minorOther);
  int minor = 0;
  const int semitone = parseMusicalKey(ownKey, minor);

  int best = 0;
  double bestDistance = -1;
  for (int shift = -11; shift <= 11; ++shift) {
    const int camelot = getCamelotNumber(((semitone + shift) % 12 + 12) % 12, minor);
    const bool compatible = (camelotDistance(camelot, camelotOther) < 2 && minor == minorOther) ||
                            (minor != minorOther && camelot == camelotOther);
    if (!compatible) continue;
    const double distance = std::fabs((std::pow(2.0, shift / 12.0) - 1) * 100 - d.pitch);
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = shift;
    }
  }
  if (appSkin && skinGetState(kValueEffectonoff, QStringLiteral("tempocontrol"), appSkin->Main, player))
    skinSetValue(kValueEffect, QStringLiteral("tempo_tempo"), std::pow(2.0, best / 12.0), player);
}

void matchBpm(ObjectAction& a) {
  const QString& spec = a.specifier();
  int other = -1;
  if (!spec.isEmpty() && spec.back().isDigit()) {
    other = spec.back().digitValue();
    // Only the four decks can be matched.
    if (other > 3) {
      if (debugMode) writeLog(QStringLiteral("matchbpm: no deck %1 to match").arg(other));
      return;
    }
  }
  SetPitch(a.player, 1, false, 0, 0.0, other);
  if (spec.startsWith(u"syncmode", Qt::CaseInsensitive)) {
    if (other == -1) other = automaticOther(a.player);
    DeckState& d = deck(a.player);
    d.syncMaster = d.syncMaster >= 0 ? -1 : other;
  } else if (spec.startsWith(u"beatsync", Qt::CaseInsensitive)) {
    BeatSync(a.player);
  } else if (spec.startsWith(u"key", Qt::CaseInsensitive)) {
    matchKey(a.player, other);
  }
}

void endJogTouch(int player) {
  DeckState& d = deck(player);
  if (d.pitch > -100 || settings.vci100NoBackspin) {
    if (d.jogMode != 9) SetJogMode(player, 0, 0, 0);
  } else if (d.jogMode == 1) {
    // The deck stands still under the hand: leave it to the backspin detection.
    d.jogMode = 8;
  }
}

void endSeek(int player, double DeckState::*since) {
  DeckState& d = deck(player);
  d.*since = 0;
  if (d.jogMode == 4) SetJogMode(player, 0, 0, 0);
}

}  // namespace

void registerReleaseActions() {
  setReleaseAction(kValueCue, [](ObjectAction& a) { CueRelease(a.player); });
  setReleaseAction(kValueSampler, [](ObjectAction& a) {
    if (a.specifier() == u"bendup" || a.specifier() == u"benddown") sample(a.player).setPitchMode(0, 0, 0);
  });
  setReleaseAction(kValuePitchrange, [](ObjectAction& a) {
    const double n = a.number();
    if (n == 0) CyclePitchRange(a.player, false);
    else deck(a.player).pitchRange = static_cast<float>(n);
  });
  setReleaseAction(kValuePitchreset, [](ObjectAction& a) { SetPitch(a.player, 2, false, 0, 0.0, -1); });
  setReleaseAction(kValueMatchbpm, matchBpm);
  setReleaseAction(kValuePitchbendUp, [](ObjectAction& a) {
    Keyb_RunCommand(a.player, QStringLiteral("ud_pitch_bend_up"), QStringLiteral("1.5"), -1);
  });
  setReleaseAction(kValuePitchbendDown, [](ObjectAction& a) {
    Keyb_RunCommand(a.player, QStringLiteral("ud_pitch_bend_down"), QStringLiteral("1.5"), -1);
  });
  setReleaseAction(kValueKeyboard, [](ObjectAction& a) {
    const CommandText command = parseCommandText(a.specifier());
    if (!command.word.isEmpty()) Keyb_RunCommand(a.player, command.word, command.parameter, -1);
  });
  setReleaseAction(kValueLoopMove, [](ObjectAction& a) {
    DeckState& d = deck(a.player);
    d.loopMoveSpeed = 0;
    d.loopMoveSince = exactTimeMs();
  });
  setReleaseAction(kValueLooplengthMove, [](ObjectAction& a) {
    DeckState& d = deck(a.player);
    d.loopLengthMoveSpeed = 0;
    d.loopMoveSince = exactTimeMs();
  });
  setReleaseAction(kValueSeekbck, [](ObjectAction& a) { endSeek(a.player, &DeckState::seekBackSince); });
  setReleaseAction(kValueSeekfwd, [](ObjectAction& a) { endSeek(a.player, &DeckState::seekFwdSince); });
  setReleaseAction(kValueExecutescript, [](ObjectAction& a) {
    // An inline script runs once, on the press.
    const QString& spec = a.specifier();
    if (spec.startsWith(u"script:", Qt::CaseInsensitive) ||
        !scriptPathAllowed(spec, ScriptOrigin::Skin, QStringLiteral("executescript")))
      return;
    runScript(spec, true, a.player, false, false, 0, 0, 0, false, ScriptOrigin::Skin);
  });
  setReleaseAction(kValueCrossfadertype, [](ObjectAction& a) {
    settings.crossfaderCurve = static_cast<int>(roundHalfEven(a.number()));
    SetCrossfader(-1.0f, true);
  });
  setReleaseAction(kValueJogwheeltouch, [](ObjectAction& a) { endJogTouch(a.player); });
}

}  // namespace turnova
