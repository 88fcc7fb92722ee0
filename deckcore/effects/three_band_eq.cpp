/*
 * Shapes the sound with four pairs of filters, each pair run b_ first and then a_. In every type
 * but 2 the pairs simply follow one another. Type 2 runs only the outer pairs that way, then
 * handles the mid gain by itself and fades the whole signal when all its gains are deep cuts.
 * setParameter turns gains into filter mixes and configure sets up the filters for a type, so the
 * two depend on each other and on type_.
 */
#include "effects/three_band_eq.h"

#include <algorithm>

#include "effects/dsp_float.h"

namespace deckcore {

ThreeBandEQ::ThreeBandEQ(double sampleRate)
    : a_{filter(sampleRate), filter(sampleRate), filter(sampleRate), filter(sampleRate)},
      b_{filter(sampleRate), filter(sampleRate), filter(sampleRate), filter(sampleRate)} {
  // Called directly, because setParameter(8, 0) skips configure when type_ already holds 0.
  configure(0);
  setParameter(4, 200);
  setParameter(5, 2000);
  setParameter(6, 3000);
  setParameter(7, 7000);
  for (int n = 0; n < 4; ++n) setParameter(n, 0);
}

void ThreeBandEQ::copySettled(const ThreeBandEQ& other) {
  for (int band = 0; band < 4; ++band) {
    a_[band].copySettled(other.a_[band]);
    b_[band].copySettled(other.b_[band]);
    gains_[band] = other.gains_[band].load();
  }
  // Stored without running configure, which would write settings over the filters just copied.
  type_ = other.type_.load();
}

// Each line sets only the settings it names; a type change does not re-apply the gains.
void ThreeBandEQ::configure(int type) {
  switch (type) {
    case 0:
    case 1:
      if (type == 0) {
        a_[0].setType(0);
      } else {
        a_[0].setType(5);
        a_[0].setQ(2.0);
      }
      b_[0].setType(0);
      a_[1].setType(3);
      a_[1].setQ(5.0);
      b_[1].setType(3);
      b_[1].setQ(4.5);
      a_[2].setMix(0);
      if (type == 0) {
        a_[3].setType(1);
      } else {
        a_[3].setType(4);
        a_[3].setQ(2.0);
      }
      b_[3].setType(1);
      break;
    case 2:
      a_[0].setType(5);
      a_[0].setQ(1.5);
      b_[0].setType(0);
      a_[1].setType(4);
      a_[1].setQ(1.5);
      // Passes the current cutoff back through setParameter so that a_[1] gets half of it, for
      // example 100 for 200. This relies on type_ already being 2.
      setParameter(4, a_[0].getParameter(0));
      a_[1].setMix(-1);
      a_[2].setType(5);
      a_[2].setQ(1.5);
      // Likewise gives a_[2] 1.6 times the high cutoff: 7000 becomes 11200.
      setParameter(7, a_[3].getParameter(0));
      a_[2].setMix(-1);
      b_[1].setType(3);
      b_[1].setQ(4.5);
      a_[3].setType(4);
      a_[3].setQ(1.5);
      b_[3].setType(1);
      break;
    default:
      break;
  }
}

void ThreeBandEQ::setParameter(int n, double v) {
  const int type = type_;
  switch (n) {
    case 0:
      gains_[0] = v;
      if (v < 0) {
        // Type 0 squares the cut but keeps it negative: -0.5 gives -8 and -1 gives -32. Other
        // types pass the gain as it is.
        a_[0].setMix(type == 0 ? -32 * v * v : v);
        b_[0].setMix(0);
      } else {
        a_[0].setMix(0);
        b_[0].setMix(12 * v);
      }
      break;
    case 1:
    case 2:
      gains_[n] = v;
      // In type 2 a cut sets no mix here, since processChannel reads gains_[1] itself. It also
      // runs b_[1] only for a positive gain, so an old boost left in that mix is not heard.
      // gains_[2] is then just stored and reported.
      if (type != 2) {
        a_[n].setMix(v < 0 ? v : 0);
        b_[n].setMix(v < 0 ? 0 : 12 * v);
      } else if (n == 1 && v > 0) {
        b_[1].setMix(12 * v);
      }
      break;
    case 3:
      gains_[3] = v;
      if (v < 0) {
        a_[3].setMix(type == 0 ? -32 * v * v : v);
        b_[3].setMix(v);
      } else {
        a_[3].setMix(12 * v);
        b_[3].setMix(0);
      }
      break;
    case 4:
      b_[0].setCutoff(v);
      a_[0].setCutoff(v);
      if (type == 2) a_[1].setCutoff(v * 0.5);
      break;
    case 5:
    case 6:
      b_[n - 4].setCutoff(v);
      // In type 2 the cutoffs of a_[1] and a_[2] follow parameters 4 and 7 instead.
      if (type != 2) a_[n - 4].setCutoff(v);
      break;
    case 7:
      b_[3].setCutoff(v);
      a_[3].setCutoff(v);
      if (type == 2) a_[2].setCutoff(v * 1.6);
      break;
    case 8: {
      const int t = truncToInt(v);
      if (t != type) {
        // The type is stored before configure runs, because configure calls setParameter, which
        // reads it to decide whether to derive the inner cutoffs.
        type_ = t;
        configure(t);
      }
      break;
    }
    default:
      break;
  }
}

double ThreeBandEQ::getParameter(int n) const {
  switch (n) {
    case 0:
    case 1:
    case 2:
    case 3: return gains_[n];
    // The cutoffs are read from b_, since in type 2 a_[1] and a_[2] hold derived values rather
    // than the ones that were set.
    case 4: return b_[0].getParameter(0);
    case 5: return b_[1].getParameter(0);
    case 6: return b_[2].getParameter(0);
    case 7: return b_[3].getParameter(0);
    case 8: return type_;
    default: return 0.0;
  }
}

void ThreeBandEQ::processChannel(float& sample, int channel) {
  if (type_ != 2) {
    for (int k = 0; k < 4; ++k) {
      b_[k].processChannel(sample, channel);
      a_[k].processChannel(sample, channel);
    }
    return;
  }
  b_[0].processChannel(sample, channel);
  a_[0].processChannel(sample, channel);
  b_[3].processChannel(sample, channel);
  a_[3].processChannel(sample, channel);
  const double g0 = gains_[0], g1 = gains_[1], g3 = gains_[3];
  if (g1 < 0) {
    // The mid cut keeps only what lies below half the low crossover and above 1.6 times the
    // high one, faded in by the depth of the cut.
    float low = sample, high = sample;
    a_[1].processChannel(low, channel);
    a_[2].processChannel(high, channel);
    // A gain of -0.25 gives m = 0.75, a quarter of the split signal and three quarters of the
    // whole; at -1 only low + high remains.
    const float m = static_cast<float>(g1 + 1);
    sample = (low + high) * (1 - m) + sample * m;
  } else if (g1 > 0) {
    b_[1].processChannel(sample, channel);
  }
  // The largest gain decides, so the fade starts only once all three are below -0.6. It joins
  // smoothly there, at 0.4 / 0.4 = 1, halves the signal at -0.8 and silences it at -1.
  const float m = static_cast<float>(std::max({g0, g1, g3}));
  if (m < -0.6f) sample = sample * ((m + 1) / 0.4f);
}

void ThreeBandEQ::processStereo(float& left, float& right) {
  processChannel(left, 0);
  processChannel(right, 1);
}

void ThreeBandEQ::processStereoBlock(float* left, float* right, int count) {
  // Type 2 splits and blends within each sample, so it goes frame by frame instead of filter by
  // filter.
  if (type_ == 2) {
    for (int i = 0; i < count; ++i) processStereo(left[i], right[i]);
    return;
  }
  // Each filter finishes the block before the next one starts, in the same b_ then a_ order as
  // processChannel.
  for (int k = 0; k < 4; ++k) {
    b_[k].processChannelPairBlock(left, right, count);
    a_[k].processChannelPairBlock(left, right, count);
  }
}

void ThreeBandEQ::processChannelBlock(float* samples, int count, int channel) {
  if (type_ == 2) {
    for (int i = 0; i < count; ++i) processChannel(samples[i], channel);
    return;
  }
  for (int k = 0; k < 4; ++k) {
    b_[k].processChannelBlock(samples, count, channel);
    a_[k].processChannelBlock(samples, count, channel);
  }
}

void ThreeBandEQ::setSampleRate(double rate) {
  for (auto& f : a_) f.setSampleRate(rate);
  for (auto& f : b_) f.setSampleRate(rate);
}

}  // namespace deckcore
