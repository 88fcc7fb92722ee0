#include "decks/deck_state.h"
#include "skin/skin_numbers.h"
#include "skin/value_engine.h"

// Parts of the value engine and of its sources that are built by later issues: reading values,
// states, setting values and texts answer with their fallbacks; the deck record has no play
// position or length yet, the decks no effect table and the engine no plug-in presets or vinyl
// quality. Weak, so tests put in their own.
namespace turnova {

[[gnu::weak]] double skinGetValue(ValueId, const QString&, int) { return 0; }
[[gnu::weak]] bool skinGetState(ValueId id, const QString& specifier, CSkinWindow&, int player) {
  return skinGetValue(id, specifier, player) > 0;
}
[[gnu::weak]] void skinSetValue(ValueId, const QString&, double, int) {}
[[gnu::weak]] QString skinGetText(ValueId id, const QString& specifier, int player, const QString&) {
  return formatDigitPattern(skinGetValue(id, specifier, player), u"0.0");
}

double ValueEngineSources::pitchRange(int player) { return players.at(static_cast<std::size_t>(player)).pitchRange; }
double ValueEngineSources::positionMs(int) { return 0; }
double ValueEngineSources::lengthMs(int) { return 0; }
std::optional<EffectParameterRange> ValueEngineSources::effectParameter(int, const QString&) { return std::nullopt; }
bool ValueEngineSources::resetEffectParameter(int, const QString&) { return false; }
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
