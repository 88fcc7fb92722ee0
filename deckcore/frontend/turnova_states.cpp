// The front end's on/off states: lit buttons, blinking time displays, controller LEDs. Every
// case not answered here, and every "base state", is the engine's getState with the same four
// arguments (a front-end number then lights when it is above 0). Blinking follows the
// decks' clock (the mixer's), so a test sets the time.
//
// Threads: the window thread only, as the skin interface.
#include <cmath>
#include <cstdint>

#include "audio/player/player.h"
#include "audio/sampler/sampler.h"
#include "deckcore/player_parameters.h"
#include "effects/effect_group.h"
#include "effects/vst_effect.h"
#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {

using namespace fe;

// Casting NaN or infinity to an integer is undefined, so those become 0. Other values lose their
// fraction: 1234.9 gives 1234.
int64_t wholeMs(double t) { return std::isfinite(t) ? static_cast<int64_t>(t) : 0; }

bool lastIsDigit(const std::string& s) { return !s.empty() && s.back() >= '0' && s.back() <= '9'; }

// The option words that are plain boolean settings, lower case.
bool booleanOption(const Turnova& app, const std::string& word, bool& on) {
  // The application's settings win when there is an application, otherwise the front end's own
  // pointer is used. With neither, the word counts as unknown and the caller goes on to its other
  // tests.
  const FrontEndSettings* s = app.application ? &app.application->settings : app.settings;
  if (!s) return false;
  // The table is rebuilt on each call, so it holds the current values. Both the settings and the
  // front end's own flags feed it.
  const std::pair<const char*, bool> table[] = {
      {"column mode", s->columnMode},
      {"sidepicturemode", s->sidePictureMode},
      {"warn when loading new track", s->warnWhenLoadingTrack},
      {"externalmixer", app.useExternalMixer},
      {"multicoloredwaveform", s->waveformColored},
      {"multicoloredwaveformoverview", s->waveformOverviewColored},
      {"folderopenclosemode", s->folderOpenCloseMode},
      {"automatchbpm", s->autoMatchBpm},
      {"autocue", s->autoCue},
      {"msnstatusupdates", s->msnStatusUpdates},
      {"loopsetsstartofloop", s->loopSetStart},
      {"tempocontrol_enableonstartup", s->tempoControlEnableOnStartup},
      {"tempocontrol_dynamicquality", s->tempoControlDynamicQuality},
      {"jogbackspindetection", s->hidJogBackspinDetection},
      {"jogforwardspindetection", s->hidJogForwardSpinDetection},
      {"midipitchsliderrelative", s->hidRelativePitchSlider},
      {"readlengthwhilebrowsing", s->readLengthWhileBrowsing},
      {"disablecrossfader", app.crossfaderDisabled},
      {"accuratemp3time", s->accurateMp3Time},
      {"writetags", s->writeTags},
      {"overwritereadonlyfiles", s->overwriteReadOnlyFiles},
      {"deletefromwaitlistonload", s->deleteFromWaitlistOnLoad},
      {"loadfirstcuepointonload", s->loadFirstCuePointOnLoad},
  };
  // The return value says whether the word was found, not whether the option is on; on is written
  // only for a match. The comparison is exact, so the caller has to lower the case first.
  for (const auto& [name, value] : table)
    if (word == name) {
      on = value;
      return true;
    }
  return false;
}

}  // namespace

