/*
 * Hosts one plug-in per slot, either a VST 2 effect or a 16-bit DSP object, and runs linked slots
 * one after another on the same audio block. processSample on the first slot gathers samples into
 * a block, and processChain passes its buffers down the next_ links. Control calls hold
 * controlLock_, while the audio thread takes no lock: it raises inBlock_ before it reads plugin_,
 * and retire() withdraws the pointer first and then waits for the block to end. Plug-ins call back
 * through vstHostCallback, which finds their slot in a lock-free list of registrations.
 */
#include "effects/vst_effect.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio/player/volume_ramp.h"
#include "effects/dsp_float.h"
#include "effects/dsp_plugin_abi.h"
#include "effects/plugin_file.h"

namespace deckcore {

using namespace vst2;

// Maps a plug-in's record to its slot, for callbacks from any thread without a lock. Entries
// are never freed (a slot that goes away leaves its entry for the next one), so a reader can
// walk the list while slots come and go; writers take the lock. A one-input plug-in has two
// records, one a channel.
struct SlotRegistration {
  // Null marks the entry as free for the next slot.
  std::atomic<VstEffect*> slot{nullptr};
  // Indexed like Plugin::lanes, and cleared when the plug-in is destroyed.
  std::atomic<AEffect*> effects[2] = {};
  SlotRegistration* next = nullptr;
};

// A parameter as a DSP plug-in registered it. `value` points to the plug-in's own variable, so it
// must not be used once the object is released. Type 1 is a fixed-point value with 4096 as 1.0,
// type 0 acts as a push button, and type 2 can only be read here.
struct DspParameterRecord {
  std::string name;
  int type = 0;
  int id = 0;
  int* value = nullptr;
  int initial = 0;
};

namespace {

std::atomic<SlotRegistration*> registrations{nullptr};
std::mutex registrationLock;

SlotRegistration* registerSlot(VstEffect* slot) {
  std::lock_guard<std::mutex> hold(registrationLock);
  for (SlotRegistration* r = registrations.load(std::memory_order_acquire); r; r = r->next) {
    VstEffect* none = nullptr;
    // The exchange succeeds only on a null slot, so an entry in use is never taken over.
    if (r->slot.compare_exchange_strong(none, slot)) return r;
  }
  auto* r = new SlotRegistration;
  r->slot = slot;
  r->next = registrations.load(std::memory_order_relaxed);
  // The release store comes after the entry is filled, so a reader that sees the new head also
  // sees its slot and next.
  registrations.store(r, std::memory_order_release);
  return r;
}

// Gives null for a record that is not registered, as during the plug-in's entry point, before the
// host has the record to store.
VstEffect* slotOf(AEffect* effect) {
  if (!effect) return nullptr;
  for (SlotRegistration* r = registrations.load(std::memory_order_acquire); r; r = r->next)
    for (const auto& e : r->effects)
      if (e.load(std::memory_order_acquire) == effect) return r->slot.load(std::memory_order_acquire);
  return nullptr;
}

// The rate of the slot constructed last: what a caller the host cannot name is told.
std::atomic<float> hostSampleRate{44100.0f};

// Channel counts beyond this are no effect a deck could use.
constexpr int kMostChannels = 32;

// The answers that need no slot.
VstIntPtr answerAnyCaller(VstInt32 opcode, void* ptr) {
  // 2400 stands for VST 2.4, and language 1 for English.
  switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetSampleRate: return static_cast<VstIntPtr>(hostSampleRate.load(std::memory_order_relaxed));
    case audioMasterGetBlockSize: return VstEffect::kBlock;
    case audioMasterCanDo: {
      const char* what = static_cast<const char*>(ptr);
      if (!what) return 0;
      return std::strcmp(what, "sendVstEvents") == 0 || std::strcmp(what, "sendVstMidiEvent") == 0 ||
                     std::strcmp(what, "supplyIdle") == 0
                 ? 1
                 : 0;
    }
    case audioMasterGetLanguage: return 1;
    default: return 0;
  }
}

// A relative name in the first VST folder that holds it; empty when none does or the name
// climbs out of its folder.
std::string findInVstFolders(const std::string& name) {
  // The added slashes make ".." match only as a whole path component: "../x.so" is refused,
  // "a..b.so" is not.
  if (name.empty() || ("/" + name + "/").find("/../") != std::string::npos) return {};
  for (const std::string& folder : vstPluginFolders()) {
    const std::string candidate = folder + "/" + name;
    struct stat st{};
    // lstat does not follow a link, so a link counts as found even if its target is missing.
    if (::lstat(candidate.c_str(), &st) == 0) return candidate;
  }
  return {};
}

// The DSP plug-in being loaded on this thread receives the parameters its init registers.
thread_local std::vector<DspParameterRecord>* registeringInto = nullptr;

// Turns a sample of nominal range -1 to 1 into 16 bits: 1.0 gives 32767, and 1.5 is clamped to the
// same. NaN needs its own test, since clamp would let it through and converting it to short is
// undefined.
short toShort(float sample) {
  const float v = sample * 32767.0f;
  if (!(v == v)) return 0;
  return static_cast<short>(std::clamp(v, -32768.0f, 32767.0f));
}

// Cuts to size - 1 characters and always terminates: "Wet/Dry" into 4 bytes gives "Wet". A null or
// zero-sized target is left alone.
void copyOut(const char* text, char* out, std::size_t size) {
  if (!out || size == 0) return;
  const std::size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

// The registration function a DSP plug-in's object receives.
int dspRegisterParameter(int* value, int type, int id, const char* name, int initial) {
  if (value) *value = type == 1 || type == 2 ? initial : 0;
  // The function is given no context, so the list to fill comes from the thread-local pointer. A
  // call outside init still sets the value but records nothing.
  if (registeringInto) registeringInto->push_back({name ? name : "", type, id, value, initial});
  return 0;
}

// One instance of a VST plug-in with every buffer it declares, prepared at load: the chain's
// channels go to its first inputs (one channel alone for a one-input instance), further inputs
// stay silent, and outputs past the ones read back land in scratch.
struct VstLane {
  // Not freed with the lane: ~Plugin ends the instance through effClose.
  AEffect* effect = nullptr;
  int channel = -1;  // the channel a one-input instance runs, -1 for both
  bool running = false;  // effMainsChanged 1 was sent
  // One allocation behind all the pointers in inputs and outputs, so it must not be resized after
  // prepare().
  std::vector<float> storage;
  std::vector<float*> inputs, outputs;

  VstLane(AEffect* e, int c) : effect(e), channel(c) {}
  // Control thread, once the counts are known to be sane.
  void prepare() {
    // Call it once, as it appends. Two inputs and two outputs give four blocks, the first two for
    // inputs and the last two for outputs.
    const int in = effect->numInputs, out = effect->numOutputs;
    storage.assign(static_cast<std::size_t>(in + out) * VstEffect::kBlock, 0.0f);
    for (int i = 0; i < in + out; ++i) (i < in ? inputs : outputs).push_back(&storage[i * VstEffect::kBlock]);
  }
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }
  // Audio thread: the block's channels in place through this instance.
  void run(float** buffers, int frames) {
    // `frames` must not exceed kBlock, the length of each buffer. With channel -1 there must be at
    // least two inputs, which loadVst ensures by giving one-input plug-ins a channel each.
    const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(float);
    const int in = static_cast<int>(inputs.size()), out = static_cast<int>(outputs.size());
    if (channel < 0) {
      std::memcpy(inputs[0], buffers[0], bytes);
      std::memcpy(inputs[1], buffers[1], bytes);
      // The plug-in may have written into them: silence is laid again every block.
      for (int i = 2; i < in; ++i) std::memset(inputs[i], 0, bytes);
    } else {
      std::memcpy(inputs[0], buffers[channel], bytes);
    }
    effect->processReplacing(effect, inputs.data(), outputs.data(), frames);
    if (channel < 0) {
      std::memcpy(buffers[0], outputs[0], bytes);
      // A single output feeds both channels.
      std::memcpy(buffers[1], outputs[out > 1 ? 1 : 0], bytes);
    } else {
      // Of two outputs the left lane takes the first and the right lane the second; with one
      // output both take that.
      std::memcpy(buffers[channel], outputs[std::min(channel, out - 1)], bytes);
    }
  }
};

// Everything that belongs to one loaded plug-in. Either `effect` is set (VST) or `object` is
// (DSP), and callers choose the path by testing `effect`.
struct VstEffect::Plugin {
  // Set as the last step of a successful load. Until then load() owns the handle and closes it on
  // failure, so the destructor of a half-built Plugin must find null here.
  void* library = nullptr;
  AEffect* effect = nullptr;  // the first instance's record
  std::vector<VstLane> lanes;  // one, or two for a one-input plug-in
  dsp::Object* object = nullptr;
  std::vector<DspParameterRecord> parameters;
  std::vector<std::string> presets;
  std::string name;
  bool hasEditor = false;
  bool editorOpen = false;
  SlotRegistration* registration = nullptr;
  // Audio thread only: the 16-bit block handed to a DSP plug-in, and MIDI for a VST one; both
  // live until the next block, as the plug-in may keep pointers into them that long.
  std::array<short, 2 * kBlock> pairs{};
  // Laid out like VstEvents, but with room for 64 pointers instead of the two declared there.
  struct Events {
    VstInt32 numEvents = 0;
    VstIntPtr reserved = 0;
    VstEvent* events[64] = {};
  } events;
  std::array<VstMidiEvent, 64> midi{};

