// A small VST 2 effect for the host's tests: gain 2 (parameter 0 at 0.5), a second parameter,
// three programs, MIDI it receives and every dispatcher call written to the file that
// TNV_VST_LOG names (one line each, with the calling thread where it matters).
// Variants by definition: TNV_NO_PROGRAMS, TNV_NO_REPLACING, TNV_EDITOR (an X11 child window
// with a red rectangle), TNV_EMPTY_RECT (an editor whose rectangle is 0 x 0), TNV_BAD_MAGIC,
// TNV_INPUTS and TNV_OUTPUTS (other channel counts: every output is written, every input read,
// outputs past the second carry the signal 100 times louder and inputs past the second are
// added 1000 times over), TNV_INSTRUMENT (no input, flagged an instrument).
// Like real plug-ins it asks the host's version from its entry point and makes nothing for 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "effects/vst2_abi.h"

#ifdef TNV_EDITOR
#include <X11/Xlib.h>
#endif

using namespace deckcore::vst2;

#ifndef TNV_INPUTS
#define TNV_INPUTS 2
#endif
#ifndef TNV_OUTPUTS
#define TNV_OUTPUTS 2
#endif

namespace {

struct State {
  AEffect effect{};
  HostCallback host = nullptr;
  float parameters[2] = {0.5f, 0.25f};
  int program = 0;
  ERect rect{0, 0, 300, 200};
#ifdef TNV_EDITOR
  Display* display = nullptr;
  Window window = 0;
#endif
};

std::mutex logLock;

unsigned long long threadTag() { return std::hash<std::thread::id>{}(std::this_thread::get_id()); }

void note(const std::string& line) {
  const char* path = std::getenv("TNV_VST_LOG");
  if (!path || !*path) return;
  std::lock_guard<std::mutex> hold(logLock);
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

State* stateOf(AEffect* e) { return static_cast<State*>(e->object); }

const char* const kPrograms[3] = {"Warm", "Bright", "Wide"};

VstIntPtr dispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  State* s = stateOf(e);
  switch (opcode) {
    case effOpen: note("effOpen"); return 0;
    case effClose:
      note("effClose");
      delete s;
      return 0;
    case effSetProgram:
      note("effSetProgram " + std::to_string(value));
      s->program = static_cast<int>(value);
      return 0;
    case effGetProgram: return s->program;
    case effGetProgramName:
      note("effGetProgramName " + std::to_string(s->program));
      std::strcpy(static_cast<char*>(ptr), kPrograms[s->program % 3]);
      return 0;
    case effGetParamName:
      // Longer than the 8 characters VST 2 allows, as real plug-ins write.
      std::snprintf(static_cast<char*>(ptr), 200, "%s", index == 0 ? "Gain of the test plug-in (doubled)" : "Colour");
      return 0;
    case effGetParamLabel: std::strcpy(static_cast<char*>(ptr), "dB"); return 0;
    case effGetParamDisplay: std::snprintf(static_cast<char*>(ptr), 64, "%.2f", s->parameters[index & 1]); return 0;
    case effSetSampleRate: note("effSetSampleRate " + std::to_string(static_cast<int>(opt))); return 0;
    case effSetBlockSize: note("effSetBlockSize " + std::to_string(value)); return 0;
    case effMainsChanged: note("effMainsChanged " + std::to_string(value)); return 0;
    case effGetEffectName:
#ifdef TNV_INSTRUMENT
      std::strcpy(static_cast<char*>(ptr), "Test Organ");
#else
      std::strcpy(static_cast<char*>(ptr), "Test Gain");
#endif
      return 0;
    case effProcessEvents: {
      auto* events = static_cast<VstEvents*>(ptr);
      for (int i = 0; i < events->numEvents; ++i) {
        auto* m = reinterpret_cast<VstMidiEvent*>(events->events[i]);
        note("midi " + std::to_string(static_cast<unsigned char>(m->midiData[0])) + " " +
             std::to_string(static_cast<unsigned char>(m->midiData[1])) + " " +
             std::to_string(static_cast<unsigned char>(m->midiData[2])) + " size " + std::to_string(m->byteSize) +
             " thread " + std::to_string(threadTag()));
      }
      return 1;
    }
    case effEditGetRect:
#ifdef TNV_EMPTY_RECT
      s->rect = ERect{0, 0, 0, 0};
#endif
      *static_cast<ERect**>(ptr) = &s->rect;
      return 1;
    case effEditOpen: {
      note("effEditOpen " + std::to_string(reinterpret_cast<std::uintptr_t>(ptr)));
#ifdef TNV_EDITOR
      s->display = XOpenDisplay(nullptr);
      if (!s->display) return 0;
      const Window parent = static_cast<Window>(reinterpret_cast<std::uintptr_t>(ptr));
      s->window = XCreateSimpleWindow(s->display, parent, 20, 10, 120, 60, 0, 0, 0xff0000);
      XMapWindow(s->display, s->window);
      XSync(s->display, False);
#endif
      return 1;
    }
    case effEditClose:
      note("effEditClose");
#ifdef TNV_EDITOR
      if (s->display) {
        XDestroyWindow(s->display, s->window);
        XCloseDisplay(s->display);
        s->display = nullptr;
      }
#endif
      return 0;
    case effEditIdle: note("effEditIdle"); return 0;
    default: return 0;
  }
}

#ifdef TNV_STUCK
}  // namespace
// While the test holds this at 1, a block never ends; testInBlock says one has begun.
extern "C" {
__attribute__((visibility("default"))) int testHoldInBlock = 0;
__attribute__((visibility("default"))) int testInBlock = 0;
}
namespace {
#endif

void processReplacing(AEffect* e, float** in, float** out, VstInt32 frames) {
#ifdef TNV_STUCK
  __atomic_store_n(&testInBlock, 1, __ATOMIC_RELEASE);
  while (__atomic_load_n(&testHoldInBlock, __ATOMIC_ACQUIRE)) {
  }
#endif
  State* s = stateOf(e);
  const float gain = s->parameters[0] * 4.0f;
  for (int i = 0; i < frames; ++i) {
    float extra = 0;
    for (int k = 2; k < TNV_INPUTS; ++k) extra += 1000.0f * in[k][i];
    float source[2] = {0, 0};
    for (int c = 0; c < TNV_INPUTS && c < 2; ++c) source[c] = in[c][i];
    if (TNV_INPUTS == 1) source[1] = source[0];
    for (int c = 0; c < TNV_OUTPUTS; ++c) out[c][i] = source[c & 1] * gain * (c < 2 ? 1.0f : 100.0f) + extra;
  }
  // The log is built only when asked for, so a host can count allocations around a block.
  if (std::getenv("TNV_VST_LOG")) note("process " + std::to_string(frames) + " thread " + std::to_string(threadTag()));
  // What the host answers from inside a block, without being re-entered.
  if (std::getenv("TNV_VST_ASK_HOST")) {
    const VstIntPtr rate = s->host(e, audioMasterGetSampleRate, 0, 0, nullptr, 0);
    const VstIntPtr block = s->host(e, audioMasterGetBlockSize, 0, 0, nullptr, 0);
    auto* time = reinterpret_cast<VstTimeInfo*>(s->host(e, audioMasterGetTime, 0, kVstCyclePosValid, nullptr, 0));
    note("asked rate " + std::to_string(rate) + " block " + std::to_string(block) + " signature " +
         std::to_string(time ? time->timeSigNumerator : 0) + "/" + std::to_string(time ? time->timeSigDenominator : 0) +
         " version " + std::to_string(s->host(e, audioMasterVersion, 0, 0, nullptr, 0)));
  }
}

void setParameter(AEffect* e, VstInt32 index, float value) { stateOf(e)->parameters[index & 1] = value; }
float getParameter(AEffect* e, VstInt32 index) { return stateOf(e)->parameters[index & 1]; }

}  // namespace

