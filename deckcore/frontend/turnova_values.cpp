// The front end's numbers: what each value word reads and writes in the mixer, the decks, their
// effect chains, the sampler and the settings, with bounds, fraction scales and resets.
//
// Decisions where the plain rules would do harm (the tests hold each one):
// | case                                   | decision                                                   |
// |----------------------------------------|------------------------------------------------------------|
// | a value whose minimum equals maximum   | reads relative 0, never divides                            |
// | a fraction outside 0..1 or not finite  | clamped into 0..1; not finite: nothing is set              |
// | a number that is not finite            | nothing is set (a script's 1e999 or nan changes nothing)   |
// | bounded values (mixer, deck, option,   | held inside their bounds when set, so a script or          |
// |  sampler, effect table)                |  controller cannot leave a deck at 1e308 or a volume at -5 |
// | effect lengths in beats, loop_move,    | not held: their bounds are a slider's range, not the       |
// |  timeelapsed                           |  value's ("effectbpmaligned" 20 stores 20 beats)           |
// | "effectbpmaligned" fraction 0.5        | i = trunc(9 x 0.5 + 0.5) = 5 gives 0.75 beats              |
// | reset of the vinyl speed multipliers   | 1.0, not 0 (0 would stop a vinyl-controlled deck)          |
// | reset of "pitchrange"                  | 8, not 0 (0 leaves the pitch slider no range)              |
// | "samplercc" "pitch" on slots 4 to 7    | the pitch range of deck slot - 4                           |
// | "touchpadx"/"touchpady" bound to a     | nothing: a pad bound to a pad would call itself for ever   |
// |  touch pad                             |                                                            |
//
// Threads: the window thread only, as the skin interface.
#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/player/player.h"
#include "audio/recorder/recorder.h"
#include "audio/sampler/sampler.h"
#include "deckcore/player_parameters.h"
#include "effects/effect_group.h"
#include "frontend/application.h"
#include "frontend/frontend_vocabulary.h"
#include "frontend/turnova.h"
#include "frontend/turnova_skin_interface.h"
#include "frontend/turnova_values.h"
#include "library/cache/tag_cache.h"
#include "library/tags/id3_tag.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace deckcore {

namespace {

using namespace fe;

// Stands in the effect column of table rows that no effect in the chain answers. effectValue and
// setEffectValue test for a negative id before they touch a chain, and then use the parameter
// column as a number of their own.
constexpr int kNoEffect = -1;

// The "effect" words: effect id and parameter of the deck's chain, bounds, scale and reset.
// A negative effect id marks the deck values the table routes by name (tempo, loop length).
const EffectWord kEffectWords[] = {
    {"eq_low", kEffectThreeBand, 0, -1, 1, EffectScale::Linear, false, 0, true},
    {"eq_mid", kEffectThreeBand, 3, -1, 1, EffectScale::Linear, false, 0, true},
    {"eq_high", kEffectThreeBand, 6, -1, 1, EffectScale::Linear, false, 0, true},
    {"eq_lowfreq", kEffectThreeBand, 1, 10, 20000, EffectScale::FourthRoot, false, 180, false},
    {"eq_midfreq", kEffectThreeBand, 4, 10, 20000, EffectScale::FourthRoot, false, 2000, false},
    {"eq_highfreq", kEffectThreeBand, 7, 10, 20000, EffectScale::FourthRoot, false, 7000, false},
    {"filter_position", kEffectFilter, 100, 0, 1, EffectScale::Linear, false, 0.5, true},
    {"filter_bandwidth", kEffectFilter, 3, 0.15, 3, EffectScale::Linear, false, 1.0, false},
    {"flanger_position", kEffectFlanger, 0, 0, 1, EffectScale::Linear, false, 0, false},
    {"flanger_strength", kEffectFlanger, 1, 0, 1, EffectScale::Linear, false, 0, false},
    {"flanger_auto", kEffectFlanger, 2, 0, 1, EffectScale::Linear, true, 1.0, false},
    {"flanger_speed", kEffectFlanger, 3, 300, 176400, EffectScale::Linear, true, 0.2, false},
    {"flanger_stereo_offset", kEffectFlanger, 4, -150, 150, EffectScale::Linear, true, 0.5, false},
    {"flanger_mode", kEffectFlanger, 5, 0, 1, EffectScale::Linear, false, 0, false},
    {"flanger_highpass", kEffectFlanger, 6, 0, 11000, EffectScale::Linear, false, 0, false},
    {"flanger_sound", kEffectFlanger, 7, 0, 1, EffectScale::Linear, false, 0, false},
    {"echo_length", kEffectEcho, 1, 88.2, 220500, EffectScale::Linear, false, 11025, true},
    {"echo_echo", kEffectEcho, 2, 0, 1, EffectScale::Linear, false, 0, true},
    {"echo_echo_mutemax", kEffectEcho, 2, 0, 1, EffectScale::Linear, false, 0, false},
    {"echo_source", kEffectEcho, 3, 0, 1, EffectScale::Linear, true, 1.0, true},
    {"echo_lowpass", kEffectEcho, 4, 150, 20000, EffectScale::FourthRoot, true, 1.0, false},
    {"echo_highpass", kEffectEcho, 5, 5, 2500, EffectScale::FourthRoot, true, 0, false},
    {"echo_lock_buffer", kEffectEcho, 6, 0, 1, EffectScale::Linear, false, 0, false},
    {"echo_stereo_offset", kEffectEcho, 7, -2500, 2500, EffectScale::Linear, true, 0.5, false},
    {"echo_stereo_pingpong", kEffectEcho, 8, 0, 1, EffectScale::Linear, false, 0, false},
    {"echo_source_end", kEffectEcho, 9, 0, 1, EffectScale::Linear, false, 0, true},
    {"gapper_length", kEffectGapper, 0, 5, 88200, EffectScale::Linear, false, 11025, false},
    {"gapper_strength", kEffectGapper, 1, 0, 1, EffectScale::Linear, false, 0, false},
    {"gapper_shape", kEffectGapper, 3, 0, 1, EffectScale::Linear, false, 0, false},
    {"gapper_stereo_offset", kEffectGapper, 4, -8000, 8000, EffectScale::Linear, true, 0.5, false},
    {"bitcrusher_bits", kEffectBitCrusher, 0, 0, 16, EffectScale::Linear, true, 1.0, false},
    {"bitcrusher_downsample", kEffectBitCrusher, 1, 1, 40, EffectScale::Linear, false, 0, false},
    {"bitcrusher_overdrive", kEffectBitCrusher, 2, 0, 1, EffectScale::Linear, false, 0, false},
    {"amp_set", kEffectLimiter, 0, 0.1, 4, EffectScale::ReplayGain, false, 1.0, false},
    {"tempo_tempo", kNoEffect, 0, 0, 2, EffectScale::Linear, false, 1.0, false},
    {"tempo_amount", kNoEffect, 1, 0, 1, EffectScale::Linear, true, 1.0, false},
    {"tempo_automatic", kNoEffect, 2, 0, 1, EffectScale::Linear, true, 1.0, false},
    {"tempo_interpolation", kNoEffect, 3, 0, 1, EffectScale::Linear, false, 0, false},
    {"loop_length", kNoEffect, 4, 0, 1, EffectScale::Linear, false, 0, false},
};

// These three specifiers ask for one part of a time. Any other asks for the whole time in
// milliseconds.
bool isTimeFormat(const std::string& s) { return s == "mm" || s == "ss" || s == "ff"; }

// n brought into 0..n-1: the remainder when n or more, n added when negative.
double wrapInto(double v, double n) {
  // fmod keeps the sign of its first operand, so -5 with n = 60 stays -5 and needs 60 added to
  // become 55.
  v = std::fmod(v, n);
  return v < 0 ? v + n : v;
}

bool finite(double v) { return std::isfinite(v); }

}  // namespace

// An exact, case-sensitive search from the top. The pointer leads into the constant table, so
// callers keep it as long as they like and never free it; null means the word is unknown.
const EffectWord* findEffectWord(const std::string& specifier) {
  for (const EffectWord& w : kEffectWords)
    if (specifier == w.word) return &w;
  return nullptr;
}

int effectWordCount() { return static_cast<int>(std::size(kEffectWords)); }
// The index is not checked. Callers stay within 0 to effectWordCount() - 1.
const EffectWord& effectWordAt(int n) { return kEffectWords[n]; }

