// A 1000 x 120 blit between two memory contexts against memcpy of the same bytes.
#include "platform/gdi/gdi.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace tnv::gdi;

constexpr int kWidth = 1000, kHeight = 120;

// A memory DC with its own 32-bit bitmap selected into it. The constructor fills the pixels, so
// that BM_BitBlt starts from known contents on both sides.
struct Surface {
  HDC dc;
  HBITMAP bitmap;
  void* bits = nullptr;
  Surface() {
    dc = CreateCompatibleDC(nullptr);
    BitmapInfoHeader h;
    h.width = kWidth;
    // A negative height makes the rows run from the top down.
    h.height = -kHeight;
    bitmap = CreateDIBSection(dc, &h, nullptr, &bits);
    SelectObject(dc, bitmap);
    std::memset(bits, 0x5A, kWidth * kHeight * 4);
  }
  ~Surface() {
    // The DC goes first, since a bitmap should not be deleted while it is selected into one.
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
};

// 480,000 bytes an iteration for both benches, which makes their rates comparable.
void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

// The argument is the raster operation.
void BM_BitBlt(benchmark::State& state) {
  Surface a, b;
  const auto rop = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    BitBlt(b.dc, 0, 0, kWidth, kHeight, a.dc, 0, 0, rop);
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
// Only SRCCOPY does the same work as memcpy; the other two also read the destination.
BENCHMARK(BM_BitBlt)->Arg(SRCCOPY)->Arg(SRCAND)->Arg(SRCINVERT);

void BM_Memcpy(benchmark::State& state) {
  std::vector<unsigned char> a(kWidth * kHeight * 4, 0x5A), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_Memcpy);

}  // namespace
