// Chain calls the engine's exports make before the effect chain and its plug-in host answer
// them: a chain that passes audio through unchanged has a flat response and empty plug-in slots.
#include <algorithm>
#include <cstring>

#include "effects/effect_group.h"
#include "utils/spectrum/fft.h"

namespace deckcore {

void EffectGroup::getFrequencyResponse(float* out, int) {
  if (out) std::fill(out, out + 512, 1.0f);
}

fft* EffectGroup::getSpectrum() {
  if (!spectrum_) spectrum_ = std::make_unique<fft>(sampleRate_);
  return spectrum_.get();
}

void EffectGroup::loadPlugin(int, const std::string&) {}
VstEffect* EffectGroup::getPluginSlot(int) { return nullptr; }
int EffectGroup::getPresetCount(int) { return 0; }
int EffectGroup::getCurrentPreset(int) { return 0; }
void EffectGroup::setPreset(int, int) {}
int EffectGroup::getParameterCount(int) { return 0; }
void EffectGroup::getPresetName(int, int, char* out) { out[0] = '\0'; }
void EffectGroup::getParameterName(int, int, char* out) { out[0] = '\0'; }
void EffectGroup::getEffectName(int, char* out) { out[0] = '\0'; }
void EffectGroup::getParameterLabel(int, int, char* out) { out[0] = '\0'; }
void EffectGroup::getParameterDisplay(int, int, char* out) { out[0] = '\0'; }

void VstEffect::openEditor(void*) {}
void VstEffect::closeEditor() {}
const std::int16_t* VstEffect::getEditorRect() {
  static const std::int16_t kDefault[4] = {0, 0, 600, 800};
  return kDefault;
}
void VstEffect::editorIdle() {}

}  // namespace deckcore
