// A DSP plug-in of the host's own object form for its tests: registers a continuous gain
// (4096 = 1.0, initially 2.0), a trigger and a read-only counter of processed blocks, and
// multiplies every 16-bit sample by the gain.
#include <cstring>

#include "effects/dsp_plugin_abi.h"

using namespace deckcore::dsp;

namespace {

struct Plugin {
  Object object;
  int gain = 0, trigger = 0, blocks = 0, triggered = 0;
  char name[32] = "Test DSP";
};

Plugin* self(Object* o) { return reinterpret_cast<Plugin*>(o); }

int init(Object* o) {
  auto registerParameter = reinterpret_cast<RegisterParameter>(o->fields[kRegisterField]);
  Plugin* p = self(o);
  registerParameter(&p->gain, 1, 7, "Gain", 2 * 4096);
  registerParameter(&p->trigger, 0, 8, "Reset", 5);
  registerParameter(&p->blocks, 2, 9, "Blocks", 0);
  return 0;
}
int getName(Object* o, char** name) {
  *name = self(o)->name;
  return 0;
}
int release(Object* o) {
  delete self(o);
  return 0;
}
int parameterChanged(Object* o, int id) {
  if (id == 8 && self(o)->trigger) ++self(o)->triggered, self(o)->blocks = 0;
  return 0;
}
int process(Object* o, short* samples, int frames, int) {
  Plugin* p = self(o);
  for (int i = 0; i < 2 * frames; ++i) {
    const long v = static_cast<long>(samples[i]) * p->gain / 4096;
    samples[i] = static_cast<short>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
  }
  ++p->blocks;
  return 0;
}

const Operations kOperations{init, getName, release, nullptr, parameterChanged, nullptr, nullptr, nullptr, process};

}  // namespace

extern "C" __attribute__((visibility("default"))) int DllGetClassObject(const Guid* classId, const Guid* interfaceId,
                                                                        void** object) {
  if (!sameGuid(*classId, kClassIdAlternative) || !sameGuid(*interfaceId, kInterfaceId)) return -1;
  auto* p = new Plugin;
  p->object.ops = &kOperations;
  *object = &p->object;
  return 0;
}
