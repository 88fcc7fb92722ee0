#pragma once
// One effect chain: the fixed set of effects one stereo signal runs through, a sample pair or a
// block of pairs at a time, in an order that never changes (statistics, analyser, timecode decoder, filter pair,
// bit crusher, echo, equaliser, stereo effects, flanger, tempo, gapper, plug-ins, DC filter,
// limiter, clip, statistics). Every deck slot, output pair and front-end deck owns one.
//
// Effects are addressed by their ids (EffectId). Some exist from construction; the analyser,
// the timecode decoder, the tempo control, the echo and the bit crusher are built the first
// time they are needed, and the four plug-in slots when a plug-in is loaded into them.
//
// Threads: processStereo/processMono and their block forms run on one audio thread and never block,
// allocate or free. Every other call comes from control threads without any lock the audio thread takes:
// settings are atomics; a lazily built effect is complete and its pointer published (release)
// before its on flag; nothing is freed while the chain lives; a plug-in is swapped inside its
// slot and retired only once the audio thread has left it (see VstEffect).
// The public operations are virtual so that callers can be tested against a recording double.
#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "effects/vst_effect.h"
#include "utils/relaxed.h"

namespace deckcore {

class AdvancedEcho;
class BitCrusher;
class FinalScratch;
class Flanger;
class Gapper;
class Statistical;
class StereoEffects;
class ThreeBandEQ;
class agc_limiter;
struct KnownLargest;
class fft;
class filter;
class tempoControl;

enum EffectId : int {
  kEffectStatistics = 0,
  kEffectAnalyser = 1,
  kEffectBeatDetector = 2,
  kEffectLimiter = 4,
  kEffectTimecode = 5,
  kEffectEqualiser = 6,
  kEffectTempo = 7,
  kEffectEcho = 8,
  kEffectFlanger = 9,
  kEffectClip = 10,
  kEffectStereo = 11,
  kEffectGapper = 12,
  kEffectReverb = 13,
  kEffectDcFilter = 14,
  kEffectFilter = 15,
  kEffectBitCrusher = 17,
  kEffectThreeBand = 18,
  kEffectPluginFirst = 100,
  kEffectPluginLast = 103,
  kEffectTempoFeed = 1000,
};

class EffectGroup {
 public:
  static constexpr int kResponsePoints = 512;
  static constexpr int kPluginSlots = 4;

  explicit EffectGroup(double sampleRate);
  virtual ~EffectGroup();
  EffectGroup(const EffectGroup&) = delete;
  EffectGroup& operator=(const EffectGroup&) = delete;

  virtual void setSampleRate(double rate);
  double sampleRate() const { return sampleRate_; }

  // One pair / one sample in the 16-bit range, in place.
  virtual void processStereo(float* left, float* right);
  virtual void processMono(float* sample);
  // A block of pairs, frame for frame as processStereo: effect by effect over the block, each
  // effect seeing the samples it would see one pair at a time. Switches read at the block's
  // start hold for the block.
  virtual void processStereoBlock(float* left, float* right, int count);
  // Blocks of several chains (chain c over left[c] and right[c]), each exactly as its own
  // processStereoBlock gives it, as if run one after another; the DC filters of up to
  // kSideBySide chains run side by side.
  static constexpr int kSideBySide = 4;
  static void processStereoBlocks(EffectGroup* const* chains, float* const* left, float* const* right,
                                  int chainCount, int count);
  // A block of samples, each as processMono gives it; the same switches rule as for pairs.
  virtual void processMonoBlock(float* samples, int count);

  // State 1 switches on, anything else off; returns the effect's state afterwards.
  virtual int setEffectState(int effectId, int state);
  virtual int getEffectState(int effectId);
  // `extra` is the timecode decoder's parameter index on reads; sets ignore it.
  virtual void setParameter(int effectId, int parameter, int extra, double value);
  virtual double getParameter(int effectId, int parameter, int extra);

  // The spectrum analyser, built (not switched on) when absent.
  virtual fft* getSpectrum();
  // 512 power values of an impulse through the equaliser and the filter pair as they are set
  // now: which -1 both, 6 the equaliser, 15 the filter pair. Computed on copies: the live
  // filters are never touched.
  virtual void getFrequencyResponse(float* out, int which);