  // Asks the first instance alone, for questions that need one answer and for the editor.
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }
  // Settings every instance takes alike.
  void dispatchAll(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0) {
    for (VstLane& l : lanes) l.dispatch(opcode, index, value, ptr, opt);
  }
  // Both instances get the value, so left and right keep sounding alike.
  void setParameterAll(VstInt32 index, float value) {
    for (VstLane& l : lanes) l.effect->setParameter(l.effect, index, value);
  }

  // The order matters. The editor closes before its instance, processing is switched off before
  // effClose, and the library goes last because all these calls run its code. The registration is
  // cleared only after effClose, so host calls made while closing still find the slot.
  ~Plugin() {
    if (effect && editorOpen) dispatch(effEditClose);
    for (VstLane& l : lanes) {
      if (l.running) l.dispatch(effMainsChanged, 0, 0);
      l.dispatch(effClose);
    }
    if (object) object->ops->release(object);
    if (registration)
      for (auto& e : registration->effects) e.store(nullptr, std::memory_order_release);
    if (library) dlclose(library);
  }
};

// Single producer (under the slot's control lock), single consumer (the audio thread).
struct VstEffect::MidiQueue {
  // head and tail count on without being reduced, and only the index is taken modulo kSize.
  // Unsigned wrap-around does no harm because 256 divides the counter's range.
  static constexpr unsigned kSize = 256;
  std::array<std::uint32_t, kSize> messages{};
  std::atomic<unsigned> head{0}, tail{0};
  bool push(std::uint32_t m) {
    const unsigned h = head.load(std::memory_order_relaxed);
    // Full when the counters are kSize apart, for example head 300 and tail 44. The new message is
    // then dropped and the queued ones stay.
    if (h - tail.load(std::memory_order_acquire) >= kSize) return false;
    messages[h % kSize] = m;
    // Publishes the message: the consumer's acquire of head makes the stored word visible to it.
    head.store(h + 1, std::memory_order_release);
    return true;
  }
  bool pop(std::uint32_t& m) {
    const unsigned t = tail.load(std::memory_order_relaxed);
    if (t == head.load(std::memory_order_acquire)) return false;
    m = messages[t % kSize];
    tail.store(t + 1, std::memory_order_release);
    return true;
  }
};

