/*
 * Each call handles one sample, addressed by frame index within a buffer that holds a single
 * channel, so no channel stride appears. Reads widen a driver sample to float. Writes scale the
 * float, clamp and truncate it through truncateTo for the integer types, then copy the bytes out.
 * The block writer turns the runtime sample type into a template argument once and then runs the
 * single-sample writer over the frames.
 */
#pragma once
// Conversion of one driver sample to and from the engine's float range (±32768) for each
// sample type a driver reports (all little-endian). Out-of-range floats are clamped to the
// type's range: a float past it has no integer form.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/audio/audio_device.h"

namespace deckcore {

using tnv::platform::SampleType;

inline std::int32_t loadInt32(const unsigned char* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline float readDriverSample(SampleType type, const void* buffer, int frame) {
  const auto* b = static_cast<const unsigned char*>(buffer);
  switch (type) {
    case SampleType::Int16: {
      std::int16_t v;
      std::memcpy(&v, b + 2 * frame, 2);
      return v;
    }
    case SampleType::Int24Packed: {
      const unsigned char* p = b + 3 * frame;
      // The three bytes go into the top of the word so the sample's sign bit lands in bit 31 and
      // needs no separate sign extension. That leaves the value 256 times too large, hence 65536
      // rather than 256 below: bytes 00 00 40 give 1073741824, which reads as 16384.
      const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                               static_cast<std::uint32_t>(p[1]) << 16 |
                                               static_cast<std::uint32_t>(p[2]) << 24);
      return static_cast<float>(v * (1.0 / 65536.0));
    }
    case SampleType::Int32: return static_cast<float>(loadInt32(b + 4 * frame) * (1.0 / 65536.0));
    // The sample sits sign-extended in the low 24 bits, so 4194304 / 256 reads as 16384.
    case SampleType::Int24In32: return static_cast<float>(loadInt32(b + 4 * frame) * (1.0 / 256.0));
    case SampleType::Float32: {
      float v;
      std::memcpy(&v, b + 4 * frame, 4);
      return v * 32768.0f;
    }
  }
  return 0.0f;
}

// The clamp must come before the cast, because converting an out-of-range double to an integer is
// undefined. The bounds passed in must themselves fit 32 bits.
inline std::int32_t truncateTo(double x, double low, double high) {
  return static_cast<std::int32_t>(std::clamp(x, low, high));
}

inline void writeDriverSample(SampleType type, void* buffer, int frame, float x) {
  auto* b = static_cast<unsigned char*>(buffer);
  switch (type) {
    case SampleType::Int16: {
      // The cast truncates toward zero, so the offset makes it round to nearest: 1.6 becomes
      // 2.0999 and gives 2, while an exact 1.5 becomes 1.9999 and gives 1.
      const double r = x > 0 ? x + 0.4999 : x - 0.4999;
      const auto v = static_cast<std::int16_t>(truncateTo(r, -32768.0, 32767.0));
      std::memcpy(b + 2 * frame, &v, 2);
      return;
    }
    case SampleType::Int24Packed: {
      // Going through unsigned keeps the two's complement bits for the byte split: -1.0 scales to
      // -256, stored as 00 FF FF.
      const auto v = static_cast<std::uint32_t>(truncateTo(x * 256.0, -8388608.0, 8388607.0));
      unsigned char* p = b + 3 * frame;
      p[0] = static_cast<unsigned char>(v);
      p[1] = static_cast<unsigned char>(v >> 8);
      p[2] = static_cast<unsigned char>(v >> 16);
      return;
    }
    case SampleType::Int32: {
      // 65534, not 65536: full scale stays inside the 32-bit range.
      const std::int32_t v = truncateTo(x * 65534.0, -2147483648.0, 2147483647.0);
      std::memcpy(b + 4 * frame, &v, 4);
      return;
    }
    case SampleType::Int24In32: {
      const std::int32_t v = truncateTo(x * 256.0, -8388608.0, 8388607.0);
      std::memcpy(b + 4 * frame, &v, 4);
      return;
    }
    case SampleType::Float32: {
      // No clamp here: floats beyond full scale pass through, so 65536 goes out as 2.0.
      const float v = x * (1.0f / 32768.0f);
      std::memcpy(b + 4 * frame, &v, 4);
      return;
    }
  }
}

// count values into frames first.. of one channel buffer: the type is looked at once a block.
template <SampleType type>
inline void writeDriverRun(void* buffer, int first, const float* values, int count) {
  for (int i = 0; i < count; ++i) writeDriverSample(type, buffer, first + i, values[i]);
}

inline void writeDriverSamples(SampleType type, void* buffer, int first, const float* values, int count) {
  switch (type) {
    case SampleType::Int16: return writeDriverRun<SampleType::Int16>(buffer, first, values, count);
    case SampleType::Int24Packed: return writeDriverRun<SampleType::Int24Packed>(buffer, first, values, count);
    case SampleType::Int32: return writeDriverRun<SampleType::Int32>(buffer, first, values, count);
    case SampleType::Int24In32: return writeDriverRun<SampleType::Int24In32>(buffer, first, values, count);
    case SampleType::Float32: return writeDriverRun<SampleType::Float32>(buffer, first, values, count);
  }
}

}  // namespace deckcore