// Gives one part of a time, or all of it. For 125400 ms, "mm" gives 2, "ss" gives 125 wrapped to
// 5, and "ff" gives 12540 hundredths wrapped to 40. Minutes are not wrapped, so 75 minutes stay
// 75. Seconds and hundredths of a negative time count up from below: -1500 ms gives 59 for "ss".
double formatTimeMs(double t, const std::string& specifier) {
  if (!finite(t)) return 0;
  if (specifier == "mm") return std::trunc(t / 60000);
  if (specifier == "ss") return wrapInto(std::trunc(t / 1000), 60);
  if (specifier == "ff") return wrapInto(std::trunc(t / 10), 100);
  return t;
}

// Snaps a length to the beat steps in use: 0.6 gives 0.5, 0.9 gives 1 and 5 gives 4. From 12
// upward it rounds to whole beats, so 13.4 becomes 13. The lowest result is 0.125, also for zero
// and negative input, so a length never becomes 0.
double alignedEffectBeats(double v) {
  if (v < 0.13) return 0.125;
  if (v < 0.33) return 0.25;
  if (v < 0.66) return 0.5;
  if (v < 0.88) return 0.75;
  if (v < 1.5) return 1;
  if (v < 3) return 2;
  if (v < 6) return 4;
  if (v < 12) return 8;
  return std::trunc(v + 0.5);
}

// The slider position is the index of the first step not below v, over 9. For 0.75 that is 5/9,
// and 0.6 shares it because 0.75 is its next step up. Anything above 4 beats sits at the end, 1.
double alignedEffectFraction(double v) {
  static const double steps[] = {0.03125, 0.0625, 0.125, 0.25, 0.5, 0.75, 1, 2, 4};
  for (int i = 0; i < 9; ++i)
    if (v <= steps[i]) return i / 9.0;
  return 1;
}

// The way back from alignedEffectFraction, with a tenth step of 8 beats for fraction 1. Rounding
// to the nearest index lets 5/9 return to exactly 0.75 despite the division.
double alignedEffectBeatsOfFraction(double r) {
  static const double steps[] = {0.03125, 0.0625, 0.125, 0.25, 0.5, 0.75, 1, 2, 4, 8};
  const double i = std::trunc(9 * r + 0.5);
  // The range is tested while i is still a double, so an oversized fraction or NaN is never
  // converted to an index. Those give 4 beats.
  return i >= 0 && i <= 9 ? steps[static_cast<int>(i)] : 4;
}

// Puts 1 in the middle of the slider: the lower half covers 0 to 1 and the upper half 1 to max.
// With max = 10, a value of 5.5 gives 0.5 + 0.5 x 4.5 / 9 = 0.75. When max is 1 or less there is
// no upper half to divide by, and anything above 1 sits at the end.
double splitScaleFraction(double v, double max) {
  if (v <= 1) return 0.5 * v;
  return max > 1 ? 0.5 + 0.5 * (v - 1) / (max - 1) : 1;
}

// Inverse of splitScaleFraction: 0.75 with max = 10 gives 0.25 x 2 x 9 + 1 = 5.5. Both branches
// meet at 1 for r = 0.5, so the value does not jump in the middle.
double splitScaleValue(double r, double max) { return r <= 0.5 ? 2 * r : (r - 0.5) * 2 * (max - 1) + 1; }

// Folds a signed number into 0 to 1 as a 14-bit controller carries it: zero and positive values
// fill the lower half, and negative ones wrap to the upper half. So 0 gives 0, 8191 gives just
// under 0.5, and -1 gives just under 1.
double fourteenBitFraction(double v) {
  // The caps keep the signs apart. Uncapped, 8192 and -8192 would both give exactly 0.5.
  if (v >= 8192) v = 8191;
  if (v <= -8192) v = -8191;
  return v >= 0 ? v / 16384 : v / 16384 + 1;
}

// ---- Helpers of the interface ----

namespace {

struct Scope {
  Turnova* app;
  TurnovaPlayer* deck;  // none outside 0..3 or without a deck there
};

// The one place that turns a player number into a deck. The order of the tests matters: the array
// is indexed only once the owner and the range are known to be good. Sampler slots 4 to 7 come out
// with a null deck, so callers must handle them apart.
Scope scopeOf(Turnova* owner, int player) {
  TurnovaPlayer* deck = owner && player >= 0 && player < 4 ? owner->players[player] : nullptr;
  return {owner, deck};
}

// Null when the front end runs without an application object, so each use needs a check or a
// fallback.
FrontEndSettings* settingsOf(Turnova* app) { return app && app->application ? &app->application->settings : nullptr; }

// The track's own rate, not the output's: 44.1 at 44100 Hz. Loop points are converted with it
// because they count frames of the track.
double framesPerMs(TurnovaPlayer& d) { return d.getTrackSampleRate() / 1000.0; }

// Lets callers read from a chain that may not exist. An absent chain gives 0, which meters show as
// silence and limiterGain turns into 1.
double chainParameter(EffectGroup* chain, int effect, int parameter) {
  return chain ? chain->getParameter(effect, parameter, 0) : 0.0;
}

// The limiter's gain of a chain: its reduction when above 0, else none (1).
double limiterGain(EffectGroup* chain) {
  // Never returning 0 matters, because the result goes into a logarithm.
  const double g = chainParameter(chain, kEffectLimiter, 10);
  return g > 0 ? g : 1.0;
}

// The option words this interface answers, lower case.
bool isOwnOption(const std::string& s) {
  // These words are matched case-sensitively and gate getValue, setValue, resetValue and
  // heldInBounds. A word added here also needs its branch in the first two and its range in
  // bounds; words not listed go on to the base class.
  static const char* const words[] = {"vc_gain",    "vc_pitchvariance",      "vc_speedmultiplier", "vc_signalstrength",
                                      "buffersize", "jogscratchsensitivity", "jogbendsensitivity", "skinresize"};
  return std::any_of(std::begin(words), std::end(words), [&](const char* w) { return s == w; });
}

bool isSamplerWord(const std::string& s) {
  // Both getValue and setValue treat the last of these words as their final else. A word added
  // here without a branch there would read and write outputtoplayer.
  static const char* const words[] = {"volume", "volume_cue", "eq_low", "eq_mid",
                                      "eq_high", "pitch", "outputchannel", "outputtoplayer"};
  return std::any_of(std::begin(words), std::end(words), [&](const char* w) { return s == w; });
}

}  // namespace

// ---- getValue ----