// A slot starts fully wet. A rate of zero or below falls back to 44100.
VstEffect::VstEffect(float sampleRate)
    : sampleRate_(sampleRate > 0 ? sampleRate : 44100.0f),
      wetRamp_(std::make_unique<VolumeRamp>(sampleRate_)),
      dryRamp_(std::make_unique<VolumeRamp>(sampleRate_)),
      midi_(std::make_unique<MidiQueue>()) {
  wetRamp_->setTarget(1.0);
  dryRamp_->setTarget(0.0);
  hostSampleRate.store(sampleRate_, std::memory_order_relaxed);
  registration_ = registerSlot(this);
}

VstEffect::~VstEffect() {
  // Unloading comes first, while the registration still names this slot, so the closing plug-in's
  // host calls are answered. Afterwards the entry is free for another slot.
  unload();
  registration_->slot.store(nullptr, std::memory_order_release);
}

// ---- loading -----------------------------------------------------------------------------

bool VstEffect::load(const std::string& path) {
  std::lock_guard<std::mutex> hold(controlLock_);
  // Cleared before retire(), so that a message about a stuck old plug-in is still there after the
  // new one has loaded.
  lastError_.clear();
  // The old plug-in goes before the new one is tried, so a failed load leaves the slot empty.
  retire();
  std::string file = path;  // the file found for a relative name once it is known
  auto fail = [&](const std::string& reason) {
    lastError_ = "cannot load plug-in \"" + file + "\": " + reason;
    return false;
  };
  if (file.empty()) return fail("no file named");
  if (file[0] != '/') {
    const std::string found = findInVstFolders(path);
    if (found.empty()) return fail("not found in the VST folders");
    file = found;
  }
  std::string reason;
  const int fd = openPluginFile(file, reason);
  if (fd < 0) return fail(reason);
  // RTLD_NOW makes unresolved symbols fail here instead of on the audio thread, and RTLD_LOCAL
  // keeps one plug-in's symbols, such as "main", from serving another. The name is made from the
  // descriptor, which therefore stays open until dlopen returns.
  void* library = dlopen(descriptorName(fd).c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(fd);
  if (!library) {
    const char* why = dlerror();
    return fail(why ? why : "the library could not be opened");
  }
  std::unique_ptr<Plugin> plugin;
  // VST entry names are tried before the DSP one, so a library that exports both is loaded as VST.
  if (void* entry = dlsym(library, "VSTPluginMain"); entry || (entry = dlsym(library, "main")) ||
                                                     (entry = dlsym(library, "main_plugin"))) {
    plugin = loadVst(library, reinterpret_cast<PluginEntry>(entry), reason);
  } else if (void* classObject = dlsym(library, "DllGetClassObject")) {
    plugin = loadDsp(library, reinterpret_cast<dsp::GetClassObject>(classObject), reason);
  } else {
    reason = "no plug-in entry point";
  }
  if (!plugin) {
    dlclose(library);
    return fail(reason);
  }
  // Publishes the plug-in once it is fully prepared; from here on the audio thread may run it.
  plugin_.store(plugin.release(), std::memory_order_seq_cst);
  return true;
}

std::unique_ptr<VstEffect::Plugin> VstEffect::loadVst(void* library, PluginEntry entry, std::string& reason) {
  auto p = std::make_unique<Plugin>();
  p->registration = registration_;
  // `first` points into the vector, so adding the second lane must not reallocate it.
  p->lanes.reserve(2);
  // An instance from the entry point, known to the host callback before it is opened.
  auto instance = [&](int channel) -> VstLane* {
    AEffect* effect = entry(vstHostCallback);
    if (!effect) {
      reason = "the plug-in made no effect";
      return nullptr;
    }
    if (effect->magic != kEffectMagic) {
      reason = "not a VST 2 effect";
      return nullptr;
    }
    // Stored before effOpen, since a plug-in may ask the host for its rate or block size while it
    // opens. The index is 0 for the first instance and 1 for the second.
    registration_->effects[p->lanes.size()].store(effect, std::memory_order_release);
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0);
    // The counts are read after effOpen, so what the plug-in sets while opening is included.
    const int in = effect->numInputs, out = effect->numOutputs;
    // The lane is added before the counts are judged, so a refused instance still gets its
    // effClose from ~Plugin.
    VstLane& lane = p->lanes.emplace_back(effect, channel);
    if (in < 0 || out < 0 || in > kMostChannels || out > kMostChannels) {
      reason = "it declares " + std::to_string(in) + " inputs and " + std::to_string(out) + " outputs";
      return nullptr;
    }
    lane.prepare();
    return &lane;
  };
  // The plug-in's text is terminated by force and cut to 64 characters.
  auto nameOf = [](VstLane& lane) {
    char text[kTextBytes] = {};
    lane.dispatch(effGetEffectName, 0, 0, text);
    text[sizeof text - 1] = '\0';
    return std::string(text, strnlen(text, 64));
  };
  VstLane* first = instance(-1);
  if (!first) return nullptr;
  const AEffect& shape = *first->effect;
  // Refusing zero inputs here also leaves just one and two or more for the lanes to handle.
  if ((shape.flags & effFlagsIsSynth) || shape.numInputs == 0) {
    reason = "\"" + nameOf(*first) + "\" is an instrument, not an effect";
    return nullptr;
  }
  if (shape.numOutputs == 0) {
    reason = "\"" + nameOf(*first) + "\" has no audio output";
    return nullptr;
  }
  // One input: the first instance runs the left channel and a second one the right.
  if (shape.numInputs == 1) {
    // Corrects the -1 given at creation, before it was known that the plug-in has only one input.
    first->channel = 0;
    VstLane* second = instance(1);
    if (!second) return nullptr;
    // Both lanes must have the same number of outputs, so that run() picks them by the same rule
    // on each side.
    if (second->effect->numInputs != 1 || second->effect->numOutputs != shape.numOutputs) {
      reason = "its second instance has another shape";
      return nullptr;
    }
  }
  p->effect = first->effect;
  // Rate and block size are sent while processing is still off; effMainsChanged 1 follows below.
  p->dispatchAll(effSetSampleRate, 0, 0, nullptr, sampleRate_);
  p->dispatchAll(effSetBlockSize, 0, kBlock);
  p->hasEditor = (p->effect->flags & effFlagsHasEditor) != 0;
  for (VstLane& l : p->lanes) {
    l.dispatch(effMainsChanged, 0, 1);
    // Tells ~Plugin to switch this instance off before closing it.
    l.running = true;
  }
  char text[kTextBytes];
  for (int i = 0; i < p->effect->numPrograms; ++i) {
    // The name asked for is that of the current program, so each program is selected in turn on
    // the first instance. Program 0 is then set on all instances, which brings them back into
    // step.
    p->dispatch(effSetProgram, 0, i);
    std::memset(text, 0, sizeof text);
    p->dispatch(effGetProgramName, 0, 0, text);
    text[sizeof text - 1] = '\0';
    p->presets.emplace_back(text);
  }
  // The list has at least one entry, also for a plug-in without programs.
  if (p->effect->numPrograms <= 0) p->presets.emplace_back("Default");
  p->name = nameOf(p->lanes[0]);
  p->dispatchAll(effSetProgram, 0, 0);
  p->library = library;
  return p;
}

