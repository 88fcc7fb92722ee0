#include "effects/statistical.h"

#include <algorithm>
#include <cmath>

#include "effects/dsp_float.h"

namespace deckcore {

void Statistical::notePeak(float left, float right) {
  for (float x : {left, right}) {
    const double a = std::fabs(x);
    if (a > highestIn_) highestIn_ = truncToInt(a);
  }
}

void Statistical::update(float left, float right) {
  const int eL = truncToInt(std::fabs(left)), eR = truncToInt(std::fabs(right));
  const int m = std::max(eL, eR);
  const int highest = highestOut_;
  if (m == previousMax_ && m == highest && highest > 0) ++clips_;
  ++windowCount_;
  previousMax_ = m;
  const int w = windowIndex_;
  if (eL > leftPeaks_[w]) leftPeaks_[w] = eL;
  if (eR > rightPeaks_[w]) rightPeaks_[w] = eR;
  if (windowCount_ >= kWindow) {
    windowCount_ = 0;
    highestOut_ = std::max({highest, leftPeaks_[w].load(), rightPeaks_[w].load()});
    const int next = (w + 1) % kWindows;
    leftPeaks_[next] = 0;
    rightPeaks_[next] = 0;
    windowIndex_ = next;
    clipRatio_ = static_cast<float>(clips_) / kWindow;
    clips_ = 0;
  }
}

void Statistical::setParameter(int n, double) {
  if (n != 6) return;
  highestIn_ = 0;
  highestOut_ = 0;
}

double Statistical::getParameter(int n) const {
  const int last = (windowIndex_ + kWindows - 1) % kWindows;
  switch (n) {
    case 0: return clipRatio_;
    case 1: return highestOut_;
    case 2: return highestIn_;
    case 3: return leftPeaks_[last];
    case 4: return rightPeaks_[last];
    default: return 0.0;
  }
}

}  // namespace deckcore