// Works in three stages. Values that belong to the whole application are answered in the switch,
// values of one deck go to deckState, and whatever neither answers goes to the engine. Without an
// owner there is nothing to look at, so the engine answers at once.
bool TurnovaSkinInterface::getState(int valueId, const std::string& specifier, int player, SkinWindow* window) {
  // The qualified call goes straight to the engine's version; an unqualified one would dispatch
  // back into this override and never end.
  auto base = [&] { return SkinInterface::getState(valueId, specifier, player, window); };
  if (!owner) return base();
  Turnova& app = *owner;
  const int64_t nowMs = wholeMs(deckClock());
  switch (valueId) {
    case kSynchronizedloop: return app.synchronizedLoop;
    case kLoopSetstart: return app.settings && app.settings->loopSetStart;
    case kCrossfaderslock: return app.crossfadersLocked;
    case kRecordQuick: return app.isRecording();
    case kCpuusage: return app.getCpuUsage() > 0.9;
    case kCueprefx: return app.cuePreFx;
    case kAutoplayShuffle: return app.shuffle;
    case kAutoplayRepeat: return app.automixRepeat;
    case kKaraokemode: return app.karaokeMode;
    case kVideomix:
      // One deck of kind 3 or 4 is enough, the same kinds that light kPlayervideo for a single
      // deck. Empty player slots are skipped.
      for (TurnovaPlayer* p : app.players)
        if (p && (p->playerKind == 3 || p->playerKind == 4)) return true;
      return false;
    case kValueAutoAdvance:
      // This light is dark while automix is stopped, whatever mode is chosen. kAutoplayMode below
      // shows the chosen mode whether or not automix runs.
      if (!app.automixRunning) return false;
      if (specifier == "onedeck") return app.automixMode == 1;
      if (specifier == "basic") return app.automixMode == 0;
      return true;
    case kAutoplayMode:
      if (specifier == "onedeck") return app.automixMode == 1;
      if (specifier == "basic") return app.automixMode == 0;
      if (specifier == "beatmatching") return app.automixMode == 2;
      if (specifier == "fullyautomatic") return app.automixMode == 3;
      return base();
    // The window buttons call getState again with kValueShowWindow. Neither switch has a case for
    // that value, so the engine gives the answer.
    case kButtonShowpl: return getState(kValueShowWindow, "playlist", player, window);
    case kButtonShowdeck:
      // A number in the specifier replaces the player argument, so one deck's button can show the
      // state of another deck's window.
      return getState(kValueShowWindow, "player", specifier.empty() ? player : toInt(specifier), window);
    case kButtonShowfxonedeck:
      return getState(kValueShowWindow, "fx", specifier.empty() ? player : toInt(specifier), window);
    // The empty specifier makes the kButtonShowfxonedeck case use player as the deck number.
    case kButtonShowfx: return getState(kButtonShowfxonedeck, "", player, window);
    case kFiletypefilter: {
      const bool audio = app.audioFilter, video = app.videoFilter, karaoke = app.karaokeFilter;
      if (specifier == "audio") return audio;
      if (specifier == "video") return video;
      if (specifier == "karaoke") return karaoke;
      // The plain words look at one filter, these look at all three. With audio and video on and
      // karaoke off, "audio" and "video" light, while "showall" and "audioonly" stay dark.
      if (specifier == "showall") return audio && video && karaoke;
      if (specifier == "videoonly") return video && !audio && !karaoke;
      if (specifier == "audioonly") return audio && !video && !karaoke;
      if (specifier == "karaokeonly") return karaoke && !audio && !video;
      return base();
    }
    case kKeyboard: {
      // Which of the player's browser lists the keys move in.
      const BrowserTab& tab = app.browserTab(player);
      const SkinListBox* list = nullptr;
      if (specifier == "pl_active_switch 1") list = tab.playlistList;
      else if (specifier == "pl_active_switch 2") list = tab.fileList;
      else if (specifier == "pl_active_switch 3") list = tab.folderTree;
      else return base();
      // The null test matters when no list has the keyboard: two null pointers would otherwise
      // compare equal and light the button.
      return list && app.keyboardList == list;
    }
    case kValueHasFeature:
      // This front end plays video and karaoke and has the sampler.
      if (specifier == "video" || specifier == "karaoke" || specifier == "sampler") return true;
      return base();
    case kValueTabSelect:
    case kValueTabSelectTemporary:
      if (specifier.empty()) return false;
      // The engine's own tabs are asked first; only when it says no is the controller's tab
      // selection looked at.
      if (base()) return true;
      return app.isControllerTabSelected(specifier, player);
    case kSampler: {
      // Here player is a sampler slot from 0 to 7, not a deck. The check comes first, so a number
      // outside that range also darkens the words that do not use the slot.
      if (specifier.empty() || player < 0 || player >= 8) return false;
      if (specifier == "loadsamplesetonstartup")
        return app.application && app.application->settings.loadSampleSetOnStartup;
      if (specifier == "opensampler") return getState(kValueShowWindow, "_sampler", 0, window);
      if (!app.sampler) return base();
      Sampler& sm = *app.sampler;
      if (specifier == "play" || specifier == "playfromstart") return sm.getParameter(player, kPlayerPlayState, 0) > 0.5;
      if (specifier == "loop_sample") return sm.getParameter(player, 8, 0) > 0.5;
      if (specifier == "loaded") {
        // While parameter 8 is on, the light blinks, lit for the first 500 ms of each 700. At 1300
        // ms the remainder is 600, so it is dark. Otherwise it is steady and shows whether the
        // slot has a length above 1.
        if (sm.getParameter(player, 8, 0) > 0.5) return nowMs % 700 < 500;
        return sm.getParameter(player, kPlayerLength, 0) > 1;
      }
      if (specifier == "volume_cue") return sm.getCueVolume(player) > 0;
      return base();
    }
    case kValueOption: {
      if (specifier.empty()) return base();
      // Option words match in any case because they are lowered here. The sampler and filter words
      // above must match exactly.
      const std::string word = toLower(specifier);
      bool on = false;
      if (booleanOption(app, word, on)) return on;
      // The range test has to stand before the array access, as player may be a number that is no
      // deck.
      if (word == "vc_relativemode") return player >= 0 && player < 4 && app.players[player] && app.players[player]->relativeMode;
      if (word == "vc_superrelativemode") return app.audioRouting[0].vcSuperRelative;
      if (word == "streamingmode") return app.settings && app.settings->streamingMode == 1;
      // Lit for the first 3000 ms after the settings were applied: at 2999 ms it is still lit, at
      // 3000 it is dark.
      if (word == "applyaudiosettings") return deckClock() - app.audioSettingsAppliedTime < 3000;
      if (word == "inputdevice") return player >= 0 && player < 4 && !app.audioRouting[player].inputDevice.empty();
      return base();
    }
    default: break;
  }
  // Only 0 to 3 can name a deck. For other numbers or an empty slot, d is null and the engine
  // answers.
  TurnovaPlayer* d = player >= 0 && player < 4 ? app.players[player] : nullptr;
  bool state = false;
  // The return value and state are separate: true means the deck answered and state holds the
  // light, false means the engine decides.
  if (d && deckState(*d, valueId, specifier, player, window, state)) return state;
  return base();
}

