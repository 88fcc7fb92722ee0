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

// Setting values and texts are built by a later issue: they answer with their fallbacks, except
// the deck effect parameters, effect lengths in beats and the LFO fields, which already have
// their owners. Weak, so tests put in their own.
namespace turnova {

[[gnu::weak]] void skinSetValue(ValueId id, const QString& specifier, double value, int player) {
  if (player < 0 || player >= 4) return;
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
    setLfoValue(lfos[static_cast<std::size_t>(player)], id, value, specifier);
  }
}
[[gnu::weak]] QString skinGetText(ValueId id, const QString& specifier, int player, const QString&) {
  return formatDigitPattern(skinGetValue(id, specifier, player), u"0.0");
}

}  // namespace turnova
