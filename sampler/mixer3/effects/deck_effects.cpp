/*
 * Keeps a table of effect records per deck and turns every stored change into engine calls.
 * DSP_Init must run first: it fills deckEffects and the lookup deckEffectIndex from a fixed list.
 * A change then goes one way: a name is looked up to a record and slot, the new value is written
 * into the record, and applyEffect sends that record's values in the form its effect needs. Loop,
 * tempo control and compressor have no chain effect of their own, so their values go to the deck
 * player or the limiter. Switching an effect on or off is a separate path that changes the
 * record's flag first.
 */
#include "effects/deck_effects.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "bindings/key_bindings.h"
#include "decks/deck_engine.h"
#include "decks/deck_modes.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "decks/engine_ids.h"
#include "menus/popup_menus.h"
#include "shell/app_globals.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "skin/object_ids.h"
#include "skin/value_engine.h"

namespace turnova {
namespace {

// The value serves as both the starting value and the default, in the parameter's own unit. A
// cubic parameter gives more control travel to the low end of a wide range.
struct ParamSpec {
  const char* name;
  float value, min, max;
  bool cubic = false;
};
// A parameter's place in params becomes its slot number. applyEffect, the loop and tempo functions
// and SwitchEffect read slots by fixed number, so inserting or reordering entries here means
// changing those numbers too.
struct EffectSpec {
  const char* name;
  int effectId;
  bool startsOn;
  std::vector<ParamSpec> params;
};

// The twelve effects of a deck, in the order of their records. Ranges are single-precision
// values (0.15, 88.2, 0.101 and 0.01 are the nearest floats).
const std::vector<EffectSpec>& effectList() {
  static const std::vector<EffectSpec> list{
      {"3-Band Equalizer", kEffectEqualizer, true,
       {{"eq_low", 0, -1, 1},
        {"eq_mid", 0, -1, 1},
        {"eq_high", 0, -1, 1},
        {"eq_lowfreq", 180, 10, 11025, true},
        {"eq_midfreq", 2000, 10, 16000, true},
        {"eq_highfreq", 6800, 10, 14000, true},
        {"eq_low_kill", 0, -1, 0},
        {"eq_mid_kill", 0, -1, 0},
        {"eq_high_kill", 0, -1, 0}}},
      {"Filter", kEffectFilter, false,
       {{"filter_position", 0.5f, 0, 1}, {"filter_bandwidth", 1, 0.15f, 3}, {"filter_gain", 0, -1, 1}}},
      {"BitCrusher", kEffectBitCrusher, false,
       {{"bitcrusher_bits", 16, 1, 16}, {"bitcrusher_downsample", 1, 1, 40}, {"bitcrusher_overdrive", 1, 1, 20}}},
      {"Loop", kEffectLoop, true, {{"loop_length", 44100, 300, 448000, true}, {"loop_enabled", 0, 0, 1}}},
      {"Flanger", kEffectFlanger, false,
       {{"flanger_position", 0, 0, 1},
        {"flanger_strength", 0.25f, 0, 1},
        {"flanger_auto", 1, 0, 1},
        {"flanger_speed", 40000, 300, 176400, true},
        {"flanger_stereo_offset", 0, -150, 150},
        {"flanger_mode", 0, 0, 1},
        {"flanger_highpass", 0, 0, 11000, true},
        {"flanger_sound", 0, 0, 1}}},
      {"Echo", kEffectEcho, true,
       {{"echo_length", 4410, 88.2f, 220500, true},
        {"echo_echo", 0, 0, 1},
        {"echo_source", 1, 0, 1},
        {"echo_highpass", 5, 5, 2500, true},
        {"echo_lowpass", 20000, 150, 20000, true},
        {"echo_stereo_offset", 0, -2500, 2500},
        {"echo_lock_buffer", 0, 0, 1},
        {"echo_stereo_pingpong", 0, 0, 1},
        {"echo_source_end", 0, 0, 1}}},
      {"Stereo Voice Removal", kEffectVoiceRemoval, false, {{"stereofx_voiceremovalstrength", 0, 0, 1}}},
      {"Gapper", kEffectGapper, false,
       {{"gapper_length", 44100, 2, 88200, true},
        {"gapper_strength", 0, 0, 1},
        {"gapper_shape", 0, 0, 1},
        {"gapper_stereo_offset", 0, -8000, 8000}}},
      {"Statistical", kEffectStatistics, true, {{"stat_clip", 0, 0, 100}, {"stat_vu", 0, 0, 32767}}},
      {"TempoControl", kEffectTempoControl, false,
       {{"tempo_tempo", 1, 0.101f, 2},
        {"tempo_automatic", 1, 0, 1},
        {"tempo_amount", 1, 0, 1},
        {"tempo_interpolation", 0, 0, 1}}},
      {"Compressor", kEffectCompressor, false,
       {{"comp_threshold", 32768, 1024, 32768},
        {"comp_ratio", 1, 1, 16},
        {"comp_attack", 720, 24, 200000},
        {"comp_release", 9600, 24, 200000}}},
      {"Amplifier", kEffectAmplifier, true, {{"amp_set", 1, 0.01f, 4}}},
  };
  return list;
}

// Record 0 is refused because the index table uses 0 for "no such effect". The size is cast to int
// so that a negative index compares as negative and fails the first test.
bool hasRecord(int effectIndex) {
  return effectIndex >= 1 && effectIndex < static_cast<int>(deckEffects.size());
}

// Gives a reference into the vector, which stays valid only until DSP_Init rebuilds the table.
DeckEffect& record(int effectIndex) {
  if (!hasRecord(effectIndex))
    throw std::out_of_range("no effect record " + std::to_string(effectIndex));
  return deckEffects[static_cast<size_t>(effectIndex)];
}

// Whole numbers the way the engine's integer arguments take them: halves to even.
double whole(double v) { return std::nearbyint(v); }

void applyLoop(const DeckEffect& e) {
  DeckEngine& engine = deckEngine();
  const int deck = e.deck;
  const DeckState& d = players[static_cast<size_t>(deck)];
  const double length = e.paramValue[0];
  // The rounding makes exactly 0.5 count as off, since it goes to the even 0; 0.6 counts as on.
  const bool wanted = whole(e.paramValue[1]) == 1;
  const bool playerLoopOn = engine.dsp_asio_getPlayerParameter(deck, kParamLoopOn, 0, 0) >= 0.5;
  // Off is sent without asking whether the player is looping, and the stored length stays for the
  // next start.
  if (!wanted) {
    engine.dsp_asio_setPlayerParameter(deck, kParamLoopOn, 0, 0, 0);
    return;
  }
  // With a loop already running, the start point is left where it is and only the end moves: a
  // start at 22050 with a length of 44100 gives an end at 66150.
  if (playerLoopOn) {
    const double in = engine.dsp_asio_getPlayerParameter(deck, kParamLoopIn, 0, 0);
    engine.dsp_asio_setPlayerParameter(deck, kParamLoopOut, in + length, 0, 0);
    return;
  }
  const double position = engine.dsp_asio_getPlayerParameter(deck, kParamPosition, 0, 0);
  double in;
  // A paused deck always starts the loop at its position. The setting does the same for a deck in
  // motion, but at a pitch of -100 or below the loop is placed before the position instead.
  if (d.paused || (d.pitch > -100 && settings.loopSetStart)) {
    in = position;
  } else {
    // Ending at the play position; a loop may reach before the track start, by at most 1.9 s.
    in = std::max(position - length, -1.9 * d.fileSampleRate);
  }
  // Both ends are set before the loop is switched on in the last call, so the player never begins
  // looping between points left from an earlier loop. The end is counted from the limited start,
  // so the length is kept even when the start was held at the -1.9 s limit.
  engine.dsp_asio_setPlayerParameter(deck, kParamLoopIn, in, 0, 0);
  engine.dsp_asio_setPlayerParameter(deck, kParamLoopOut, in + length, 0, 0);
  engine.dsp_asio_setPlayerParameter(deck, kParamLoopExtra, 0, 0, 0);
  engine.dsp_asio_setPlayerParameter(deck, kParamLoopOn, 1, 0, 0);
}

void applyTempoControl(const DeckEffect& e) {
  // While the control is off its values are only stored. SwitchEffect sends the stored ratio when
  // it is turned on, and 0 when it is turned off.
  if (!e.enabled) return;
  DeckEngine& engine = deckEngine();
  const DeckState& d = players[static_cast<size_t>(e.deck)];
  double t = e.paramValue[0];
  // At exactly -90 the factor is 10 / 10 = 1, so the tempo does not jump where this branch begins.
  // At -95 a ratio of 1.5 becomes 0.5 x 1.5 = 0.75.
  if (d.pitch <= -90) {
    // Falls with the pitch to nothing at -100 %, but never below what the engine can still render.
    t = (d.pitch + 100.0) / 10.0 * e.paramValue[0];
    const double outputRate = engine.dsp_asio_getPlayerParameter(e.deck, kParamOutputRate, 0, 0);
    // The test avoids dividing by zero on a deck without a file rate; the lower limit is then not
    // applied. With an output rate of 48000 and a file at 44100 the limit is about 0.0109.
    if (d.fileSampleRate > 0) t = std::max(t, outputRate * 0.01 / d.fileSampleRate);
  }
  engine.dsp_asio_setPlayerParameter(e.deck, kParamKeyLockTempo, t, 0, 0);
  engine.dsp_asio_setPlayerParameter(e.deck, kParamTempoInterpolation, e.paramValue[3], 0, 0);
}

// Sends a record's values to the engine by what it stands for.
void applyEffect(const DeckEffect& e) {
  // Every call sends the record's values afresh rather than just the one that changed, so callers
  // only need to store a value and call this. Whether the effect is enabled matters here to the
  // tempo control alone.
  DeckEngine& engine = deckEngine();
  const int deck = e.deck;
  const auto& v = e.paramValue;
  const auto send = [&](int effect, int parameter, double value) {
    engine.dsp_setParameter(deck, effect, parameter, value, 0);
  };
  switch (e.effectId) {
    case kEffectEqualizer: {
      // A kill overrides the band's gain by sending -1, the bottom of the gain range, and leaves
      // the stored gain untouched, so the band returns to it when the kill is released. The kill
      // must be below -0.5; exactly -0.5 still sends the gain.
      const auto band = [&](int kill, int gain) { return v[kill] < -0.5f ? -1.0f : v[gain]; };
      engine.dsp_SetEqualizerParams(deck, band(6, 0), v[3], band(7, 1), v[4], band(8, 2), v[5], settings.eqType);
      break;
    }
    case kEffectAmplifier:
      // The gain goes first because setting it recomputes the limiter's channel gains without the
      // pan; ApplyVolumes then puts the pan back. In the other order the pan would be lost.
      SetDeckInputGain(deck, v[0]);
      ApplyVolumes(deck);
      break;
    case kEffectCompressor:
      // Slots 0 to 3 become limiter parameters 4 to 7, so the threshold in slot 0 is sent as
      // parameter 4.
      for (int n = 4; n <= 7; ++n) send(kFxLimiter, n, v[static_cast<size_t>(n - 4)]);
      break;
    case kEffectEcho:
      // Slots 0 to 6 travel in one call and the last two as single parameters. The integer
      // arguments are rounded before the cast, which would otherwise cut off the fraction: 4411.7
      // is sent as 4412, not 4411.
      engine.dsp_SetEchoParams(deck, static_cast<int>(whole(v[0])), v[1], v[2], v[3], v[4],
                               static_cast<int>(whole(v[5])), static_cast<int>(whole(v[6])));
      send(kFxEcho, 8, v[7]);
      send(kFxEcho, 9, v[8]);
      break;
    case kEffectFlanger:
      // The position (engine parameter 0) is sent alone by the value engine when it changes.
      for (int n = 1; n <= 7; ++n) send(kFxFlanger, n, v[static_cast<size_t>(n)]);
      break;
    case kEffectGapper:
      // The engine numbers these parameters differently from the table, so each pair is engine
      // parameter, then slot: the shape in slot 2 goes to parameter 3 and the strength in slot 1
      // to parameter 1.
      for (const auto& [p, slot] : {std::pair{0, 0}, {3, 2}, {1, 1}, {4, 3}}) send(kFxGapper, p, v[static_cast<size_t>(slot)]);
      break;
    case kEffectVoiceRemoval: send(kEffectVoiceRemoval, 0, v[0]); break;
    case kEffectFilter:
      // "filter_gain" is kept in the table only.
      send(kFxFilter, 100, v[0]);
      send(kFxFilter, 3, v[1]);
      break;
    case kEffectBitCrusher:
      for (int n = 0; n <= 2; ++n) send(kEffectBitCrusher, n, v[static_cast<size_t>(n)]);
      break;
    case kEffectTempoControl: applyTempoControl(e); break;
    case kEffectLoop: applyLoop(e); break;
    // The statistics record ends up here: its values are kept in the table and nothing is sent.
    default: break;
  }
}

// The comparison is exact, including upper and lower case. A result of -1 means this record lacks
// the name, and the caller goes on to the next record.
int paramSlot(const DeckEffect& e, const QString& name) {
  for (int i = 0; i < kEffectParamSlots; ++i)
    if (e.paramName[static_cast<size_t>(i)] == name) return i;
  return -1;
}

}  // namespace

DeckEffect& deckEffect(int deck, int effectId) {
  // The ranges are tested first because the array access below is unchecked. Deck 4 passes this
  // test, but its row holds only zeros, so record throws for it.
  if (deck < 0 || deck > 4 || effectId < 0 || effectId >= kDeckEffectIds)
    throw std::out_of_range("no effect " + std::to_string(effectId) + " on deck " + std::to_string(deck));
  return record(deckEffectIndex[static_cast<size_t>(deck)][static_cast<size_t>(effectId)]);
}

void DSP_Init() {
  currentLocation = QStringLiteral("DSP_Init");
  // The placeholder at 0 makes the first real record number 1, which lets a zeroed index table
  // mean "none" everywhere. Rebuilding also drops all changed values and invalidates references to
  // earlier records.
  deckEffects.assign(1, DeckEffect{});
  deckEffectIndex = {};
  for (int deck = 0; deck < 4; ++deck) {
    for (const EffectSpec& spec : effectList()) {
      DeckEffect e;
      e.name = QString::fromLatin1(spec.name);
      for (size_t i = 0; i < spec.params.size(); ++i) {
        const ParamSpec& p = spec.params[i];
        SetEffectParamInfo(e, static_cast<int>(i), p.value, p.min, p.max, QString::fromLatin1(p.name), p.cubic);
      }
      e.deck = deck;
      e.effectId = spec.effectId;
      e.enabled = spec.startsOn;
      deckEffects.push_back(e);
      // Taken after the push, so it is the new record's own number. The echo is sixth in the list,
      // so on deck 2 it gets 1 + 12 x 2 + 5 = 30.
      deckEffectIndex[static_cast<size_t>(deck)][static_cast<size_t>(spec.effectId)] =
          static_cast<int>(deckEffects.size()) - 1;
    }
  }
}

void SetEffectParamInfo(DeckEffect& effect, int index, float value, float min, float max, const QString& name,
                        bool cubic) {
  const auto i = static_cast<size_t>(index);
  // Only this first access is checked. It covers the others, since all the arrays have the same
  // length, and a negative index turns into a huge one and throws before anything is written.
  effect.paramValue.at(i) = value;
  effect.paramDefault[i] = value;
  effect.paramMin[i] = min;
  effect.paramMax[i] = max;
  effect.paramName[i] = name;
  effect.paramCubic[i] = cubic;
}

// Only stores the value; the caller has to send the record afterwards.
void SetEffectParamNormalized(DeckEffect& effect, int index, float position) {
  const auto i = static_cast<size_t>(index);
  float p = position >= 0 ? position : 0.0f;  // also a position that is not a number
  if (p > 1) p = 1;
  // Cubing comes after the clamp, so the ends of the range stay reachable. For the echo length,
  // position 0.5 becomes 0.125, giving 88.2 + 220411.8 x 0.125, about 27640 frames rather than the
  // middle of the range.
  if (effect.paramCubic.at(i)) p = p * p * p;
  effect.paramValue[i] = effect.paramMin[i] + (effect.paramMax[i] - effect.paramMin[i]) * p;
}

bool FindEffectParameter(int deck, int& effectIndex, int& paramIndex, const QString& name) {
  if (name.startsWith(QLatin1String("KEYB "))) return false;
  // This form succeeds without looking at effectIndex, so a true result does not prove that the
  // index names a record. Callers check it with hasRecord or go through record, which throws.
  if (name.startsWith(QLatin1String("param_"))) {
    const QChar last = name.back();
    paramIndex = last.isDigit() ? last.digitValue() : 0;
    return true;
  }
  // Starts at 1 because the placeholder's deck field is 0 and would otherwise pass as a record of
  // deck 0. The first match wins, so parameter names must be unique within a deck.
  for (int i = 1; i < static_cast<int>(deckEffects.size()); ++i) {
    const DeckEffect& e = deckEffects[static_cast<size_t>(i)];
    if (e.deck != deck) continue;
    if (const int slot = paramSlot(e, name); slot >= 0) {
      effectIndex = i;
      paramIndex = slot;
      return true;
    }
  }
  return false;
}

// effectIndex is a local copy that a successful name lookup overwrites, so with an ordinary
// parameter name the passed index has no influence. It counts for "param_" names, for "KEYB "
// commands and for an empty name.
void SetEffectParameter(int deck, int effectIndex, float position, const QString& name) {
  if (!name.isEmpty()) {
    int param = 0;
    // Looks up what follows the prefix, but logs the name as it was passed, with the deck counted
    // from 1. After a failure the callers return at once, so nothing is sent.
    const auto find = [&](qsizetype from) {
      if (FindEffectParameter(deck, effectIndex, param, name.mid(from))) return true;
      writeLog(QStringLiteral("Unknown effect parameter \"%1\" on deck %2").arg(name).arg(deck + 1));
      return false;
    };
    // The position is ignored by every prefixed form. "BEATS " and "BEATSL " cannot be confused,
    // because the sixth character is a space in one and an L in the other.
    if (name.startsWith(QLatin1String("DEF "))) {
      if (!find(4)) return;
      DeckEffect& e = record(effectIndex);
      e.paramValue.at(static_cast<size_t>(param)) = e.paramDefault[static_cast<size_t>(param)];
    } else if (name.startsWith(QLatin1String("BEATS "))) {
      if (!find(6)) return;
      SysMenPopup_PLFXBeats(effectIndex, param, -1, -1, 0, 0, false);
    } else if (name.startsWith(QLatin1String("BEATSL "))) {
      if (!find(7)) return;
      SysMenPopup_PLFXBeats(effectIndex, param, -1, -1, 0, 0, true);
    } else if (name.startsWith(QLatin1String("KEYB "))) {
      // Only an explicit prefix makes a name a command; a misspelt parameter never runs one.
      const QString command = name.mid(5);
      Keyb_RunCommand(deck, command, QStringLiteral("0"), 0);
      Keyb_RunCommand(deck, command, QStringLiteral("0"), -1);
      // No lookup took place, so the index is still the caller's. A command may come with an index
      // that names no record, and then it ends here instead of throwing below.
      if (!hasRecord(effectIndex)) return;
    } else {
      if (!find(0)) return;
      SetEffectParamNormalized(record(effectIndex), param, position);
    }
  }
  applyEffect(record(effectIndex));
}

void SwitchEffect(DeckEffect& effect, int mode) {
  // The flag changes before the switch below, so each case reads the state that was asked for, not
  // the one before.
  effect.enabled = mode == 0 ? false : mode == 1 ? true : !effect.enabled;
  DeckEngine& engine = deckEngine();
  switch (effect.effectId) {
    case kEffectEcho:
      if (!effect.enabled) {
        // The echo stays on: "off" swaps between ringing out with the input cut and plain echo.
        effect.enabled = true;
        // Slots 1 and 2 are "echo_echo" and "echo_source"; 0 and 1 is plain echo, and any other
        // pair returns to it. The exact comparison works because positions 0 and 1 are stored as
        // exactly 0 and 1. The index -1 in the calls is replaced by the name lookup, and each call
        // sends the whole echo record.
        if (effect.paramValue[1] == 0 && effect.paramValue[2] == 1) {
          SetEffectParameter(effect.deck, -1, 0.995f, QStringLiteral("echo_echo"));
          SetEffectParameter(effect.deck, -1, 0.0f, QStringLiteral("echo_source"));
        } else {
          SetEffectParameter(effect.deck, -1, 0.0f, QStringLiteral("echo_echo"));
          SetEffectParameter(effect.deck, -1, 1.0f, QStringLiteral("echo_source"));
        }
      }
      engine.dsp_setEffectState(effect.deck, kFxEcho, 1);
      break;
    case kEffectTempoControl:
      engine.dsp_asio_setPlayerParameter(effect.deck, kParamKeyLockTempo, effect.enabled ? effect.paramValue[0] : 0.0,
                                         0, 0);
      break;
    case kEffectCompressor:  // acts through the limiter, which the amplifier switches
    case kEffectLoop:        // the loop record drives the player; the chain has no such effect
      break;
    // For the remaining records the record id is also the engine's effect id, so it is passed on
    // as it is.
    default: engine.dsp_setEffectState(effect.deck, effect.effectId, effect.enabled ? 1 : 0); break;
  }
}

void SetEffectPFL(int mode) {
  if (mode == -1) settings.cueAfterEffects = !settings.cueAfterEffects;
  else if (mode != -2) settings.cueAfterEffects = mode != 0;
  // With one card per deck the tap is 1 whatever the setting says. The setting is still stored,
  // and it takes effect when this runs in another output mode.
  deckEngine().dsp_setheadphones(settings.cueAfterEffects || settings.outputMode == kOutputDeckPerCard ? 1 : 0);
}

void SetEqualizerFrequencies() {
  // Only type 2 has its own bands; every other type uses 180, 2000 and 6800, the same numbers the
  // table starts with.
  const bool fullSpectrum = settings.eqType == 2;
  const std::array<float, 3> bands = fullSpectrum ? std::array<float, 3>{200, 1500, 3000}
                                                  : std::array<float, 3>{180, 2000, 6800};
  // Before the table is built (a settings file read on its own) there is nothing to set.
  if (deckEffectIndex[0][kEffectEqualizer] == 0) return;
  for (int deck = 0; deck < 4; ++deck) {
    DeckEffect& eq = deckEffect(deck, kEffectEqualizer);
    // Slots 3 to 5 are the low, middle and high frequency. Only the defaults change here; the
    // current values follow through the resets below, which is why the defaults of all decks are
    // written first.
    for (size_t b = 0; b < 3; ++b) eq.paramDefault[3 + b] = bands[b];
  }
  for (int deck = 0; deck < 4; ++deck)
    for (const char* name : {"eq_lowfreq", "eq_midfreq", "eq_highfreq"})
      skinResetValue(kValueEffect, QString::fromLatin1(name), deck);
}

bool setEffectValue(int deck, const QString& name, double value) {
  int effectIndex = 0, param = 0;
  // The second test is needed for "param_" names, which are reported as found with the index still
  // 0.
  if (!FindEffectParameter(deck, effectIndex, param, name) || !hasRecord(effectIndex)) return false;
  DeckEffect& e = record(effectIndex);
  const auto i = static_cast<size_t>(param);
  // The value is already in the parameter's own unit, so the cubic curve is not applied.
  // Out-of-range values are pulled to the nearest limit: an amplifier gain of 9 is stored as 4.
  e.paramValue.at(i) = static_cast<float>(std::clamp(value, static_cast<double>(e.paramMin[i]),
                                                     static_cast<double>(e.paramMax[i])));
  applyEffect(e);
  return true;
}

double effectValue(int deck, const QString& name, double fallback) {
  int effectIndex = 0, param = 0;
  // Before the table is built no name is found, so callers get their fallback instead of an
  // exception.
  if (!FindEffectParameter(deck, effectIndex, param, name) || !hasRecord(effectIndex)) return fallback;
  return deckEffects[static_cast<size_t>(effectIndex)].paramValue.at(static_cast<size_t>(param));
}

void setDeckAmplification(int deck, double gain) {
  if (deck >= 0 && deck < 4) setEffectValue(deck, QStringLiteral("amp_set"), gain);
}

double deckAmplification(int deck) {
  return deck >= 0 && deck < 4 ? effectValue(deck, QStringLiteral("amp_set"), 1.0) : 1.0;
}

bool tempoControlOn(int deck) {
  // The index is tested before deckEffect is called, because that throws when there is no record.
  // Asking before DSP_Init therefore simply gives false.
  return deck >= 0 && deck < 4 && deckEffectIndex[static_cast<size_t>(deck)][kEffectTempoControl] > 0 &&
         deckEffect(deck, kEffectTempoControl).enabled;
}

void pressTempoControl(int deck) {
  // Unlike the query above, this needs the table: for decks 0 to 3 deckEffect throws if DSP_Init
  // has not run.
  if (deck >= 0 && deck < 4) SwitchEffect(deckEffect(deck, kEffectTempoControl), -1);
}

void setTempoControlTempo(int deck, double ratio) {
  // The ratio is limited to 0.101..2. While the control is off it is stored without reaching the
  // player, and it is used at the next switch-on.
  if (deck >= 0 && deck < 4) setEffectValue(deck, QStringLiteral("tempo_tempo"), ratio);
}

}  // namespace turnova
