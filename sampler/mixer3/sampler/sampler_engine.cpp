/*
 * Routes the sampler calls to the deckcore library, or to a substitute set through
 * setSamplerEngine. Callers ask samplerEngine() for the interface and do not see which one
 * answers. The real implementation keeps no state and forwards each call unchanged, apart from
 * turning Qt strings into a UTF-16 pointer and a length.
 */
#include "sampler/sampler_engine.h"

#include "deckcore/draw.h"
#include "deckcore/sampler.h"
#include "shell/deckcore_binding.h"

// The imported functions are called below under dc::, one import for each method of the class.
TNV_DECKCORE_IMPORT(sampler_Init)
TNV_DECKCORE_IMPORT(sampler_LoadSample)
TNV_DECKCORE_IMPORT(sampler_SetParameter)
TNV_DECKCORE_IMPORT(sampler_GetParameter)
TNV_DECKCORE_IMPORT(sampler_GetBPMParameter)
TNV_DECKCORE_IMPORT(sampler_SetEQParameter)
TNV_DECKCORE_IMPORT(sampler_GetEQParameter)
TNV_DECKCORE_IMPORT(sampler_SetVolume)
TNV_DECKCORE_IMPORT(sampler_GetVolume)
TNV_DECKCORE_IMPORT(sampler_CreateFromPlayer)
TNV_DECKCORE_IMPORT(sampler_StoreToDisk)
TNV_DECKCORE_IMPORT(vLineStraightSimple)

namespace turnova {
namespace {

class DeckcoreSamplerEngine final : public SamplerEngine {
 public:
  // The dc:: prefix is essential in these methods: the bare name would find the member itself and
  // recurse without end.
  void sampler_Init(double sampleRate) override { dc::sampler_Init(sampleRate); }
  void sampler_LoadSample(int slot, const QString& path) override {
    // The pointer refers to the string's own buffer, and the length is passed in UTF-16 units, not
    // characters: one outside the basic plane counts as two.
    dc::sampler_LoadSample(slot, reinterpret_cast<const char16_t*>(path.utf16()), static_cast<int>(path.size()));
  }
  void sampler_SetParameter(int slot, int id, double value, double extra) override {
    dc::sampler_SetParameter(slot, id, value, extra);
  }
  double sampler_GetParameter(int slot, int id, int index) override { return dc::sampler_GetParameter(slot, id, index); }
  double sampler_GetBPMParameter(int slot, int id) override { return dc::sampler_GetBPMParameter(slot, id); }
  void sampler_SetEQParameter(int slot, int index, double value) override {
    dc::sampler_SetEQParameter(slot, index, value);
  }
  double sampler_GetEQParameter(int slot, int index) override { return dc::sampler_GetEQParameter(slot, index); }
  void sampler_SetVolume(int slot, int pair, double value) override { dc::sampler_SetVolume(slot, pair, value); }
  double sampler_GetVolume(int slot, int which) override { return dc::sampler_GetVolume(slot, which); }
  void sampler_CreateFromPlayer(int slot, int deck, double firstFrame, double endFrame) override {
    dc::sampler_CreateFromPlayer(slot, deck, firstFrame, endFrame);
  }
  int sampler_StoreToDisk(int slot, const QString& path, int offset) override {
    return dc::sampler_StoreToDisk(slot, reinterpret_cast<const char16_t*>(path.utf16()),
                                   static_cast<int>(path.size()), offset);
  }
  void vLineStraightSimple(tnv::gdi::HDC dc, int x1, int y1, int x2, int y2, tnv::gdi::Colour colour) override {
    dc::vLineStraightSimple(dc, x1, y1, x2, y2, colour);
  }
};

// Not owned: whoever sets a substitute must keep it alive until null or another engine is set.
SamplerEngine* engineOverride = nullptr;

}  // namespace

SamplerEngine& samplerEngine() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Callers that hold on to it do not notice a later change of engine.
  static DeckcoreSamplerEngine deckcore;
  return engineOverride ? *engineOverride : deckcore;
}

void setSamplerEngine(SamplerEngine* engine) { engineOverride = engine; }

}  // namespace turnova