std::unique_ptr<VstEffect::Plugin> VstEffect::loadDsp(void* library, dsp::GetClassObject getClassObject,
                                                    std::string& reason) {
  void* out = nullptr;
  // Zero means success, as in COM. The alternative class id is tried when the first gives an error
  // or no object.
  if (getClassObject(&dsp::kClassId, &dsp::kInterfaceId, &out) != 0 || !out) {
    out = nullptr;
    if (getClassObject(&dsp::kClassIdAlternative, &dsp::kInterfaceId, &out) != 0 || !out) {
      reason = "the DSP plug-in gave no object";
      return nullptr;
    }
  }
  auto p = std::make_unique<Plugin>();
  p->object = static_cast<dsp::Object*>(out);
  for (auto& field : p->object->fields) field = 0;
  p->object->fields[dsp::kRegisterField] = reinterpret_cast<std::intptr_t>(&dspRegisterParameter);
  // 120 BPM at 44.1 kHz: 60 / 120 * 44100 = 22050. runBlock replaces it as soon as a tempo above
  // zero is known.
  p->object->fields[dsp::kSamplesPerBeatField] = 22050;
  p->presets.emplace_back("Default");
  // Set only around init, which registers its parameters on this same thread. The list lives in
  // the Plugin, so it must exist before this point.
  registeringInto = &p->parameters;
  p->object->ops->init(p->object);
  registeringInto = nullptr;
  char* name = nullptr;
  p->object->ops->getName(p->object, &name);
  if (name) p->name.assign(name, strnlen(name, 64));
  p->library = library;
  return p;
}

