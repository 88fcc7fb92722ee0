#pragma once
// The engine calls of the sampler slots and the sampler window, one method per export under the
// export's name. The slots reach the engine only through samplerEngine(), so tests put a
// recording double in its place (sampler/fake_sampler_engine.h). The real one binds
// deckcore's sampler exports and its rectangle fill by name. User-interface thread only.
#include <QString>

#include "platform/gdi/gdi.h"

namespace turnova {

class SamplerEngine {
 public:
  virtual ~SamplerEngine() = default;
  virtual void sampler_Init(double sampleRate) = 0;
  virtual void sampler_LoadSample(int slot, const QString& path) = 0;
  virtual void sampler_SetParameter(int slot, int id, double value, double extra) = 0;
  virtual double sampler_GetParameter(int slot, int id, int index) = 0;
  virtual double sampler_GetBPMParameter(int slot, int id) = 0;
  virtual void sampler_SetEQParameter(int slot, int index, double value) = 0;
  virtual double sampler_GetEQParameter(int slot, int index) = 0;
  virtual void sampler_SetVolume(int slot, int pair, double value) = 0;
  virtual double sampler_GetVolume(int slot, int which) = 0;
  virtual void sampler_CreateFromPlayer(int slot, int deck, double firstFrame, double endFrame) = 0;
  // 0 when the file was written and the slot streams from it; -1 when nothing was written.
  virtual int sampler_StoreToDisk(int slot, const QString& path, int offset) = 0;
  // The engine's rectangle fill on a device context (the waveform's bars).
  virtual void vLineStraightSimple(tnv::gdi::HDC dc, int x1, int y1, int x2, int y2, tnv::gdi::Colour colour) = 0;
};

// The engine in force: deckcore's unless another was set; null puts deckcore's back.
SamplerEngine& samplerEngine();
void setSamplerEngine(SamplerEngine* engine);

}  // namespace turnova