  // Plug-in slots 100..103. loadPlugin builds the slots up to `slot`, linked in order, and
  // loads `path` into it (an empty path unloads). A plug-in that cannot be loaded leaves the
  // slot passing audio; lastPluginError() names the file and the reason.
  virtual void loadPlugin(int slot, const std::string& path);
  virtual std::string lastPluginError(int slot);
  virtual VstEffect* getPluginSlot(int slot);

  virtual int getPresetCount(int slot);
  virtual int getCurrentPreset(int slot);
  virtual void setPreset(int slot, int preset);
  virtual int getParameterCount(int slot);
  // Names into out: at most kNameBytes bytes with the terminator; nothing is written for an
  // empty slot or a number out of range.
  static constexpr std::size_t kNameBytes = 64;
  virtual void getPresetName(int slot, int preset, char* out);
  virtual void getParameterName(int slot, int parameter, char* out);
  virtual void getEffectName(int slot, char* out);
  virtual void getParameterLabel(int slot, int parameter, char* out);
  virtual void getParameterDisplay(int slot, int parameter, char* out);
  // The same texts trimmed of surrounding blanks.
  std::string getPresetNameString(int slot, int preset);
  std::string getParameterNameString(int slot, int parameter);
  std::string getParameterLabelString(int slot, int parameter);
  std::string getParameterDisplayString(int slot, int parameter);
  std::string getEffectNameString(int slot);

 private:
  struct Members;
  template <class T>
  struct Lazy {
    std::atomic<T*> pointer{nullptr};
    T* get() const { return pointer.load(std::memory_order_acquire); }
  };

  template <class T, class Make>
  T* ensure(Lazy<T>& lazy, Make make);
  fft* ensureAnalyser();
  FinalScratch* ensureDecoder();
  tempoControl* ensureTempo();
  AdvancedEcho* ensureEcho();
  BitCrusher* ensureCrusher();
  VstEffect* slotAt(int slot) const;
  void setOneKnob(double position);
  void applyBand(int band);
  bool flag(int effectId) const;
  void setFlag(int effectId, bool on);
  void updateAnySlot();
  void runPlugins(float& left, float& right, double tempo, double beat);
  void processMonoRun(float* samples, int count, fft* analyser, bool plugins);
  // A stereo block in two parts around the DC filter, so that several chains' filters can run
  // side by side between them.
  struct BlockRun {
    bool whole = false;  // the chain ran the block pair by pair, DC filter and all
    bool statistics = false;
    bool clip = false;
    bool dc = false;
  };
  BlockRun runBlockUntilDc(float* left, float* right, int count);
  // largest: each channel's largest output of the DC filter (left, right), when known.
  void runBlockFromDc(float* left, float* right, int count, const BlockRun& run,
                      const KnownLargest* largest = nullptr);

  Relaxed<double> sampleRate_;
  std::unique_ptr<Members> m_;

  // Lazily built effects; creation is serialised among control threads.
  std::mutex createLock_;
  Lazy<fft> analyser_;
  Lazy<FinalScratch> decoder_;
  Lazy<tempoControl> tempo_;
  Lazy<AdvancedEcho> echo_;
  Lazy<BitCrusher> crusher_;
  std::array<Lazy<VstEffect>, kPluginSlots> slots_;
  std::mutex pluginLock_;  // loads into slots, one at a time

  static constexpr int kFlags = 19;
  std::array<std::atomic<bool>, kFlags> flags_{};
  std::array<std::atomic<bool>, kPluginSlots> slotOn_{};
  std::atomic<bool> anySlot_{false};

  // Three-band view of the equaliser.
  std::array<Relaxed<double>, 3> bandGain_{};
  std::array<Relaxed<bool>, 3> bandKill_{};
  Relaxed<double> knob_{0.5};

  // Audio-thread state.
  float dcLeft_ = 0.0f, dcRight_ = 0.0f;
  Relaxed<double> refresh_{0.0};
  Relaxed<double> pluginTempo_{50.0};
  Relaxed<double> pluginBeat_{0.0};
};

}  // namespace deckcore
