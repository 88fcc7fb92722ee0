#include "timecode_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace tnv::timecode {
namespace {

constexpr int kSync[4] = {1, 1, 1, 0};  // (2, -2, 2, -1): big, big, big, small

void putLE32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Floor division for slots before 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

TimecodeGenerator::TimecodeGenerator(int codeType, std::uint64_t seed) : type_(codeType), seed_(seed) {}

double TimecodeGenerator::samplesPerPeak() const {
  switch (type_) {
    case 0: return 18.375;
    case 1: return 21.0;
    case 2: return 22.05;
    case 4: return 16.96153846153846;
    case 5: return 17.143875;
    case 6: return 11.025;
    default: return 18.375;
  }
}

double TimecodeGenerator::msPerPeak() const {
  switch (type_) {
    case 0: return 0.4166666666666667;
    case 1: return 0.47619047619047616;
    case 2: return 0.5;
    case 4: return 0.38461538461538464;
    case 5: return 0.4231292517006803;
    case 6: return 0.25;
    default: return 0.4166666666666667;
  }
}

int TimecodeGenerator::wordPeaks() const {
  switch (type_) {
    case 1: return 36;
    case 2: return 58;
    case 5: return 31;
    case 6: return 62;
    default: return 16;
  }
}

// Pseudo-random bits (splitmix64 of the index): every long window is, in practice, unique.
bool TimecodeGenerator::dataBit(std::int64_t index) const {
  std::uint64_t z = static_cast<std::uint64_t>(index) * 0x9e3779b97f4a7c15ull + seed_;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return ((z ^ (z >> 31)) & 1) != 0;
}

// Type 4: frame n covers slots 16n .. 16n + 15. Channel 0: sync, then frame-number bits 18..7.
// Channel 1, one slot later: bits 6..0, the frame parity, the parity of channel 0's fields
// 4..14, sync, the parity of channel 0's field 15 and bits 6..0, a bit that makes the 32 bits
// of the frame even, and a small peak.
bool TimecodeGenerator::ownBit(std::int64_t slot, int channel) const {
  const std::int64_t first = channel == 0 ? slot : slot - 1;
  const std::int64_t n = floorDiv(first, 16);
  const int m = static_cast<int>(first - 16 * n);
  const std::uint32_t frame = static_cast<std::uint32_t>(n) & 0x7ffff;
  auto field0 = [&](int f) -> int { return f < 4 ? kSync[f] : int(frame >> (18 - (f - 4)) & 1); };
  auto parity = [](std::uint32_t v) { return __builtin_popcount(v) & 1; };
  int ch1[16];
  for (int f = 0; f <= 6; ++f) ch1[f] = int(frame >> (6 - f) & 1);
  ch1[7] = parity(frame);
  int data = 0;
  for (int f = 4; f <= 14; ++f) data ^= field0(f);
  ch1[8] = data;
  for (int f = 0; f < 4; ++f) ch1[9 + f] = kSync[f];
  int last = field0(15);
  for (int f = 0; f <= 6; ++f) last ^= ch1[f];
  ch1[13] = last;
  // Field 15, a maximum, is always small, so every stretch of 20 peaks holds a small maximum to
  // set the envelope by; field 14 makes the frame's 32 bits even.
  ch1[15] = 0;
  int all = 0;
  for (int f = 0; f < 16; ++f) all ^= field0(f);
  for (int f = 0; f < 14; ++f) all ^= ch1[f];
  ch1[14] = all;
  return channel == 0 ? field0(m) != 0 : ch1[m] != 0;
}

// Type 0 stand-in: frame n covers slots 16n .. 16n + 15 on both channels; channel 1 carries the
// sync and 12 bits of the frame's high part, channel 0 its low 16 bits.
bool TimecodeGenerator::finalScratchBit(std::int64_t slot, int channel) const {
  const std::int64_t n = floorDiv(slot, 16);
  const int m = static_cast<int>(slot - 16 * n);
  const std::uint32_t frame = static_cast<std::uint32_t>(n);
  if (channel == 0) return (frame >> (15 - m) & 1) != 0;
  if (m < 4) return kSync[m] != 0;
  return ((frame >> 16) >> (15 - m) & 1) != 0;
}

bool TimecodeGenerator::big(std::int64_t slot, int channel) const {
  return layoutBig(slot, channel) != (flipped_.count({slot, channel}) > 0);
}

bool TimecodeGenerator::layoutBig(std::int64_t slot, int channel) const {
  switch (type_) {
    case 0: return finalScratchBit(slot, channel);
    case 1: return channel == 1 || dataBit(slot);
    case 2:
      // One bit a carrier period, on both channels' minima; maxima stay big.
      return (slot & 1) == 0 || dataBit(floorDiv(slot - 1, 2));
    case 4: return ownBit(slot, channel);
    case 5:
    case 6: return dataBit(slot);
    default: return true;
  }
}

std::vector<float> TimecodeGenerator::render(double firstSlot, double speed, std::int64_t frames, double rate,
                                             float bigLevel, float smallLevel) const {
  std::vector<float> out(static_cast<std::size_t>(frames) * 2);
  const double spp = samplesPerPeak() * rate / 44100.0;
  for (std::int64_t f = 0; f < frames; ++f) {
    const double peaks = firstSlot + speed * static_cast<double>(f) / spp;
    const double phase = peaks * std::numbers::pi;
    const auto k1 = static_cast<std::int64_t>(std::floor(peaks + 0.5));
    const auto k0 = static_cast<std::int64_t>(std::floor(peaks));
    const float a1 = big(k1, 1) ? bigLevel : smallLevel;
    const float a0 = big(k0, 0) ? bigLevel : smallLevel;
    out[static_cast<std::size_t>(2 * f)] = static_cast<float>(a0 * std::sin(phase));
    out[static_cast<std::size_t>(2 * f + 1)] = static_cast<float>(a1 * std::cos(phase));
  }
  return out;
}

double TimecodeGenerator::truthMs(double firstSlot, double speed, std::int64_t frame, double rate) const {
  const double spp = samplesPerPeak() * rate / 44100.0;
  return (firstSlot + speed * static_cast<double>(frame) / spp) * msPerPeak();
}

std::uint32_t TimecodeGenerator::window(std::int64_t first, int bits, int stride) const {
  std::uint32_t w = 0;
  for (int i = 0; i < bits; ++i)
    if (big(first + static_cast<std::int64_t>(i) * stride, 0)) w |= 1u << i;
  return w;
}

// Each window is placed where the decoder's rules put the record when it reads that window, so
// decoded positions match the record (offsets in peaks, from the decoders' reference peaks).
std::vector<CodeEntry> TimecodeGenerator::table(std::int64_t firstSlot, std::int64_t lastSlot) const {
  std::vector<CodeEntry> entries;
  const double unit = type_ == 5 ? 44.1 : 48.0;
  auto at = [&](double peaks) { return static_cast<std::int32_t>(std::lround(peaks * msPerPeak() * unit)); };
  switch (type_) {
    case 0:
      for (std::int64_t n = floorDiv(firstSlot, 16); n * 16 <= lastSlot; ++n) {
        std::uint32_t w1 = 0, w2 = 0, back = 0;
        for (int m = 0; m < 16; ++m) {
          w2 = w2 << 1 | (big(16 * n + m, 1) ? 1 : 0);
          w1 = w1 << 1 | (big(16 * n + m, 0) ? 1 : 0);
          back = back << 1 | (big(16 * n + 3 + m, 0) ? 1 : 0);  // the backward reading
        }
        entries.push_back({static_cast<std::int32_t>(w2 << 16 | w1), 0, at(16.0 * n - 2)});
        entries.push_back({static_cast<std::int32_t>(w2 << 16 | back), 0, at(16.0 * n - 2)});
      }
      break;
    case 1:
      for (std::int64_t s = firstSlot; s <= lastSlot; ++s)
        entries.push_back({static_cast<std::int32_t>(window(s, 18)), static_cast<std::int32_t>(window(s + 18, 18)), at(double(s - 1))});
      break;
    case 2:
      // Windows of 29 periods, one bit a period (read on the minima, slot 2p + 1).
      for (std::int64_t p = floorDiv(firstSlot, 2); 2 * p <= lastSlot; ++p)
        entries.push_back({static_cast<std::int32_t>(window(2 * p + 1, 29, 2)), 0, at(2.0 * p + 45)});
      break;
    case 5:
      for (std::int64_t s = firstSlot; s <= lastSlot; ++s) {
        entries.push_back({static_cast<std::int32_t>(window(s, 31)), 0, at(double(s + 51))});
        entries.push_back({static_cast<std::int32_t>(window(s, 22)), 0, at(double(s - 51))});
      }
      break;
    case 6:
      for (std::int64_t s = firstSlot; s <= lastSlot; ++s)
        entries.push_back({static_cast<std::int32_t>(window(s, 31)), static_cast<std::int32_t>(window(s + 31, 31)), at(double(s + 9))});
      break;
    default: return {};
  }
  std::sort(entries.begin(), entries.end(), [this](const CodeEntry& a, const CodeEntry& b) {
    if (type_ == 0) return std::uint32_t(a.key1) < std::uint32_t(b.key1);
    if (a.key1 != b.key1) return a.key1 < b.key1;
    return a.key2 < b.key2;
  });
  // A key read at two places (pseudo-random windows, or a backward reading equal to a forward
  // one) says nothing: such keys are left out.
  auto sameKey = [](const CodeEntry& a, const CodeEntry& b) { return a.key1 == b.key1 && a.key2 == b.key2; };
  std::vector<CodeEntry> unique;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool clash = (i > 0 && sameKey(entries[i - 1], entries[i]) && entries[i - 1].position != entries[i].position) ||
                       (i + 1 < entries.size() && sameKey(entries[i + 1], entries[i]) && entries[i + 1].position != entries[i].position);
    if (!clash && (unique.empty() || !sameKey(unique.back(), entries[i]))) unique.push_back(entries[i]);
  }
  return unique;
}

