/*
 * Turns the ratios of a peak's two neighbours to the peak itself into two one-sided estimates of
 * the offset, then combines them in three ways. The estimators share terms() and differ only in
 * how they correct the mean of the two.
 */
#include "effects/timecode/bin_interpolator.h"

namespace deckcore::timecode {

// Multiplies by the conjugate of the divisor and scales by its squared size, so c + id must not be
// zero.
void BinInterpolator::complexDivide(double a, double b, double c, double d, double& re, double& im) const {
  const double g = 1.0 / (c * c + d * d);
  re = g * (a * c + b * d);
  im = g * (b * c - a * d);
}

BinInterpolator::Terms BinInterpolator::terms(double peakRe, double peakIm, double lowerRe, double lowerIm,
                                              double upperRe, double upperIm) const {
  double rLow, rHigh, unused;
  complexDivide(lowerRe, lowerIm, peakRe, peakIm, rLow, unused);
  complexDivide(upperRe, upperIm, peakRe, peakIm, rHigh, unused);
  Terms t;
  // For an unwindowed tone 0.3 bins above the peak the ratios are about 0.3 / 1.3 = 0.231 and 0.3
  // / -0.7 = -0.429; g and h then both come to 0.3.
  t.g = rLow / (1.0 - rLow);
  t.h = -rHigh / (1.0 - rHigh);
  // The upper estimate is taken only when both are positive; otherwise the lower one stands.
  t.l = (t.g > 0 && t.h > 0) ? t.h : t.g;
  const double m = t.l * t.l;
  // Twice the slope of Quinn's tau function at l squared.
  t.r = (3 * m + 2) / (3 * m * m + 6 * m + 1);
  return t;
}

void BinInterpolator::estimateA(double peakRe, double peakIm, double lowerRe, double lowerIm, double upperRe,
                                double upperIm, double& offset) const {
  const Terms t = terms(peakRe, peakIm, lowerRe, lowerIm, upperRe, upperIm);
  // The same correction as estimateC with l in place of the mean of g and h; it vanishes when the
  // two agree.
  offset = (t.g + t.h) / 2 + t.r * t.l * (t.h - t.g);
}

void BinInterpolator::estimateB(double peakRe, double peakIm, double lowerRe, double lowerIm, double upperRe,
                                double upperIm, double& offset) const {
  const Terms t = terms(peakRe, peakIm, lowerRe, lowerIm, upperRe, upperIm);
  offset = (t.g + t.h) / 2;
}

void BinInterpolator::estimateC(double peakRe, double peakIm, double lowerRe, double lowerIm, double upperRe,
                                double upperIm, double& offset) const {
  const Terms t = terms(peakRe, peakIm, lowerRe, lowerIm, upperRe, upperIm);
  offset = ((t.g + t.h) + t.r * (t.h * t.h - t.g * t.g)) / 2;
}

}  // namespace deckcore::timecode
