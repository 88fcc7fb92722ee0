#pragma once
// One plug-in slot of an effect chain: a VST 2 plug-in (or a DSP plug-in of our own object
// form) loaded from a shared library, run over the chain's audio in blocks of 16 sample pairs
// and mixed with the dry signal through wet and dry gain ramps. Slots of a chain are linked:
// a slot's block processing runs through itself and every slot after it.
//
// Threads: processSample/processChain run on one audio thread and never block or allocate.
// Loading, unloading, parameters, presets and the editor run on control threads. A load builds
// the plug-in aside and publishes it with one atomic store; an unload withdraws it the same
// way and frees it only once the audio thread has finished any block it began before (the
// control thread waits on the audio thread's block count for a bounded time; a plug-in that
// does not leave its block by then is left loaded and reported). A VST plug-in gets
// as many input and output buffers as it declares, all prepared at load; a one-input plug-in
// runs as two instances, one a channel. MIDI from control
// threads is queued lock-free and handed to the plug-in by the audio thread just before its
// next block.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "effects/dsp_plugin_abi.h"
#include "effects/vst2_abi.h"
#include "utils/relaxed.h"

namespace deckcore {

class VolumeRamp;
struct SlotRegistration;

// The host callback every VST 2 plug-in of this process gets. Calls that need no slot (the
// host's version, what it can do, its rate, block size and language) are answered also for a
// record the host does not know yet, as plug-ins ask from inside their entry point.
vst2::VstIntPtr vstHostCallback(vst2::AEffect* effect, vst2::VstInt32 opcode, vst2::VstInt32 index,
                                vst2::VstIntPtr value, void* ptr, float opt);

// A value as an 8-character text ("0.500000", "123.4560", "-1.50000"), "Huge!" beyond
// 99,999,999 or below -9,999,999; at most size - 1 characters are copied.
void formatParameterValue(double value, char* text, std::size_t size);
std::string formatParameterValue(double value);

// Where VST 2 plug-ins are looked for, in order: each folder of $VST_PATH, ~/.vst,
// /usr/local/lib/vst, /usr/lib/vst and /usr/lib/lxvst.
std::vector<std::string> vstPluginFolders();

class VstEffect {
 public:
  static constexpr int kBlock = 16;
  // How long an unload waits for the audio thread to leave a block of the plug-in.
  static constexpr std::chrono::milliseconds kBlockExitBound{2000};
  static constexpr int kTextBytes = 256;  // what a plug-in may write into a name buffer

  explicit VstEffect(float sampleRate);
  virtual ~VstEffect();
  VstEffect(const VstEffect&) = delete;
  VstEffect& operator=(const VstEffect&) = delete;

  // Unloads any plug-in, then loads the library at the absolute path, or the file of that
  // relative name in the first VST folder holding it. The file is opened without following a
  // link, must belong to root or to us with neither file nor folder writable by others, and
  // is loaded from that descriptor. An instrument, or a plug-in without audio in or out, is
  // refused. False when it failed; lastError() then names the file and the reason, and the
  // slot passes audio.
  bool load(const std::string& path);
  void unload();
  std::string lastError() const;
  bool isLoaded() const;

  void setEnabled(bool enabled);
  bool isEnabled() const;
  void setNext(VstEffect* next);
  VstEffect* getNext() const;
  float getSampleRate() const { return sampleRate_; }

  // Audio thread: one pair in, the pair 15 pairs earlier out (wet and dry mixed).
  void processSample(float& left, float& right, double tempo, double beatPosition);
  // Audio thread: one block of `frames` wet pairs (±1) through this slot and the ones after it.
  void processChain(int frames, double tempo, double beatPosition, float** buffers);

  // Index >= 0 addresses the plug-in; -1 (or any other negative id not listed) the wet/dry
  // amount, -2 sends MIDI (status + 256 data1 + 65536 data2), -3 the override tempo, -4 the
  // override threshold.
  int getParameterCount();
  double getParameter(int index);
  void setParameter(int index, double value);
  void sendMidiEvent(int status, int data1, int data2);
  // Text calls copy at most size - 1 characters and a terminator.
  void getParameterName(int index, char* text, std::size_t size);
  void getParameterLabel(int index, char* text, std::size_t size);
  void getParameterDisplay(int index, char* text, std::size_t size);
  void getPluginName(char* text, std::size_t size);

  // Presets: the names read at load ("Default" alone without programs).
  int getPresetCount();
  int getCurrentPreset();
  void setPreset(int preset);
  std::string getPresetName(int preset);

  // Editor (VST plug-ins that have one): the parent is a native window id.
  bool hasEditor();
  bool isEditorOpen();
  void openEditor(void* parent);
  void closeEditor();
  // The editor's rectangle as top, left, bottom, right (bottom 600 and right 800 when the
  // plug-in gives 0 x 0), all zeros without an editor; valid until the next call.
  const std::int16_t* getEditorRect();
  void editorIdle();

 private:
  struct Plugin;
  struct MidiQueue;
  friend vst2::VstIntPtr vstHostCallback(vst2::AEffect*, vst2::VstInt32, vst2::VstInt32, vst2::VstIntPtr, void*,
                                         float);

  std::unique_ptr<Plugin> loadVst(void* library, vst2::PluginEntry entry, std::string& reason);
  std::unique_ptr<Plugin> loadDsp(void* library, dsp::GetClassObject getClassObject, std::string& reason);
  void retire();
  Plugin* acquire() const;
  void runBlock(Plugin& p, int frames, double tempo, float** buffers);
  vst2::VstIntPtr answerHost(vst2::VstInt32 opcode, vst2::VstIntPtr value, void* ptr);

  const float sampleRate_;
  std::atomic<Plugin*> plugin_{nullptr};
  std::atomic<VstEffect*> next_{nullptr};
  Relaxed<bool> enabled_{true};
  Relaxed<double> wetDry_{1.0};
  Relaxed<double> overrideTempo_{120.0};
  Relaxed<double> overrideThreshold_{0.0};
  mutable std::mutex controlLock_;  // control threads: loads, unloads, editor, texts
  std::string lastError_;

  // Audio thread: block buffers, ramps and the time line.
  std::array<std::array<float, kBlock>, 2> wet_{}, dry_{};
  int fill_ = 0;
  std::unique_ptr<VolumeRamp> wetRamp_, dryRamp_;
  Relaxed<double> tempo_{120.0};
  Relaxed<double> beatPosition_{0.0};
  Relaxed<double> samplePos_{0.0};
  Relaxed<double> timeTempo_{120.0};  // the tempo the time information reports
  std::atomic<std::uint64_t> blocksDone_{0};
  std::atomic<bool> inBlock_{false};
  std::atomic<std::thread::id> blockThread_{};  // the thread that runs the blocks
  // The time information the plug-in asks for: one record for the block thread, one for every
  // other caller (a plug-in's editor), each valid until its side asks again.
  vst2::VstTimeInfo blockTimeInfo_{}, controlTimeInfo_{};
  std::unique_ptr<MidiQueue> midi_;

  std::array<std::int16_t, 4> editorRect_{};
  SlotRegistration* registration_ = nullptr;
};

}  // namespace deckcore
