#pragma once
// The effect chain of a deck or an output pair, as the mix and the exports call it.
// Placeholder until the effects subsystem lands: every chain passes audio through unchanged
// (the mono path clips to 16 bits, as the real chain ends), and it remembers effect states and
// parameters so callers read back what they set.
// Threads: processing runs on one audio thread; never blocks or allocates.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/player/relaxed.h"

namespace deckcore {

class fft;

// A plug-in slot of a chain, as the exports reach its editor. Placeholder until the plug-in
// host lands: no slot holds one yet.
class VstEffect {
 public:
  virtual ~VstEffect() = default;
  virtual void openEditor(void* parent);
  virtual void closeEditor();
  // Top, left, bottom, right.
  virtual const std::int16_t* getEditorRect();
  virtual void editorIdle();
};

class EffectGroup {
 public:
  explicit EffectGroup(double sampleRate);
  virtual ~EffectGroup();

  void processStereo(float* left, float* right);
  void processMono(float* sample);
  // Control calls are virtual: tests stand a recording chain in a deck's place.
  virtual int setEffectState(int effectId, int state);
  virtual int getEffectState(int effectId);
  virtual void setParameter(int effectId, int parameter, int extra, double value);
  virtual double getParameter(int effectId, int parameter, int extra);
  // 512 response values: which -1 the equaliser and filter pair, 6 the equaliser, 15 the filter pair.
  virtual void getFrequencyResponse(float* out, int which);
  // The chain's spectrum analyser, created on first use.
  virtual fft* getSpectrum();
  // Slots 100-103; an empty path unloads the slot.
  virtual void loadPlugin(int slot, const std::string& path);
  virtual VstEffect* getPluginSlot(int slot);
  virtual int getPresetCount(int slot);
  virtual int getCurrentPreset(int slot);
  virtual void setPreset(int slot, int preset);
  virtual int getParameterCount(int slot);
  // Names into out (at most 64 bytes with the terminator).
  virtual void getPresetName(int slot, int preset, char* out);
  virtual void getParameterName(int slot, int parameter, char* out);
  virtual void getEffectName(int slot, char* out);
  virtual void getParameterLabel(int slot, int parameter, char* out);
  virtual void getParameterDisplay(int slot, int parameter, char* out);

 private:
  static constexpr int kKnownIds = 20;
  double sampleRate_;
  std::array<Relaxed<int>, kKnownIds> states_{};
  std::unique_ptr<fft> spectrum_;
};

}  // namespace deckcore
