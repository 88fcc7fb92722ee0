// States: whether a control is on, for button pictures, LEDs of controllers and script
// conditions. Most are one field test; some compare the value with the specifier, and several
// blink on the program clock or, for the time displays, on the deck's play position.
#include <QWidget>

#include <cmath>

#include "decks/bpm_detection.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_modes.h"
#include "decks/deck_operations.h"
#include "recorder/mix_recorder.h"
#include "shell/exact_time.h"
#include "shell/program_state.h"
#include "shell/settings.h"
#include "shell/shell_windows.h"
#include "skin/control_vocabulary.h"
#include "skin/object_ids.h"
#include "skin/skin.h"
#include "skin/value_engine_support.h"
#include "vinyl/vinyl_control.h"

namespace turnova {

using namespace value_engine;

namespace {

// Rounding first makes the phase limits below compare whole numbers. With a period of 500 and 250
// off, a clock of 250.4 counts as 250 and is still off, while 250.6 counts as 251 and is on.
double wholeMs(double ms) { return roundHalfEven(ms); }
// On for the last (period - off) ms of every period.
bool blink(double clock, double period, double offFor) { return std::fmod(wholeMs(clock), period) > offFor; }
// On for the first onFor ms of every period.
bool flash(double clock, double period, double onFor) { return std::fmod(wholeMs(clock), period) < onFor; }
// Blinking controls share this one clock, so those with the same period change together.
double programClock() { return exactTimeMs(); }

// The warning as the track's end nears, timed by the play position so it stands still with
// the deck: a slow flash from a minute, blinking from 30 s, fast from 10 s; a deck without a
// track blinks fast.
bool endOfTrackWarning(const DeckState& d) {
  // The tests run from the shortest remaining time up, since each wider limit also covers the
  // narrower ones. With 180000 ms of track and the position at 155300, 24700 ms remain and the
  // phase is 300 of 1000, so it is off; at 155700 it is on.
  const double r = d.lengthMs - d.positionMs;
  if (r < 10000) return blink(d.positionMs, 400, 200);
  if (r < 30000) return blink(d.positionMs, 1000, 500);
  if (r < 60000) return flash(d.positionMs, 5000, 800);
  return false;
}

// A window that does not exist counts as not shown, so callers may pass on a null pointer from a
// lookup.
bool isVisible(const QWidget* w) { return w && w->isVisible(); }

// The host of extra window number `window` shown for `instance`.
QWidget* extraHost(int window, int instance) {
  // The first four entries are the deck windows, so the search starts at 4. A host carries a "tag"
  // property of the form window|instance, such as "2|1" for window 2 shown for instance 1. A form
  // without the property yields a single empty part and is passed over by the size test.
  for (int host = 4; host < deckForms.size(); ++host) {
    QWidget* form = deckForms[host];
    if (!form) continue;
    const QStringList tag = form->property("tag").toString().split(u'|');
    if (tag.size() >= 2 && leadingNumber(tag[0]) == window && leadingNumber(tag[1]) == instance) return form;
  }
  return nullptr;
}

// The specifier is a window name, optionally followed by a bar and an instance; without one the
// player is the instance. Skin windows count from 1, and the first one with the name decides the
// answer, even when no host exists for it.
bool extraWindowShown(const QString& specifier, int player) {
  const QStringList parts = specifier.split(u'|');
  const QString name = parts[0].trimmed().toLower();
  if (name.isEmpty() || !appSkin) return false;
  const int instance = parts.size() > 1 ? toInt32(leadingNumber(parts[1])) : player;
  for (int i = 1; i <= appSkin->getNbWindows(); ++i)
    if (appSkin->getWindow(i)->name.toLower() == name) return isVisible(extraHost(i, instance));
  return false;
}

// The deck a "showdeck" specifier names: the player when empty; none outside 0..3.
int namedDeck(const QString& specifier, int player) {
  // The range is tested while the number is still a double, so one too large for an int gives -1
  // and is never cast.
  const double d = specifier.trimmed().isEmpty() ? player : roundHalfEven(leadingNumber(specifier));
  return d >= 0 && d <= 3 ? static_cast<int>(d) : -1;
}

// Whether the tab a tab-select specifier names is its group's current tab for the instance. A
// window prefix ("main:", "player:", "fx:" or an extra window's name and ":") chooses the
// window; the caller's window is not changed.
bool tabSelected(QString specifier, const CSkinWindow& callerWindow, int instance) {
  const CSkinWindow* window = &callerWindow;
  // Removes a prefix from the local copy of the specifier and tells whether it was there, so the
  // chain below both chooses the window and leaves the bare tab name or numbers.
  const auto cut = [&](const QString& prefix) {
    if (!specifier.startsWith(prefix, Qt::CaseInsensitive)) return false;
    specifier = specifier.mid(prefix.size());
    return true;
  };
  if (appSkin) {
    if (cut(QStringLiteral("main:"))) {
      window = &appSkin->Main;
    } else if (cut(QStringLiteral("player:"))) {
      window = &appSkin->player;
    } else if (cut(QStringLiteral("fx:"))) {
      window = &appSkin->fx;
    } else if (specifier.contains(u':')) {
      // When no extra window's name fits, the specifier keeps its colon and the search goes on in
      // the caller's window.
      for (int i = 1; i <= appSkin->getNbWindows(); ++i) {
        const CSkinWindow* w = appSkin->getWindow(i);
        if (cut(w->name + u':')) {
          window = w;
          break;
        }
      }
    }
  }
  const QStringList parts = specifier.split(u'|');
  // A position is where a tab stands in its group, while the current tab is kept as a tab number.
  // The order lookup translates one into the other before they are compared.
  const auto positionIsCurrent = [&](double position, double group) {
    const CSkinTabGroup& g = *window->getTabGroup(toInt32(group));
    return g.getTabOrder(toInt32(position)) == g.getCurTab(instance);
  };
  if (parts.size() >= 2) return positionIsCurrent(leadingNumber(parts[0]), leadingNumber(parts[1]));
  // A number alone is a position in group 1, so "2" asks the same as "2|1".
  if (isNumber(parts[0])) return positionIsCurrent(leadingNumber(parts[0]), 1);
  const QString name = parts[0].toLower();
  // The first tab with the name settles the answer for the whole window. A tab of the same name in
  // a later group is not looked at, even if it is the current one there.
  for (int g = 1; g <= window->getNbTabGroups(); ++g) {
    const CSkinTabGroup& group = *window->getTabGroup(g);
    for (int t = 1; t <= group.getNbTabs(); ++t)
      if (group.getTab(t) && group.getTab(t)->name.toLower() == name) return t == group.getCurTab(instance);
  }
  return false;
}

bool hotCueState(const QString& specifier, const DeckState& d) {
  // These two are turned away before the number is read, so they can light neither the cue point
  // nor a slot.
  if (specifier == u"+1" || specifier == u"-1") return false;
  const double n = leadingNumber(specifier);
  // Without a positive number the question is about the deck's own cue point. A time of 0 counts
  // as not set, here and for the slots, and a slot at or past the end of the track is off too.
  if (n <= 0) return d.cuePointMs > 0;
  const double h = d.hotCues[slotIndex(n)];
  return h > 0 && h < d.lengthMs;
}

// Three questions in one: without a number, whether the play position is within 10 ms of the cue
// point; with a trailing x, whether the slot is the selected one; otherwise, whether the slot
// holds exactly the time of the cue point. The test above 0 keeps an empty slot from matching an
// unset cue point.
bool hotCueActive(const QString& specifier, const DeckState& d) {
  const double n = leadingNumber(specifier);
  if (n <= 0) return std::fabs(d.cuePointMs - d.positionMs) < 10;
  const std::size_t i = slotIndex(n);
  if (specifier.endsWith(u'x')) return static_cast<int>(i) == d.selectedHotCue;
  return d.hotCues[i] == d.cuePointMs && d.cuePointMs > 0;
}

bool bpmMatched(const QString& specifier, int p) {
  const DeckState& d = record(p);
  if (specifier == u"syncmode") return d.syncMaster >= 0;
  // Player 0 is compared with 1 and the others with 0, unless the specifier ends in a digit, which
  // is the 0-based number of the other player. record() checks that number, so a digit beyond the
  // players raises the range error.
  int other = p == 0 ? 1 : 0;
  if (!specifier.isEmpty() && specifier.back().isDigit()) other = specifier.back().digitValue();
  const DeckState& o = record(other);
  // Tempos match when they round to the same tenth: 119.96 and 120.04 both give 1200, but 120.06
  // gives 1201. A deck with a sync master is on whatever the numbers say.
  const auto tenths = [](float bpm) { return roundHalfEven(double(bpm) * 10); };
  return tenths(d.currentBpm) == tenths(o.currentBpm) || d.syncMaster >= 0;
}

bool effectLengthIs(const QString& specifier, int p) {
  const QStringList parts = specifier.split(u'|');
  if (parts.size() != 2) return false;
  // The tolerance lets a length of 1 beat light for readings between 0.85 and 1.15, so a length
  // stored in samples need not convert back exactly.
  return std::fabs(skinGetValue(kValueEffectbpm, specifier, p) - leadingNumber(parts[1])) < 0.15;
}

int pluginSlotNumber(const QString& text) { return toInt32(leadingNumber(text)); }

// Takes a chain and a slot ("2|5" asks chain 2 for effect 105), nothing (chain -1, effect 100), or
// a slot alone on the player's chain. Plug-in slots are numbered from 100 in these calls, as they
// are when a plug-in parameter is set.
bool pluginMenuState(const QString& specifier, int p) {
  const QStringList parts = specifier.split(u'|');
  if (parts.size() >= 2) return sources().effectState(pluginSlotNumber(parts[0]), 100 + pluginSlotNumber(parts[1])) > 0;
  if (specifier.isEmpty()) return sources().effectState(-1, 100) > 0;
  return sources().effectState(p, 100 + pluginSlotNumber(specifier)) > 0;
}

// A stored loop is the running loop when the engine's loop points fall on its ends.
bool storedLoopActive(const QString& specifier, int p) {
  const double n = leadingNumber(specifier);
  // Numbers below 1 must leave before slotIndex turns them into a place in the array.
  if (n < 1) return false;
  const DeckState& d = record(p);
  const StoredLoop& loop = d.storedLoops[slotIndex(n)];
  if (deckEngine().dsp_asio_getPlayerParameter(p, 16, 0, 0) <= 0.5) return false;
  if (loop.startMs == 0 || loop.endMs == 0) return false;
  if (d.loadedMarker != kLoadedMarker || d.fileSampleRate <= 0) return false;  // no track: nothing runs
  // Frames per millisecond, 44.1 at 44100 Hz. Both sides are rounded to whole milliseconds because
  // frame positions seldom fall on the stored times exactly: an in point of 88200 frames is 2000
  // ms and matches a stored start of 2000.2.
  const double k = d.fileSampleRate / 1000;
  const double in = deckEngine().dsp_asio_getPlayerParameter(p, 13, 0, 0);
  const double out = deckEngine().dsp_asio_getPlayerParameter(p, 15, 0, 0);
  return roundHalfEven(in / k) == roundHalfEven(loop.startMs) && roundHalfEven(out / k) == roundHalfEven(loop.endMs);
}

bool loopState(const QString& specifier, int p) {
  const int deck = static_cast<int>(deckIndex(p));
  const double n = leadingNumber(specifier);
  if (!sources().loopActive(deck)) return false;
  // Without a positive number any running loop counts. With one, the loop's length must be within
  // 0.1 beat of it, so "4" accepts 3.95 but not 3.8.
  return n <= 0 || std::fabs(sources().loopBeats(deck) - n) < 0.1;
}

bool samplerState(const QString& specifier, int p) {
  // The slot is checked before the specifier is looked at, so a player without a slot raises the
  // range error even for names that concern the whole sampler.
  const int slot = sampleSlot(p);
  if (specifier == u"play" || specifier == u"playfromstart") return sources().samplerParameter(slot, 0) == 1;
  if (specifier == u"loop_sample") return sources().samplerParameter(slot, 8) == 1;
  if (specifier == u"loaded") {
    // A playing slot flashes, on for 500 of every 700 ms; a loaded one that is not playing stays
    // lit.
    if (sources().samplerParameter(slot, 0) == 1) return flash(programClock(), 700, 500);
    return sources().samplerParameter(slot, 2) > 0;
  }
  if (specifier == u"loadsamplesetonstartup") return settings.loadSampleSetOnStartup;
  if (specifier == u"opensampler") return sources().samplerWindowVisible();
  return false;
}

// The specifier is a value name and that value's own specifier, joined by a bar. Both must equal
// what the pad's axis controls for this player; the second half is compared with its case.
bool touchPadAssigned(bool x, const QString& specifier, CSkinWindow& window, int p) {
  const QStringList parts = specifier.split(u'|');
  if (parts.size() != 2) return false;
  const CSkinWindowStateData& s = window.getStateInfo(p);
  return valueIdFromName(parts[0].trimmed()) == (x ? s.touchPadX_Value : s.touchPadY_Value) &&
         parts[1].trimmed() == (x ? s.touchPadX_ValueSpecifier : s.touchPadY_ValueSpecifier);
}

bool liveRecordingInto(const QString& specifier, int p, int wantedMode) {
  const int deck = static_cast<int>(deckIndex(p));
  // The specifier counts from 1 and the pairs from 0, so "3" asks for pair 2; an empty one means
  // the player's own number.
  const int pair = specifier.isEmpty() ? p : toInt32(leadingNumber(specifier) - 1);
  int mode = 0;
  // The call fills in mode as well as returning the pair. The order around && matters, because
  // mode has its value only after the call.
  return sources().liveRecording(deck, mode) == pair && mode == wantedMode;
}

}  // namespace

CSkinWindow& value_engine::mainSkinWindow() {
  // Callers get a reference and do not test for a missing skin, so an empty window that lives as
  // long as the program stands in for it.
  static CSkinWindow noSkin;
  return appSkin ? appSkin->Main : noSkin;
}

// "currentdeck" is on when the specifier equals the 0-based player, while its value reads the
// player plus 1: skins are written against that, so both stay as they are.
bool valueEngineGetState(ValueId id, const QString& specifier, CSkinWindow& window, int p) {
  // Read once for the cases that compare a plain number; the helpers above parse the specifier
  // themselves.
  const double n = leadingNumber(specifier);
  switch (id) {
    // Program, windows and skin.
    case kValueTabselect:
    case kValueTabname: return tabSelected(specifier, window, p);
    case kValueShowwindow: return extraWindowShown(specifier, p);
    case kValueCurrentdeck: return n == p;
    // Asking for this state runs the script, so its effects happen every time the state is read.
    case kValueExecutescript: return sources().runScript(specifier, p, true) > 0.5;
    case kValueShowdeck: {
      const int d = namedDeck(specifier, p);
      // The deck number is also held against the list's length, since the list may have fewer
      // entries than there are decks.
      return d >= 0 && d < deckForms.size() && isVisible(deckForms[d]);
    }
    case kValueActivedeck: return p == activeDeck;
    case kValueLockwindows: return settings.lockWindows;
    // Reverse play alone is not enough: a dump also has a start position above 0. Without that
    // test this control would light together with plain reverse.
    case kValueDump: return record(p).jogMode == kJogReverse && record(p).dumpStartMs > 0;
    case kValueButtonShowpl: return isVisible(frmPlaylistWindow());
    case kValueButtonShowfxonedeck: {
      const int d = namedDeck(specifier, p);
      return d >= 0 && isVisible(fxForm(d));
    }

    // Time, track and system.
    case kValueBatterystatus: return sources().batteryStatus() < 0.33;
    case kValueTimeinfo:
    case kValueTimeremaining:
    case kValueTimeelapsed:
    case kValueTimeelapsedremaining: return endOfTrackWarning(record(p));
    case kValueBpmsong: return record(p).bpmFromTag || record(p).bpmConfirmed;
    case kValueCpuusage: return skinGetValueRel(kValueCpuusage, QString(), 0) > 0.9;

    // Mixer and output.
    case kValueEffectPfl: return !settings.cueAfterEffects;
    case kValueMuteonreverse: {
      // Called only for its range check. The engine call below takes the player number as it is,
      // so without this line a wrong number would go straight to the engine.
      record(p);
      const double mute = deckEngine().dsp_asio_getPlayerParameter(p, 24, 0, 0);
      // With a positive number only that mute mode counts; without one, any mode above 0 does.
      return n > 0 ? mute == n : mute > 0;
    }
    case kValueSplitcue:
      // Split is lit steadily, master only blinks for half of each 500 ms, and stereo is dark. The
      // mode is not in the control's own order: setSplitCue stores 2 for split and 1 for master
      // only.
      if (splitCueMode == 2) return true;
      return splitCueMode == 1 && blink(programClock(), 500, 250);
    case kValueCrossfaderselection: {
      const int side = record(p).crossfaderSide;
      // The sides need only begin the specifier, so text may follow "left" or "right", while
      // "none" must be the whole of it.
      return (specifier.startsWith(u"left", Qt::CaseInsensitive) && side == 1) ||
             (specifier.startsWith(u"right", Qt::CaseInsensitive) && side == 2) ||
             (specifier.compare(u"none", Qt::CaseInsensitive) == 0 && side == 0);
    }
    case kValueAutomaticgaincontrol: return record(p).autoGainControl;
    case kValueCrossfadertype: return n == settings.crossfaderCurve;

    // Transport, cue points, pitch and tempo.
    case kValuePitchrange: return n > 0 && static_cast<float>(n) == record(p).pitchRange;
    case kValuePlay:
    case kValuePause: return IsStopped(static_cast<int>(deckIndex(p))) == 0;
    case kValueCue: {
      const int deck = static_cast<int>(deckIndex(p));
      // Both times are rounded to whole milliseconds, so a position of 1999.6 is on a cue point at
      // 2000.4.
      return roundHalfEven(GetSongPosition(deck)) == roundHalfEven(record(p).cuePointMs);
    }
    case kValueCuerec: return record(p).cueRecordMode;
    case kValueCuedel: return record(p).cueDeleteMode;
    case kValueCuepoint:
    case kValueCuepointset:
    case kValueCuepointaligned:
    case kValueCuepointdelete: return hotCueState(specifier, record(p));
    case kValueCuepointactive: return hotCueActive(specifier, record(p));
    case kValueMatchbpm: return bpmMatched(specifier, p);
    case kValuePitchReverse: return record(p).jogMode == kJogReverse;

    // Effects, plug-ins and LFO.
    case kValueEffect: return skinGetMin(id, specifier, p) == skinGetValue(id, specifier, p);
    case kValueEffectbpm: return effectLengthIs(specifier, p);
    case kValueEffectvstenable: {
      // The last four characters choose the chain and the first two the slot: "03main" asks chain
      // -1 for effect 103, and without "main" the player's own chain is asked.
      const int chain = specifier.right(4).compare(u"main", Qt::CaseInsensitive) == 0 ? -1 : p;
      return sources().effectState(chain, 100 + pluginSlotNumber(specifier.left(2))) > 0;
    }
    case kValueLfoSpeed: return std::fabs(lfoRecord(p).speedBeats - n) < 0.1;
    case kValueEffectvstmenu: return pluginMenuState(specifier, p);
    case kValueEffectonoff: return effectOn(p, specifier);

    // Loops.
    case kValueLoop: return loopState(specifier, p);
    case kValueLooptrack: return record(p).repeat;
    case kValueLoopStore:
    case kValueLoopRetrieve: {
      // As with the running loop, the number is tested before it becomes an index. A loop counts
      // as stored only when both ends are set, 0 meaning not set.
      if (n < 1) return false;
      const StoredLoop& loop = record(p).storedLoops[slotIndex(n)];
      return loop.startMs != 0 && loop.endMs != 0;
    }
    case kValueLoopRetrieveactive: return storedLoopActive(specifier, p);
    case kValueLoopStoremode: return record(p).loopStoreMode;
    case kValueLoopSetstart: return settings.loopSetStart;
    case kValueLoopSetin:
      // "always" makes the button blink while a loop runs. With no loop running it falls back to
      // the plain rule, whether the user has set the in point.
      if (specifier == u"always" && sources().loopActive(static_cast<int>(deckIndex(p)))) return blink(programClock(), 400, 200);
      return record(p).loopInSetByUser;
    case kValueLoopSetout:
      if (specifier == u"beatsdisablenewout" && sources().loopActive(static_cast<int>(deckIndex(p))))
        return blink(programClock(), 400, 200);
      return sources().loopActive(static_cast<int>(deckIndex(p)));
    case kValueLoopReloop: return record(p).loopInSetByUser;
    case kValueSynchronizedloop: return synchronizedLoops;

    // Sampler and recording.
    case kValueRecordQuick:
    case kValueRecordNew:
    case kValueRecordRecord: return recordingActive;
    case kValueRecordStop: return !recordingActive;
    case kValueSampler: return samplerState(specifier, p);

    // Vinyl control and inputs.
    case kValueDiscmode: {
      // Mode 1 is lit steadily, 2 blinks evenly over 700 ms and 3 is on for the longer part of
      // each second, so the modes can be told apart on a single light.
      const int mode = record(p).discMode;
      if (mode == 1) return true;
      if (mode == 2) return blink(programClock(), 700, 350);
      if (mode == 3) return blink(programClock(), 1000, 400);
      return false;
    }
    case kValueVinylcontrol:
    case kValueFinalscratch:
    case kValueMspinky: return vinylActive[deckIndex(p)];
    case kValueLineinput: return record(p).sourceKind == kSourceLineInput;
    case kValueRecordinput: return liveRecordingInto(specifier, p, 0);
    case kValueOverdubinput: return liveRecordingInto(specifier, p, 1);
    case kValueOverdubmonitor:
      // The range check again, needed because the engine is asked with the raw player number.
      record(p);
      return deckEngine().dsp_asio_getPlayerParameter(p, 48, 0, 0) > 0.5;
    case kValueVinylMode: return !settings.vinylRelative[deckIndex(p)];
    case kValueVinylcontrolSuperrelativemode: return settings.superRelativeMode[deckIndex(p)];
    case kValueVinylSpeedmultiplier: return n == settings.vinylSpeedMultiplier[deckIndex(p)];

    // Playlist and browser.
    case kValueTouchpadx: return touchPadAssigned(true, specifier, window, p);
    case kValueTouchpady: return touchPadAssigned(false, specifier, window, p);
    case kValueAutoadvance: {
      // With the automix off every specifier is dark, whatever mode is stored; with it on, a
      // specifier other than the two below simply lights.
      if (!settings.automixActive) return false;
      if (specifier == u"autopilot") return settings.autoAdvanceMode == 3;
      if (specifier == u"basic") return settings.autoAdvanceMode == 0;
      return true;
    }

    // Ids without a case are on when their value is above 0, so a value that can be positive while
    // its control should be dark needs a case of its own. The two-state rule for setting values
    // relies on this answer to decide whether to press the button.
    default: return skinGetValue(id, specifier, p) > 0;
  }
}

}  // namespace turnova
