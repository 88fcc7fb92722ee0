#pragma once
// Synthesised signals for the analysis tests: kick-drum click tracks and chords.
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace deckcore::testsignals {

// A kick (decaying 55 Hz sine, 150 ms) on every beat; `swing` delays every second eighth
// note's extra kick by that fraction of a beat (0: none), `stray` adds a weak off-beat kick
// 200 ms after every seventh beat, `accent` makes the first beat of each bar of four louder
// than the others. A quiet noise floor keeps the signal from repeating exactly. Samples in the
// 16-bit range.
inline std::vector<float> clickTrack(double bpm, double seconds, double rate, double swing = 0,
                                     bool stray = false, bool accent = false) {
  std::vector<float> out(static_cast<size_t>(seconds * rate), 0.0f);
  uint32_t seed = 12345;
  for (float& s : out) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<float>(static_cast<int32_t>(seed) / 2147483648.0 * 100.0);
  }
  const double period = 60.0 / bpm;
  auto addKick = [&](double at, double gain) {
    const size_t start = static_cast<size_t>(at * rate);
    for (size_t i = 0; i < static_cast<size_t>(0.15 * rate) && start + i < out.size(); ++i) {
      const double tau = i / rate;
      out[start + i] += static_cast<float>(gain * 20000.0 * std::sin(2 * M_PI * 55 * tau) * std::exp(-tau / 0.04));
    }
    // A 10 ms click on top, as a drum's attack: sharp in time for envelope followers.
    for (size_t i = 0; i < static_cast<size_t>(0.01 * rate) && start + i < out.size(); ++i)
      out[start + i] += static_cast<float>(gain * 8000.0 * std::sin(2 * M_PI * 1000 * i / rate));
  };
  int beat = 0;
  for (double t = 0.05; t < seconds; t += period, ++beat) {
    addKick(t, accent && beat % 4 != 0 ? 0.6 : 1.0);
    if (swing > 0) addKick(t + period * (0.5 + swing), 0.4);
    if (stray && beat % 7 == 3) addKick(t + 0.2, 0.5);
  }
  return out;
}

}  // namespace deckcore::testsignals

namespace deckcore::testsignals {

// Chords of sines, `secondsEach` per chord, notes as MIDI numbers (60 = C4), amplitude 3000
// per note with 5 ms fades.
inline std::vector<float> chordSequence(const std::vector<std::vector<int>>& chords, double secondsEach,
                                        double rate) {
  const size_t per = static_cast<size_t>(secondsEach * rate);
  std::vector<float> out(per * chords.size(), 0.0f);
  const size_t fade = static_cast<size_t>(0.005 * rate);
  for (size_t c = 0; c < chords.size(); ++c)
    for (int note : chords[c]) {
      const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
      for (size_t i = 0; i < per; ++i) {
        const double g = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(per - i) / fade});
        out[c * per + i] += static_cast<float>(3000.0 * g * std::sin(2 * M_PI * f * i / rate));
      }
    }
  return out;
}

}  // namespace deckcore::testsignals

#include <cstdio>
#include <string>

namespace deckcore::testsignals {

// Pink noise (white noise through a three-pole pinking filter) at about `rms` in the
// 16-bit range.
inline std::vector<float> pinkNoise(double seconds, double rate, double rms, uint32_t seed = 99) {
  std::vector<float> out(static_cast<size_t>(seconds * rate));
  double b0 = 0, b1 = 0, b2 = 0;
  for (float& s : out) {
    seed = seed * 1664525u + 1013904223u;
    const double white = static_cast<int32_t>(seed) / 2147483648.0;
    b0 = 0.99765 * b0 + white * 0.0990460;
    b1 = 0.96300 * b1 + white * 0.2965164;
    b2 = 0.57000 * b2 + white * 1.0526913;
    s = static_cast<float>((b0 + b1 + b2 + white * 0.1848) * rms * 0.9);
  }
  return out;
}

inline std::vector<float> sine(double freq, double seconds, double rate, double amplitude) {
  std::vector<float> out(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * freq * i / rate));
  return out;
}

// Rounds to 16-bit samples in place (what a 16-bit file holds).
inline void quantise(std::vector<float>& left, std::vector<float>& right) {
  for (auto* ch : {&left, &right})
    for (float& s : *ch) s = std::nearbyint(std::clamp(s, -32768.0f, 32767.0f));
}

// Writes a 16-bit PCM WAV file, stereo (right may be empty for mono).
inline bool writeWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
                     int rate) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const uint16_t channels = right.empty() ? 1 : 2;
  const uint32_t dataBytes = static_cast<uint32_t>(left.size() * channels * 2);
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(channels * 2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(dataBytes);
  for (size_t i = 0; i < left.size(); ++i) {
    u16(static_cast<uint16_t>(static_cast<int16_t>(std::clamp(left[i], -32768.0f, 32767.0f))));
    if (channels == 2) u16(static_cast<uint16_t>(static_cast<int16_t>(std::clamp(right[i], -32768.0f, 32767.0f))));
  }
  return std::fclose(f) == 0;
}

}  // namespace deckcore::testsignals
