#pragma once
// Synthetic timecode for the decoder's tests: two quadrature carriers at a code type's samples
// per peak, each peak big or small by the bits of that type's layout, and the matching code
// table. Peak slot k (record position k peaks) has its channel-1 peak at carrier phase k·pi and
// its channel-0 peak half a peak later; even slots are maxima. Forwards, channel 0 lags.
//
// Type 4, the system's own timecode, follows its definition completely (frames of 16 peaks per
// channel: sync, 19-bit frame number, three parity bits and an even overall parity). The other
// types are self-consistent stand-ins: sync patterns and word layouts as their decoders read
// them, over pseudo-random bits, with tables made to match. They prove the decoder against its
// own rules, not against commercial media.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tnv::timecode {

struct CodeEntry {
  std::int32_t key1 = 0, key2 = 0, position = 0;
};

class TimecodeGenerator {
 public:
  explicit TimecodeGenerator(int codeType, std::uint64_t seed = 1);

  int codeType() const { return type_; }
  double samplesPerPeak() const;  // at 44100 Hz
  double msPerPeak() const;
  // The span of one code word, in peaks (the accuracy a decoded position is held to).
  int wordPeaks() const;

  // Peak heights: true for a big peak of that slot on that channel.
  bool big(std::int64_t slot, int channel) const;
  // Makes one peak the other height (a damaged frame).
  void flipPeak(std::int64_t slot, int channel) { flipped_.insert({slot, channel}); }

  // Interleaved stereo floats in the 16-bit range: `frames` frames at `rate` starting at slot
  // `firstSlot`, moving `speed` peaks per nominal peak time (negative: backwards).
  std::vector<float> render(double firstSlot, double speed, std::int64_t frames, double rate = 44100,
                            float bigLevel = 16000, float smallLevel = 8000) const;
  // The record position in ms of a rendered frame (the same arguments).
  double truthMs(double firstSlot, double speed, std::int64_t frame, double rate = 44100) const;

  // The code-table kind and entries (sorted as lookups expect) for the slots first..last; an
  // empty list for types without a table.
  int tableKind() const { return type_; }
  std::vector<CodeEntry> table(std::int64_t firstSlot, std::int64_t lastSlot) const;
  // Type 4 (no table for its decoder): frames 0..frames-1, each its 32 bits and its place, in
  // frame order, as the program's own turnovavc.dat lists them; empty for other types.
  std::vector<CodeEntry> ownFrameWords(std::int64_t frames) const;
  // The table as a code-table file (magic 123, version 456 or 457 for Serato, kind, count).
  bool writeTableFile(const std::string& path, const std::vector<CodeEntry>& entries) const;

  // Writes interleaved floats as a 16-bit stereo WAV file.
  static bool writeWav(const std::string& path, const std::vector<float>& stereo, int rate);
  static std::vector<float> readWav(const std::string& path, int* rate = nullptr);

 private:
  bool dataBit(std::int64_t index) const;
  bool ownBit(std::int64_t slot, int channel) const;
  bool finalScratchBit(std::int64_t slot, int channel) const;
  std::uint32_t window(std::int64_t first, int bits, int stride = 1) const;

  bool layoutBig(std::int64_t slot, int channel) const;

  int type_;
  std::uint64_t seed_;
  std::set<std::pair<std::int64_t, int>> flipped_;
};

}  // namespace tnv::timecode