#ifdef TNV_THREAD_LOCAL
// Thread-local storage of the plug-in's own: loading and unloading it changes what every
// thread's storage must cover.
thread_local int entriesOnThisThread = 0;
#endif

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host) {
#ifdef TNV_THREAD_LOCAL
  ++entriesOnThisThread;
#endif
  const VstIntPtr version = host(nullptr, audioMasterVersion, 0, 0, nullptr, 0);
  if (std::getenv("TNV_VST_ASK_HOST"))
    note("entry version " + std::to_string(version) + " rate " +
         std::to_string(host(nullptr, audioMasterGetSampleRate, 0, 0, nullptr, 0)) + " block " +
         std::to_string(host(nullptr, audioMasterGetBlockSize, 0, 0, nullptr, 0)) + " language " +
         std::to_string(host(nullptr, audioMasterGetLanguage, 0, 0, nullptr, 0)) + " canDo " +
         std::to_string(host(nullptr, audioMasterCanDo, 0, 0, const_cast<char*>("sendVstEvents"), 0)) +
         std::to_string(host(nullptr, audioMasterCanDo, 0, 0, const_cast<char*>("offline"), 0)) + " tempo " +
         std::to_string(host(nullptr, audioMasterTempoAt, 0, 0, nullptr, 0)));
  if (version == 0) return nullptr;
#ifdef TNV_BAD_MAGIC
  // A host cannot close a record it does not recognise: nothing of it is allocated.
  static AEffect notOurs{};
  notOurs.magic = 0x12345678;
  return &notOurs;
#endif
  auto* s = new State;
  s->host = host;
  AEffect& e = s->effect;
  e.magic = kEffectMagic;
  e.dispatcher = dispatcher;
  e.setParameter = setParameter;
  e.getParameter = getParameter;
#ifdef TNV_NO_PROGRAMS
  e.numPrograms = 0;
#else
  e.numPrograms = 3;
#endif
  e.numParams = 2;
  e.numInputs = TNV_INPUTS;
  e.numOutputs = TNV_OUTPUTS;
  e.flags = 0;
#ifdef TNV_INSTRUMENT
  e.numInputs = 0;
  e.flags |= effFlagsIsSynth;
#endif
#ifndef TNV_NO_REPLACING
  e.flags |= effFlagsCanReplacing;
#endif
#if defined(TNV_EDITOR) || defined(TNV_EMPTY_RECT)
  e.flags |= effFlagsHasEditor;
#endif
  e.object = s;
  e.processReplacing = processReplacing;
  return &e;
}
