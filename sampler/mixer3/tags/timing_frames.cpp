// Replay gain ("RGAD": peak and two gain fields) and timing events ("ETCO"). Every ETCO read
// and write goes through the one parser of decks/etco_frame.h, which stops at a damaged time
// and keeps the frame as it is.
#include <cmath>
#include <cstring>

#include "decks/etco_frame.h"
#include "tags/tag_files.h"

namespace turnova {

namespace {

std::uint8_t byteAt(const std::string& s, size_t i) { return static_cast<std::uint8_t>(s[i]); }

// A gain field of the name code (1 track, 2 album): name, originator, sign, tenths of a dB.
bool decodeGain(std::uint32_t v, std::uint32_t name, float& gain) {
  if (((v >> 13) & 7u) != name || isBitSet(v, 12) || !(isBitSet(v, 11) || isBitSet(v, 10))) return false;
  const float tenths = static_cast<float>(v & 0x1FFu) / 10.0f;
  gain = isBitSet(v, 9) ? -tenths : tenths;
  return true;
}

std::uint32_t encodeGain(float gain, std::uint32_t name) {
  if (!(gain >= -51.0f)) gain = -51.0f;
  if (gain > 51.0f) gain = 51.0f;
  // Halves go to the even tenth (the default rounding mode).
  std::uint32_t v = static_cast<std::uint32_t>(std::nearbyint(std::fabs(static_cast<double>(gain)) * 10.0)) & 0x1FFu;
  v = setBit(v, 9, gain < 0);
  v = setBit(v, 10, true);
  v = setBit(v, 11, gain != 0);
  return v | (name << 13);
}

}  // namespace

void decodeRGAD(const std::string& data, float& peak, float& trackGain, float& albumGain) {
  if (data.size() != 8) return;
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | byteAt(data, static_cast<size_t>(i));
  std::memcpy(&peak, &bits, sizeof peak);
  decodeGain((std::uint32_t{byteAt(data, 4)} << 8) | byteAt(data, 5), 1, trackGain);
  decodeGain((std::uint32_t{byteAt(data, 6)} << 8) | byteAt(data, 7), 2, albumGain);
}

void encodeRGAD(std::string& data, float peak, float trackGain, float albumGain) {
  std::uint32_t bits;
  std::memcpy(&bits, &peak, sizeof bits);
  const std::uint32_t track = encodeGain(trackGain, 1), album = encodeGain(albumGain, 2);
  data = {static_cast<char>(bits & 0xFF),  static_cast<char>((bits >> 8) & 0xFF), static_cast<char>((bits >> 16) & 0xFF),
          static_cast<char>(bits >> 24),   static_cast<char>(track >> 8),        static_cast<char>(track & 0xFF),
          static_cast<char>(album >> 8),   static_cast<char>(album & 0xFF)};
}

double getETCOEventTime(int n, const CID3v2Tag* tag, std::uint8_t eventType) {
  if (!tag || n < 0) return -1;
  return etcoEventTime(tag->getFrameID3v2("ETCO"), eventType, n);
}

int getETCOLoop(int n, const CID3v2Tag* tag, double& start, double& end) {
  if (!tag || n < 0) return -1;
  const EtcoFrame frame = parseEtco(tag->getFrameID3v2("ETCO"));
  if (!frame.readable) return -1;
  int starts = 0, ends = 0;
  for (const EtcoEvent& e : frame.events) {
    if (e.type == kEtcoLoopStart && starts++ == n) start = e.ms;
    if (e.type == kEtcoLoopEnd && ends++ == n) {
      end = e.ms;
      return 0;
    }
  }
  return -1;
}

void addETCOEvent(std::int64_t time, CID3v2Tag& tag, std::uint8_t eventType) { tag.addToETCO(time, eventType); }

void addETCOLoop(std::int64_t start, std::int64_t end, CID3v2Tag& tag) {
  tag.addToETCO(start, kEtcoLoopStart);
  tag.addToETCO(end, kEtcoLoopEnd);
}

}  // namespace turnova
