#include "audio/sampler/slot_mix.h"
#include "utils/vector_forms.h"

#include <immintrin.h>

namespace deckcore {

namespace {

void addScaledBaseline(const float* source, float* dest, double gain, int count) {
  for (int k = 0; k < count; ++k) dest[k] = static_cast<float>(dest[k] + source[k] * gain);
}

// No FMA here: the product is rounded to double before the sum, as in the baseline.
__attribute__((target("avx2"))) void addScaledAvx2(const float* source, float* dest, double gain, int count) {
  const __m256d g = _mm256_set1_pd(gain);
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m256d s = _mm256_cvtps_pd(_mm_loadu_ps(source + k));
    const __m256d d = _mm256_cvtps_pd(_mm_loadu_ps(dest + k));
    _mm_storeu_ps(dest + k, _mm256_cvtpd_ps(_mm256_add_pd(d, _mm256_mul_pd(s, g))));
  }
  for (; k < count; ++k) dest[k] = static_cast<float>(dest[k] + source[k] * gain);
}

const bool useAvx2 = vectorFormsRun();

}  // namespace

void mixSlot(VolumeRamp& ramp, const float* sourceLeft, const float* sourceRight, float* destLeft,
             float* destRight, int count) {
  // A ramp still moving steps frame by frame; mixInto then takes the whole block.
  if (ramp.getGain() != ramp.getTarget()) {
    ramp.mixInto(sourceLeft, sourceRight, destLeft, destRight, count);
    return;
  }
  const double l = ramp.getLeftGain(), r = ramp.getRightGain();
  auto add = useAvx2 ? addScaledAvx2 : addScaledBaseline;
  if (l > 0.0) add(sourceLeft, destLeft, l, count);
  if (r > 0.0) add(sourceRight, destRight, r, count);
}

}  // namespace deckcore