double TurnovaSkinInterface::getValue(int valueId, const std::string& specifier, int player) {
  // Without a front end there is nothing to read here, so the engine's own values answer alone.
  if (!owner) return SkinInterface::getValue(valueId, specifier, player);
  Turnova& app = *owner;
  TurnovaPlayer* d = scopeOf(owner, player).deck;
  const FrontEndSettings* s = settingsOf(owner);
  // Words that belong to no single deck come first. A return ends the search, while a break sends
  // the word on to the deck's values and then to the base class.
  switch (valueId) {
    case kVolumeMaster: return app.getMasterVolume();
    case kVolumeCuemaster: return app.getCueMasterVolume();
    case kVolumeCueallchannels: return app.getCueAllChannels();
    // The flag picks the fader's present place (false) or the place it is moving to (true). The
    // video fader below follows the same rule.
    case kCrossfader: return app.getCrossfader(false);
    case kCrossfaderto: return app.getCrossfader(true);
    case kCrossfaderspeed: return app.crossfaderSpeed;
    case kCrossfadercurve: return app.crossfaderCurve;
    case kVideocrossfader: return app.getVideoCrossfader(false);
    case kVideocrossfaderto: return app.getVideoCrossfader(true);
    case kCpuusage: return app.getCpuUsage();
    // The zoom is stored squared and shown as its root, which setValue undoes by squaring. A
    // stored 40 reads as about 6.32. The max keeps a negative zoom from giving NaN.
    case kWaveformzoom: return std::sqrt(std::max(0.0, app.waveformZoom));
    case kBothwaveformszoom: return std::sqrt(std::max(0.0, app.bothWaveformsZoom));
    // Read atomically with load.
    case kHyperdrive: return app.preListenMs.load();
    case kBackgroundworker: {
      double p = app.getBackgroundWorkerProgress();
      // Two jobs share one progress number, and the one further behind decides, so it is complete
      // only when both are.
      if (app.application && app.application->tagCache) p = std::min(p, app.application->tagCache->getProgress());
      return p;
    }
    case kSpectrum: {
      // The specifier is the number of a band, 0 to 31. Text that is no number becomes -1 and
      // leaves through the range check before the array is indexed.
      const int n = isNumber(specifier) ? toInt(specifier) : -1;
      if (n < 0 || n > 31) break;
      // The meters are brought up to date first, so the band and the maximum come from the same
      // reading.
      const TurnovaMeters& m = app.updateMeters();
      // Bands are relative to the widest maximum, and in silence that maximum is 0, hence the test
      // before dividing.
      return m.wideMaximum > 0 ? m.wide[n] / m.wideMaximum : 0.0;
    }
    case kRecordQuick:
    case kShoutcast:
      if (specifier == "vu")
        if (Recorder* r = app.getActiveRecorder()) return r->getParameter(7) / 32768.0;
      break;
    case kTageditfield:
      if (specifier == "POPM" && app.tagEditorTag) return app.tagEditorTag->getRatingByte();
      break;
    case kValueOption: {
      // Other option words belong to the base class and pass through untouched.
      if (!isOwnOption(specifier)) break;
      if (specifier == "buffersize") return app.bufferSize;
      if (specifier == "skinresize") return app.skinResize;
      // Without settings the wheels work at factor 1, the value both sensitivities also reset to.
      if (specifier == "jogscratchsensitivity") return s ? s->hidJogWheelScratchSensitivity : 1.0;
      if (specifier == "jogbendsensitivity") return s ? s->hidJogWheelBendSensitivity : 1.0;
      // The words below are kept per deck. Without one they fall through to the base class.
      if (!d) break;
      if (specifier == "vc_gain") return d->timecodeSensitivity;
      if (specifier == "vc_pitchvariance") return d->pitchSmoothing;
      if (specifier == "vc_speedmultiplier") return d->vinylSpeedMultiplier;
      // The strength is measured by the timecode decoder, so there is no reading until the deck
      // has one.
      if (specifier == "vc_signalstrength" && d->timecodeDecoder) return d->getTimecodeParameter(13);
      break;
    }
    case kSamplercc: {
      // Here the player is a sampler slot, 0 to 7, and not a deck, so it gets its own range check
      // and d is not used.
      if (!app.sampler || player < 0 || player >= 8 || !isSamplerWord(specifier)) break;
      Sampler& sm = *app.sampler;
      if (specifier == "volume") return sm.getVolume(player);
      if (specifier == "volume_cue") return sm.getCueVolume(player);
      if (specifier == "eq_low") return sm.getEq(player, 0);
      if (specifier == "eq_mid") return sm.getEq(player, 1);
      // The high band is number 3, not 2. setValue uses the same number, and the two must stay
      // equal.
      if (specifier == "eq_high") return sm.getEq(player, 3);
      if (specifier == "pitch") return sm.getParameter(player, kPlayerSpeed, 0);
      if (specifier == "outputchannel") return sm.getOutputChannel(player);
      return sm.getOutputToPlayer(player);
    }
    case kLimiterCurrent: {
      // With an empty specifier the reductions are multiplied, since a deck's sound passes its own
      // limiter and then the master's: 0.5 and 0.8 give 0.4. Chains that report 0 are left out,
      // because a single 0 would wipe out the product.
      double g = 1;
      if (specifier.empty()) {
        const double m = chainParameter(app.masterEffects, kEffectLimiter, 10);
        if (m > 0) g = m;
        for (TurnovaPlayer* p : app.players)
          if (p) {
            const double v = chainParameter(p->effects, kEffectLimiter, 10);
            if (v > 0) g *= v;
          }
      } else if (specifier == "pl") {
        g = d ? limiterGain(d->effects) : 1.0;
      } else {
        // A negative number means the master chain and 0 to 3 a deck. An empty deck or a higher
        // number keeps the gain at 1, no reduction.
        const int n = toInt(specifier);
        if (n < 0) g = limiterGain(app.masterEffects);
        else if (n < 4 && app.players[n]) g = limiterGain(app.players[n]->effects);
      }
      // Turned into positive decibels of reduction: a gain of 0.5 gives about 6.02. The test keeps
      // log10 away from zero, negative and infinite gains.
      return finite(g) && g > 0 ? -20 * std::log10(g) : 0.0;
    }
    case kClipping: {
      // Clipping is taken as the worst of all chains and not added up, so one overdriven deck
      // shows as strongly as several.
      auto clip = [](EffectGroup* chain) { return chainParameter(chain, kEffectStatistics, 0) * 10; };
      if (specifier.empty()) {
        double m = clip(app.masterEffects);
        for (TurnovaPlayer* p : app.players)
          if (p) m = std::max(m, clip(p->effects));
        return m;
      }
      if (specifier == "pl") return d ? clip(d->effects) : 0.0;
      const int n = toInt(specifier);
      if (n < 0) return clip(app.masterEffects);
      return n < 4 && app.players[n] ? clip(app.players[n]->effects) : 0.0;
    }
    case kVuMaster: {
      // Specifier "1" or "2" reads one channel. Anything else is the mean of both, which is why
      // the sum is divided by 65536, twice 32768.
      auto level = [&](EffectGroup* chain, double gain) {
        if (specifier == "1") return chainParameter(chain, kEffectStatistics, 3) * gain / 32768;
        if (specifier == "2") return chainParameter(chain, kEffectStatistics, 4) * gain / 32768;
        return (chainParameter(chain, kEffectStatistics, 3) + chainParameter(chain, kEffectStatistics, 4)) * gain / 65536;
      };
      // With an external mixer the decks leave separately and the master chain says nothing about
      // the whole, so the decks' levels are added, each with its own main gain.
      if (!app.useExternalMixer) return level(app.masterEffects, 1.0);
      double sum = 0;
      for (TurnovaPlayer* p : app.players)
        if (p) sum += level(p->effects, p->getMainGain());
      // Several loud decks can add up to more than 1, and the meter ends there.
      return std::min(sum, 1.0);
    }
    // Compares decks 0 and 1 whatever player was passed.
    case kBeatsync: return beatPhaseOffset();
    default: break;
  }
  if (d) {
    // An empty optional means that the deck has no number for this word, which is not the same as
    // 0, so the base class is asked.
    if (auto v = deckValue(*d, valueId, specifier, player)) return *v;
  }
  return SkinInterface::getValue(valueId, specifier, player);
}

// Tells how far the beats of deck 1 lie from those of deck 0, in half beats, so the result runs
// from -1 to 1 around the nearest beat. It uses owner unchecked; getValue has tested it by then.
double TurnovaSkinInterface::beatPhaseOffset() {
  TurnovaPlayer* a = owner->players[0];
  TurnovaPlayer* b = owner->players[1];
  // The phase of a standing deck says nothing, so both have to be playing, or the result is 0.
  if (!a || !b || a->getEngineParameter(kPlayerPlayState) <= 0.5 || b->getEngineParameter(kPlayerPlayState) <= 0.5)
    return 0;
  // Milliseconds from the play position to the beat the engine names. Frames are divided by the
  // speed and by the frames per millisecond, so two decks at different speeds or file rates can be
  // compared in real time.
  auto offset = [](TurnovaPlayer& p) {
    Player* engine = p.currentPlayer;
    if (!engine) return 0.0;
    const double frame = std::trunc(p.getEngineParameter(kPlayerPosition));
    const double beat = engine->getParameter(kPlayerBeat, static_cast<int>(frame));
    const double speed = p.getEngineParameter(kPlayerSpeed);
    const double rate = p.getEngineParameter(kPlayerFileRate) / 1000;
    // Speed and rate are divisors, so a stopped deck or an unknown file rate gives an offset of 0.
    return speed != 0 && rate > 0 ? (beat - frame) / speed / rate : 0.0;
  };
  const double bpm = a->getBpm(true, true);
  // Written as a negation so that NaN is caught along with zero and negative tempos.
  if (!(bpm > 0)) return 0;
  const double L = 60000 / bpm;
  // At 120 beats a minute L is 500 ms. A difference of 400 ms is 0.8 beats late or, seen from the
  // next beat, 0.2 early. The two tests below try one beat less and one beat more, keep the
  // smaller distance, -0.2, and the result is -0.4.
  const double dt = offset(*b) - offset(*a);
  double r = dt / L;
  if (std::abs(r) > std::abs((dt - L) / L)) r = (dt - L) / L;
  if (std::abs(r) > std::abs((L + dt) / L)) r = (L + dt) / L;
  // Doubled because the nearest beat is at most half a beat away, which fills the bounds of -1 to
  // 1.
  return finite(r) ? 2 * r : 0.0;
}

