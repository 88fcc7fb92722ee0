// The plain source of the value engine: deckcore's exports, and the neighbours whose records
// are not built yet answering "none" (the deck effect table, loops, LFOs, sample slots and
// scripts; their issues fill these in).
#include "deckcore/deck.h"
#include "deckcore/effects.h"
#include "deckcore/output.h"
#include "deckcore/sampler.h"
#include "deckcore/timebase.h"
#include "effects/deck_effects.h"
#include "shell/deckcore_binding.h"
#include "skin/skin.h"
#include "skin/value_engine.h"

TNV_DECKCORE_IMPORT(dsp_getNbPresets)
TNV_DECKCORE_IMPORT(dsp_getCurrentPreset)
TNV_DECKCORE_IMPORT(dsp_getEffectState)
TNV_DECKCORE_IMPORT(getASIOCPUUsage)
TNV_DECKCORE_IMPORT(getWavoCPUUsage)
TNV_DECKCORE_IMPORT(getBatteryStatus)
TNV_DECKCORE_IMPORT(sampler_GetVolume)
TNV_DECKCORE_IMPORT(sampler_GetEQParameter)
TNV_DECKCORE_IMPORT(sampler_GetParameter)
TNV_DECKCORE_IMPORT(dsp_asio_getLiveRecording)

namespace turnova {

std::optional<EffectParameterRange> ValueEngineSources::effectParameter(int, const QString&) { return std::nullopt; }
bool ValueEngineSources::resetEffectParameter(int, const QString&) { return false; }
std::optional<EffectSwitch> ValueEngineSources::effectRecord(int deck, const QString& name) {
  // Until the effect table lands, only the tempo control keeps an on/off state.
  if (name.compare(u"tempocontrol", Qt::CaseInsensitive) == 0) return EffectSwitch{tempoControlOn(deck)};
  return std::nullopt;
}
double ValueEngineSources::loopBeats(int) { return 0; }
LfoReading ValueEngineSources::lfo(int) { return {}; }
int ValueEngineSources::nbPresets(int deck, int slot) { return dc::dsp_getNbPresets(deck, slot); }
int ValueEngineSources::currentPreset(int deck, int slot) { return dc::dsp_getCurrentPreset(deck, slot); }
int ValueEngineSources::effectState(int chain, int effect) { return dc::dsp_getEffectState(chain, effect); }
int ValueEngineSources::vinylQualityMax(int) { return 0; }
double ValueEngineSources::cpuUsage() { return dc::getASIOCPUUsage() + dc::getWavoCPUUsage(); }
double ValueEngineSources::batteryStatus() { return dc::getBatteryStatus(); }
SampleSlotReading ValueEngineSources::sampleSlot(int) { return {}; }
double ValueEngineSources::samplerVolume(int slot, int output) { return dc::sampler_GetVolume(slot, output); }
double ValueEngineSources::samplerEq(int slot, int band) { return dc::sampler_GetEQParameter(slot, band); }
double ValueEngineSources::samplerParameter(int slot, int id) { return dc::sampler_GetParameter(slot, id, 0); }
bool ValueEngineSources::samplerWindowVisible() { return false; }
int ValueEngineSources::liveRecording(int deck, int& mode) {
  int m = 0;
  const int pair = dc::dsp_asio_getLiveRecording(deck, &m);
  mode = m;
  return pair;
}
double ValueEngineSources::runScript(const QString& script, int player, bool) {
  turnova::runScript(script, player);
  return 0;
}

namespace {
ValueEngineSources* installedSources = nullptr;
}

ValueEngineSources& valueEngineSources() {
  static ValueEngineSources plain;
  return installedSources ? *installedSources : plain;
}
void setValueEngineSources(ValueEngineSources* sources) { installedSources = sources; }

}  // namespace turnova
