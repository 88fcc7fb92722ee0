#pragma once
// A 256-point FFT over process-wide tables (shared by all instances). Every operation works in
// place on interleaved complex floats (real, imaginary, ...) and allocates nothing. Each object
// keeps its own work area, so one object serves one thread.
#include <cstdint>
#include <memory>

namespace deckcore::timecode {

class Fft256 {
 public:
  static constexpr int kSize = 256;

  Fft256();
  Fft256(const Fft256&) = delete;
  Fft256& operator=(const Fft256&) = delete;

  // X[k] = sum x[n] e^(-2 pi i k n / 256), unscaled, natural order.
  void forward(float* data);
  // The inverse, scaled by 1/256, so inverse(forward(x)) gives x back.
  void inverse(float* data);
  // Spectrum of 256 real samples, packed in the same 256 floats: [0] = X[0], [1] = X[128]
  // (both real), then Re X[k], Im X[k] for k = 1 .. 127.
  void realForward(float* data) const;
  // z holds one real signal as real parts and another as imaginary parts (z is transformed in
  // place); X and Y receive the 256-bin spectra of the two signals.
  void splitTwoReal(float* z, float* X, float* Y);

  struct Tables;

 private:
  std::shared_ptr<const Tables> tables_;
  // Real and imaginary parts apart, for the passes between the first and the last.
  alignas(16) float workRe_[2][kSize];
  alignas(16) float workIm_[2][kSize];
};

}  // namespace deckcore::timecode
