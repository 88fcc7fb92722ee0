// A track's length for "Get length when browsing": the engine measures the file in frames,
// which the file's own sample rate, read from its header, turns into milliseconds.
// User-interface thread only.
#include <QFile>

#include <array>
#include <string>

#include "deckcore/files.h"
#include "library/browsing.h"
#include "shell/deckcore_binding.h"

// Turns a track into a length in milliseconds for browsing. The engine's import supplies a frame
// count, and the file's leading bytes are matched by signature to a WAV, FLAC, Ogg or MPEG reader
// that extracts the sample rate. Those readers yield 0 when they find nothing, which the caller
// replaces with the fallback rate, so the final division never meets zero.
TNV_DECKCORE_IMPORT(getLengthMsFromFile)

namespace turnova::frmPlaylist {

namespace {

constexpr int kUnknownRate = 44100;

std::uint32_t le32(const QByteArray& b, qsizetype at) {
  if (at + 4 > b.size()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

int wavRate(const QByteArray& head) {
  for (qsizetype at = 12; at + 8 <= head.size();) {
    const std::uint32_t size = le32(head, at + 4);
    // The rate sits 4 bytes into the chunk's data, after format tag and channel count, hence 8 +
    // 4.
    if (head.mid(at, 4) == "fmt ") return static_cast<int>(le32(head, at + 12));
    at += 8 + size + (size & 1);
  }
  return 0;
}

int mp3Rate(const QByteArray& head) {
  qsizetype at = 0;
  if (head.startsWith("ID3") && head.size() >= 10) {
    const auto* p = reinterpret_cast<const unsigned char*>(head.constData());
    // Tag sizes hold 7 bits per byte: 00 00 02 01 gives 257, so the scan starts at 267.
    at = 10 + ((p[6] & 0x7f) << 21 | (p[7] & 0x7f) << 14 | (p[8] & 0x7f) << 7 | (p[9] & 0x7f));
  }
  static constexpr std::array<int, 3> kRates{44100, 48000, 32000};
  const auto* p = reinterpret_cast<const unsigned char*>(head.constData());
  for (; at + 4 <= head.size(); ++at) {
    if (p[at] != 0xff || (p[at + 1] & 0xe0) != 0xe0) continue;
    const int version = (p[at + 1] >> 3) & 3, layer = (p[at + 1] >> 1) & 3, rate = (p[at + 2] >> 2) & 3;
    // Reserved header values mean a chance sync match, so the scan moves on.
    if (version == 1 || layer == 0 || rate == 3) continue;
    // FF F3 90 has version 2 and rate index 0: 44100 / 2 = 22050.
    return kRates[static_cast<size_t>(rate)] / (version == 3 ? 1 : version == 2 ? 2 : 4);
  }
  return 0;
}

}  // namespace

int fileSampleRate(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return kUnknownRate;
  // An ID3v2 tag with pictures can be large; the first audio frame follows it.
  QByteArray head = f.read(1 << 16);
  if (head.startsWith("ID3") && head.size() >= 10) {
    const auto* p = reinterpret_cast<const unsigned char*>(head.constData());
    const qint64 tag = 10 + ((p[6] & 0x7f) << 21 | (p[7] & 0x7f) << 14 | (p[8] & 0x7f) << 7 | (p[9] & 0x7f));
    // Rereads from the start because mp3Rate counts its offset from the tag's first byte.
    if (tag + 4 > head.size() && f.seek(0)) head = f.read(tag + 4096);
  }
  int rate = 0;
  if (head.startsWith("RIFF") && head.mid(8, 4) == "WAVE") {
    rate = wavRate(head);
  } else if (head.startsWith("fLaC") && head.size() >= 21) {
    const auto* p = reinterpret_cast<const unsigned char*>(head.constData());
    // A 20-bit field: 0A C4 4x gives 40960 + 3136 + 4 = 44100.
    rate = (p[18] << 12) | (p[19] << 4) | (p[20] >> 4);
  } else if (head.startsWith("OggS")) {
    if (const qsizetype v = head.indexOf("\x01vorbis"); v >= 0) rate = static_cast<int>(le32(head, v + 12));
    else if (head.contains("OpusHead")) rate = 48000;
  } else {
    rate = mp3Rate(head);
  }
  return rate > 0 ? rate : kUnknownRate;
}

qint64 browsedTrackLengthMs(const QString& path) {
  const QByteArray name = path.toUtf8();
  const int frames = dc::getLengthMsFromFile(name.constData(), nullptr, nullptr);
  if (frames <= 0) return 0;
  // Widened before multiplying: 26460000 frames * 1000 overflows an int; at 44100 Hz the result is
  // 600000.
  return static_cast<qint64>(frames) * 1000 / fileSampleRate(path);
}

}  // namespace turnova::frmPlaylist
