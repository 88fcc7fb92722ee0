// Setting values: one dispatch on the value id that moves the window, deck, mixer, effect, LFO,
// sample slot or list the value names. Values without handling of their own are two-state
// buttons: when the state asked for differs from the present one, the button is pressed once.
#include <QLocale>
#include <QWidget>

#include <cmath>

#include "decks/bpm_detection.h"
#include "decks/deck_engine.h"
#include "decks/deck_frame_jobs.h"
#include "decks/deck_modes.h"
#include "decks/deck_operations.h"
#include "decks/engine_ids.h"
#include "decks/mixer_state.h"
#include "decks/transport_state.h"
#include "platform/system/monitors.h"
#include "shell/program_state.h"
#include "shell/settings.h"
#include "shell/sound_engine.h"
#include "skin/object_ids.h"
#include "skin/scripting.h"
#include "skin/skin.h"
#include "skin/skin_actions.h"
#include "skin/skin_zoom.h"
#include "skin/value_engine_support.h"
#include "vinyl/vinyl_control.h"

namespace turnova {

using namespace value_engine;

namespace {

// Skin pixels to screen pixels; for the playlist's top the window then reaches down to the
// bottom of the work area.
void moveWindow(bool left, const QString& specifier, double value, int player) {
  QWidget* w = valueWindow(specifier, player);
  if (!w) return;
  const int pixels = toInt32(value * skinZoom);
  if (left) {
    w->move(pixels, w->y());
    return;
  }
  w->move(w->x(), pixels);
  tnv::platform::ScreenRect work;
  if (specifier.toLower() == u"playlist" && tnv::platform::monitorRect(-1, true, work))
    w->resize(w->width(), work.bottom - pixels);
}

// A whole number of semitones, through the tempo control while it is on, else the pitch.
void setMusicalKey(double value, int p) {
  const double ratio = std::pow(2.0, roundHalfEven(value) / 12);
  if (effectOn(p, QStringLiteral("tempocontrol")))
    skinSetValue(kValueEffect, QStringLiteral("tempo_tempo"), ratio, p);
  else
    skinSetValue(kValuePitch, QString(), (ratio - 1) * 100, p);
}

void setEffect(const QString& name, double value, int p) {
  const int deck = static_cast<int>(deckIndex(p));
  if (name == u"echo_echo_mutemax") {
    skinSetValue(kValueEffect, QStringLiteral("echo_echo"), value, p);
    skinSetValue(kValueEffect, QStringLiteral("echo_source"), value >= 0.99 ? 0 : 1, p);
    return;
  }
  // A name the deck's effects do not have changes nothing.
  if (name == u"flanger_position") {
    if (sources().setEffectParameter(deck, name, value, false))
      deckEngine().dsp_setParameter(deck, kFxFlanger, 0, sources().effectParameter(deck, name)->value, 0);
  } else if (name == u"tempo_interpolation") {
    if (sources().setEffectParameter(deck, name, value, false))
      deckEngine().dsp_asio_setPlayerParameter(deck, 45, value, 0, 0);
  } else {
    sources().setEffectParameter(deck, name, value, true);
  }
}

// A length in beats into a parameter counted in samples: file frames at the track's own tempo
// for the loop effect, output samples at the heard tempo for the others.
void setEffectLengthBeats(const QString& specifier, double beats, int p) {
  const int deck = static_cast<int>(deckIndex(p));
  double rate;
  bool withPitch;
  if (specifier.startsWith(u"loop", Qt::CaseInsensitive)) {
    rate = roundHalfEven(deckEngine().dsp_asio_getPlayerParameter(deck, kParamFileRate, 0, 0));
    if (specifier == u"loop_length") players[deckIndex(p)].loopBeats = static_cast<float>(beats);
    withPitch = false;
  } else if (specifier.startsWith(u"echo", Qt::CaseInsensitive)) {
    rate = 44100;  // the engine takes the echo's delays in samples at 44.1 kHz
    withPitch = true;
  } else {
    rate = settings.outputDriver.startsWith(u"ASIO", Qt::CaseInsensitive) ? deckEngine().dsp_asio_getSampleRate()
           : soundEngineRunning                                            ? settings.sampleRate
                                                                           : 44100;
    withPitch = true;
  }
  const double tempo = GetBPM(deck, true, withPitch);
  skinSetValue(kValueEffect, specifier, beats * 60 * rate / tempo, p);
}

double alignedBeats(double value) {
  if (value < 0.33) return 0.25;
  if (value < 0.66) return 0.5;
  if (value < 0.88) return 0.75;
  if (value < 1.5) return 1;
  if (value < 3) return 2;
  if (value < 6) return 4;
  if (value < 12) return 8;
  return roundHalfEven(value);
}

// The preview player has no LFO of its own to set.
void setPlayerLfo(ValueId id, double value, int p) {
  checkedAt(players, p);
  if (p < kDecks) setLfoValue(lfos[static_cast<std::size_t>(p)], id, value, QString());
}

// Moves the loop to start at ms, keeping its length; a deck without a track has no loop to move.
void moveLoop(double ms, int p) {
  const DeckState& d = record(p);
  if (d.loadedMarker != kLoadedMarker || d.fileSampleRate <= 0) return;
  const double f = d.fileSampleRate / 1000;
  DeckEngine& e = deckEngine();
  const double in = e.dsp_asio_getPlayerParameter(p, kParamLoopIn, 0, 0);
  const double shift = ms - in / f;
  e.dsp_asio_setPlayerParameter(p, kParamLoopIn, f * ms, 0, 0);
  const double out = e.dsp_asio_getPlayerParameter(p, kParamLoopOut, 0, 0);
  e.dsp_asio_setPlayerParameter(p, kParamLoopOut, out + f * shift, 0, 0);
}

void setSampler(const QString& specifier, double value, int p) {
  if (!samplerStarted) initSampler();
  const int slot = sampleSlot(p);
  if (specifier == u"volume" || specifier == u"volume_cue" || specifier == u"pitch") {
    sources().setSampleSlot(slot, specifier, value);
  } else if (specifier == u"eq_low" || specifier == u"eq_mid" || specifier == u"eq_high") {
    sources().samplerSetEq(slot, specifier == u"eq_low" ? 0 : specifier == u"eq_mid" ? 1 : 2, value);
  } else if (specifier == u"outputtoplayer" || specifier == u"outputchannel") {
    sources().setSampleSlot(slot, specifier, toInt32(value));
  } else if (specifier == u"alloutputchannels") {
    const int channel = toInt32(value);
    for (int s = 0; s < kSampleSlots; ++s) sources().setSampleSlot(s, QStringLiteral("outputchannel"), channel);
  }
}

void setSplitCue(double value) {
  const int n = toInt32(value);
  if (n < 0 || n > 2) return;
  // The control counts 0 stereo, 1 split, 2 master only; the mode and the engine the other way.
  splitCueMode = n == 0 ? 0 : n == 1 ? 2 : 1;
  sources().setMasterToHeadphones(splitCueMode);
}

double clampedZoom(const QString& specifier, double value, int p) {
  const double hi = skinGetMax(kValueWaveformzoom, specifier, p);
  const double lo = skinGetMin(kValueWaveformzoom, specifier, p);
  if (hi < value) return hi;
  if (lo > value) return lo;
  return value;
}

// One list line a 5-unit step, the first step in a direction only arming the accumulator.
void browse(const QString& specifier, double value, int p) {
  DeckState& d = record(p);
  if (value < 0.5) d.browseAccumulator -= 5;
  if (value > 0.5) d.browseAccumulator += 5;
  while (d.browseAccumulator < -5) {
    d.browseAccumulator += 5;
    sources().scrollList(specifier, true);
  }
  while (d.browseAccumulator > 5) {
    d.browseAccumulator -= 5;
    sources().scrollList(specifier, false);
  }
}

void setTouchPad(bool x, const QString& specifier, double value, int p) {
  if (!appSkin) return;
  const CSkinWindowStateData& s = appSkin->fx.getStateInfo(p);
  skinSetValueRel(x ? s.touchPadX_Value : s.touchPadY_Value, x ? s.touchPadX_ValueSpecifier : s.touchPadY_ValueSpecifier,
                  value, p);
  (void)specifier;
}

// A ramp time in effect; a "temp" time serves the next ramp only, after which the user's
// stored time comes back, so the stored one is left alone.
void setRampTime(std::array<double, 4>& inEffect, std::array<double, 4>& stored, const QString& specifier,
                 double value, int p) {
  const std::size_t i = deckIndex(p);
  if (!specifier.startsWith(u"temp", Qt::CaseInsensitive)) stored[i] = value;
  inEffect[i] = value;
}

// Press and release once when the state asked for (above or below 0.5) is not the present one.
void twoState(ValueId id, const QString& specifier, double value, int p) {
  if (value == 0.5) return;
  const bool on = value > 0.5;
  if (skinGetState(id, specifier, mainSkinWindow(), p) == on) return;
  skinPressButton(0, id, specifier, p);
  skinPressButton(1, id, specifier, p);
}

}  // namespace

void valueEngineSetValue(ValueId id, const QString& specifier, double value, int p) {
  switch (id) {
    // Program, windows and skin.
    case kValueWindowposleft:
    case kValueWindowpostop: moveWindow(id == kValueWindowposleft, specifier, value, p); return;
    case kValueExecutescript: sources().runScriptWithValue(specifier, value, p); return;
    // Stored in the "C" form so that it reads back in any locale.
    case kValueVariable: setScriptVar(specifier, QString::number(value, 'g', 15), true); return;

    // Time and track.
    case kValueTimeelapsed: SetSongPosition(static_cast<int>(deckIndex(p)), value); return;
    case kValueMusicalkey: setMusicalKey(value, static_cast<int>(deckIndex(p))); return;

    // Mixer and output.
    case kValueVolumeMaster:
      SetMasterVolume(value, false);
      SetMasterVolume(value, true);
      return;
    case kValueVolumeMasterto: SetMasterVolume(value, false); return;
    case kValueVolumeCuemaster: SetCueMasterVolume(value); return;
    case kValueVolumePlayer:
      record(p).volume = static_cast<float>(value);
      ApplyVolumes(p);
      return;
    case kValueVolumePlayerfade:
      record(p).crossfaderGain = static_cast<float>(value);
      ApplyVolumes(p);
      return;
    case kValueVolumeCue: SetCueVolume(static_cast<int>(deckIndex(p)), static_cast<float>(value)); return;
    case kValueVolumeCueallchannels: SetCueVolumeAll(value); return;
    case kValueCrossfader:
      crossfaderPos = crossfaderTarget = value;
      SetCrossfader(-1.0f, true);
      return;
    case kValueCrossfaderto:
      crossfaderTarget = value;
      SetCrossfader(-1.0f, true);
      return;
    case kValueCrossfadercurve:
      crossfaderSteepness = value;
      SetCrossfader(-1.0f, true);
      return;
    case kValueCrossfaderspeed: crossfaderSpeed = value; return;
    case kValuePanLrPlayer:
      if (specifier == u"main") {
        for (int d = 0; d < kDecks; ++d) SetPan(d, static_cast<float>(value));
      } else {
        SetPan(static_cast<int>(deckIndex(p)), static_cast<float>(value));
      }
      return;
    case kValuePanFrPlayer:
      record(p).frontRear = std::clamp(value, 0.0, 1.0);
      ApplyVolumes(p);
      return;
    case kValueSplitcue: setSplitCue(value); return;
    case kValueCrossfaderselection:
      record(p).crossfaderSide = toInt32(value);
      SetCrossfader(-1.0f, true);
      return;

    // Transport, pitch and tempo.
    case kValuePitch: SetPitch(static_cast<int>(deckIndex(p)), 3, false, 4410, value, -1); return;
    case kValuePitchto: record(p).pitchTarget = static_cast<float>(value); return;
    case kValuePitchrange: record(p).pitchRange = static_cast<float>(value); return;
    case kValuePitchbend: {
      const double n = leadingNumber(specifier);
      SetJogMode(static_cast<int>(deckIndex(p)), kJogFixedOffset, (n > 0 ? n : 1) * value, 0);
      return;
    }
    case kValuePitchbrakespeed: setRampTime(brakeSpeed, brakeSpeedRestore, specifier, value, p); return;
    case kValuePitchstartupspeed: setRampTime(startupSpeed, startupSpeedRestore, specifier, value, p); return;

    // Effects, plug-ins and LFO.
    case kValueEffectvstpreset:
      sources().setPreset(static_cast<int>(deckIndex(p)), 100 + toInt32(leadingNumber(specifier)), toInt32(value));
      return;
    case kValueEffect: setEffect(specifier, value, p); return;
    case kValueEffectbpm: setEffectLengthBeats(specifier, value, p); return;
    case kValueEffectbpmaligned: skinSetValue(kValueEffectbpm, specifier, alignedBeats(value), p); return;
    case kValueEffectvst: {
      const int slot = toInt32(leadingNumber(specifier.mid(0, 2)));
      const int parameter = toInt32(leadingNumber(specifier.mid(3, 2)));
      deckEngine().dsp_setParameter(static_cast<int>(deckIndex(p)), 100 + slot, parameter, value, 0);
      return;
    }
    case kValueLfoEnabled:
    case kValueLfoShape:
    case kValueLfoSpeed:
    case kValueLfoMinvalue:
    case kValueLfoMaxvalue: setPlayerLfo(id, value, p); return;

    // Loops, sampler, vinyl, waveforms and lists.
    case kValueLoopMove: moveLoop(value, p); return;
    case kValueSampler:
    case kValueSamplercc: setSampler(specifier, value, p); return;
    case kValueVinylSpeedmultiplier: {
      const std::size_t d = deckIndex(p);
      settings.vinylSpeedMultiplier[d] = value;
      if (vinylActive[d]) {
        deckEngine().dsp_asio_setPlayerParameter(p, 16, value, 2, 0);
        deckEngine().dsp_asio_setPlayerParameter(p, 5, value, 3, 0);
      }
      return;
    }
    case kValueWaveformzoom: {
      const double v = clampedZoom(specifier, value, p);
      settings.waveformZoom[deckIndex(p)] = v * v;
      return;
    }
    case kValueBothwaveformszoom: {
      const double v = clampedZoom(specifier, value, p);
      bothWaveformZoom = v * v;
      return;
    }
    case kValueTouchpadx:
    case kValueTouchpady: setTouchPad(id == kValueTouchpadx, specifier, value, p); return;
    case kValuePlaylistBrowse: browse(specifier, value, p); return;

    default: twoState(id, specifier, value, p); return;
  }
}

}  // namespace turnova
