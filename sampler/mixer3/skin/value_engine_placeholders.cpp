#include <cmath>

#include "decks/deck_engine.h"
#include "decks/deck_operations.h"
#include "decks/deck_state.h"
#include "effects/deck_effects.h"
#include "effects/lfo.h"
#include "shell/settings.h"
#include "shell/sound_engine.h"
#include "skin/object_ids.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"

// Parts of the value engine and of its sources that are built by later issues: reading values,
// states, setting values and texts answer with their fallbacks, except the deck effect
// parameters, effect lengths in beats and the LFO fields, which already have their owners; the
// deck record has no play position or length yet and the engine no plug-in presets or vinyl
// quality. Weak, so tests put in their own.
namespace turnova {
namespace {

bool isDeck(int player) { return player >= 0 && player < 4; }
LFOState& lfoOf(int player) { return lfos[static_cast<std::size_t>(player)]; }

}  // namespace

[[gnu::weak]] double skinGetValue(ValueId id, const QString& specifier, int player) {
  if (!isDeck(player)) return 0;
  if (id == kValueEffect) return effectValue(player, specifier);
  if (id >= kValueLfoEnabled && id <= kValueLfoMaxvalue) return lfoValue(lfoOf(player), id);
  return 0;
}
[[gnu::weak]] bool skinGetState(ValueId id, const QString& specifier, CSkinWindow&, int player) {
  return skinGetValue(id, specifier, player) > 0;
}
[[gnu::weak]] void skinSetValue(ValueId id, const QString& specifier, double value, int player) {
  if (!isDeck(player)) return;
  if (id == kValueEffect) {
    setEffectValue(player, specifier, value);
  } else if (id == kValueEffectbpm) {
    // The loop counts frames of the file at the track's own tempo, the other effects output
    // samples at the heard tempo.
    double rate, tempo;
    if (specifier.startsWith(QLatin1String("loop"), Qt::CaseInsensitive)) {
      rate = std::round(deckEngine().dsp_asio_getPlayerParameter(player, 4, 0, 0));
      if (specifier == QLatin1String("loop_length")) players[static_cast<std::size_t>(player)].loopBeats = static_cast<float>(value);
      tempo = GetBPM(player, true, false);
    } else {
      rate = settings.outputDriver.startsWith(QLatin1String("ASIO"), Qt::CaseInsensitive) ? deckEngine().dsp_asio_getSampleRate()
             : soundEngineRunning                                                       ? settings.sampleRate
                                                                                        : 44100;
      tempo = GetBPM(player, true, true);
    }
    skinSetValue(kValueEffect, specifier, value * 60 * rate / tempo, player);
  } else if (id >= kValueLfoEnabled && id <= kValueLfoMaxvalue) {
    setLfoValue(lfoOf(player), id, value, specifier);
  }
}
[[gnu::weak]] QString skinGetText(ValueId id, const QString& specifier, int player, const QString&) {
  return formatDigitPattern(skinGetValue(id, specifier, player), u"0.0");
}

double ValueEngineSources::pitchRange(int player) { return players.at(static_cast<std::size_t>(player)).pitchRange; }
double ValueEngineSources::positionMs(int) { return 0; }
double ValueEngineSources::lengthMs(int) { return 0; }
std::optional<EffectParameterRange> ValueEngineSources::effectParameter(int deck, const QString& name) {
  int effectIndex = 0, param = 0;
  if (!FindEffectParameter(deck, effectIndex, param, name) || effectIndex < 1 ||
      effectIndex >= static_cast<int>(deckEffects.size()))
    return std::nullopt;
  const DeckEffect& e = deckEffects[static_cast<std::size_t>(effectIndex)];
  const auto i = static_cast<std::size_t>(param);
  return EffectParameterRange{e.paramMin[i], e.paramMax[i], e.paramDefault[i], e.paramCubic[i]};
}
bool ValueEngineSources::resetEffectParameter(int deck, const QString& name) {
  if (!effectParameter(deck, name)) return false;
  SetEffectParameter(deck, 0, 0.0f, QStringLiteral("DEF ") + name);
  return true;
}
int ValueEngineSources::nbPresets(int, int) { return 0; }
int ValueEngineSources::vinylQualityMax(int) { return 0; }

namespace {
ValueEngineSources* installedSources = nullptr;
}

ValueEngineSources& valueEngineSources() {
  static ValueEngineSources plain;
  return installedSources ? *installedSources : plain;
}
void setValueEngineSources(ValueEngineSources* sources) { installedSources = sources; }

}  // namespace turnova