// Reads one word from a deck that exists. Returning nullopt hands the word back to getValue for
// the base class; returning 0 is an answer and ends the search.
std::optional<double> TurnovaSkinInterface::deckValue(TurnovaPlayer& d, int valueId, const std::string& specifier,
                                                      int player) {
  switch (valueId) {
    case kVolumePlayer: return d.volume;
    case kVolumeCue: return d.cueLevel.load();
    case kCrossfaderselection: return d.crossfaderSide;
    case kVideocrossfaderselection: return d.getVideoCrossfaderSide();
    case kPanLr: return d.getBalance();
    case kPanFr: return d.getFrontRearBalance();
    // Speed 1 is pitch 0, and 1.08 reads as 8 percent. setDeckValue reverses it with v / 100 + 1.
    case kPitch: return (d.speed - 1) * 100;
    case kPitchto: return (d.speedTarget - 1) * 100;
    case kPitchrange: return d.pitchRange;
    case kPitchstartupspeed: return d.startupTime;
    case kPitchbrakespeed: return d.brakeTime;
    case kTimeelapsed:
    case kDisc: return formatTimeMs(d.getPositionMs(), specifier);
    case kTimeremaining: return remainingTime(d, specifier);
    case kTracklength:
      // Only the parts of the length are numbers here. The whole length is left to the base class.
      if (isTimeFormat(specifier)) return formatTimeMs(d.getLengthMs(), specifier);
      return std::nullopt;
    case kCuepoint:
    case kCuepointaligned: {
      if (specifier.empty() || isTimeFormat(specifier)) return formatTimeMs(d.cuePoint, specifier);
      const int n = toInt(specifier);
      // Numbered cue points start at 1. Anything below that, such as "0" or a negative number,
      // means the main cue point.
      if (n < 1) return d.cuePoint;
      // "3" reads index 2. A number past the end has no value here, and the base class is asked.
      if (n <= static_cast<int>(d.cuePoints.size())) return d.cuePoints[static_cast<size_t>(n - 1)].start;
      return std::nullopt;
    }
    case kBeatleds: return d.beatInBar;
    case kBpm: return d.getBpm(true, false);
    case kBpmdetection: return d.getBpm(true, true);
    case kBeatgridSetbeat:
    case kBeatgridRemovebeat: {
      const double pos = d.getPositionMs();
      // -1 doubles as "none found yet" and as the answer when there is no mark. That works because
      // marks at 0 or below are skipped. With marks at 500 and 1000 ms and the position at 800,
      // the result is 1000.
      double best = -1;
      for (double m : d.beatMarks)
        if (m > 0 && (best < 0 || std::abs(m - pos) < std::abs(best - pos))) best = m;
      return best;
    }
    // The engine keeps the loop's start in frames; the interface speaks milliseconds.
    case kLoopMove: return d.getEngineParameter(kPlayerLoopIn) / framesPerMs(d);
    case kVuPlayer: {
      const double a = chainParameter(d.effects, kEffectStatistics, 3), b = chainParameter(d.effects, kEffectStatistics, 4);
      if (specifier == "1") return a / 32768;
      if (specifier == "2") return b / 32768;
      return (a + b) / 65536;
    }
    case kMotorizedjogwheel:
      // The deviation from normal speed in steps of 0.01 percent: speed 1.05 is 5 percent and
      // gives 500. The absolute value makes backward play count like forward play.
      if (specifier == "pitchabs001") return (std::abs(d.getSpeed(true)) - 1) * 100 / 0.01;
      return std::nullopt;
    case kTouchpadx:
    case kTouchpady: {
      const int k = valueId == kTouchpadx ? 0 : 1;
      const int id = (k ? d.touchpadYValue : d.touchpadXValue);
      // An unbound pad reads 0. A pad bound to either pad does too, since getRelative asks for the
      // value and would come back here without end.
      if (id == 0 || id == kTouchpadx || id == kTouchpady) return 0.0;
      // The bound value is read as a fraction because a pad's own bounds are 0 to 1, whatever the
      // range of the thing it controls.
      return getRelative(id, (k ? d.touchpadYSpecifier : d.touchpadXSpecifier), player);
    }
    case kMusicalkey: {
      // With tempo control on, the key follows the reference speed and not the speed the deck
      // plays at.
      const double s = tempoControlOn(d, player) ? d.referenceSpeed : d.getSpeed(true);
      // The logarithm has no value at zero or below. Standing, almost standing and backward play
      // all read -80.
      if (s <= 0.01) return -80.0;
      // Semitones from the original key, twelve to a doubling: speed 2 gives 12 and 1.08 about
      // 1.33.
      return 12 * (std::log10(s) - std::log10(1.0)) / std::log10(2.0);
    }
    case kVinylcontrolQuality: return static_cast<double>(d.codesPerSecond);
    case kVinylcontrolSpeedmultiplier: return d.vinylSpeedMultiplier;
    case kVideoeffectstrength: return d.videoEffectStrength;
    case kLfoEnabled: return d.lfoEnabled ? 1.0 : 0.0;
    case kLfoShape:
      // Shapes 0, 1 and 2 become 0, 0.5 and 1. The thresholds 0.3 and 0.6 in setDeckValue turn
      // each back into the same shape.
      if (d.lfoShape >= 0 && d.lfoShape <= 2) return d.lfoShape * 0.5;
      return std::nullopt;
    case kLfoSpeed: return d.lfoPeriod;
    case kLfoMinvalue: return d.lfoMinimum;
    case kLfoMaxvalue: return d.lfoMaximum;
    case kEffect: return effectValue(d, specifier);
    case kSurroundeffect: {
      // The second chain is optional. Without it, or without a specifier, the answer is 0 and not
      // a question to the base class.
      if (!d.effects2 || specifier.empty()) return 0.0;
      const EffectWord* w = findEffectWord(specifier);
      // Only words the table marks for the second chain are read from it.
      if (!w || !w->surround) return std::nullopt;
      return chainParameter(d.effects2, w->effect, w->parameter);
    }
    case kEffectvst: {
      EffectGroup* chain = nullptr;
      int slot = 0, parameter = 0;
      if (!pluginAddress(d, specifier, chain, slot, parameter)) return 0.0;
      // Plug-in slots are effects of the chain with consecutive ids, so slot 0 is the first
      // plug-in id.
      return chainParameter(chain, kEffectPluginFirst + slot, parameter);
    }
    case kEffectbpm:
    case kEffectbpmaligned: {
      // A loop is already known in beats, so it takes no detour through frames.
      if (specifier == "loop_length") return d.getLoopLengthBeats();
      // Turns an effect length in frames into beats as heard, so the tempo is multiplied by the
      // playing speed and the output's sample rate is used. At 120 beats a minute, speed 1 and
      // 44100 Hz a beat is 22050 frames, and a length of 11025 reads as 0.5.
      const auto frames = effectValue(d, specifier);
      const double bpm = d.getBpm(false, true) * d.getSpeed(true);
      const double beatFrames = bpm > 0 ? 60 / bpm * owner->getSampleRate() : 0;
      // An unknown word, no tempo or backward play leaves nothing to divide by, and the answer is
      // 0.
      if (!frames || !(beatFrames > 0)) return 0.0;
      return *frames / beatFrames;
    }
    default: return std::nullopt;
  }
}

// Decides for reading and writing the musical key alike which speed carries it. If the two asked
// differently, a key that was set would not read back.
bool TurnovaSkinInterface::tempoControlOn(TurnovaPlayer& d, int player) {
  (void)player;
  return d.tempoControl;
}

// Takes apart addresses such as "00_01main": two characters of slot, one separator that is not
// examined, two of parameter, and an optional suffix that picks the master chain. The output
// arguments may already be written when it returns false, so use them only after true.
bool TurnovaSkinInterface::pluginAddress(TurnovaPlayer& d, const std::string& specifier, EffectGroup*& chain, int& slot,
                                         int& parameter) {
  // Guarantees both substrings below their full two characters.
  if (specifier.size() < 5) return false;
  slot = toInt(specifier.substr(0, 2));
  parameter = toInt(specifier.substr(3, 2));
  chain = hasSuffix(specifier, "main") ? owner->masterEffects : d.effects;
  // The parameter has no upper limit here, since how many there are depends on the plug-in.
  return chain && slot >= 0 && slot <= kEffectPluginLast - kEffectPluginFirst && parameter >= 0;
}

