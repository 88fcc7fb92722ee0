/*
 * Carries out the action words of skin buttons and special objects. runActionWords picks the route
 * by object type: the release of a "default" button goes to the release table, other button events
 * to buttonWords, and special objects to specialWords. Both word functions test word, value id and
 * press or release in one chain where the first match wins, then act on the deck, the value engine
 * or the window. An event that matches no branch clears handled, which arrives set.
 */
#include "skin/action_words.h"

#include <charconv>
#include <cmath>

#include "bindings/key_bindings.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "menus/popup_menus.h"
#include "shell/exact_time.h"
#include "shell/number_text.h"
#include "shell/settings.h"
#include "skin/action_chains.h"
#include "skin/object_ids.h"
#include "skin/skin_actions.h"
#include "skin/skin_errors.h"
#include "skin/skin_numbers.h"
#include "skin/skin_window.h"
#include "skin/value_engine.h"

namespace turnova {
namespace {

DeckState& deck(int player) { return checkedAt(players, player); }

// ---- button words ----

// Switches one effect parameter between its minimum and its default.
void killSwitch(const ObjectAction& a) {
  const QString& spec = a.specifier();
  // The comparison is exact: a value even slightly above the minimum is sent to relative position
  // 0, and only one equal to the minimum is reset.
  if (skinGetValue(kValueEffect, spec, a.player) == skinGetMin(kValueEffect, spec, a.player))
    skinResetValue(kValueEffect, spec, a.player);
  else
    skinSetValueRel(kValueEffect, spec, 0.0, a.player);
}

void buttonWords(ObjectAction& a) {
  const QString& text = a.action;
  const int value = a.valueId();
  const bool press = !a.released;
  if (text == u"setnextbeat" && press) {
    TapBPM(a.player, true);
  } else if (value == kValueKeyboard || value == kValueLoop) {
    // These two ids take their whole action text as a command, so the words tested further down do
    // not apply to them. Press and release both run it, told apart by the last argument.
    const CommandText command = parseCommandText(text);
    Keyb_RunCommand(a.player, command.word, command.parameter, a.released ? -1 : 0);
  } else if (text == u"select" && value == kValueTabselect && press) {
    const QString& spec = a.specifier();
    // "4|2" opens the popup with 4 and tab group 2; a specifier without a bar means group 1.
    const int tabGroup = spec.contains(u'|') ? intValOf(spec.section(u'|', 1)) : 1;
    TabSelectPopup(a.player, a.window, static_cast<int>(a.number()), tabGroup);
  } else if (text == u"pitchtoreset") {
    // This word and "pitchtoequal" have no press test, so they act on a release as well.
    SetPitch(a.player, 2, true, 0, 0.0, -1);
  } else if (text == u"pitchtoequal") {
    SetPitch(a.player, 1, true, 0, 0.0, -1);
  } else if (text == u"reversepitchrange" && press) {
    CyclePitchRange(a.player, true);
  } else if (value == kValueEffect && text == u"kill" && press) {
    killSwitch(a);
  } else if (value == kValueLoopMove && text == u"reverse") {
    DeckState& d = deck(a.player);
    // The speed holds while the button is down: specifier "2" gives -2 at the press and 0 at the
    // release. The time is taken anew at both, and the loop length movement below uses the same
    // time field.
    d.loopMoveSpeed = press ? -a.number() : 0.0;
    d.loopMoveSince = exactTimeMs();
  } else if (value == kValueLooplengthMove && text == u"reverse") {
    DeckState& d = deck(a.player);
    d.loopLengthMoveSpeed = press ? -a.number() : 0.0;
    d.loopMoveSince = exactTimeMs();
  } else if ((value == kValueLoopMovebeats || value == kValueLooplengthMovebeats) && text == u"reverse" && press) {
    // Against the direction of the specifier's sign.
    const double n = a.number();
    // Sign and size are split: "4" gives amount 4 with the flag set, "-2" gives amount 2 with it
    // clear. For the loop length the flag means shorter.
    const float amount = static_cast<float>(std::fabs(n));
    const bool backward = n >= 0;
    if (value == kValueLoopMovebeats) MoveLoop(a.player, amount, backward);
    else ChangeLoopLength(a.player, amount, backward);
  } else {
    a.handled = false;
  }
}

// ---- special objects ----

// Where the pointer lies along the object, 0 at its left or top edge and 1 at the other; not
// clamped, since a drag may leave the object. Nothing for an object without size.
bool objectFraction(const ObjectAction& a, double& fraction) {
  const CExtendedRect& r = *a.object.position;
  const bool vertical = r.direction != 0;
  const int size = vertical ? r.Height : r.Width;
  // Guards the division below; fraction is then left as the caller set it.
  if (size <= 0) return false;
  // With left 100 and width 400, x 300 gives 0.5 and x 80 gives -0.05.
  fraction = vertical ? double(a.y - r.top) / size : double(a.x - r.left) / size;
  return true;
}

// From where the deck plays, a whole number of 2, 4 or 8 beats toward the released point, so
// the deck keeps its beat phase.
void beatJump(int player, double target) {
  const double position = GetSongPosition(player);
  const double delta = target - position;
  const double bpm = GetBPM(player, true, false);
  // Written as a negated test so that a NaN tempo is turned away along with zero and negative
  // ones.
  if (!(bpm > 0)) return;
  double beats = bpm >= 150 ? 4 : 2;
  if (std::fabs(delta) > 30000) beats *= 2;
  const double step = 60000 / bpm * beats;
  // At 120 BPM a short jump has steps of 1000 ms: from 10000 toward 12700 it is floor(2.7) = 2
  // steps, to 12000. Floor also rounds backward jumps down, so toward 8700 it is floor(-1.3) = -2
  // steps, to 8000. The deck thus lands on the target or less than a step before it.
  SetSongPosition(player, std::floor(delta / step) * step + position);
}

void switchWaveform(ObjectAction& a) {
  CSkinObject& obj = a.object;
  // The id on the object itself changes, so its next event is matched as the other kind of
  // waveform.
  obj.value = obj.value == kValueWaveformcomplete ? kValueWaveformlocal : kValueWaveformcomplete;
  const double redrawAt = exactTimeMs() - 1000;
  for (int i : {a.player, 0}) {
    // The player may be a sampler slot or the preview player, for which the object need not have a
    // state.
    if (i < 0 || i >= obj.getNbStateInfos()) continue;
    CSkinObjectStateData& s = obj.getStateInfo(i);
    s.param = 0;
    s.param2 = redrawAt;
  }
}

void touchPad(const ObjectAction& a) {
  const CExtendedRect& r = *a.object.position;
  if (r.Width <= 0 || r.Height <= 0) return;
  const CSkinWindowStateData& s = a.window.getStateInfo(a.player);
  skinSetValueRel(s.touchPadX_Value, s.touchPadX_ValueSpecifier, double(a.x - r.left) / r.Width, a.player);
  // Turned over because window y grows downward: 50 pixels below the top of a pad 200 high gives
  // 0.75. Neither axis is clamped, so a point outside the pad gives a position outside 0 to 1.
  skinSetValueRel(s.touchPadY_Value, s.touchPadY_ValueSpecifier, 1 - double(a.y - r.top) / r.Height, a.player);
}

void specialWords(ObjectAction& a) {
  const QString& text = a.action;
  const int value = a.valueId();
  const bool press = !a.released;
  const bool isDefault = text == u"default";
  if (value == kValueWaveformcomplete && isDefault) {
    DeckState& d = deck(a.player);
    double fraction = 0;
    if (!objectFraction(a, fraction)) return;
    if (press) {
      // While the button is held only the pointer position is kept: a quarter into a track of
      // 240000 ms gives 60000. The deck itself moves at the release.
      d.pointerPositionMs = fraction * d.lengthMs;
    } else {
      d.pointerPositionMs = 0;
      beatJump(a.player, fraction * d.lengthMs);
    }
  } else if ((value == kValueWaveformcomplete || value == kValueWaveformlocal) && text == u"switch" && press) {
    switchWaveform(a);
  } else if (value == kValueDisc && isDefault) {
    if (press) {
      // Grabbing a stopped deck first lifts its pause and passes flag 2, which the release looks
      // for to pause it again. A deck that was running gets flag 1 and plays on.
      if (IsStopped(a.player) == 1) {
        SetPause(a.player, 0);
        SetJogMode(a.player, 1, a.y, 2);
      } else {
        SetJogMode(a.player, 1, a.y, 1);
      }
    } else {
      // The flag has to be read before the next call, which passes 0 for it.
      if (deck(a.player).jogFlag == 2) SetPause(a.player, 1);
      SetJogMode(a.player, 1, 0, 0);
    }
  } else if (value == kValueDisc && text == u"bend") {
    if (press) SetJogMode(a.player, 2, a.y, 0);
    else if (deck(a.player).jogMode == 2) SetJogMode(a.player, 0, 0, 0);
  } else if (value == kValueTouchpad) {
    // A touch pad's words act on press and release alike, and a word other than these two still
    // counts as handled.
    if (isDefault) {
      touchPad(a);
    } else if (text == u"reset") {
      const CSkinWindowStateData& s = a.window.getStateInfo(a.player);
      skinResetValue(s.touchPadX_Value, s.touchPadX_ValueSpecifier, a.player);
      skinResetValue(s.touchPadY_Value, s.touchPadY_ValueSpecifier, a.player);
    }
  } else if (value == kValueCrossfadertype && isDefault && press) {
    // A half goes to the even number, so 2.5 gives 2 and 3.5 gives 4. The setting is stored first
    // so that the SetCrossfader call finds the new curve.
    settings.crossfaderCurve = static_cast<int>(roundHalfEven(a.number()));
    SetCrossfader(-1.0f, true);
  } else if (value == kValueMainlcd && isDefault && press) {
    skinConsoleClick(a.object, a.x, a.y);
  } else {
    a.handled = false;
  }
}

}  // namespace

// Splits at single spaces into word and parameter and ignores further pieces: "word 4.0 x" gives
// "word" and "4". Without a second piece the parameter is "0".
CommandText parseCommandText(const QString& text) {
  const QStringList pieces = text.split(u' ');
  CommandText command{pieces.value(0), QStringLiteral("0")};
  if (pieces.size() > 1) {
    char digits[32];
    // to_chars writes the shortest text that reads back as the same double, with a point whatever
    // the locale. That is at most 24 characters, so the buffer of 32 cannot run out.
    const auto end = std::to_chars(digits, digits + sizeof digits, valOf(pieces[1])).ptr;
    command.parameter = QString::fromLatin1(digits, static_cast<int>(end - digits));
  }
  return command;
}

void runActionWords(ObjectAction& a) {
  const int type = a.object.objtype;
  // Must come before the plain button test, which would otherwise take the release as well. The
  // release table clears handled itself when the id has no handler.
  if (type == kTypeButton && a.released && a.action == u"default") runReleaseChain(a);
  else if (type == kTypeButton) buttonWords(a);
  else if (type == kTypeSpecial) specialWords(a);
  else a.handled = false;
}

}  // namespace turnova
