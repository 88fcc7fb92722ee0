#pragma once
// For the tests that listen to what a deck plays: a 120 BPM click track at 44.1 kHz whose beat k
// is a 1 kHz burst of the length the test gives, then silence, so a recording tells which beats
// it holds; and the left channel of the 16-bit stereo WAV the engine's recorder writes.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace turnova::testing {

inline constexpr int kClickRate = 44100;
inline constexpr int kClickBeat = kClickRate / 2;

inline void writeClickTrack(const QString& path, int beats, const std::function<int(int)>& burstFrames) {
  const int frames = beats * kClickBeat;
  QByteArray pcm(frames * 4, '\0');
  auto* s = reinterpret_cast<std::int16_t*>(pcm.data());
  for (int b = 0; b < beats; ++b)
    for (int i = 0; i < burstFrames(b); ++i) {
      const auto v = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 1000 * i / kClickRate));
      s[2 * (b * kClickBeat + i)] = s[2 * (b * kClickBeat + i) + 1] = v;
    }
  QByteArray wav("RIFF");
  auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.append(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  le(36 + pcm.size(), 4);
  wav.append("WAVEfmt ");
  le(16, 4), le(1, 2), le(2, 2), le(kClickRate, 4), le(kClickRate * 4, 4), le(4, 2), le(16, 2);
  wav.append("data");
  le(pcm.size(), 4);
  wav.append(pcm);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(wav);
}

// A 16-bit stereo WAV of a full-scale sine. Written here rather than by sox: Qt starts its
// children with a vfork-style clone, after which the race detector no longer sees the process's
// locks.
inline void writeToneTrack(const QString& path, int rate, int seconds, double hz) {
  const int frames = seconds * rate;
  QByteArray wav("RIFF");
  auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) wav.append(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  le(36 + frames * 4, 4);
  wav.append("WAVEfmt ");
  le(16, 4), le(1, 2), le(2, 2), le(rate, 4), le(rate * 4, 4), le(4, 2), le(16, 2);
  wav.append("data");
  le(frames * 4, 4);
  for (int i = 0; i < frames; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(32767 * std::sin(2 * M_PI * hz * i / rate)));
    le(static_cast<std::uint16_t>(v), 2), le(static_cast<std::uint16_t>(v), 2);
  }
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(wav), wav.size());
}

inline std::vector<int> leftChannel(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  const qsizetype data = b.indexOf("data");
  std::vector<int> left;
  for (qsizetype i = data + 8; data >= 0 && i + 3 < b.size(); i += 4)
    left.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(b[i]) | (static_cast<std::uint8_t>(b[i + 1]) << 8)));
  return left;
}

}  // namespace turnova::testing