std::optional<double> TurnovaSkinInterface::effectValue(TurnovaPlayer& d, const std::string& specifier) {
  const EffectWord* w = findEffectWord(specifier);
  if (!w) return std::nullopt;
  // Rows with a real effect read the chain. The rest are kept on the deck or in its engine, and
  // the parameter column chooses among them.
  if (w->effect >= 0) return chainParameter(d.effects, w->effect, w->parameter);
  switch (w->parameter) {
    case 0: return d.referenceSpeed;
    case 1: return d.tempoMix;
    case 3: return d.getEngineParameter(kPlayerTempoInterpolation);
    // In frames of the track, the unit setEffectValue expects for the same word, although the
    // table gives its bounds as 0 to 1.
    case 4: return d.getLoopLengthMs() * framesPerMs(d);
    default: return std::nullopt;  // tempo_automatic has no number
  }
}

double TurnovaSkinInterface::remainingTime(TurnovaPlayer& d, const std::string& specifier) {
  const double pos = d.getPositionMs();
  // The plain answer, and also the one to fall back on when the beats cannot be worked out.
  const double r = d.getLengthMs() - pos;
  if (isTimeFormat(specifier)) return formatTimeMs(r, specifier);
  if (specifier != "nextbeat" && specifier != "nextmeasure") return r;
  int beat = 0;
  // Yields the time of a beat and, through its first argument, that beat's count. The beat may lie
  // behind the position.
  double t = d.getBeatPositionMs(beat, pos);
  const double bpm = d.getBpm(true, true);
  if (!(bpm > 0) || !finite(t) || !finite(pos)) return r;
  const double L = 60000 / bpm;
  double count = beat;
  // Moves forward by whole beats until the beat is not behind. At 120 beats a minute, with a beat
  // at 1000 ms and the position at 1700, k = ceil(1.4) = 2, so the next beat is at 2000 and 300 ms
  // remain.
  if (t < pos) {
    const double k = std::ceil((pos - t) / L);
    t += k * L;
    count += k;
    if (t < pos) {  // rounding
      t += L;
      count += 1;
    }
  }
  // A bar has four beats and begins where the count leaves remainder 1. If the next beat has count
  // 3, two more beats are added: 300 ms becomes 1300 at 120 beats a minute. At most three steps
  // are needed, so the limit of four only guards the loop.
  if (specifier == "nextmeasure")
    for (int i = 0; i < 4 && wrapInto(count, 4) != 1; ++i) {
      t += L;
      count += 1;
    }
  return t - pos;
}

// ---- Bounds ----

double TurnovaSkinInterface::getMinimum(int valueId, const std::string& specifier, int player) {
  // Starting values only: they are used when bounds returns true and has overwritten them.
  double low = 0, high = 1;
  if (bounds(valueId, specifier, player, low, high)) return low;
  return SkinInterface::getMinimum(valueId, specifier, player);
}

double TurnovaSkinInterface::getMaximum(int valueId, const std::string& specifier, int player) {
  double low = 0, high = 1;
  if (bounds(valueId, specifier, player, low, high)) return high;
  return SkinInterface::getMaximum(valueId, specifier, player);
}

// The single source of ranges for getMinimum, getMaximum, the fractions and the holding in
// setValue. It returns false without touching low and high when the word is not known here. Words
// that need no deck come first, since a sampler slot or the mixer has none.
bool TurnovaSkinInterface::bounds(int valueId, const std::string& specifier, int player, double& low, double& high) {
  if (!owner) return false;
  TurnovaPlayer* d = scopeOf(owner, player).deck;
  // Returns true so that each case can fill the range and answer in one statement.
  auto set = [&](double a, double b) {
    low = a;
    high = b;
    return true;
  };
  auto timeBounds = [&]() {
    if (specifier == "mm" || specifier == "ss") return set(0, 60);
    if (specifier == "ff") return set(0, 100);
    // In milliseconds. A negative length is taken as 0, so the upper end never lies below the
    // lower one.
    return set(0, d ? std::max(0.0, d->getLengthMs()) : 0.0);
  };
  switch (valueId) {
    case kVolumeMaster:
    case kVolumeCuemaster:
    case kVolumeCueallchannels:
    case kCrossfader:
    case kCrossfaderto:
    case kCrossfadercurve:
    case kVideocrossfader:
    case kVideocrossfaderto:
    case kCpuusage:
    case kBackgroundworker: return set(0, 1);
    case kCrossfaderspeed: return set(-5, 30);
    case kWaveformzoom:
    // In the root scale that getValue shows. Squared, the range runs from about 5 to 400.
    case kBothwaveformszoom: return set(2.23, 20);
    case kHyperdrive: return set(0, 300000);
    case kTageditfield:
      // The rating has its byte range only while a tag is being edited.
      if (specifier == "POPM" && owner->tagEditorTag) return set(0, 255);
      return set(0, 1);
    case kValueOption:
      if (specifier == "vc_gain") return set(0.1, 100);
      if (specifier == "vc_pitchvariance") return set(0, 0.1);
      if (specifier == "vc_speedmultiplier") return set(0.1, 3);
      if (specifier == "vc_signalstrength") return set(0, 65536);
      if (specifier == "buffersize") return set(0, 8192);
      if (specifier == "jogscratchsensitivity" || specifier == "jogbendsensitivity") return set(0.01, 10);
      if (specifier == "skinresize") return set(-2, 10);
      return false;
    case kSamplercc:
      if (specifier == "eq_low" || specifier == "eq_mid" || specifier == "eq_high") return set(-1, 1);
      if (specifier == "pitch") {
        // Slots 4 to 7 take the range of deck slot - 4.
        TurnovaPlayer* deck = player >= 0 && player < 8 ? owner->players[player & 3] : nullptr;
        // A pitch range of 8 percent gives speeds from 0.92 to 1.08. Without a deck to take it
        // from, 8 is assumed.
        const double range = deck ? deck->pitchRange : 8.0;
        return set(1 - range / 100, 1 + range / 100);
      }
      if (specifier == "outputchannel") return set(0, 3);
      if (specifier == "outputtoplayer") return set(-1, 3);
      return set(0, 1);
    case kLimiterCurrent: return set(0, 12);
    case kEffectbpm:
    case kEffectbpmaligned: return set(0.001, 16);
    case kEffectvst: return set(0, 1);
    case kMusicalkey: return set(-12, 12);
    default: break;
  }
  // The words below belong to a deck, and some of their ranges are read from it.
  if (!d) return false;
  switch (valueId) {
    case kVolumePlayer:
    case kVolumeCue:
    case kPanLr:
    case kPanFr:
    case kLoopMove:
    case kVuPlayer:
    case kTouchpadx:
    case kTouchpady:
    case kVideoeffectstrength:
    case kLfoEnabled:
    case kLfoShape:
    case kLfoMinvalue:
    case kLfoMaxvalue:
    case kDisc: return set(0, 1);
    case kCrossfaderselection:
    case kVideocrossfaderselection: return set(0, 2);
    case kPitch:
    case kPitchto: {
      // A negative range counts as 0. The minimum then equals the maximum, and linearFraction
      // answers 0 instead of dividing by it.
      const double range = std::max(0.0, d->pitchRange);
      return set(-range, range);
    }
    case kPitchrange: return set(0, 100);
    case kPitchstartupspeed:
    case kPitchbrakespeed: return set(0, 10000);
    case kTimeelapsed:
    case kTimeremaining:
    case kTracklength:
    case kCuepoint:
    case kCuepointaligned: return timeBounds();
    case kBeatleds: return set(1, 4);
    case kBpm:
    case kBpmdetection: return set(0, 250);
    case kBeatsync: return set(-1, 1);
    // The upper end is what the deck expects to decode per second, so the fraction reads as a
    // share of a perfect signal.
    case kVinylcontrolQuality: return set(0, d->expectedCodesPerSecond);
    case kVinylcontrolSpeedmultiplier: return set(0, 2);
    case kLfoSpeed: return set(0.03125, 16);
    case kEffect:
    case kSurroundeffect:
      // The table's bounds serve both chains, so a word has the same range on either.
      if (const EffectWord* w = findEffectWord(specifier)) return set(w->low, w->high);
      return false;
    default: return false;
  }
}