void VstEffect::unload() {
  std::lock_guard<std::mutex> hold(controlLock_);
  retire();
}

// Withdraws the plug-in, waits until the audio thread is out of any block that may still use
// it, then closes it. A block is short; one that has not ended within the bound is a plug-in
// stuck in its own code: closing it would unmap code the audio thread is running, so it stays
// loaded (kept, never freed) and the slot reports it.
void VstEffect::retire() {
  // Withdrawing comes before looking at inBlock_, while the audio thread raises inBlock_ before it
  // reads plugin_. With sequentially consistent order on both sides, either the audio thread finds
  // null or this thread sees the block in progress.
  Plugin* old = plugin_.exchange(nullptr, std::memory_order_seq_cst);
  if (!old) return;
  // Read before inBlock_. In the other order a block could end in between and already be counted,
  // and the loop would then wait for a further block that may not come.
  const std::uint64_t done = blocksDone_.load(std::memory_order_seq_cst);
  if (inBlock_.load(std::memory_order_seq_cst)) {
    const auto limit = std::chrono::steady_clock::now() + kBlockExitBound;
    // One step is enough: a block that starts after the exchange finds no plug-in. The wait holds
    // controlLock_, so other control calls on this slot wait too.
    while (blocksDone_.load(std::memory_order_acquire) == done) {
      if (std::chrono::steady_clock::now() > limit) {
        lastError_ = "The plug-in " + old->name + " did not finish its audio block; it stays loaded";
        // Held for the life of the process (never freed, not even at exit, while the audio
        // thread may still run its code), where the process can still reach it.
        static std::mutex stuckLock;
        static auto* stuck = new std::vector<Plugin*>;
        std::lock_guard<std::mutex> keep(stuckLock);
        stuck->push_back(old);
        return;
      }
      std::this_thread::yield();
    }
  }
  // Runs ~Plugin on the control thread, with the audio thread out of the plug-in's code.
  delete old;
}

std::string VstEffect::lastError() const {
  std::lock_guard<std::mutex> hold(controlLock_);
  return lastError_;
}

bool VstEffect::isLoaded() const { return plugin_.load(std::memory_order_acquire) != nullptr; }

// A disabled slot keeps its plug-in loaded, and processChain goes on to the next slot.
void VstEffect::setEnabled(bool enabled) { enabled_ = enabled; }
bool VstEffect::isEnabled() const { return enabled_; }
// Released here and acquired in processChain, as the link may change while blocks are running.
void VstEffect::setNext(VstEffect* next) { next_.store(next, std::memory_order_release); }
VstEffect* VstEffect::getNext() const { return next_.load(std::memory_order_acquire); }

// ---- audio thread ------------------------------------------------------------------------

void VstEffect::processSample(float& left, float& right, double tempo, double beatPosition) {
  // Samples arrive in the 16-bit range and the plug-ins work in -1 to 1. The dry copy stays
  // unscaled.
  wet_[0][fill_] = left / 32767.0f;
  wet_[1][fill_] = right / 32767.0f;
  dry_[0][fill_] = left;
  dry_[1][fill_] = right;
  if (++fill_ == kBlock) {
    float* buffers[2] = {wet_[0].data(), wet_[1].data()};
    processChain(kBlock, tempo, beatPosition, buffers);
    fill_ = 0;
  }
  // fill_ has already moved on, so this reads a sample from the last finished block: output lags
  // input by kBlock - 1 samples. The dry signal comes from the same index and is delayed equally,
  // which keeps both aligned in the mix. The first block gives what the buffers held at the start.
  float wl = wet_[0][fill_] * 32767.0f, wr = wet_[1][fill_] * 32767.0f;
  float dl = dry_[0][fill_], dr = dry_[1][fill_];
  wetRamp_->processStereo(wl, wr);
  dryRamp_->processStereo(dl, dr);
  left = dl + wl;
  right = dr + wr;
}

void VstEffect::processChain(int frames, double tempo, double beatPosition, float** buffers) {
  for (VstEffect* s = this; s; s = s->next_.load(std::memory_order_acquire)) {
    s->tempo_ = tempo;
    s->beatPosition_ = beatPosition;
    // The override applies while the beat position is below the threshold: with a threshold of 16
    // it holds at beat 12 and ends at beat 16. `tempo` is the loop's own variable, so later slots
    // get the overridden tempo too, even when this slot is disabled.
    if (s->overrideThreshold_ > beatPosition) tempo = s->overrideTempo_;
    if (!s->enabled_) continue;
    // Must come before the load of plugin_; retire() relies on this order.
    s->inBlock_.store(true, std::memory_order_seq_cst);
    if (Plugin* p = s->plugin_.load(std::memory_order_seq_cst)) s->runBlock(*p, frames, tempo, buffers);
    s->inBlock_.store(false, std::memory_order_release);
    // Counted after the plug-in's code has returned, which is what a waiting retire() looks for.
    s->blocksDone_.fetch_add(1, std::memory_order_release);
  }
}

