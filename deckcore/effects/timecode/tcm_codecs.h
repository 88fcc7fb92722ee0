#pragma once
// Trellis-coded modulation of the timecode's code words: a small convolutional encoder picks
// each constellation symbol from the data bits and its state, and a Viterbi decoder recovers
// the bits as the most likely path through the trellis. Tables are built by the constructor;
// encode and decode allocate nothing. Single-threaded.
#include <cstdint>

namespace deckcore::timecode {

class TrellisCodec {
 public:
  static constexpr int kMaxStates = 16;
  static constexpr int kMaxBranches = 8;
  static constexpr int kMaxPoints = 16;

  virtual ~TrellisCodec() = default;
  // Symbols for bitCount data bits (lowest first) followed by tailCount tail symbols, from
  // `state`, which receives the final state (0 after a full tail).
  virtual void encode(unsigned bits, double* I, double* Q, int& state, int bitCount, int tailCount) const;
  // The bits of the most likely path; metricsOut and survivorsOut receive the final path
  // metric and survivor word of every state (stateCount() entries each).
  virtual unsigned decode(const double* I, const double* Q, int symbolCount, int tailCount, double* metricsOut,
                          int* survivorsOut) = 0;
  bool isValid() const { return valid_; }
  int stateCount() const { return states_; }
  void reset();

  // Trellis tables by branch index state * branches + input, for inspection.
  int pointOf(int branch) const { return pointOf_[branch]; }
  int nextState(int branch) const { return nextState_[branch]; }

 protected:
  TrellisCodec() = default;
  // Bits one data symbol carries, the uncoded bit a tail symbol carries (0 or 1), and the
  // bits a tail symbol adds to a survivor word.
  virtual int bitsPerSymbol() const = 0;
  virtual bool tailCarriesBit() const = 0;
  virtual int tailSurvivorBits() const = 0;
  int dataBitsOf(int bitCount, int tailCount) const { return tailCarriesBit() ? bitCount - tailCount : bitCount; }
  // Squared distance of a received symbol to every constellation point.
  void branchMetrics(double I, double Q, double* d) const;
  // Picks the final path and unpacks its survivor word into the encoder's bit order.
  unsigned finish(const double* metrics, const uint32_t* survivors, int dataSymbols, int tailCount,
                  double* metricsOut, int* survivorsOut) const;

  int type_ = 0;
  int states_ = 0;
  int branches_ = 0;
  int points_ = 0;
  bool valid_ = false;
  int pointOf_[kMaxStates * kMaxBranches] = {};
  int nextState_[kMaxStates * kMaxBranches] = {};
  double pointI_[kMaxPoints] = {};
  double pointQ_[kMaxPoints] = {};
  double metricsA_[kMaxStates] = {};
  double metricsB_[kMaxStates] = {};
  uint32_t survivorsA_[kMaxStates] = {};
  uint32_t survivorsB_[kMaxStates] = {};
  bool reachedA_[kMaxStates] = {};
  bool reachedB_[kMaxStates] = {};
};

// 8-point phase constellation, 2 data bits a symbol; type 3 (8 states, the input's low bit
// uncoded) or type 4 (16 states). Any other type gives an invalid codec.
class Tcm8Psk final : public TrellisCodec {
 public:
  explicit Tcm8Psk(int type);
  unsigned decode(const double* I, const double* Q, int symbolCount, int tailCount, double* metricsOut,
                  int* survivorsOut) override;

 protected:
  int bitsPerSymbol() const override { return 2; }
  bool tailCarriesBit() const override { return type_ == 3; }
  int tailSurvivorBits() const override { return type_ == 3 ? 1 : 2; }
};

// 16-point amplitude-phase constellation, 3 data bits a symbol (the low one uncoded), 16
// states: type 4 only; any other type gives an invalid codec.
class Tcm16Qam final : public TrellisCodec {
 public:
  explicit Tcm16Qam(int type);
  unsigned decode(const double* I, const double* Q, int symbolCount, int tailCount, double* metricsOut,
                  int* survivorsOut) override;

 protected:
  int bitsPerSymbol() const override { return 3; }
  bool tailCarriesBit() const override { return true; }
  int tailSurvivorBits() const override { return 1; }
};

}  // namespace deckcore::timecode