// The decoder computes the place from the frame number; this list only says which 32 bits
// each frame carries: channel 0's 16 peaks, then channel 1's 16 from one slot later, the first
// peak the most significant bit, with the frame's place in 1/48 ms.
std::vector<CodeEntry> TimecodeGenerator::ownFrameWords(std::int64_t frames) const {
  std::vector<CodeEntry> entries;
  if (type_ != 4) return entries;
  for (std::int64_t n = 0; n < frames; ++n) {
    std::uint32_t word = 0;
    for (int m = 0; m < 16; ++m) word = word << 1 | (big(16 * n + m, 0) ? 1 : 0);
    for (int m = 0; m < 16; ++m) word = word << 1 | (big(16 * n + 1 + m, 1) ? 1 : 0);
    entries.push_back({static_cast<std::int32_t>(word), 0, static_cast<std::int32_t>(std::lround(16.0 * double(n) * msPerPeak() * 48))});
  }
  return entries;
}

bool TimecodeGenerator::writeTableFile(const std::string& path, const std::vector<CodeEntry>& entries) const {
  const bool pairs = type_ == 1 || type_ == 6;
  std::vector<unsigned char> bytes(16 + entries.size() * (pairs ? 12 : 8));
  putLE32(bytes.data(), 123);
  putLE32(bytes.data() + 4, type_ == 2 ? 457 : 456);
  putLE32(bytes.data() + 8, static_cast<std::uint32_t>(type_));
  putLE32(bytes.data() + 12, static_cast<std::uint32_t>(entries.size()));
  unsigned char* p = bytes.data() + 16;
  for (const CodeEntry& e : entries) {
    if (type_ == 0) {
      // Two 16-bit halves, the low one first.
      putLE32(p, (std::uint32_t(e.key1) & 0xffff) | (std::uint32_t(e.key1) >> 16) << 16);
      putLE32(p + 4, std::uint32_t(e.position));
      p += 8;
    } else if (pairs) {
      putLE32(p, std::uint32_t(e.key1));
      putLE32(p + 4, std::uint32_t(e.key2));
      putLE32(p + 8, std::uint32_t(e.position));
      p += 12;
    } else {
      putLE32(p, std::uint32_t(e.key1));
      putLE32(p + 4, std::uint32_t(e.position));
      p += 8;
    }
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool TimecodeGenerator::writeWav(const std::string& path, const std::vector<float>& stereo, int rate) {
  const std::uint32_t data = static_cast<std::uint32_t>(stereo.size() * 2);
  unsigned char h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
  putLE32(h + 4, 36 + data);
  putLE32(h + 24, static_cast<std::uint32_t>(rate));
  putLE32(h + 28, static_cast<std::uint32_t>(rate) * 4);
  h[32] = 4;
  h[34] = 16;
  std::memcpy(h + 36, "data", 4);
  putLE32(h + 40, data);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(h, 1, 44, f) == 44;
  std::vector<std::int16_t> pcm(stereo.size());
  for (std::size_t i = 0; i < stereo.size(); ++i)
    pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(stereo[i], -32768.0f, 32767.0f)));
  ok = ok && std::fwrite(pcm.data(), 2, pcm.size(), f) == pcm.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<float> TimecodeGenerator::readWav(const std::string& path, int* rate) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  // Walk the chunks to "fmt " and "data" (sox may add others).
  std::size_t at = 12;
  std::vector<float> out;
  while (at + 8 <= bytes.size()) {
    const std::uint32_t size = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | std::uint32_t(bytes[at + 7]) << 24;
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && rate)
      *rate = int(bytes[at + 12] | bytes[at + 13] << 8 | bytes[at + 14] << 16 | std::uint32_t(bytes[at + 15]) << 24);
    if (std::memcmp(&bytes[at], "data", 4) == 0) {
      const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
      out.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        std::int16_t s;
        std::memcpy(&s, &bytes[at + 8 + 2 * i], 2);
        out[i] = s;
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

}  // namespace tnv::timecode