void VstEffect::runBlock(Plugin& p, int frames, double tempo, float** buffers) {
  // Lets answerHost tell a call from within the block from one on a control thread.
  blockThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  samplePos_ = samplePos_ + frames;
  // A tempo of 10 or less, such as 0 for unknown, becomes 100, so the beat position in answerHost
  // never divides by zero.
  timeTempo_ = tempo > 10.0 ? tempo : 100.0;
  if (p.effect) {
    std::uint32_t m;
    int count = 0;
    // The count is tested before pop, so a 65th message stays queued for the next block instead of
    // being lost.
    while (count < static_cast<int>(p.midi.size()) && midi_->pop(m)) {
      VstMidiEvent& e = p.midi[count];
      e = VstMidiEvent{};
      e.type = kVstMidiType;
      // The 32-byte event less its first two fields.
      e.byteSize = 24;
      e.midiData[0] = static_cast<char>(m & 0xff);
      e.midiData[1] = static_cast<char>((m >> 8) & 0xff);
      e.midiData[2] = static_cast<char>((m >> 16) & 0xff);
      p.events.events[count] = reinterpret_cast<VstEvent*>(&e);
      ++count;
    }
    if (count > 0) {
      p.events.numEvents = count;
      p.dispatchAll(effProcessEvents, 0, 0, &p.events);
    }
    // A plug-in that cannot replace its output is not run, and the block passes through unchanged.
    if ((p.effect->flags & effFlagsCanReplacing) && p.effect->processReplacing)
      for (VstLane& l : p.lanes) l.run(buffers, std::min(frames, kBlock));
  } else if (p.object) {
    const int n = std::min(frames, kBlock);
    for (int i = 0; i < n; ++i) {
      p.pairs[2 * i] = toShort(buffers[0][i]);
      p.pairs[2 * i + 1] = toShort(buffers[1][i]);
    }
    // Without a tempo the plug-in keeps the last value it was given.
    if (tempo > 0.0) p.object->fields[dsp::kSamplesPerBeatField] = truncToInt(60.0 / tempo * sampleRate_);
    p.object->ops->process(p.object, p.pairs.data(), n, 0);
    for (int i = 0; i < n; ++i) {
      buffers[0][i] = p.pairs[2 * i] / 32767.0f;
      buffers[1][i] = p.pairs[2 * i + 1] / 32767.0f;
    }
  }
}

// ---- parameters --------------------------------------------------------------------------

int VstEffect::getParameterCount() {
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  if (!p) return 0;
  return p->effect ? p->effect->numParams : static_cast<int>(p->parameters.size());
}

double VstEffect::getParameter(int index) {
  // Holding the lock through the plug-in call keeps retire() from closing it meanwhile.
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  // Any negative index, and any index on an empty slot, reads the wet/dry mix.
  if (index < 0 || !p) return wetDry_;
  if (p->effect) return p->effect->getParameter(p->effect, index);
  if (index >= static_cast<int>(p->parameters.size())) return 0.0;
  const DspParameterRecord& r = p->parameters[index];
  // Type 1 is scaled back, 2048 giving 0.5. A button has no lasting state and reads 0.
  return r.type == 1 ? *r.value / 4096.0 : r.type == 2 ? *r.value : 0.0;
}

void VstEffect::setParameter(int index, double value) {
  // Negative indexes are the slot's own settings and work without a plug-in, except MIDI. They are
  // handled before the lock is taken because sendMidiEvent takes it itself, and a std::mutex
  // cannot be locked twice by one thread.
  if (index < 0) {
    switch (index) {
      case -2: {
        // Status in the lowest byte, then the two data bytes: 8338576 is 0x7F3C90, which sends
        // 0x90, 60, 127.
        const int v = truncToInt(value);
        sendMidiEvent(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff);
        return;
      }
      case -3: overrideTempo_ = value; return;
      case -4: overrideThreshold_ = value; return;
      default:
        wetDry_ = value;
        // The two targets add up to 1: a value of 0.25 gives wet 0.25 and dry 0.75, reached
        // through the ramps.
        wetRamp_->setTarget(value);
        dryRamp_->setTarget(1.0 - value);
        return;
    }
  }
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  if (!p) return;
  if (p->effect) {
    p->setParameterAll(index, static_cast<float>(value));
    return;
  }
  if (index >= static_cast<int>(p->parameters.size())) return;
  DspParameterRecord& r = p->parameters[index];
  // Type 1 is stored as fixed point, 0.5 as 2048. A button given more than 0.5 is pressed and
  // released within this one call, with a notice for each, so the plug-in sees both edges. Other
  // types ignore the write.
  if (r.type == 1) {
    *r.value = truncToInt(value * 4096.0);
    p->object->ops->parameterChanged(p->object, r.id);
  } else if (r.type == 0 && value > 0.5) {
    *r.value = 1;
    p->object->ops->parameterChanged(p->object, r.id);
    *r.value = 0;
    p->object->ops->parameterChanged(p->object, r.id);
  }
}

