#pragma once
// The DSP plug-in form on 64-bit Linux: the library exports "DllGetClassObject" (class id,
// interface id, out object) returning 0 on success; the object starts with a pointer to its
// operation table followed by eleven pointer-sized fields, of which the host fills two: the
// parameter-registration function and the samples per beat. Parameters of type 1 are fixed
// point (4096 = 1.0). Shared by the host and the test plug-in.
#include <cstdint>

namespace deckcore::dsp {

struct Guid {
  std::uint32_t data1;
  std::uint16_t data2, data3;
  std::uint8_t data4[8];
};

inline constexpr Guid kClassId{0x2E1480FE, 0x4FF4, 0x4539, {0x90, 0xB3, 0x64, 0x5F, 0x5D, 0x86, 0xF9, 0x3B}};
inline constexpr Guid kClassIdAlternative{0x37DB664A, 0x6CF1, 0x4768, {0xBC, 0x69, 0x32, 0x68, 0x13, 0xBF, 0x0B, 0xF4}};
inline constexpr Guid kInterfaceId{0x041DBFF5, 0x55D4, 0x47EE, {0x9D, 0x32, 0xD3, 0xC8, 0xA2, 0x00, 0x61, 0xFF}};

inline bool sameGuid(const Guid& a, const Guid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}

struct Object;
// Parameter types: 0 trigger, 1 continuous, 2 read-only.
using RegisterParameter = int (*)(int* value, int type, int id, const char* name, int initial);

// The operation table, by slot: 0 init, 1 getName, 2 release, 4 parameterChanged, 8 process.
struct Operations {
  int (*init)(Object* self);
  int (*getName)(Object* self, char** name);
  int (*release)(Object* self);
  void* unused3;
  int (*parameterChanged)(Object* self, int id);
  void* unused5;
  void* unused6;
  void* unused7;
  int (*process)(Object* self, short* samples, int frames, int reserved);
};

constexpr int kFields = 11;
constexpr int kRegisterField = 2;        // the 32-bit form's byte offset 12
constexpr int kSamplesPerBeatField = 9;  // the 32-bit form's byte offset 40

struct Object {
  const Operations* ops;
  std::intptr_t fields[kFields];
};

using GetClassObject = int (*)(const Guid* classId, const Guid* interfaceId, void** object);

}  // namespace deckcore::dsp
