// The word decoders of FinalScratchDecoder, one per code type: each finds its code's frame in
// the classified peaks (a sync pattern of symbols, or a place in the bit history), assembles the
// code words, checks them where the code carries checks, and gives the symbol index of the
// frame's reference peak (0: no code). Symbol index j is the peak at ring offset j - L.
#include "effects/final_scratch_decoder.h"

namespace deckcore {
namespace {

// The three patterns are one sequence: kInvertedSync negates every symbol of kSync, and
// kBackwardSync is kSync read from its end. A change to one must be carried into the others.
constexpr int kSync[4] = {2, -2, 2, -1};
constexpr int kInvertedSync[4] = {-2, 2, -2, 1};
constexpr int kBackwardSync[4] = {-1, 2, -2, 2};

}  // namespace

// Indexes off either end give false, so the scans can probe near the edges without checks of their
// own.
bool FinalScratchDecoder::syncAt(int channel, int i, const int (&pattern)[4]) const {
  if (i < 0 || i + 3 >= kSlots) return false;
  for (int k = 0; k < 4; ++k)
    if (symbols_[channel][i + k] != pattern[k]) return false;
  return true;
}

// Finds the peak of channel `other` next to peak j in time. With peaks of `other` at 90 and 110
// and j at 100, before = false gives the one at 110 and before = true the one at 90. A result of 0
// means none was found, so callers must not use it as an index.
int FinalScratchDecoder::neighbourPeak(int channel, int j, int other, bool before) const {
  const PeakTracker& t = *unfiltered_;
  const std::int64_t when = t.timeAt(channel, j - kRing);
  if (!before) {
    // The largest n whose peak is later than `when` and whose predecessor is earlier.
    for (int n = kRing - 1; n >= 1; --n)
      if (t.timeAt(other, n - kRing) > when && t.timeAt(other, n - 1 - kRing) < when) return n;
    return 0;
  }
  // The smallest n (scanning down) whose peak is earlier and whose successor is later.
  for (int n = kRing - 1; n >= 1; --n)
    if (t.timeAt(other, n - kRing) < when && (n + 1 >= kRing || t.timeAt(other, n + 1 - kRing) > when)) return n;
  return 0;
}

// A code type without a case, such as 3, reads as no code.
int FinalScratchDecoder::decodeWord() {
  switch (codeType_) {
    case 0: return decodeFinalScratchWord();
    case 1: return decodeVirtualDjWord();
    case 2: return decodeSslWord();
    case 4: return decodeOwnWord();
    case 5: return decodeMixVibesWord();
    case 6: return decodeTraktorWord();
    default: return 0;
  }
}

int FinalScratchDecoder::decodeFinalScratchWord() {
  const PeakTracker& t = *unfiltered_;
  auto bit = [this](int c, int j) { return bits_[c][j]; };
  if (direction_ > 0) {
    // Starts at kRing - 20 because the second sync's last symbol lies at i + 19. Scanning
    // downwards finds the newest frame first.
    for (int i = kRing - 20; i >= 1; --i) {
      // An inverted frame only moves polarity_ up and the scan goes on; an upright one moves it
      // down and ends the scan.
      if (syncAt(1, i, kInvertedSync) && syncAt(1, i + 16, kInvertedSync)) polarity_ += 1;
      if (!syncAt(1, i, kSync) || !syncAt(1, i + 16, kSync)) continue;
      polarity_ -= 1;
      const int c = neighbourPeak(1, i, 0, false);
      if (c < 1 || c + 15 >= kRing) return 0;
      int a = 0, b = 0;
      for (int k = 0; k < 16; ++k) {
        b = b << 1 | bit(1, i + k);
        a = a << 1 | bit(0, c + k);
      }
      w1_ = a;
      w2_ = b;
      codeTime_ = t.timeAt(1, i - kRing);
      return i;
    }
    return 0;
  }
  for (int i = kRing - 20; i >= 1; --i) {
    if (!syncAt(1, i, kBackwardSync) || !syncAt(1, i + 16, kBackwardSync)) continue;
    // Backwards the frame's first peak arrives last, so the reference is the end of the second
    // sync. Bit 15 is taken at the reference peak here as in the forward branch, which gives the
    // same bit order both ways.
    const int r = i + 19;
    const int n = neighbourPeak(1, r, 0, true);
    const int c = n - 3;
    if (n < 1 || c - 15 < 0 || r - 15 < 0) return 0;
    int a = 0, b = 0;
    for (int j = 0; j < 16; ++j) {
      b |= bit(1, r - 15 + j) << j;
      a |= bit(0, c - 15 + j) << j;
    }
    w1_ = a;
    w2_ = b;
    codeTime_ = t.timeAt(1, r - kRing);
    return r;
  }
  return 0;
}

int FinalScratchDecoder::decodeVirtualDjWord() {
  if (direction_ < 0) return 0;
  int a = 0, b = 0;
  // 36 successive bits make two words, the older 18 in w1_ and the newer in w2_, the oldest bit
  // lowest. No sync is matched, so a nonzero return only says that the bits were read.
  for (int j = 0; j < 18; ++j) {
    a |= bits_[0][kRing - 37 + j] << j;
    b |= bits_[0][kRing - 19 + j] << j;
  }
  w1_ = a;
  w2_ = b;
  const int r = kRing - 37;
  codeTime_ = unfiltered_->timeAt(1, r - kRing);
  return r;
}

int FinalScratchDecoder::decodeSslWord() {
  // Gives no code for the first eight calls after the counter stood at 0.
  if (peaksSinceAccepted_ <= 7) {
    ++peaksSinceAccepted_;
    return 0;
  }
  const int* h = history_;
  int words[3] = {};
  const bool forward = direction_ > 0;
  for (int w = 0; w < 3; ++w) {
    for (int i = 0; i < 29; ++i) {
      // Forward: bit i at 22 - 2w + 2i, paired with the entry before it; backward: at
      // 74 + 2w - 2i, paired with the entry after it.
      const int at = forward ? 22 - 2 * w + 2 * i : 74 + 2 * w - 2 * i;
      const int pair = forward ? at - 1 : at + 1;
      // Each bit fills two neighbouring history entries. Unequal halves mean that the pairs are
      // not aligned at this peak, or that a bit was misread.
      if (h[at] != h[pair]) return 0;
      if (h[at]) words[w] |= 1 << i;
    }
  }
  // The words overlap: bit i of w2_ is bit i - 1 of w1_, and w3_ is shifted once more, so they are
  // three successive steps of one bit stream.
  w1_ = words[0];
  w2_ = words[1];
  w3_ = words[2];
  const int r = forward ? kRing - 25 : kRing - 2;
  codeTime_ = unfiltered_->timeAt(0, r - kRing);
  return r;
}

int FinalScratchDecoder::decodeOwnWord() {
  ++peaksSinceAccepted_;
  const PeakTracker& t = *unfiltered_;
  const bool forward = direction_ > 0;
  int r = 0, a = 0;
  if (forward) {
    // The forward scan covers only the newest 35 starting places and needs a third sync, on
    // channel 1 nine peaks in.
    for (int i = kRing - 20; i >= kRing - 54; --i) {
      if (syncAt(0, i, kInvertedSync) && syncAt(0, i + 16, kInvertedSync) && syncAt(1, i + 9, kInvertedSync))
        polarity_ += 1;
      if (syncAt(0, i, kSync) && syncAt(0, i + 16, kSync) && syncAt(1, i + 9, kSync)) {
        polarity_ -= 1;
        r = a = i;
        break;
      }
    }
  } else {
    for (int i = kRing - 20; i >= 1; --i) {
      if (syncAt(0, i, kBackwardSync) && syncAt(0, i + 16, kBackwardSync)) {
        r = i + 19;
        a = neighbourPeak(0, r, 1, true);
        break;
      }
    }
  }
  if (r <= 0 || a <= 0) return 0;
  // Field m of a channel's frame: forwards the m-th peak after its first, backwards the m-th
  // before it (the frame arrives mirrored).
  auto f0 = [&](int m) -> int {
    const int j = forward ? r + m : r - m;
    return j >= 0 && j < kSlots ? bits_[0][j] : -1;
  };
  auto f1 = [&](int m) -> int {
    const int j = forward ? a + m : a - m;
    return j >= 0 && j < kSlots ? bits_[1][j] : -1;
  };
  auto s1 = [&](int m) -> int {
    const int j = forward ? a + m : a - m;
    return j >= 0 && j < kSlots ? symbols_[1][j] : 0;
  };
  // Counted from the reference, the mirrored frame reads in forward order again, so kSync fits
  // both directions.
  for (int m = 0; m < 4; ++m)
    if (s1(9 + m) != kSync[m]) return 0;
  int frame = 0, frameParity = 0, all = 0;
  for (int m = 0; m < 16; ++m) {
    if (f0(m) < 0 || f1(m) < 0) return 0;
    all ^= f0(m) ^ f1(m);
  }
  // Twelve bits of channel 0 and seven of channel 1 make the 19-bit frame number, first bit
  // highest.
  for (int m = 4; m <= 15; ++m) frame = frame << 1 | f0(m);
  for (int m = 0; m <= 6; ++m) frame = frame << 1 | f1(m);
  for (int k = 0; k < 19; ++k) frameParity ^= frame >> k & 1;
  int dataParity = 0;
  for (int m = 4; m <= 14; ++m) dataParity ^= f0(m);
  int lastParity = f0(15);
  for (int m = 0; m <= 6; ++m) lastParity ^= f1(m);
  // Four parities must hold: even over all 32 bits, then field 7 over the whole number, field 8
  // over its first eleven bits and field 13 over its last eight.
  if (all != 0 || f1(7) != frameParity || f1(8) != dataParity || f1(13) != lastParity) return 0;
  const std::int64_t when = t.timeAt(0, r - kRing);
  // The same frame is found again while it stays in the scanned range; its unchanged time keeps it
  // from being reported twice.
  if (forward && when == codeTime_) return 0;
  w1_ = frame;
  w2_ = 0;
  codeTime_ = when;
  return r;
}

int FinalScratchDecoder::decodeMixVibesWord() {
  const int* h = history_;
  int word = 0;
  if (direction_ > 0) {
    for (int i = 0; i < 31; ++i) {
      if (h[18 + 2 * i] != h[17 + 2 * i]) return 0;
      if (h[18 + 2 * i]) word |= 1 << i;
    }
  } else {
    // Backwards only bits 0 to 21 are read, against 31 bits forwards, so the two words are not
    // directly comparable.
    for (int i = 0; i < 22; ++i) {
      if (h[74 - 2 * i] != h[75 - 2 * i]) return 0;
      if (h[74 - 2 * i]) word |= 1 << i;
    }
  }
  w1_ = word;
  w2_ = w3_ = 0;
  const int r = direction_ > 0 ? kRing - 25 : kRing - 2;
  codeTime_ = unfiltered_->timeAt(0, r - kRing);
  return r;
}

// Reads 62 bits, 31 into each word, from pairs of equal entries. From 26 with step 1, bit 0 is
// entries 26 and 25 and bit 61 is 148 and 147; from 144 with step -1, bit 61 is 22 and 23. On
// false the outputs may be partly filled.
bool FinalScratchDecoder::readBitPairs(int from, int step, int& first, int& second) const {
  first = second = 0;
  for (int i = 0; i < 62; ++i) {
    const int at = from + 2 * step * i;
    if (at < 0 || at >= kHistory || at - step < 0 || at - step >= kHistory) return false;
    const int v = history_[at];
    if (v != history_[at - step]) return false;
    if (v == 1) {
      if (i < 31)
        first |= 1 << i;
      else
        second |= 1 << (i - 31);
    }
  }
  return true;
}

int FinalScratchDecoder::decodeTraktorWord() {
  const bool forward = direction_ > 0;
  if (peaksSinceAccepted_ < (forward ? 16 : 8)) {
    ++peaksSinceAccepted_;
    return 0;
  }
  int a, b, c, d;
  if (forward) {
    if (!readBitPairs(26, 1, a, b) || !readBitPairs(24, 1, c, d)) return 0;
  } else {
    if (!readBitPairs(144, -1, a, b) || !readBitPairs(146, -1, c, d)) return 0;
  }
  // Stored only once both reads succeeded. The second pair of words starts one bit earlier in the
  // stream than the first.
  w1_ = a;
  w2_ = b;
  w3_ = c;
  w4_ = d;
  const int r = forward ? kRing - 63 : kRing - 2;
  codeTime_ = unfiltered_->timeAt(0, r - kRing);
  return r;
}

}  // namespace deckcore