void VstEffect::sendMidiEvent(int status, int data1, int data2) {
  // The lock also makes this the queue's only producer at a time, which its single-producer design
  // needs.
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  if (!p || !p->effect) return;
  // A full queue drops the message without telling the caller.
  midi_->push(static_cast<std::uint32_t>(status & 0xff) | static_cast<std::uint32_t>(data1 & 0xff) << 8 |
              static_cast<std::uint32_t>(data2 & 0xff) << 16);
}

void VstEffect::getParameterName(int index, char* text, std::size_t size) {
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  if (index < 0 || !p) return copyOut("Wet/Dry", text, size);
  if (p->effect) {
    // The plug-in writes into a buffer of the host's own size, as it is not told how small the
    // caller's is.
    char scratch[kTextBytes] = {};
    p->dispatch(effGetParamName, index, 0, scratch);
    scratch[kTextBytes - 1] = '\0';
    return copyOut(scratch, text, size);
  }
  copyOut(index < static_cast<int>(p->parameters.size()) ? p->parameters[index].name.c_str() : "", text, size);
}

void VstEffect::getParameterLabel(int index, char* text, std::size_t size) {
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  if (p && p->effect && index >= 0) {
    char scratch[kTextBytes] = {};
    p->dispatch(effGetParamLabel, index, 0, scratch);
    scratch[kTextBytes - 1] = '\0';
    return copyOut(scratch, text, size);
  }
  // A blank instead of an empty text, for the wet/dry entry and DSP parameters as well.
  copyOut(" ", text, size);
}

void VstEffect::getParameterDisplay(int index, char* text, std::size_t size) {
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  if (index < 0 || !p) return formatParameterValue(wetDry_, text, size);
  if (p->effect) {
    char scratch[kTextBytes] = {};
    p->dispatch(effGetParamDisplay, index, 0, scratch);
    scratch[kTextBytes - 1] = '\0';
    return copyOut(scratch, text, size);
  }
  // Shows the stored number, not the scaled one: a parameter set to 0.5 holds 2048 and reads
  // "2048.000".
  if (index < static_cast<int>(p->parameters.size()) && p->parameters[index].type == 1)
    return formatParameterValue(*p->parameters[index].value, text, size);
  copyOut(" ", text, size);
}

void VstEffect::getPluginName(char* text, std::size_t size) {
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  copyOut(p && !p->name.empty() ? p->name.c_str() : " ", text, size);
}

int VstEffect::getPresetCount() {
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  // Counts the names collected at load, so the plug-in is not asked again.
  return p ? static_cast<int>(p->presets.size()) : 0;
}

int VstEffect::getCurrentPreset() {
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  // The first instance answers for both, since presets are set on all of them together.
  return p && p->effect ? static_cast<int>(p->dispatch(effGetProgram)) : 0;
}

void VstEffect::setPreset(int preset) {
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  if (p && p->effect) p->dispatchAll(effSetProgram, 0, preset);
}

std::string VstEffect::getPresetName(int preset) {
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  if (!p || preset < 0 || preset >= static_cast<int>(p->presets.size())) return {};
  return p->presets[preset];
}

// Control threads hold controlLock_, under which the plug-in cannot be retired.
VstEffect::Plugin* VstEffect::acquire() const { return plugin_.load(std::memory_order_acquire); }

// ---- editor ------------------------------------------------------------------------------

bool VstEffect::hasEditor() {
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  return p && p->effect && p->hasEditor;
}

bool VstEffect::isEditorOpen() {
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  return p && p->editorOpen;
}

void VstEffect::openEditor(void* parent) {
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  // Without a parent window nothing is opened. Only the first instance shows an editor.
  if (!parent || !p || !p->effect || !p->hasEditor) return;
  p->dispatch(effEditOpen, 0, 0, parent);
  // Remembered so that ~Plugin closes an editor that is still open when the plug-in goes.
  p->editorOpen = true;
}

void VstEffect::closeEditor() {
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  if (!p || !p->editorOpen) return;
  p->dispatch(effEditClose);
  p->editorOpen = false;
}

const std::int16_t* VstEffect::getEditorRect() {
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  // The result points into the slot and is overwritten by the next call. The order is top, left,
  // bottom, right, all zero when there is no editor.
  editorRect_ = {};
  if (p && p->effect && p->hasEditor) {
    ERect* given = nullptr;
    p->dispatch(effEditGetRect, 0, 0, &given);
    if (given) editorRect_ = {given->top, given->left, given->bottom, given->right};
    // A plug-in that gives no size yet gets 800 wide by 600 high.
    if (editorRect_[2] == 0 && editorRect_[3] == 0) {
      editorRect_[2] = 600;
      editorRect_[3] = 800;
    }
  }
  return editorRect_.data();
}