// ---- Fractions ----

double TurnovaSkinInterface::getRelative(int valueId, const std::string& specifier, int player) {
  if (owner) {
    TurnovaPlayer* d = scopeOf(owner, player).deck;
    // Reading a motorised wheel is more than a read: each branch also notes the reported speed on
    // the deck. Polling these words from elsewhere would move that note and its time.
    if (valueId == kMotorizedjogwheel && d) {
      if (hasPrefix(specifier, "pitchabs")) {
        double v = getValue(valueId, specifier, player);
        double s = d->getSpeed(true);
        // Cut to thousandths before it is noted, so smaller drifts of the speed do not count as a
        // new report.
        if (specifier == "pitchabs001") s = std::trunc(s * 1000) / 1000;
        reportSpeed(*d, s);
        return fourteenBitFraction(finite(v) ? v : 0);
      }
      if (specifier == "pitchdenonplus" || specifier == "pitchdenonmin") {
        // Two one-sided words share one deviation in percent. Only the side the speed lies on
        // reports it, so polling both in turn does not overwrite the note back and forth.
        const double p = (std::abs(d->getSpeed(true)) - 1) * 100;
        if (specifier == "pitchdenonplus") {
          if (p >= 0) reportSpeed(*d, std::trunc(p) / 100 + 1);
          // The percentage itself is to arrive as a 7-bit number, hence the division by 127: 50
          // percent gives 50/127. It is capped at 100.
          return p <= 0 ? 0 : p >= 100 ? 100.0 / 127 : p / 127;
        }
        if (p <= 0) reportSpeed(*d, std::trunc(p) / 100 + 1);
        // The mirror image for slower speeds, given as a positive number and capped at 70.
        return p <= -70 ? 70.0 / 127 : p >= 0 ? 0 : -p / 127;
      }
    }
    // Has uneven steps of its own, so the linear scale and the bounds are not used.
    if (valueId == kEffectbpmaligned) return alignedEffectFraction(getValue(valueId, specifier, player));
    const double low = getMinimum(valueId, specifier, player), high = getMaximum(valueId, specifier, player);
    // Sensitivity 1 sits in the middle of the slider, though the range reaches to 10.
    if (valueId == kValueOption && (specifier == "jogscratchsensitivity" || specifier == "jogbendsensitivity"))
      return splitScaleFraction(getValue(valueId, specifier, player), high);
    if ((valueId == kEffect || valueId == kSurroundeffect) && d)
      if (const EffectWord* w = findEffectWord(specifier)) {
        // The gain is measured against the track's own replay gain, so the middle of the slider is
        // the track's normal level. With an amp of 0.8 a value of 1.2 is a ratio of 1.5, and with
        // high = 4 that gives 0.5 + 0.5 x 0.5 / 3, about 0.583. An amp of 0 gives 0 and no
        // division.
        if (w->scale == EffectScale::ReplayGain) {
          const double amp = d->getReplayGainAmp();
          const double a = amp > 0 ? getValue(valueId, specifier, player) / amp : 0;
          return a <= 1 ? 0.5 * a : splitScaleFraction(a, high);
        }
        // Spreads the low frequencies over more of the slider. For eq_lowfreq, 180 Hz is linearly
        // only 0.0085 of the range from 10 to 20000, but its fourth root is about 0.30.
        if (w->scale == EffectScale::FourthRoot) {
          const double linear = linearFraction(getValue(valueId, specifier, player), low, high);
          return std::pow(linear, 0.25);
        }
      }
    // A script has no number to scale, so the base class deals with it.
    if (valueId != kValueExecuteScript) return linearFraction(getValue(valueId, specifier, player), low, high);
  }
  return SkinInterface::getRelative(valueId, specifier, player);
}

// Always returns a number from 0 to 1. Equal or infinite bounds give 0, and a value that is not
// finite is taken as low and gives 0 too. Sorting the ends before the clamp lets reversed bounds
// work: from 10 down to 0, the value 2.5 gives 0.75.
double linearFraction(double v, double low, double high) {
  if (!(high != low) || !finite(low) || !finite(high)) return 0;
  if (!finite(v)) v = low;
  v = std::clamp(v, std::min(low, high), std::max(low, high));
  return (v - low) / (high - low);
}

// The time moves only when the speed differs from the last report, so lastSeekTime marks the
// latest change and not the latest poll.
void TurnovaSkinInterface::reportSpeed(TurnovaPlayer& d, double s) {
  if (s == d.lastReportedSpeed) return;
  d.lastReportedSpeed = s;
  d.lastSeekTime = deckClock();
}

// A clock set on the front end wins, which lets tests hold time still. The system's clock serves
// otherwise.
double TurnovaSkinInterface::deckClock() { return owner && owner->clock ? owner->clock() : now(); }

// Undoes getRelative scale by scale and hands the result to setValue, which holds it in bounds and
// does the writing. A scale changed in one of the two has to change in the other, or a slider
// jumps when it is released.
void TurnovaSkinInterface::setRelative(int valueId, const std::string& specifier, int player, double fraction) {
  if (!owner || valueId == kValueExecuteScript) return SkinInterface::setRelative(valueId, specifier, player, fraction);
  if (!finite(fraction)) return;
  const double r = std::clamp(fraction, 0.0, 1.0);
  TurnovaPlayer* d = scopeOf(owner, player).deck;
  const double low = getMinimum(valueId, specifier, player), high = getMaximum(valueId, specifier, player);
  // Goes to effectbpm and not back to its own word, because setting the aligned word snaps again
  // with coarser steps: 0.03125 beats would be raised to 0.125.
  if (valueId == kEffectbpmaligned) return setValue(kEffectbpm, specifier, player, alignedEffectBeatsOfFraction(r));
  // The lowest end gives 0, which setValue then raises to the minimum of 0.01.
  if (valueId == kValueOption && (specifier == "jogscratchsensitivity" || specifier == "jogbendsensitivity"))
    return setValue(valueId, specifier, player, splitScaleValue(r, high));
  if ((valueId == kEffect || valueId == kSurroundeffect) && d)
    if (const EffectWord* w = findEffectWord(specifier)) {
      if (w->scale == EffectScale::ReplayGain) {
        const double amp = d->getReplayGainAmp();
        // With an amp of 0.8 and high = 4, a fraction of about 0.583 gives 0.8 x 1.5 = 1.2, the
        // value getRelative started from.
        return setValue(valueId, specifier, player, amp * (r <= 0.5 ? 2 * r : (r - 0.5) * 2 * (high - 1) + 1));
      }
      // The fourth power undoes the fourth root. Halfway on eq_lowfreq gives 10 + 19990 x 0.0625,
      // about 1259 Hz.
      if (w->scale == EffectScale::FourthRoot) return setValue(valueId, specifier, player, low + (high - low) * r * r * r * r);
    }
  setValue(valueId, specifier, player, low + (high - low) * r);
}

// ---- Resets ----

void TurnovaSkinInterface::resetValue(int valueId, const std::string& specifier, int player) {
  if (!owner) return SkinInterface::resetValue(valueId, specifier, player);
  // Resets go through the ordinary setters, so they are held in bounds and have the same side
  // effects as a move by hand.
  auto value = [&](double v) { setValue(valueId, specifier, player, v); };
  auto fraction = [&](double r) { setRelative(valueId, specifier, player, r); };
  switch (valueId) {
    case kVolumeMaster: return value(1.0);
    case kCrossfader:
    case kCrossfaderto:
    case kVideocrossfader:
    case kVideocrossfaderto:
    case kPanLr:
    case kPanFr: return value(0.5);
    case kWaveformzoom:
    // setValue squares it, so the stored zoom becomes 40.
    case kBothwaveformszoom: return value(std::sqrt(40.0));
    case kVolumePlayer: return value(0.99);
    case kPitchrange: return value(8.0);
    case kVinylcontrolSpeedmultiplier: return value(1.0);
    case kValueOption:
      if (specifier == "vc_gain" || specifier == "jogscratchsensitivity" || specifier == "jogbendsensitivity" ||
          specifier == "vc_speedmultiplier")
        return value(1.0);
      if (specifier == "vc_pitchvariance") return value(0.0003);
      // The other own options go to 0. For the signal strength that changes nothing, as setValue
      // has no branch that writes it.
      if (isOwnOption(specifier)) return value(0);
      break;
    case kSamplercc:
      if (specifier == "volume") return fraction(1.0);
      // The middle of each range is neutral: 0 for the equaliser's -1 to 1, and speed 1 for the
      // pitch, however wide the deck's pitch range is.
      if (specifier == "eq_low" || specifier == "eq_mid" || specifier == "eq_high" || specifier == "pitch")
        return fraction(0.5);
      return;  // the other slot values keep theirs
    case kEffect:
    case kSurroundeffect:
      if (const EffectWord* w = findEffectWord(specifier)) {
        if (specifier == "tempo_automatic") return;  // no number to reset
        // The table says how its reset is meant. For echo_lowpass, 1.0 is a fraction and gives
        // 20000; for eq_lowfreq, 180 is the value itself.
        return w->resetIsFraction ? fraction(w->reset) : value(w->reset);
      }
      break;
    default: break;
  }
  // Everything without a rule of its own goes to 0, or to the nearest bound where 0 lies outside
  // the range.
  value(0);
}

