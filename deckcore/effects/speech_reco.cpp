/*
 * Turns a stream of samples into two sets of log magnitudes that stay readable until the next
 * frame replaces them. addSample feeds each sample to the staggered frames and passes a full one
 * to analyse. The exports share a single SpeechReco, so speech_Init has to succeed before samples
 * are taken or results returned.
 */
#include "effects/speech_reco.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <utility>

#include "deckcore/speech.h"

namespace deckcore {
namespace {

const std::array<double, SpeechReco::kFrame>& analysisWindow() {
  static const auto window = [] {
    std::array<double, SpeechReco::kFrame> w{};
    for (int i = 0; i < SpeechReco::kFrame; ++i)
      w[i] = (0.53836 - 0.46164 * std::cos(2 * std::numbers::pi * i / 511)) / 32767;
    return w;
  }();
  return window;
}

// ln of a magnitude, with silence floored well below any real signal.
double logMagnitude(double re, double im) { return std::log(std::max(std::sqrt(re * re + im * im), 1e-12)); }

SpeechReco* instance = nullptr;

}  // namespace

SpeechReco::SpeechReco() {
  means_.fill(-3.0f);
  // Builds the shared table now, so the first addSample does not have to.
  analysisWindow();
}

bool SpeechReco::addSample(float x) {
  const float y = x - 0.9f * previous_;
  previous_ = x;
  const auto& w = analysisWindow();
  bool completed = false;
  for (int k = 0; k < 4; ++k) {
    int& i = fill_[k];
    frames_[k][i] = w[i] * y;
    if (++i == kFrame) {
      i = 0;
      // The transform overwrites the frame; filling restarts at 0 and replaces all 512 values
      // before its next analysis.
      analyse(frames_[k].data());
      completed = true;
    }
  }
  return completed;
}

void SpeechReco::analyse(double* frame) {
  rdft(kFrame, frame, ip512_.data(), w512_.data());
  for (int j = 0; j < kFrame / 2; ++j) {
    const float g = static_cast<float>(logMagnitude(frame[2 * j], frame[2 * j + 1]));
    means_[j] = 0.0001f * g + 0.9999f * means_[j];
    const float v = g - means_[j];
    // A new peak applies from this bin on, so no quotient exceeds 1, while bins already done keep
    // the older divisor.
    if (v > peak_) peak_ = v;
    spectrum_[j] = v / peak_;
    secondInput_[j] = spectrum_[j];
  }
  peak_ *= 0.999f;
  rdft(kFrame / 2, secondInput_.data(), ip256_.data(), w256_.data());
  for (int j = 0; j < kFrame / 4; ++j)
    second_[j] = static_cast<float>(logMagnitude(secondInput_[2 * j], secondInput_[2 * j + 1]));
}

}  // namespace deckcore

using deckcore::SpeechReco;

DECKCORE_API void* speech_Init() {
  // The pointer is null before the allocation, so if that fails speech_AddSample and speech_getFFT
  // return 0.
  delete std::exchange(deckcore::instance, nullptr);
  deckcore::instance = new (std::nothrow) SpeechReco();
  return deckcore::instance;
}

DECKCORE_API void speech_Destroy() { delete std::exchange(deckcore::instance, nullptr); }

DECKCORE_API int speech_AddSample(float sample) {
  return deckcore::instance && deckcore::instance->addSample(sample) ? 1 : 0;
}

DECKCORE_API int speech_getFFT(float* spectrum, float* second) {
  const SpeechReco* s = deckcore::instance;
  if (!s) return 0;
  if (spectrum) std::copy(s->spectrum().begin(), s->spectrum().end(), spectrum);
  if (second) std::copy(s->second().begin(), s->second().end(), second);
  // This is the length of second, 128; spectrum needs room for 256.
  return SpeechReco::kFrame / 4;
}