// Returning false leaves state untouched and hands the question to the engine, while answer(false)
// is a definite dark light. Keep the two apart when adding a case. The caller has already checked
// that player is 0 to 3 and that the deck exists.
bool TurnovaSkinInterface::deckState(TurnovaPlayer& d, int valueId, const std::string& specifier, int player,
                                     SkinWindow*, bool& state) {
  const int64_t nowMs = wholeMs(deckClock());
  const bool playing = d.getEngineParameter(kPlayerPlayState) > 0.5;
  const double pos = d.getPositionMs();
  auto answer = [&](bool on) {
    state = on;
    return true;
  };
  // Only the start of the specifier counts. Side 0 is none, 1 is left and 2 is right; another word
  // matches no side.
  auto sideMatches = [&](int side) {
    if (hasPrefix(specifier, "left")) return side == 1;
    if (hasPrefix(specifier, "right")) return side == 2;
    if (hasPrefix(specifier, "none")) return side == 0;
    return false;
  };
  auto chainOn = [&](int effect) { return d.effects && d.effects->getEffectState(effect) == 1; };
  switch (valueId) {
    case kPlay:
    case kPause: return answer(playing);
    case kCue: return answer(std::abs(pos - d.cuePoint) < 10);
    case kTimeremaining:
    case kTimeelapsed:
    case kTimeinfo: {
      // The detected end of sound replaces the track length only if it was found, is above 0 and
      // the deck is not playing a live input. The warning then comes before trailing silence
      // instead of during it.
      const double end = d.endOfSoundFound && d.endOfSound > 0 && !d.liveInput ? d.endOfSound : d.getLengthMs();
      const double rem = end - pos;
      const int64_t p = wholeMs(pos);
      // The blink runs on the track position, not on nowMs, so it freezes when the deck stops. The
      // shortest limit must be tested first, since 9 seconds left also satisfies the later ones.
      // With 9 seconds left, position 171300 leaves 100 and is dark, 171450 leaves 250 and is lit.
      if (rem < 10000) return answer(p % 400 > 200);
      if (rem < 30000) return answer(p % 1000 > 500);
      if (rem < 60000) return answer(p % 5000 < 800);
      return answer(false);
    }
    case kTimeelapsedremaining: return answer(d.timeRemaining);
    case kCuepoint:
    case kCuepointset:
    case kCuepointdelete:
    case kCuepointaligned: {
      const int n = specifier.empty() ? 0 : toInt(specifier);
      if (n >= 1) {
        // Cue numbers count from 1. One past the end of the list goes to the engine here, whereas
        // kCuepointactive answers dark for it.
        if (n > static_cast<int>(d.cuePoints.size())) return false;
        return answer(d.cuePoints[static_cast<size_t>(n - 1)].set);
      }
      // Without a number the deck's current cue point is meant, and a cue at exactly 0 counts as
      // not set.
      return answer(d.cuePoint > 0);
    }
    case kCuepointactive: {
      const int n = specifier.empty() ? 0 : toInt(specifier);
      if (n >= 1) {
        if (n > static_cast<int>(d.cuePoints.size())) return answer(false);
        // Tells whether the current cue point is the stored one, by exact equality. Without a
        // number, the light instead means that the position is within 10 ms of the cue.
        return answer(d.cuePoint > 0 && d.cuePoint == d.cuePoints[static_cast<size_t>(n - 1)].start);
      }
      return answer(std::abs(pos - d.cuePoint) < 10);
    }
    case kCuerec: return answer(d.cueStoreMode);
    case kCuedel: return answer(d.cueDeleteMode);
    case kLoop: {
      if (!d.isLoopActive()) return false;
      const double v = specifier.empty() ? 0 : toDouble(specifier);
      if (v <= 0) return answer(true);
      // Short loops need the tighter limit: 1/16 and 1/32 beat lie 0.03125 apart, so 0.03 still
      // separates them where 0.1 would light both buttons.
      return answer(std::abs(d.getLoopLengthBeats() - v) < (v > 1 ? 0.1 : 0.03));
    }
    case kLoopSetin:
    // A mark of -1 means no loop start has been set; 0 is a valid start.
    case kLoopReloop: return answer(d.loopInMark != -1);
    case kLoopSetout:
      if (!d.isLoopActive()) return answer(false);
      if (specifier == "beatsdisablenewout") return answer(nowMs % 400 > 200);
      return answer(true);
    case kLooptrack: return answer(d.getEngineParameter(8) > 0.5);
    case kLoopStore:
    case kLoopRetrieve: {
      const int n = toInt(specifier);
      // The range test must come before the index, since stored loops count from 1 and n - 1 is
      // used as an unsigned subscript.
      if (n < 1 || n > static_cast<int>(d.storedLoops.size()) || !d.storedLoops[static_cast<size_t>(n - 1)].set)
        return false;
      return answer(true);
    }
    case kLoopRetrieveactive: {
      const int n = toInt(specifier);
      if (n < 1 || n > static_cast<int>(d.storedLoops.size())) return false;
      const CuePointRecord& loop = d.storedLoops[static_cast<size_t>(n - 1)];
      if (!loop.set || !d.isLoopActive()) return false;
      // Dividing by samples per millisecond brings the engine's loop points to the unit of the
      // stored loop. At 44100 Hz the factor is 44.1, so 441000 becomes 10000. Both ends must then
      // lie within 2 of the stored ones, which absorbs rounding.
      const double fpm = d.getTrackSampleRate() / 1000;
      const double in = d.getEngineParameter(kPlayerLoopIn) / fpm, out = d.getEngineParameter(kPlayerLoopOut) / fpm;
      if (std::abs(in - loop.start) <= 2 && std::abs(out - loop.end) <= 2) return answer(true);
      return false;
    }
    case kBpm: return answer(d.bpmConfidence >= 60);
    case kMatchbpm: {
      // Without a digit, deck 1 is compared with deck 0 and the other decks with deck 1. A final
      // digit in the specifier names the deck directly, counted from 0; a digit above 3 finds no
      // deck and gives a dark light.
      int other = player == 1 ? 0 : 1;
      if (lastIsDigit(specifier)) other = specifier.back() - '0';
      if (hasPrefix(specifier, "syncmode")) {
        // Lit if this deck's sync master is one of the present players. Testing p first keeps an
        // empty slot from matching a null master.
        for (TurnovaPlayer* p : owner->players)
          if (p && d.syncMaster == p) return answer(true);
        return answer(false);
      }
      TurnovaPlayer* o = other >= 0 && other < 4 ? owner->players[other] : nullptr;
      if (!o) return answer(false);
      return answer(std::abs(d.getBpm(true, true) - o->getBpm(true, true)) < 0.1);
    }
    case kPitchreset: return answer(std::abs(d.speedTarget - 1.0) < 0.001);
    case kPitchReverse: return answer(d.jogState == 7);
    // Uses the same jog state as kPitchReverse but also needs a stored start position, so a plain
    // reverse lights only the other button.
    case kDump: return answer(d.jogState == 7 && d.reverseStartPosition != -1);
    case kPitchrange:
      if (specifier.empty()) return false;
      return answer(std::abs(d.pitchRange - toDouble(specifier)) < 0.1);
    case kPitchbrakespeed:
    case kPitchstartupspeed: return answer(d.jogState == 5 || d.jogState == 6);
    case kDiscmode:
      // The light tells the jog modes apart: dark for 0, steady for 1, and blinking with a 700 ms
      // period for 2 and a 1000 ms period for 3. Another mode is left to the engine.
      switch (d.jogMode) {
        case 0: return answer(false);
        case 1: return answer(true);
        case 2: return answer(nowMs % 700 > 350);
        case 3: return answer(nowMs % 1000 > 400);
        default: return false;
      }
    case kJogwheeltouch: return answer(d.platterTouched);
    case kMotorizedjogwheel:
      if (specifier == "motoronoff") {
        // Asking for this state also writes: the first query after playing starts or stops records
        // the new motor state and its time. Later queries leave the time alone until playing
        // changes again.
        if (playing != d.motorRunning) {
          d.motorRunning = playing;
          d.motorChangeTime = deckClock();
        }
        return answer(playing);
      }
      // A speed of exactly 0 counts as forward.
      if (specifier == "direction") return answer(d.getSpeed(true) >= 0);
      return false;
    case kTouchpadx:
    case kTouchpady: {
      const std::vector<std::string> pieces = split(specifier, "|");
      // The specifier has the form value|specifier, and both parts are compared with what the pad
      // axis is assigned to. If the value differs, the engine answers; if only the second part
      // differs, the light is dark.
      if (pieces.size() != 2) return false;
      const int k = valueId == kTouchpadx ? 0 : 1;
      if (getValueId(trim(pieces[0])) != (k ? d.touchpadYValue : d.touchpadXValue)) return false;
      return answer(trim(pieces[1]) == (k ? d.touchpadYSpecifier : d.touchpadXSpecifier));
    }
    case kCrossfaderselection:
      if (specifier.empty()) return answer(false);
      return answer(sideMatches(d.crossfaderSide));
    case kVideocrossfaderselection:
      if (specifier.empty()) return answer(false);
      return answer(sideMatches(d.getVideoCrossfaderSide()));
    case kEffectonoff: {
      if (specifier.empty()) return false;
      const std::string word = toLower(specifier);
      if (word == "filter") return answer(chainOn(kEffectFilter));
      if (word == "bitcrusher") return answer(chainOn(kEffectBitCrusher));
      if (word == "flanger") return answer(chainOn(kEffectFlanger));
      if (word == "gapper") return answer(chainOn(kEffectGapper));
      if (word == "equalizer" || word == "3-band equalizer") return answer(chainOn(kEffectEqualiser));
      if (word == "tempocontrol") return answer(d.tempoControl);
      // Echo is judged by its parameters, not by its effect state: it counts as on when parameter
      // 2 is above 0.01 or parameter 3 is below 0.9.
      if (word == "echo")
        return answer(d.effects && (d.effects->getParameter(kEffectEcho, 2, 0) > 0.01 ||
                                    d.effects->getParameter(kEffectEcho, 3, 0) < 0.9));
      if (word == "loop") return answer(d.isLoopActive());
      return false;
    }
    case kEffect: {
      // Turns the band name into its parameter number in the three-band effect, so "eq_mid_kill"
      // reads parameter 5. Other words give -1 and go to the engine.
      const int parameter = specifier == "eq_low_kill" ? 2 : specifier == "eq_mid_kill" ? 5 : specifier == "eq_high_kill" ? 8 : -1;
      if (parameter < 0 || !d.effects) return false;
      return answer(d.effects->getParameter(kEffectThreeBand, parameter, 0) > 0.5);
    }
    case kEffectbpm: {
      if (specifier.empty() || specifier.find('|') == std::string::npos) return false;
      if (!hasPrefixNoCase(specifier, "flanger_speed") && !hasPrefixNoCase(specifier, "echo_length") &&
          !hasPrefixNoCase(specifier, "gapper_length"))
        return false;
      const std::vector<std::string> pieces = split(specifier, "|");
      if (pieces.size() < 2) return false;
      // The part before the bar names the setting whose current value is fetched, the part after
      // it is the value the button stands for. With "echo_length|1", a current value of 1.05
      // lights the button and 1.2 does not.
      return answer(std::abs(getValue(kEffectbpm, trim(pieces[0]), player) - toDouble(pieces[1])) < 0.1);
    }
    case kEffectvstenable: {
      // A specifier ending in "main" means the master chain, otherwise the deck's own. The slot is
      // read from the same specifier and added to kEffectPluginFirst, so it must stay within the
      // plugin range.
      EffectGroup* chain = hasSuffix(specifier, "main") ? owner->masterEffects : d.effects;
      const int slot = toInt(specifier);
      if (!chain || slot < 0 || slot > kEffectPluginLast - kEffectPluginFirst) return answer(false);
      return answer(chain->getEffectState(kEffectPluginFirst + slot) == 1);
    }
    case kEffectvstshow: {
      EffectGroup* chain = hasSuffix(specifier, "main") ? owner->masterEffects : d.effects;
      const int slot = toInt(specifier);
      if (!chain || specifier.empty() || slot < 0 || slot > kEffectPluginLast - kEffectPluginFirst) return answer(false);
      VstEffect* plugin = chain->getPluginSlot(kEffectPluginFirst + slot);
      // The order of the tests matters, as the slot's pointer can only be used once it is known
      // not to be null.
      return answer(plugin && plugin->isLoaded() && plugin->isEditorOpen());
    }
    case kAutomaticgaincontrol: return answer(d.automaticGainControl);
    case kLfoSpeed: return answer(std::abs(d.lfoPeriod - toDouble(specifier)) < 0.1);
    // A deck set to live input stays dark while its input index is negative.
    case kLineinput: return answer(d.liveInput && d.inputIndex >= 0);
    case kRecordinput: return answer(d.recordSource && d.inputIndex >= 0);
    case kVinylcontrol: return answer(d.vinylControlOn);
    case kVinylMode: return answer(d.timecodeDecoder && d.getTimecodeParameter(14) > 0.5);
    // Indexing with player relies on the range check in getState. The option word
    // "vc_superrelativemode" reads entry 0 instead, whatever the deck.
    case kVinylcontrolSuperrelativemode: return answer(owner->audioRouting[player].vcSuperRelative);
    case kVinylcontrolSpeedmultiplier:
      if (specifier.empty()) return false;
      // This comparison is exact, unlike the pitch range and LFO cases, so the specifier must
      // parse to precisely the stored multiplier.
      return answer(d.vinylSpeedMultiplier == toDouble(specifier));
    case kVinylcontrolCallibrate: return answer(d.calibrating);
    case kPlayervideo: return answer(d.playerKind == 3 || d.playerKind == 4);
    default: return false;
  }
}

}  // namespace deckcore
