// Resized, turned and mirrored copies of pictures. Resampling works in single precision and
// truncates toward zero; sampling positions start at pixel corners, not centres.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "utils/imaging/picture.h"

namespace deckcore {

namespace {

float spline36(float d) {
  const float c1 = 13.0f / 11.0f, c2 = 453.0f / 209.0f, c3 = 3.0f / 209.0f;
  const float c4 = 6.0f / 11.0f, c5 = 270.0f / 209.0f, c6 = 156.0f / 209.0f;
  const float c7 = 1.0f / 11.0f, c8 = 45.0f / 209.0f, c9 = 26.0f / 209.0f;
  if (d <= 1.0f) return ((c1 * d - c2) * d - c3) * d + 1.0f;
  if (d <= 2.0f) {
    d -= 1.0f;
    return ((c5 - c4 * d) * d - c6) * d;
  }
  d -= 2.0f;
  return ((c7 * d - c8) * d + c9) * d;
}

float sinc(float x) {
  if (x == 0.0f) return 1.0f;
  const float px = std::numbers::pi_v<float> * x;
  return std::sin(px) / px;
}

float lanczos(float d) { return d < 8.0f ? sinc(d) * sinc(d / 8.0f) : 0.0f; }

// Four channels of one pixel side by side; each lane is exactly its channel's single-precision sum.
typedef float Lanes __attribute__((vector_size(16)));
constexpr int kGroup = 4;

// Taps of one axis for one sampling position: source indices (limited to the picture) and weights.
constexpr int kMaxTaps = 17;
struct Taps {
  int count = 0;
  int index[kMaxTaps];
  float weight[kMaxTaps];
};

Taps tapsFor(int32_t filter, double pos, int32_t size, int boxSpan) {
  Taps t;
  const int p0 = static_cast<int>(pos);
  auto add = [&](int i, float w) {
    t.index[t.count] = std::clamp(i, 0, size - 1);
    t.weight[t.count] = w;
    ++t.count;
  };
  switch (filter) {
    case kFilterBox:
      for (int i = 0; i < boxSpan; ++i) add(p0 + i, 1.0f);
      break;
    case kFilterBilinear:
      for (int i = p0; i <= p0 + 1; ++i) add(i, 1.0f - static_cast<float>(std::fabs(pos - i)));
      break;
    case kFilterSpline36:
      for (int i = p0 - 2; i <= p0 + 3; ++i) add(i, spline36(static_cast<float>(std::fabs(pos - i))));
      break;
    case kFilterLanczos:
      for (int i = p0 - 8; i <= p0 + 8; ++i) add(i, lanczos(static_cast<float>(std::fabs(pos - i))));
      break;
    default:
      break;
  }
  return t;
}

}  // namespace

void Picture::resampleInto(Picture* target, int32_t filter) const {
  if (!target || target->empty()) return;
  target->transparencyMode = transparencyMode;
  if (empty()) return;
  const int32_t w = target->width, h = target->height;
  const double sx = static_cast<double>(width) / w, sy = static_cast<double>(height) / h;
  // A box narrower than one pixel (enlarging) still takes the one pixel under it; a box wider
  // than the taps hold takes their number of pixels (resizedBest steps down larger factors).
  const int spanX = std::clamp(static_cast<int>(std::min(sx, double(kMaxTaps))), 1, kMaxTaps);
  const int spanY = std::clamp(static_cast<int>(std::min(sy, double(kMaxTaps))), 1, kMaxTaps);
  const float boxWeight = 1.0f / static_cast<float>(spanY * spanX);
  const int channels = transparencyMode != kModeCopy ? 4 : 3;
  const bool limit = filter == kFilterSpline36 || filter == kFilterLanczos;

  // Column taps are the same for every row. The box weight sits in the column taps with row
  // weights of 1, so every filter multiplies row weight by column weight (1 x E is exactly E).
  std::vector<Taps> columns(static_cast<size_t>(w));
  double X = 0.0;
  for (int32_t x = 0; x < w; ++x, X += sx) {
    columns[x] = tapsFor(filter, X, width, spanX);
    if (filter == kFilterBox) std::fill_n(columns[x].weight, columns[x].count, boxWeight);
  }

  // With the wide kernels every source pixel is read by dozens of taps: convert it to floats
  // once. Box and bilinear read each pixel about once and convert as they go.
  auto toLanes = [](const uint8_t* p) { return Lanes{float(p[0]), float(p[1]), float(p[2]), float(p[3])}; };
  std::vector<Lanes> source;
  if (limit) {
    source.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < source.size(); ++i) source[i] = toLanes(pixels + 4 * i);
  }

