#pragma once
// Arc tangent by a rational approximation after one range reduction: within 1e-6 of std::atan
// and cheaper than the library call on the audio thread. The reduction constants are shared by
// all instances.
#include <memory>

namespace deckcore::timecode {

class FastArctan {
 public:
  FastArctan();
  double arctan(double x) const;

  struct Constants;

 private:
  std::shared_ptr<const Constants> constants_;
};

}  // namespace deckcore::timecode
