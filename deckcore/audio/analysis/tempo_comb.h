#pragma once
// Comb tempo estimator over a 150-entries-a-second envelope of the sample magnitudes: each
// candidate tempo 80.1 .. 160.0 scores how far the envelope differs from itself 16 and 8
// beats earlier; the smallest score wins.
#include <vector>

namespace deckcore {

class TempoComb {
 public:
  static constexpr int kRing = 1801;  // 16 beats at 80 BPM at 150 entries a second, + 1

  TempoComb(double timeBase, double minTempo = 80, double step = 0.1, double maxTempo = 160);

  void reset();
  void setTimeBase(double timeBase);
  void feed(float sample);
  float best();
  float confidence();

 private:
  double minTempo_, step_;
  int candidates_;
  std::vector<double> scores_;
  std::vector<int> lag16_, lag8_;
  std::vector<double> ring_;
  double timeBase_;
  int perEntry_;
  int pos_ = 0, inputs_ = 0;
  bool full_ = false;
  double total_ = 0;
  double sharpness_ = 0;
};

}  // namespace deckcore