  auto run = [&](auto fetch) {
    double Y = 0.0;
    for (int32_t y = 0; y < h; ++y, Y += sy) {
      const Taps rows = tapsFor(filter, Y, height, spanY);
      uint8_t* out = target->pixelAt(0, y);
      // Pixels go in groups of up to four: each keeps its own sums in its own order, and the
      // independent sums keep the processor busy where one chain of additions would wait.
      for (int32_t x = 0; x < w; x += kGroup) {
        const int n = std::min<int32_t>(kGroup, w - x);
        Lanes sum[kGroup] = {};
        for (int r = 0; r < rows.count; ++r) {
          const size_t rowStart = static_cast<size_t>(rows.index[r]) * width;
          const float rowWeight = rows.weight[r];
          for (int c = 0; c < columns[x].count; ++c) {
            for (int j = 0; j < n; ++j) {
              const Taps& cols = columns[x + j];
              sum[j] += fetch(rowStart + cols.index[c]) * (rowWeight * cols.weight[c]);
            }
          }
        }
        for (int j = 0; j < n; ++j) {
          // Alpha is stored only when it counts.
          for (int k = 0; k < channels; ++k) {
            const float v = limit ? std::clamp(sum[j][k], 0.0f, 255.0f) : sum[j][k];
            out[4 * (x + j) + k] = static_cast<uint8_t>(static_cast<int>(v));
          }
        }
      }
    }
  };
  if (limit) run([&](size_t i) { return source[i]; });
  else run([&](size_t i) { return toLanes(pixels + 4 * i); });
}

std::unique_ptr<Picture> Picture::resized(int32_t w, int32_t h, int32_t filter, bool keepAspect) const {
  if (keepAspect && !empty()) {
    const double r = static_cast<double>(w) / width;
    if (h / r > height) h = static_cast<int32_t>(height * r);
    else w = static_cast<int32_t>(width * (static_cast<double>(h) / height));
  }
  auto out = std::make_unique<Picture>();
  if (out->allocate(w, h)) resampleInto(out.get(), filter);
  return out;
}

std::unique_ptr<Picture> Picture::resizedBest(int32_t w, int32_t h, int32_t filter) const {
  if (empty()) return resized(w, h, filter, false);
  // A picture scaled below a pixel (a skin drawn for a far larger screen) keeps one.
  w = std::max(w, 1);
  h = std::max(h, 1);
  const float x = static_cast<float>(static_cast<double>(w) / width);
  if (!(x < 0.5f)) return resized(w, h, filter, false);
  const int32_t f = static_cast<int32_t>(1.0f / x);
  if (f > kMaxTaps) {
    // Larger than a box copy holds: down by the largest whole factor it does, then on from there.
    const std::unique_ptr<Picture> box =
        resized(std::max(width / kMaxTaps, 1), std::max(height / kMaxTaps, 1), kFilterBox, false);
    return box->resizedBest(w, h, filter);
  }
  const int32_t w1 = std::max(width / f, 1), h1 = std::max(height / f, 1);
  if (w1 == w && h1 == h) return resized(w, h, kFilterBox, false);
  const std::unique_ptr<Picture> box = resized(w1, h1, kFilterBox, false);
  return box->resized(w, h, filter, false);
}

std::unique_ptr<Picture> Picture::rotate90(int32_t orientation) const {
  auto out = std::make_unique<Picture>();
  if (empty()) return out;
  const int32_t W = width, H = height;
  const bool quarter = orientation == 6 || orientation == 8;
  if (!(quarter ? out->allocate(H, W) : out->allocate(W, H))) return out;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      uint8_t* d;
      if (orientation == 6) d = out->pixelAt(H - 1 - y, x);
      else if (orientation == 8) d = out->pixelAt(y, W - 1 - x);
      else if (orientation == 3) d = out->pixelAt(x, H - 1 - y);
      else d = out->pixelAt(x, y);  // no turn asked: a plain copy
      std::memcpy(d, pixelAt(x, y), 4);
    }
  }
  return out;
}

void Picture::rotateInto(Picture* target, double angle, int32_t circleOnly) const {
  if (!target || target->empty() || empty()) return;
  const int32_t W = width, H = height;
  const float cx = W * 0.5f, cy = H * 0.5f;
  const float c = std::cos(static_cast<float>(angle)), s = std::sin(static_cast<float>(angle));
  const int channels = transparencyMode != kModeCopy ? 4 : 3;
  if (transparencyMode != kModeCopy) target->transparencyMode = transparencyMode;
  const uint8_t* background = pixels;
  // The target is visited at its own size; places beyond the source take the background.
  for (int32_t y = 0; y < target->height; ++y) {
    uint8_t* out = target->pixelAt(0, y);
    for (int32_t x = 0; x < target->width; ++x, out += 4) {
      const float dx = x - cx, dy = y - cy;
      if (circleOnly == 1 && std::sqrt(dx * dx + dy * dy) >= cx) {
        std::memcpy(out, x < W && y < H ? pixelAt(x, y) : background, 4);
        continue;
      }
      const float X = c * dx + s * dy + cx, Y = c * dy - s * dx + cy;
      if (!(X > 0 && X < W && Y > 0 && Y < H)) {
        std::memcpy(out, background, 4);
        continue;
      }
      const int x0 = static_cast<int>(X), y0 = static_cast<int>(Y);
      float sum[4] = {0, 0, 0, 0};
      for (int row = y0; row <= y0 + 1; ++row) {
        for (int col = x0; col <= x0 + 1; ++col) {
          const float weight = (1.0f - std::fabs(X - col)) * (1.0f - std::fabs(Y - row));
          const uint8_t* p = col >= W || row >= H ? background : pixelAt(col, row);
          for (int k = 0; k < channels; ++k) sum[k] += p[k] * weight;
        }
      }
      for (int k = 0; k < channels; ++k) out[k] = static_cast<uint8_t>(static_cast<int>(sum[k]));
    }
  }
}

}  // namespace deckcore
