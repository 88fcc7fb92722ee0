// Reading values: one dispatch on the value id over the deck records, the mixer, the settings,
// the engine and the neighbours' records. Most cases are one field read, as every drawn object
// and every script condition comes through here each frame.
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

#include "decks/bpm_detection.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_operations.h"
#include "decks/engine_ids.h"
#include "decks/mixer_state.h"
#include "decks/transport_state.h"
#include "shell/program_state.h"
#include "shell/settings.h"
#include "shell/shell_windows.h"
#include "shell/sound_engine.h"
#include "skin/object_ids.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/skin_zoom.h"
#include "skin/value_engine_support.h"
#include "vinyl/vinyl_calibration.h"
#include "vinyl/vinyl_control.h"

namespace turnova {

using namespace value_engine;

namespace {

constexpr int kMasterChain = -1;

}  // namespace

QWidget* value_engine::valueWindow(const QString& specifier, int player) {
  const QString name = specifier.toLower();
  if (name == u"main") return frmMain();
  if (name == u"fx") return fxForm(static_cast<int>(deckIndex(player)));
  if (name == u"player") return player >= 0 && player < deckForms.size() ? deckForms[player] : nullptr;
  if (name == u"playlist") return frmPlaylistWindow();
  if (!appSkin) return nullptr;
  for (int host = 4; host < deckForms.size(); ++host) {
    QWidget* form = deckForms[host];
    if (!form) continue;
    const QStringList tag = form->property("tag").toString().split(u'|');
    if (tag.size() < 2 || leadingNumber(tag[1]) != player) continue;
    const int window = static_cast<int>(leadingNumber(tag[0]));
    if (window < 1 || window > appSkin->getNbWindows()) continue;
    if (appSkin->getWindow(window)->name.toLower() == name) return form;
  }
  return nullptr;
}

namespace {

double windowPosition(bool left, const QString& specifier, int player) {
  const QWidget* w = valueWindow(specifier, player);
  if (!w) return 0;
  return (left ? w->x() : w->y()) / skinZoom;
}

// The first variable of that name; every hundredth read of one moves it a place forward when
// the one before it is read less.
double readScriptVariable(const QString& name) {
  for (std::size_t i = 0; i < scriptVars.size(); ++i) {
    ScriptVar& v = scriptVars[i];
    if (v.name.compare(name, Qt::CaseInsensitive) != 0) continue;
    const double value = leadingNumber(v.value);
    ++v.useCount;
    if (v.useCount % 100 == 0 && i > 0 && scriptVars[i - 1].useCount < v.useCount) std::swap(scriptVars[i - 1], v);
    return value;
  }
  return 0;
}

// The chain a limiter or clip reading addresses: "pl" the player's, a negative number the
// master's, 0..3 that deck's; none (nullopt) for 4 and above.
std::optional<int> chainOf(const QString& specifier, int player) {
  if (specifier.toLower() == u"pl") return player;
  const double n = leadingNumber(specifier);
  if (n < 0) return kMasterChain;
  if (n < 4) return static_cast<int>(roundHalfEven(n));
  return std::nullopt;
}

double limiterGain(int chain) { return deckEngine().dsp_getParameter(chain, kFxLimiter, 10, 0); }
double clipLevel(int chain) { return 10 * deckEngine().dsp_getParameter(chain, kFxStatistics, 0, 0); }

// Gain reduction of the limiter in dB; the whole mix's (master times the audible decks 0 and 1)
// without a specifier.
double limiterReduction(const QString& specifier, int player) {
  double g = 0;
  if (specifier.isEmpty()) {
    g = limiterGain(kMasterChain);
    if (g <= 0) g = 1;
    for (int deck = 0; deck < 2; ++deck) {
      const double gain = limiterGain(deck);
      if (gain > 0 && players[static_cast<std::size_t>(deck)].mainGain > 0) g *= gain;
    }
  } else if (const auto chain = chainOf(specifier, player)) {
    g = limiterGain(*chain);
  }
  return g > 0 ? -20 * std::log10(g) : 0;
}

double clipping(const QString& specifier, int player) {
  double level = 0;
  if (specifier.isEmpty()) {
    level = clipLevel(kMasterChain);
    for (int deck = 0; deck < 2; ++deck) {
      const double deckLevel = clipLevel(deck);
      if (deckLevel > level && players[static_cast<std::size_t>(deck)].mainGain > 0) level = deckLevel;
    }
  } else if (const auto chain = chainOf(specifier, player)) {
    level = clipLevel(*chain);
  }
  return std::min(level, 1.0);
}

double effectParameterValue(const QString& name, int player) {
  const QString parameter = name == u"echo_echo_mutemax" ? QStringLiteral("echo_echo") : name;
  const auto p = sources().effectParameter(static_cast<int>(deckIndex(player)), parameter);
  return p ? p->value : 0;
}

// Semitones of the deck's speed: the tempo effect's ratio while it is on, else the pitch.
double musicalKey(int player) {
  const DeckState& d = record(player);
  const double ratio = player < kDecks && effectOn(player, QStringLiteral("tempocontrol"))
                           ? effectParameterValue(QStringLiteral("tempo_tempo"), player)
                           : 1 + d.pitch / 100.0;
  if (ratio <= 0.01) return -80;
  return 12 * std::log(ratio) / std::log(2.0);
}

// An effect parameter's length (samples) in beats of the deck. Lengths of the loop effect count
// in the file's samples at the track's own tempo; the others in output samples at the heard tempo.
double effectLengthBeats(const QString& specifier, int player) {
  const QString name = specifier.section(u'|', 0, 0).trimmed();
  double rate;
  bool withPitch;
  if (name.startsWith(u"loop", Qt::CaseInsensitive)) {
    rate = roundHalfEven(deckEngine().dsp_asio_getPlayerParameter(player, kParamFileRate, 0, 0));
    withPitch = false;
  } else {
    withPitch = settings.outputDriver.startsWith(u"ASIO", Qt::CaseInsensitive);
    // The engine takes the echo's delays in samples at 44.1 kHz.
    rate = name.startsWith(u"echo", Qt::CaseInsensitive) ? 44100
           : withPitch                                    ? deckEngine().dsp_asio_getSampleRate()
                                                          : settings.sampleRate;
  }
  if (rate <= 0) rate = 44100;
  const double bpm = GetBPM(static_cast<int>(deckIndex(player)), true, withPitch);
  return skinGetValue(kValueEffect, name, player) / (rate * 60 / bpm);
}

// The loop-in point in ms; 0 without a loaded track, whose file rate is unknown.
double loopInMs(int player) {
  const DeckState& d = record(player);
  if (d.loadedMarker != kLoadedMarker || d.fileSampleRate <= 0) return 0;
  return deckEngine().dsp_asio_getPlayerParameter(player, kParamLoopIn, 0, 0) / (d.fileSampleRate / 1000);
}

double nearestBeatMark(const DeckState& d) {
  double best = 0, bestDistance = std::numeric_limits<double>::infinity();
  for (const double mark : d.beatGridMarks) {
    if (mark <= 0) continue;
    const double distance = std::fabs(mark - d.positionMs);
    if (distance < bestDistance) {
      best = mark;
      bestDistance = distance;
    }
  }
  return best;
}

double samplerValue(const QString& specifier, int player) {
  if (!samplerStarted) initSampler();
  const int slot = sampleSlot(player);
  const SampleSlotReading s = sources().sampleSlot(slot);
  const double master = settings.masterVolume;
  if (specifier == u"volume") return master > 0 ? s.mainVolume : 0;
  if (specifier == u"volume_cue") return master > 0 ? s.cueVolume : 0;
  if (specifier == u"volume_3") return master > 0 ? sources().samplerVolume(slot, 2) / master : 0;
  if (specifier == u"eq_low") return sources().samplerEq(slot, 0);
  if (specifier == u"eq_mid") return sources().samplerEq(slot, 1);
  if (specifier == u"eq_high") return sources().samplerEq(slot, 2);
  if (specifier == u"pitch") return s.pitch;
  if (specifier == u"outputchannel") return s.outputChannel;
  if (specifier == u"outputtoplayer") return s.outputToPlayer;
  return 0;
}

double vuLevel(const QString& specifier, int player) {
  const DeckState& d = record(player);
  const double n = leadingNumber(specifier);
  if (n != 1 && n != 2) return (d.vuLeft + d.vuRight) / 2.0;
  const double level = n == 1 ? d.vuLeft : d.vuRight;
  return specifier.endsWith(u'x') ? level * d.volume : level;
}

}  // namespace

namespace value_engine {
// Also the effect on/off state of value 154: the echo counts as on while it is heard, which its
// feedback alone can make it.
bool effectOn(int deck, const QString& name) {
  const auto e = sources().effectRecord(static_cast<int>(deckIndex(deck)), name);
  if (!e) return false;
  if (name.compare(u"echo", Qt::CaseInsensitive) == 0) return (e->on && e->parameter2 < 0.9) || e->parameter1 > 0.05;
  return e->on;
}
}  // namespace value_engine

double valueEngineGetValue(ValueId id, const QString& specifier, int p) {
  switch (id) {
    // Program, windows and skin.
    case kValueConstant: return leadingNumber(specifier);
    case kValueWindowposleft:
    case kValueWindowpostop: return windowPosition(id == kValueWindowposleft, specifier, p);
    case kValueCurrentdeck: return p + 1;
    case kValueExecutescript: return sources().runScript(specifier, p, false);
    case kValueVariable: return readScriptVariable(specifier);
    case kValueActivedeck: return activeDeck;
    case kValueOption:
      if (specifier.toLower() == u"autoplay_repeat") return settings.stopAtEndOfPlaylist == 0 ? -1 : 0;
      return 0;
    case kValueDebugFsError:
      record(p);
      return deckEngine().dsp_asio_getPlayerParameter(p, 23, 0, 0);

    // Time, track and system.
    case kValueBatterystatus: return sources().batteryStatus();
    case kValueTimeelapsed: return record(p).positionMs;
    case kValueBeatleds: return record(p).beatCounter + 1;
    case kValueVuPlayer: return vuLevel(specifier, p);
    case kValueVuMaster: {
      const double n = leadingNumber(specifier);
      if (n == 1) return masterLevels[0];
      if (n == 2) return masterLevels[1];
      return (masterLevels[0] + masterLevels[1]) / 2;
    }
    case kValueLimiterCurrent: return limiterReduction(specifier, p);
    case kValueClipping: return clipping(specifier, p);
    case kValueCpuusage: return cpuLoadSmoothed / 100;
    case kValueMusicalkey: return musicalKey(p);

    // Mixer and output.
    case kValueVolumeMaster:
    case kValueVolumeMasterto: return settings.masterVolume;
    case kValueVolumeCuemaster: return cueMasterVolume;
    case kValueVolumePlayer: return record(p).volume;
    case kValueVolumePlayerfade: return specifier == u"1" ? record(p).mainGain : record(p).crossfaderGain;
    case kValueVolumeCue: return record(p).cueLevel;
    case kValueVolumeCueallchannels: return record(p).lastCueLevel;
    case kValueCrossfader: return crossfaderPos;
    case kValueCrossfaderto: return crossfaderTarget;
    case kValueCrossfadercurve: return crossfaderSteepness;
    case kValueCrossfaderspeed: return crossfaderSpeed;
    case kValuePanLrPlayer: return record(p).pan;
    case kValuePanFrPlayer: return record(p).frontRear;
    case kValueSplitcue: return splitCueMode == 2 ? 1 : splitCueMode == 1 ? 2 : 0;
    case kValueCrossfaderselection: return record(p).crossfaderSide;

    // Transport, cue points, pitch and tempo.
    case kValueControllerpitch: return double(record(p).controllerPitch) * record(p).pitchRange;
    case kValuePitch: {
      const DeckState& d = record(p);
      return specifier == u"noscratch" && d.jogMode != 0 ? d.savedPitch : d.pitch;
    }
    case kValuePitchto: return record(p).pitchTarget;
    case kValuePitchrange: return record(p).pitchRange;
    case kValuePitchbrakespeed: return brakeSpeed[deckIndex(p)];
    case kValuePitchstartupspeed: return startupSpeed[deckIndex(p)];
    case kValueCuepoint:
    case kValueCuepointset: {
      const DeckState& d = record(p);
      const double n = leadingNumber(specifier);
      return n >= 1 ? d.hotCues[slotIndex(n)] : d.cuePointMs;
    }
    case kValueBeatgridSetbeat: return nearestBeatMark(record(p));

    // Effects, plug-ins and LFO.
    case kValueEffectvstpreset:
      return sources().currentPreset(static_cast<int>(deckIndex(p)), 100 + toInt32(leadingNumber(specifier)));
    case kValueEffect: return effectParameterValue(specifier, p);
    case kValueEffectbpm:
    case kValueEffectbpmaligned: return effectLengthBeats(specifier, p);
    case kValueEffectvst: {
      const int slot = toInt32(leadingNumber(specifier.mid(0, 2)));
      const int parameter = toInt32(leadingNumber(specifier.mid(3, 2)));
      return deckEngine().dsp_getParameter(static_cast<int>(deckIndex(p)), 100 + slot, parameter, 0);
    }
    case kValueLfoEnabled:
    case kValueLfoShape:
    case kValueLfoSpeed:
    case kValueLfoMinvalue:
    case kValueLfoMaxvalue: return lfoValue(lfoRecord(p), id);

    // Loops.
    case kValueLoopMove: return loopInMs(p);
    case kValueLooplengthMovebeats: {
      const int deck = static_cast<int>(deckIndex(p));
      if (specifier == u"onactive" && !sources().loopActive(deck)) return 0;
      return sources().loopBeats(deck);
    }

    // Sampler.
    case kValueSamplercc: return samplerValue(specifier, p);

    // Vinyl control, inputs and waveforms.
    case kValueVinylcontrolQuality: return vinylQuality[deckIndex(p)];
    case kValueVinylSpeedmultiplier: return settings.vinylSpeedMultiplier[deckIndex(p)];
    case kValueDisc: return record(p).positionMs;
    case kValueWaveformzoom: return std::sqrt(settings.waveformZoom[deckIndex(p)]);
    case kValueBothwaveformszoom: return std::sqrt(bothWaveformZoom);

    // 113 "beatsync" has no phase to show yet; the texts, buttons and on/off values read 0.
    default: return 0;
  }
}

}  // namespace turnova