// ---- setValue ----

bool TurnovaSkinInterface::heldInBounds(int valueId, const std::string& specifier) {
  switch (valueId) {
    case kEffectbpm:
    case kEffectbpmaligned:
    case kLoopMove:
    case kTimeelapsed:
    case kTouchpadx:
    case kTouchpady:
    case kValueExecuteScript:
    case kValueVariable: return false;
    case kValueOption: return isOwnOption(specifier);
    case kEffect:
    // loop_length carries frames, while its table bounds are 0 to 1. Holding it would cut a loop
    // of 22050 frames to a single one.
    case kSurroundeffect: return findEffectWord(specifier) != nullptr && specifier != "loop_length";
    // Relies on the order of the ids: those below the first front-end word belong to the engine
    // and are not held here.
    default: return valueId >= kVolumeMaster;
  }
}

void TurnovaSkinInterface::setValue(int valueId, const std::string& specifier, int player, double v) {
  if (!owner) return SkinInterface::setValue(valueId, specifier, player, v);
  // Players 4 to 7 exist only for the sampler's words. Stopping the others here keeps a write
  // meant for a deck from reaching the base class with a slot number.
  if (player >= 8 || (player >= 4 && valueId != kSampler && valueId != kSamplercc && valueId != kSamplertext)) return;
  // Comes before the holding, because clamp does not turn NaN into a number.
  if (!finite(v)) {
    logOnce("A value that is not a number was refused: " + lookupValueName(valueId));
    return;
  }
  if (heldInBounds(valueId, specifier)) {
    double low = 0, high = 0;
    // The ends are sorted because clamp requires its lower limit not to exceed the upper one.
    if (bounds(valueId, specifier, player, low, high)) v = std::clamp(v, std::min(low, high), std::max(low, high));
  }
  Turnova& app = *owner;
  TurnovaPlayer* d = scopeOf(owner, player).deck;
  FrontEndSettings* s = settingsOf(owner);
  switch (valueId) {
    case kVolumeMaster:
      app.setMasterVolume(v);
      // The decks are reapplied once the new master volume is in place, so they work with the new
      // value.
      app.reapplyDecks();
      return;
    case kVolumeCuemaster: return app.setCueMasterVolume(v);
    case kVolumeCueallchannels: return app.setCueAllChannels(v);
    case kCrossfader:
      // Present place and target are set together. With an older target left behind, the fader
      // would still have somewhere else to go.
      app.setCrossfader(false, v);
      app.setCrossfader(true, v);
      return;
    case kCrossfaderto: return app.setCrossfader(true, v);
    case kCrossfaderspeed: app.crossfaderSpeed = v; return;
    case kCrossfadercurve:
      app.crossfaderCurve = v;
      // The fader is set to the place it already has, so that its effect is worked out again under
      // the new curve before the decks are reapplied.
      app.setCrossfader(false, app.getCrossfader(false));
      app.reapplyDecks();
      return;
    case kVideocrossfader:
      app.setVideoCrossfader(v, false);
      app.setVideoCrossfader(v, true);
      return;
    case kVideocrossfaderto: return app.setVideoCrossfader(v, true);
    // Squares the shown value, as getValue takes the root.
    case kWaveformzoom: app.waveformZoom = v * v; return;
    case kBothwaveformszoom: app.bothWaveformsZoom = v * v; return;
    case kHyperdrive: app.preListenMs = v; return;
    case kTageditfield:
      // The value has been held to 0 to 255 by now, so the cast fits a byte. Without a tag the
      // write is dropped.
      if (specifier == "POPM" && app.tagEditorTag) app.tagEditorTag->setRatingByte(static_cast<int>(v));
      return;
    case kValueOption:
      if (!isOwnOption(specifier)) break;
      if (specifier == "buffersize") {
        app.bufferSize = static_cast<int>(v);
        // Kept twice, in the running front end and in the settings. Without settings it holds for
        // this run only.
        if (s) s->bufferSize = app.bufferSize;
      } else if (specifier == "skinresize") {
        app.skinResize = v;
        if (s) s->skinResize = v;
      } else if (specifier == "jogscratchsensitivity") {
        // Has no place outside the settings, so without them the write is lost and reads keep
        // answering 1.
        if (s) s->hidJogWheelScratchSensitivity = v;
      } else if (specifier == "jogbendsensitivity") {
        if (s) s->hidJogWheelBendSensitivity = v;
      } else if (d && specifier == "vc_gain") {
        d->setTimecodeSensitivity(v);
        // Indexing by player is allowed because d exists only for 0 to 3. Deck, routing and
        // settings have to carry the same gain, so a change here must reach all three.
        app.audioRouting[player].vcGain = v;
        if (s) s->decks[player].vcGain = v;
      } else if (d && specifier == "vc_pitchvariance") {
        d->setPitchSmoothing(v);
        app.audioRouting[player].vcPitchVariance = static_cast<float>(v);
        if (s) s->decks[player].vcPitchVariance = static_cast<float>(v);
      } else if (d && specifier == "vc_speedmultiplier") {
        d->setVinylSpeedMultiplier(v);
      }
      return;
    case kSamplercc: {
      // The upper end of the slot range was enforced at the top of the method; only negative
      // numbers are left to refuse.
      if (!app.sampler || player < 0 || !isSamplerWord(specifier)) break;
      Sampler& sm = *app.sampler;
      if (specifier == "volume") sm.setMainVolume(player, v);
      else if (specifier == "volume_cue") sm.setCueVolume(player, v);
      else if (specifier == "eq_low") sm.setEq(player, 0, v);
      else if (specifier == "eq_mid") sm.setEq(player, 1, v);
      else if (specifier == "eq_high") sm.setEq(player, 3, v);
      else if (specifier == "pitch") sm.setParameter(player, kPlayerSpeed, v, 0);
      else if (specifier == "outputchannel") sm.setOutputChannel(player, static_cast<int>(v));
      else sm.setOutputToPlayer(player, static_cast<int>(v));
      return;
    }
    default: break;
  }
  // True means that the deck has dealt with the word, even if nothing changed. Only words unknown
  // to it reach the base class.
  if (d && setDeckValue(*d, valueId, specifier, player, v)) return;
  SkinInterface::setValue(valueId, specifier, player, v);
}