void VstEffect::editorIdle() {
  std::lock_guard<std::mutex> hold(controlLock_);
  Plugin* p = acquire();
  if (p && p->editorOpen) p->dispatch(effEditIdle);
}

// ---- host callback -----------------------------------------------------------------------

VstIntPtr VstEffect::answerHost(VstInt32 opcode, VstIntPtr value, void* ptr) {
  // Takes no lock: a plug-in may call back from inside a dispatch whose control thread already
  // holds controlLock_, or from the audio block.
  switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterIdle: return 0;  // no wait: the audio thread may be the caller
    case audioMasterGetTime: {
      // Each side has its own record, so a question from a control thread does not overwrite the
      // one the plug-in is reading during its block. The pointer returned stays valid with the
      // slot, but its content changes at the next question from the same side.
      VstTimeInfo& info = std::this_thread::get_id() == blockThread_.load(std::memory_order_relaxed)
                              ? blockTimeInfo_
                              : controlTimeInfo_;
      info = VstTimeInfo{};
      info.samplePos = samplePos_;
      info.sampleRate = sampleRate_;
      info.nanoSeconds = info.samplePos / sampleRate_ * 1e9;
      info.tempo = timeTempo_;
      info.timeSigNumerator = 4;
      info.timeSigDenominator = 4;
      info.smpteFrameRate = 3;
      info.flags = kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
      // 88200 samples at 44100 Hz are 2 s; at 120 BPM a beat lasts 0.5 s, so ppqPos is 4 and, with
      // four beats to the bar, the bar starts at 4.
      info.ppqPos = info.samplePos / info.sampleRate / (60.0 / info.tempo);
      info.barStartPos = 4.0 * std::floor(info.ppqPos / 4.0);
      // The cycle is filled in only when asked for, and spans the current bar.
      if (value & kVstCyclePosValid) {
        info.flags |= kVstCyclePosValid;
        info.cycleStartPos = info.barStartPos;
        info.cycleEndPos = info.barStartPos + 4.0;
      }
      info.flags |= kVstTransportPlaying;
      return reinterpret_cast<VstIntPtr>(&info);
    }
    case audioMasterTempoAt: {
      const double t = tempo_;
      // The unit is a ten-thousandth of a BPM: 128.5 gives 1285000.
      return t < 10.0 || t > 300.0 ? 12000000 : static_cast<VstIntPtr>(t * 10000.0);
    }
    case audioMasterGetSampleRate: return static_cast<VstIntPtr>(sampleRate_);
    // 1 says that automation is off.
    case audioMasterGetAutomationState: return 1;
    default: return answerAnyCaller(opcode, ptr);
  }
}

VstIntPtr vstHostCallback(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr value, void* ptr, float) {
  // A record without a slot, as during the entry point, still gets the general answers, such as
  // the version that plug-ins commonly ask for first.
  VstEffect* slot = slotOf(effect);
  return slot ? slot->answerHost(opcode, value, ptr) : answerAnyCaller(opcode, ptr);
}

std::vector<std::string> vstPluginFolders() {
  // The order is the search order, as findInVstFolders takes the first match: VST_PATH, the home
  // folder, then the system folders.
  std::vector<std::string> folders;
  if (const char* list = std::getenv("VST_PATH")) {
    const std::string all(list);
    for (std::size_t from = 0; from <= all.size();) {
      const std::size_t to = std::min(all.find(':', from), all.size());
      // Empty and relative entries are skipped: "/a::b:/c" gives /a and /c.
      if (to > from && all[from] == '/') folders.push_back(all.substr(from, to - from));
      from = to + 1;
    }
  }
  const char* home = std::getenv("HOME");
  // With HOME unset or empty, the user database names the home folder.
  if (!home || !*home)
    if (const passwd* pw = ::getpwuid(::geteuid())) home = pw->pw_dir;
  if (home && *home == '/') folders.push_back(std::string(home) + "/.vst");
  for (const char* system : {"/usr/local/lib/vst", "/usr/lib/vst", "/usr/lib/lxvst"}) folders.emplace_back(system);
  return folders;
}

// ---- value text --------------------------------------------------------------------------

void formatParameterValue(double value, char* text, std::size_t size) {
  copyOut(formatParameterValue(value).c_str(), text, size);
}

std::string formatParameterValue(double value) {
  // The limits keep the whole part within eight characters, sign included. The first test catches
  // NaN, which is not equal to itself.
  if (!(value == value) || value > 99999999.0 || value < -9999999.0) return "Huge!";
  const double magnitude = std::fabs(value);
  // Twelve decimals then cut: truncating the printed digits keeps 0.3 as 0.300000.
  char digits[64];
  // The sign is added by hand, so -0.0 prints without a minus.
  std::snprintf(digits, sizeof digits, "%s%.12f", value < 0 ? "-" : "", magnitude);
  std::string s(digits);
  const std::size_t point = s.find('.');
  // Eight characters, or more if needed to reach the point: -12.5 gives "-12.5000" and 12345678.9
  // gives "12345678.".
  return s.substr(0, std::max<std::size_t>(8, point + 1));
}

}  // namespace deckcore
