#pragma once
// Fractional offset of a spectral peak from its bin, from the complex values of the peak bin
// and its two neighbours (Quinn's estimators). Stateless.

namespace deckcore::timecode {

class BinInterpolator {
 public:
  // Quinn's first estimator with a first-order tau correction.
  void estimateA(double peakRe, double peakIm, double lowerRe, double lowerIm, double upperRe, double upperIm,
                 double& offset) const;
  // The mean of the two one-sided estimates.
  void estimateB(double peakRe, double peakIm, double lowerRe, double lowerIm, double upperRe, double upperIm,
                 double& offset) const;
  // Quinn's second estimator, its two tau terms taken to first order.
  void estimateC(double peakRe, double peakIm, double lowerRe, double lowerIm, double upperRe, double upperIm,
                 double& offset) const;
  // (a + ib) / (c + id).
  void complexDivide(double a, double b, double c, double d, double& re, double& im) const;

 private:
  struct Terms {
    double g, h, l, r;
  };
  Terms terms(double peakRe, double peakIm, double lowerRe, double lowerIm, double upperRe, double upperIm) const;
};

}  // namespace deckcore::timecode