// Writes one word to a deck that exists, with the value already finite and, where the word is
// held, inside its bounds. Several cases call setValue or setRelative again for another word, so
// those pass through that word's own checks.
bool TurnovaSkinInterface::setDeckValue(TurnovaPlayer& d, int valueId, const std::string& specifier, int player,
                                        double v) {
  const bool temporary = hasPrefixNoCase(specifier, "temp");
  switch (valueId) {
    case kVolumePlayer: d.setVolume(specifier == "rear", v); return true;
    case kVolumeCue: d.setCueLevel(v); return true;
    case kCrossfaderselection: d.setCrossfaderSide(static_cast<int>(v)); return true;
    case kVideocrossfaderselection: d.setVideoCrossfaderSide(static_cast<int>(v)); return true;
    case kPanLr: d.setBalance(v); return true;
    case kPanFr: d.setFrontRearBalance(v); return true;
    case kPitch: d.setSpeed(v / 100 + 1, true); return true;
    case kPitchto: d.setSpeedTarget(v / 100 + 1); return true;
    case kPitchrange: d.pitchRange = v; return true;
    case kPitchstartupspeed:
      d.startupTime = v;
      // With a specifier that begins with "temp" the time applies now but is not kept as the
      // default, which becomes 0. The brake time works the same way.
      d.defaultStartupTime = temporary ? 0 : v;
      return true;
    case kPitchbrakespeed:
      d.brakeTime = v;
      d.defaultBrakeTime = temporary ? 0 : v;
      return true;
    case kTimeelapsed: d.setPositionMs(specifier == "aligned", v); return true;
    case kLoopMove: {
      const double fpm = framesPerMs(d);
      // The distance and the old end are both read before the start is written, since afterwards
      // the old start is gone. Moving both ends by the same amount keeps the length: a loop from
      // 1000 to 3000 ms set to 1500 ends at 3500.
      const double delta = v - d.getEngineParameter(kPlayerLoopIn) / fpm;
      const double out = d.getEngineParameter(kPlayerLoopOut);
      d.setEngineParameter(kPlayerLoopIn, v * fpm, 0);
      d.setEngineParameter(kPlayerLoopOut, out + delta * fpm, 0);
      return true;
    }
    case kTouchpadx:
    case kTouchpady: {
      const int k = valueId == kTouchpadx ? 0 : 1;
      const int id = (k ? d.touchpadYValue : d.touchpadXValue);
      if (id == 0 || id == kTouchpadx || id == kTouchpady) return true;
      // Pads are not held by setValue, so the fraction is cut to 0 to 1 here before it goes to the
      // bound value.
      setRelative(id, (k ? d.touchpadYSpecifier : d.touchpadXSpecifier), player, std::clamp(v, 0.0, 1.0));
      return true;
    }
    case kMusicalkey: {
      // Rounds to the nearest whole semitone and turns it into a speed: 1.4 becomes 1 and gives
      // about 1.0595.
      const double s = std::pow(2.0, std::floor(v + 0.5) / 12);
      // Written to the speed that getValue reads the key from. On the pitch path the deck's range
      // still applies: two semitones need about 12.2 percent, and a range of 8 holds it at 8.
      if (tempoControlOn(d, player)) setValue(kEffect, "tempo_tempo", player, s);
      else setValue(kPitch, "", player, (s - 1) * 100);
      return true;
    }
    case kVinylcontrolSpeedmultiplier: d.setVinylSpeedMultiplier(v); return true;
    case kVideoeffectstrength: d.videoEffectStrength = v; return true;
    case kLfoEnabled: d.lfoEnabled = v > 0.5; return true;
    case kLfoShape: d.lfoShape = v < 0.3 ? 0 : v < 0.6 ? 1 : 2; return true;
    case kLfoSpeed: d.lfoPeriod = v; return true;
    case kLfoMinvalue: d.lfoMinimum = v; return true;
    case kLfoMaxvalue: d.lfoMaximum = v; return true;
    case kEffect: setEffectValue(d, specifier, v); return true;
    case kSurroundeffect: setSurroundValue(d, specifier, v); return true;
    case kEffectvst: {
      EffectGroup* chain = nullptr;
      int slot = 0, parameter = 0;
      // An address that leads nowhere is dropped, and the word still counts as handled.
      if (pluginAddress(d, specifier, chain, slot, parameter))
        chain->setParameter(kEffectPluginFirst + slot, parameter, 0, v);
      return true;
    }
    case kEffectbpm: {
      double frames = 0;
      // Loops are measured in frames of the track, so the playing speed is left out and the
      // track's rate is used. At 120 beats a minute and 44100 Hz, one beat is 22050 frames.
      if (hasPrefix(specifier, "loop")) {
        const double bpm = d.getBpm(false, true);
        if (!(bpm > 0)) return true;
        frames = 60 / bpm * v * d.getTrackSampleRate();
      } else {
        // Effects work on the sound as heard, so speed and output rate count. At 120 beats a
        // minute, speed 1.5 and 48000 Hz, a beat is 60 / 180 x 48000 = 16000 frames.
        const double bpm = d.getBpm(false, true) * d.getSpeed(true);
        if (!(bpm > 0)) return true;
        frames = 60 / bpm * v * owner->getSampleRate();
      }
      // Calls setEffectValue directly and not setValue, so the length in frames is not held to the
      // table's range and long beat lengths stay as asked.
      if (finite(frames)) setEffectValue(d, specifier, frames);
      return true;
    }
    case kEffectbpmaligned: setValue(kEffectbpm, specifier, player, alignedEffectBeats(v)); return true;
    default: return false;
  }
}

// The shared end of both ways to set an effect, by value and by beats. It writes to the deck, its
// engine or its first chain, and then carries out what some words bring along.
void TurnovaSkinInterface::setEffectValue(TurnovaPlayer& d, const std::string& specifier, double v) {
  const EffectWord* w = findEffectWord(specifier);
  if (!w) return;
  if (w->effect < 0) {
    switch (w->parameter) {
      case 0:
        d.referenceSpeed = v;
        // The new speed takes effect only once tempo control is applied, after the field is set.
        d.applyTempoControl();
        return;
      case 1:
        d.tempoMix = v;
        d.applyTempoControl();
        return;
      case 3: d.setEngineParameter(kPlayerTempoInterpolation, v, 0); return;
      // Turns frames back into beats, since the deck sets its loop by beats. Without a tempo there
      // is no beat to measure with, and the loop stays as it is.
      case 4: {
        const double bpm = d.getBpm(false, true);
        const double beatFrames = bpm > 0 ? 60 / bpm * d.getTrackSampleRate() : 0;
        if (beatFrames > 0) d.setLoopLengthBeats(v / beatFrames);
        return;
      }
      default: return;
    }
  }
  if (!d.effects) return;
  d.effects->setParameter(w->effect, w->parameter, 0, v);
  // Both chains keep the same echo length, so their echoes stay in time with each other.
  if (specifier == "echo_length" && d.effects2) d.effects2->setParameter(kEffectEcho, 1, 0, v);
  if (specifier == "echo_echo_mutemax") {
    // Near full strength the echo's source is shut, so only the sound already in the echo goes on.
    // Below that it is opened again, but only if it was shut: a source set partly open, say 0.5,
    // is left alone.
    if (v >= 0.99) d.effects->setParameter(kEffectEcho, 3, 0, 0);
    else if (d.effects->getParameter(kEffectEcho, 3, 0) <= 0.01) d.effects->setParameter(kEffectEcho, 3, 0, 1);
  }
  // With the cue taken before the effects, the gain also bears on the deck's volume, so the
  // present volume is set again after the gain is in.
  if (specifier == "amp_set" && owner->cuePreFx) d.setVolume(false, d.volume);
}

void TurnovaSkinInterface::setSurroundValue(TurnovaPlayer& d, const std::string& specifier, double v) {
  EffectGroup* second = d.effects2;
  if (!second || specifier.empty()) return;
  // Switched on by any write, also by a word that none of the branches below knows.
  second->setEffectState(kEffectEqualiser, 1);
  second->setEffectState(kEffectEcho, 1);
  if (specifier == "filter_position") {
    // The filter is switched on only when it is used, unlike the two above.
    second->setEffectState(kEffectFilter, 1);
    second->setParameter(kEffectFilter, 100, 0, v);
  } else if (specifier == "eq_low") {
    second->setParameter(kEffectThreeBand, 0, 0, v);
  } else if (specifier == "eq_mid") {
    second->setParameter(kEffectThreeBand, 3, 0, v);
  } else if (specifier == "eq_high") {
    second->setParameter(kEffectThreeBand, 6, 0, v);
  } else if (specifier == "echo_length") {
    // Writes the length to both chains, as setEffectValue does from the other side.
    if (d.effects) d.effects->setParameter(kEffectEcho, 1, 0, v);
    second->setParameter(kEffectEcho, 1, 0, v);
  } else if (specifier == "echo_echo") {
    // Takes over the first chain's length before the strength goes up, so the second echo starts
    // in time with the first.
    second->setParameter(kEffectEcho, 1, 0, chainParameter(d.effects, kEffectEcho, 1));
    second->setParameter(kEffectEcho, 2, 0, v);
  } else if (specifier == "echo_source") {
    second->setParameter(kEffectEcho, 3, 0, v);
  } else if (specifier == "echo_source_end") {
    second->setParameter(kEffectEcho, 9, 0, v);
  }
}

}  // namespace deckcore
