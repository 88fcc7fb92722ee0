// The command-word dispatcher: one binding (a key, a controller button, a skin word, a menu)
// becomes an action on the chosen deck, as a press or as a release. Words are compared exactly,
// letter case included. Every error of an action ends it and is reported; what the action did
// before stays done. User-interface thread only.
#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "automix/automix.h"
#include "bindings/key_bindings.h"
#include "bindings/midi_clock_out.h"
#include "bindings/midi_setup_windows.h"
#include "bindings/command_words.h"
#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/mixer_state.h"
#include "effects/deck_effects.h"
#include "shell/error_report.h"
#include "shell/folders.h"
#include "shell/frame_jobs.h"
#include "shell/number_text.h"
#include "shell/program_state.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/scripting.h"
#include "skin/skin_actions.h"
#include "skin/value_engine.h"
#include "vinyl/vinyl_control.h"

namespace turnova {
namespace {

constexpr int kHotCues = 101;
// The jog modes this dispatcher passes to SetJogMode. Mode 0 is the neutral state: ud_loopreversed
// starts reversing only from it, and several releases go back to it.
constexpr int kSearchMode = 2, kFixedSpeedMode = 3, kBendMode = 5, kBackspinMode = 12, kReverseMode = 13;

// Timecode control that ud_loopreversed switched off, to resume at the release: 10 + its kind.
std::array<int, 4> vinylResume{};

// Rounds to the nearest whole number; with the default rounding mode a tie goes to the even one,
// so 2.5 gives 2 and 3.5 gives 4.
int roundEven(float v) { return static_cast<int>(std::lrint(v)); }
int otherDeck(int deck) { return deck == 0 ? 1 : 0; }
// The checked at() matters here: a deck number without a record throws, which ends the action as a
// reported error instead of touching foreign memory.
DeckState& deckRecord(int deck) { return players.at(static_cast<std::size_t>(deck)); }

// Turns the user's cue number, 1 to 101, into an index, 0 to 100. Anything else throws, so "cue 0"
// ends as a reported error and no cue is touched.
int hotCueSlot(float number) {
  const int n = roundEven(number);
  if (n < 1 || n > kHotCues) throw std::out_of_range("Hot cue " + std::to_string(n) + " does not exist");
  return n - 1;
}

// 0 is fully left and 1 fully right. Steps may overshoot: a fade_right of 0.2 from 0.9 lands on
// 1.0.
void setCrossfaderTarget(double target) { crossfaderTarget = std::clamp(target, 0.0, 1.0); }

// Stores the position among the hot cues in order: an equal cue (to the millisecond) keeps
// it out, a position before the first cue goes in front.
void insertHotCue(DeckState& d) {
  // The deck's cue point moves to the play position even when the list below turns out to hold
  // that cue already.
  d.cuePointMs = d.positionMs;
  const double cue = d.cuePointMs;
  auto& cues = d.hotCues;
  // Runs from the top down so that a value is copied before it is overwritten; whatever stood in
  // the last slot is lost.
  const auto shiftUpFrom = [&](int first) {
    for (int k = kHotCues - 1; k > first; --k) cues[static_cast<std::size_t>(k)] = cues[static_cast<std::size_t>(k - 1)];
    cues[static_cast<std::size_t>(first)] = cue;
  };
  // A slot holding 0 is empty. With 1000, 5000, 0 and a position of 3000, slot 0 is below the cue
  // and slot 1 above it, so the tail moves up from slot 1 and the list becomes 1000, 3000, 5000.
  // If the slots are full of earlier cues, the loop ends and nothing is stored.
  for (int i = 0; i < kHotCues - 1; ++i) {
    const double here = cues[static_cast<std::size_t>(i)], next = cues[static_cast<std::size_t>(i + 1)];
    if (std::lrint(here) == std::lrint(cue)) return;
    if (here == 0) {
      cues[static_cast<std::size_t>(i)] = cue;
      return;
    }
    if (i == 0 && here > cue) {
      shiftUpFrom(0);
      return;
    }
    if (here < cue && (next > cue || next == 0)) {
      shiftUpFrom(i + 1);
      return;
    }
  }
}

// A paused deck is moved in search mode instead of bent. The amount counts as at least 2, so a
// value of 0.5 bending up gives 2 * -15 = -30, and a value of 4 gives -60.
void bendPaused(int deck, float amount, float factor) {
  SetJogMode(deck, kSearchMode, 0);
  SetJogMode(deck, kSearchMode, std::max(amount, 2.0f) * factor);
}

// Toggles on the effect's own enabled flag, so a switch made elsewhere is respected. Strength,
// mode and highpass are written straight into the record before SwitchEffect; the closing
// SetEffectParameter call runs for both directions.
void switchFlanger(int deck, float speed) {
  DeckEffect& flanger = deckEffect(deck, kEffectFlanger);
  const int record = deckEffectIndex.at(static_cast<std::size_t>(deck))[kEffectFlanger];
  if (!flanger.enabled) {
    flanger.paramValue[1] = 0.9f;   // flanger_strength
    flanger.paramValue[5] = 0.15f;  // flanger_mode
    skinSetValue(kValueEffectbpm, QStringLiteral("flanger_speed"), speed, deck);
    flanger.paramValue[6] = 70;  // flanger_highpass
    SwitchEffect(flanger, 1);
    deckEngine().dsp_setParameter(deck, kEffectFlanger, 0, 0, 0);
  } else {
    flanger.paramValue[1] = 0;
    flanger.paramValue[6] = 0;
    SwitchEffect(flanger, 0);
  }
  SetEffectParameter(deck, record, 0, QString());
}

void eqStep(int deck, const QString& band, float amount) {
  SetEffectParameter(deck, 0, static_cast<float>(skinGetValueRel(kValueEffect, band, deck) + amount), band);
}

// With no clock output open the message is dropped silently, so the midiclock words do no harm as
// bindings on a setup without one.
void sendClockByte(std::uint32_t message) {
  if (!midiClockOutOpen) return;
  midiClockOutSend(message);
}

// Sends the crossfader to the opposite end and starts the deck waiting there. A target of exactly
// 0.5 counts as left, so it goes right. Side 1 is left and side 2 right.
void mixNow() {
  mixNowStop = true;
  const bool toLeft = crossfaderTarget > 0.5;
  setCrossfaderTarget(toLeft ? 0.0 : 1.0);
  const int side = toLeft ? 1 : 2;
  for (int deck = 0; deck < 4; ++deck) {
    // Just the first deck assigned to the target side is considered: the loop ends there even if
    // that deck was already playing.
    if (players[static_cast<std::size_t>(deck)].crossfaderSide != side) continue;
    if (IsStopped(deck) == 1) PlaySong(deck);
    break;
  }
  if (settings.automixActive) autoAdvanceState[toLeft ? 0 : 1] = QStringLiteral("quickmixing");
}

// A running control is stopped whatever its kind, so mspinky_startstop on a deck running kind 0
// ends it; a second press then starts kind 1.
void switchVinyl(int deck, int kind) {
  if (vinylActive.at(static_cast<std::size_t>(deck)))
    stopVinylControl(deck);
  else
    startVinylControl(deck, deck, kind);
}

// The words of the decks, the mixer, effects, loops, timecode, scripts and the MIDI clock.
// False when the word is none of them.
bool runDeckWord(KeyBinding& b, const QString& word, const QString& parameter, float value, int deck, bool release) {
  const bool press = !release;
  // Returns true on the release as well, though nothing runs then. Otherwise the release of a
  // known word would be passed on to runPlaylistWord.
  const auto onPress = [&](auto&& action) {
    if (press) action();
    return true;
  };
  // Transport and the active deck.
  if (word == u"play") return onPress([&] { PlaySong(deck); });
  if (word == u"pause") return onPress([&] { SetPause(deck, -1); });
  // Both halves of the key count: the press stops the song and the release is handed to
  // CueRelease, so this word must not be wrapped in onPress.
  if (word == u"stop") {
    if (press) StopSong(deck, true);
    else CueRelease(deck);
    return true;
  }
  if (word == u"ud_cueplay") {
    if (press) PlaySong(deck);
    else StopSong(deck, true);
    return true;
  }
  // Without a parameter -1 is passed on, which keeps "loadnext" distinct from "loadnext 0".
  if (word == u"loadnext") return onPress([&] { LoadNextSong(deck, parameter.isEmpty() ? -1 : roundEven(value)); });
  if (word == u"tapbpm") return onPress([&] { TapBPM(deck, false); });
  if (word == u"set_activedeck") return onPress([&] { activeDeck = deck; });
  if (word == u"switch_activedeck")
    return onPress([&] {
      // Steps through 0 to 3 and wraps. Landing on deck 2 or 3 while it has no file goes back to
      // deck 0.
      activeDeck = (activeDeck + 1) % 4;
      if ((activeDeck == 2 && players[2].fileName.isEmpty()) || (activeDeck == 3 && players[3].fileName.isEmpty()))
        activeDeck = 0;
    });
  // Pitch, bend and jog.
  if (word == u"pitch_up" || word == u"pitch_down")
    return onPress([&] {
      // The target is set along with the pitch, so both agree when SetPitch reads the record.
      DeckState& d = deckRecord(deck);
      d.pitch += word == u"pitch_up" ? value : -value;
      d.pitchTarget = d.pitch;
      SetPitch(deck, 0);
    });
  if (word == u"pitch_zero") return onPress([&] { SetPitch(deck, 2); });
  if (word == u"pitch_equal") return onPress([&] { SetPitch(deck, 1); });
  if (word == u"ud_pitch_reversed") {
    if (press) {
      SetJogMode(deck, kReverseMode, 0);
    } else {
      SetJogMode(deck, 0, 0);
      // A binding without a fixed deck resolves the active deck anew at the release. Press on deck
      // 0, switch to deck 1, release: deck is now 1, and without this line deck 0 would go on
      // playing backwards.
      if (b.player < 0 && deckRecord(otherDeck(deck)).jogMode == kReverseMode) SetJogMode(otherDeck(deck), 0, 0);
    }
    return true;
  }
  if (word == u"ud_loopreversed") {
    auto& resume = vinylResume.at(static_cast<std::size_t>(deck));
    if (press) {
      // Key repeat sends further presses while the deck is already reversed. Skipping them keeps
      // resume intact; a repeat would find the timecode control stopped and overwrite it with 0.
      if (deckRecord(deck).jogMode == 0) {
        if (vinylActive.at(static_cast<std::size_t>(deck))) {
          // The 10 added keeps kind 0 apart from "nothing to resume": kind 0 is stored as 10, kind
          // 1 as 11, and the release subtracts it again.
          resume = vinylKind[static_cast<std::size_t>(deck)] + 10;
          stopVinylControl(deck);
          // Handles pending events in the middle of the action, so other handlers can run before
          // the deck is reversed.
          QCoreApplication::processEvents();
        } else {
          resume = 0;
        }
        SetJogMode(deck, kReverseMode, 0);
      }
      // Without a positive number the loop length set earlier is kept.
      if (value > 0) SetLoopBeats(deck, value, -1);
      StartLoop(deck, false);
    } else {
      if (resume >= 10) startVinylControl(deck, deck, resume - 10);
      SetJogMode(deck, 0, 0);
      ExitLoop(deck);
    }
    return true;
  }
  if (word == u"ud_pitch_fastforward") {
    SetJogMode(deck, kFixedSpeedMode, press ? 150 : 0);
    return true;
  }
  if (word == u"ud_pitch_bend_up" || word == u"ud_pitch_bend_down") {
    const bool up = word == u"ud_pitch_bend_up";
    // Paused or not is judged at the press. Search mode takes its sign the other way round from
    // bend mode: up is negative there, as for cue_right below.
    if (release) SetJogMode(deck, kBendMode, 0);
    else if (deckRecord(deck).paused) bendPaused(deck, value, up ? -15.0f : 10.0f);
    else SetJogMode(deck, kBendMode, up ? value : -value);
    return true;
  }
  if (word == u"ud_pitch_bend_up_fixed" || word == u"ud_pitch_bend_down_fixed") {
    SetJogMode(deck, kFixedSpeedMode, release ? 0 : word == u"ud_pitch_bend_up_fixed" ? value : -value);
    return true;
  }
  if (word == u"pitch_backspin")
    return onPress([&] {
      // A backspin needs a running deck, so a stopped one is started first. Values up to 100 are
      // replaced by 3000: "pitch_backspin 50" gives 3000, "pitch_backspin 1500" gives 1500.
      if (IsStopped(deck) == 1) PlaySong(deck);
      SetJogMode(deck, kBackspinMode, value > 100 ? value : 3000);
    });
  if (word == u"cue_left" || word == u"cue_right") {
    if (release) {
      SetJogMode(deck, 0, 0);
    } else {
      SetJogMode(deck, kSearchMode, 0);
      SetJogMode(deck, kSearchMode, value * (word == u"cue_left" ? 2 : -2));
    }
    return true;
  }
  // Mixer and volumes.
  if (word == u"fade_right") return onPress([&] { setCrossfaderTarget(crossfaderTarget + value); });
  if (word == u"fade_left") return onPress([&] { setCrossfaderTarget(crossfaderTarget - value); });
  if (word == u"fade_right_full") return onPress([&] { setCrossfaderTarget(1.0); });
  if (word == u"fade_left_full") return onPress([&] { setCrossfaderTarget(0.0); });
  if (word == u"fade_center") return onPress([&] { setCrossfaderTarget(0.5); });
  if (word == u"mixnow") return onPress(mixNow);
  if (word == u"volume_down" || word == u"volume_up")
    return onPress([&] {
      deckRecord(deck).volume += word == u"volume_up" ? value : -value;
      ApplyVolumes(deck);
    });
  if (word == u"ud_volume_cut") {
    DeckState& d = deckRecord(deck);
    if (press) {
      // Saved at the first press alone. With the volume at 0.8 and a cut to 0.2, a repeated press
      // would otherwise save 0.2 and the release could not bring back 0.8. Press and release must
      // therefore arrive with the same binding fields.
      if (b.cutActive == 0) b.savedVolume = d.volume;
      b.cutActive = 1.0f;
      d.volume = value;
    } else {
      d.volume = b.savedVolume;
      b.cutActive = 0;
    }
    ApplyVolumes(deck);
    return true;
  }
  if (word == u"gain_up" || word == u"gain_down")
    return onPress([&] {
      const QString gain = QStringLiteral("amp_set");
      skinSetValue(kValueEffect, gain, skinGetValue(kValueEffect, gain, deck) + (word == u"gain_up" ? value : -value),
                   deck);
    });
  if (word == u"volumecue_onoff") return onPress([&] { SetCueVolume(deck, -1); });
  if (word == u"volumecue_switch")
    return onPress([&] {
      const int other = otherDeck(deck);
      // Read before the first SetCueVolume call, which may change the levels. If neither deck was
      // cued, the chosen one alone is switched; otherwise both are, which moves the cue from one
      // to the other.
      const bool anyCued = deckRecord(deck).cueLevel > 0 || deckRecord(other).cueLevel > 0;
      SetCueVolume(deck, -1);
      if (anyCued) SetCueVolume(other, -1);
    });
  if (word == u"mainvolume_up") return onPress([&] { SetMasterVolume(settings.masterVolume + value, false); });
  if (word == u"mainvolume_down") return onPress([&] { SetMasterVolume(settings.masterVolume - value, false); });
  if (word == u"mainvolume_zero") return onPress([&] { SetMasterVolume(0, false); });
  // Cue points and hot cues.
  if (word == u"cue_next") {
    // Passes the release on as -1, the same coding Keyb_HandleCommand uses for skin buttons.
    skinPressButton(release ? -1 : 0, kValueCuepoint, QStringLiteral("+1x"), deck);
    return true;
  }
  if (word == u"cue_prev") return onPress([&] { skinPressButton(0, kValueCuepoint, QStringLiteral("-1x"), deck); });
  if (word == u"cue") return onPress([&] { GotoHotCue(deck, hotCueSlot(value), true, false, false); });
  if (word == u"cueplay")
    return onPress([&] {
      // A number of 0 or less skips the jump and just plays, where the plain "cue" word would
      // report an error.
      if (value > 0) GotoHotCue(deck, hotCueSlot(value), true, false, false);
      PlaySong(deck);
    });
  if (word == u"cue_store" || word == u"cue_remove")
    return onPress([&] {
      if (value <= 0) return;
      DeckState& d = deckRecord(deck);
      // Stores the deck's cue point, not its play position. Removing writes 0, the empty mark, and
      // later cues keep their numbers.
      d.hotCues[static_cast<std::size_t>(hotCueSlot(value))] = word == u"cue_store" ? d.cuePointMs : 0.0;
    });
  if (word == u"cue_insert") return onPress([&] { insertHotCue(deckRecord(deck)); });
  // Effects.
  for (const char* band : {"eq_low", "eq_mid", "eq_high"}) {
    // The words are built from the band name: "fx_eq_low_up 0.1" matches prefix "fx_eq_low" and
    // steps band "eq_low" by 0.1. The middle position is 0.5.
    const QString name = QLatin1String(band);
    const QString prefix = QStringLiteral("fx_") + name;
    if (word == prefix + QStringLiteral("_up")) return onPress([&] { eqStep(deck, name, value); });
    if (word == prefix + QStringLiteral("_down")) return onPress([&] { eqStep(deck, name, -value); });
    if (word == prefix + QStringLiteral("_normal")) return onPress([&] { SetEffectParameter(deck, 0, 0.5f, name); });
  }
  if (word == u"fx_flanger_onoff") return onPress([&] { switchFlanger(deck, value); });
  if (word == u"fx_vst_onoff")
    return onPress([&] {
      // These effects are numbered from 100, so "fx_vst_onoff 2" flips effect 102. The state is
      // asked from the engine, not kept here.
      const int effect = 100 + roundEven(value);
      DeckEngine& engine = deckEngine();
      engine.dsp_setEffectState(deck, effect, engine.dsp_getEffectState(deck, effect) != 0 ? 0 : 1);
    });
  // Loops.
  if (word == u"loop_setlength") return onPress([&] { SetLoopBeats(deck, value, -1); });
  if (word == u"loop_start") return onPress([&] { StartLoop(deck, false); });
  if (word == u"loop_stop") return onPress([&] { ExitLoop(deck); });
  if (word == u"loop_reloop") return onPress([&] { Reloop(deck, true); });
  if (word == u"ud_loop_quick") {
    if (press) {
      SetLoopBeats(deck, value, -1);
      StartLoop(deck, false);
    } else {
      ExitLoop(deck);
    }
    return true;
  }
  if (word == u"loop_startstop")
    return onPress([&] {
      // Three cases: no loop starts one, a loop of another length is resized and keeps running,
      // and one of the same length ends. With 8 beats running, "loop_startstop 4" makes it 4, and
      // the next press leaves it.
      if (!IsLoopActive(deck)) {
        SetLoopBeats(deck, value, -1);
        StartLoop(deck, false);
      } else if (GetLoopBeats(deck) != value) {
        SetLoopBeats(deck, value, -1);
      } else {
        ExitLoop(deck);
      }
    });
  if (word == u"loop_setin") return onPress([&] { SetLoopIn(deck, false, false); });
  if (word == u"loop_setout") return onPress([&] { SetLoopOut(deck, false, false, true); });
  if (word == u"loop_setoutbeats") return onPress([&] { SetLoopOut(deck, true, false, true); });
  // Timecode control and line input.
  if (word == u"vinylcontrol_startstop") return onPress([&] { switchVinyl(deck, -1); });
  if (word == u"vinylcontrol_swapcontrol")
    return onPress([&] {
      // Works on decks 0 and 1 whatever deck is bound. When neither is under control, deck 0 is
      // started.
      if (vinylActive[0]) {
        stopVinylControl(0);
        startVinylControl(1, 1, -1);
      } else {
        stopVinylControl(1);
        startVinylControl(0, 0, -1);
      }
    });
  if (word == u"vinylcontrol_startone")
    return onPress([&] {
      for (int d = 0; d < 3; ++d)
        if (vinylActive[static_cast<std::size_t>(d)]) stopVinylControl(d);
      // The deck comes from the word's number, not from the binding: "vinylcontrol_startone 1"
      // puts deck 1 under control.
      startVinylControl(roundEven(value), roundEven(value), -1);
    });
  if (word == u"fs_startstop") return onPress([&] { switchVinyl(deck, 0); });
  if (word == u"mspinky_startstop") return onPress([&] { switchVinyl(deck, 1); });
  if (word == u"linein_start")
    return onPress([&] {
      // Timecode control ends before the input is loaded as a song; deck 0 gets input1.ogg, deck 1
      // input2.ogg.
      if (vinylActive.at(static_cast<std::size_t>(deck))) stopVinylControl(deck);
      deckRecord(deck).fileName = programFolder + QStringLiteral("/input%1.ogg").arg(deck + 1);
      LoadSong(deck, 0, 0);
    });
  // Scripts and the MIDI clock.
  if (word == u"executescript") {
    // Runs on press and release alike; the script is told which one it is. The origin decides
    // whether it runs restricted.
    runScript(parameter, release, deck, false, false, 0, 0, 0, false, currentCommandOrigin());
    return true;
  }
  if (word == u"midiclock_sendstart") return onPress([] { sendClockByte(0xFA); });
  if (word == u"midiclock_sendstop") return onPress([] { sendClockByte(0xFC); });
  if (word == u"midiclock_sendcontinue") return onPress([] { sendClockByte(0xFB); });
  // The two MIDI setup windows, for skin buttons and key bindings.
  if (word == u"midi_setup") return onPress(showMidiSetupWindow);
  if (word == u"midi_devicesetup") return onPress(showDeviceSetupWindow);
  if (word == u"midiclock_sendcustom")
    return onPress([&] { sendClockByte(static_cast<std::uint32_t>(roundEven(value))); });
  return false;
}

// Keyb_RunCommand's one pair of working fields, shared by all its callers.
KeyBinding runCommandState;

// Set to Skin for the duration of a Keyb_RunCommand call; bindings handled directly keep User.
ScriptOrigin commandOrigin = ScriptOrigin::User;

}  // namespace

ScriptOrigin currentCommandOrigin() { return commandOrigin; }

// "pitch_up 0,5" gives the word "pitch_up", the text "0,5" and the value 0.5. Missing pieces read
// as empty text, and whatever follows a second blank is ignored, so a parameter cannot contain
// blanks.
CommandParameter readCommandParameter(const QString& commandText) {
  const QStringList pieces = commandText.split(u' ');
  CommandParameter p;
  p.word = pieces.value(0);
  p.text = pieces.value(1);
  QString number = p.text;
  number.replace(u',', u'.');
  p.value = static_cast<float>(valOf(number));
  return p;
}

// Player 7 stays 7 for a sampler value id and becomes the active deck for any other.
int chosenDeck(int player, int valueId) {
  if (player < 0) return activeDeck;
  if (player <= 4) return player;
  return valueId == kValueSampler || valueId == kValueSamplercc ? player : activeDeck;
}

// Entry for press and release. A binding with another value id than the keyboard's acts as a skin
// button, with its whole text as the parameter; the others are split into word and parameter. The
// deck is worked out at each call, so it can differ between press and release.
void Keyb_HandleCommand(KeyBinding& binding, bool release) {
  guardReport(QStringLiteral("Keyb_HandleCommand"), [&] {
    const int deck = chosenDeck(binding.player, binding.valueId);
    if (binding.valueId != kValueKeyboard) {
      skinPressButton(release ? -1 : 0, binding.valueId, binding.commandText.trimmed(), deck);
      return;
    }
    const CommandParameter p = readCommandParameter(binding.commandText);
    // The playlist words get their turn just when no deck word matched, so a name used in both
    // would act on the deck.
    if (!runDeckWord(binding, p.word, p.text, p.value, deck, release))
      runPlaylistWord(p.word, p.text, p.value, deck, release);
  });
}

void Keyb_RunCommand(int player, const QString& command, const QString& parameter, int release) {
  KeyBinding b;
  b.valueId = kValueKeyboard;
  b.commandText = command + u' ' + parameter;
  b.player = player;
  // The binding lives for this call alone. The cut fields are carried in and out so that the
  // release of ud_volume_cut, a later call, finds the volume saved at the press.
  b.cutActive = runCommandState.cutActive;
  b.savedVolume = runCommandState.savedVolume;
  // Callers of this entry are skins and controllers: their scripts run restricted.
  const ScriptOrigin before = commandOrigin;
  // The earlier origin is put back rather than User, so a command run from within a skin's script
  // leaves the outer one restricted. Errors are reported inside Keyb_HandleCommand, so the lines
  // after the call are reached.
  commandOrigin = ScriptOrigin::Skin;
  Keyb_HandleCommand(b, release != 0);
  commandOrigin = before;
  runCommandState.cutActive = b.cutActive;
  runCommandState.savedVolume = b.savedVolume;
}

}  // namespace turnova
