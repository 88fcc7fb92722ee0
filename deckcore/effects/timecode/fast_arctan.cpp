/*
 * Folds the argument into |a| <= tan(pi/12), where a short rational function suffices, then undoes
 * the folds in reverse order and restores the sign.
 */
#include "effects/timecode/fast_arctan.h"

#include <cmath>

#include "effects/timecode/process_shared.h"

namespace deckcore::timecode {

struct FastArctan::Constants {
  double pi6 = M_PI / 6;
  double tan6 = std::tan(M_PI / 6);
  double pi12 = M_PI / 12;
  double tan12 = std::tan(M_PI / 12);
  double pi2 = M_PI / 2;
};

FastArctan::FastArctan() : constants_(acquireProcessShared<Constants>()) {}

double FastArctan::arctan(double x) const {
  const Constants& k = *constants_;
  double a = std::fabs(x);
  const bool inverted = a > 1.0;
  if (inverted) a = 1.0 / a;
  const bool shifted = a > k.tan12;
  // For x = 2, a is 0.5 and becomes -0.0600; p is then -0.0600 + pi/6 = 0.4636, and pi/2 - p gives
  // 1.1071.
  if (shifted) a = (a - k.tan6) / (1.0 + k.tan6 * a);
  const double a2 = a * a;
  double p = a * (0.999999020228907 + 0.257977658811405 * a2) / (1.0 + 0.59120450521312 * a2);
  if (shifted) p += k.pi6;
  if (inverted) p = k.pi2 - p;
  return x < 0 ? -p : p;
}

}  // namespace deckcore::timecode
