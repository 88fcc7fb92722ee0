// A 1000 x 120 blit between two memory contexts against memcpy of the same bytes.
#include "platform/gdi/gdi.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace tnv::gdi;

constexpr int kWidth = 1000, kHeight = 120;

struct Surface {
  HDC dc;
  HBITMAP bitmap;
  void* bits = nullptr;
  Surface() {
    dc = CreateCompatibleDC(nullptr);
    BitmapInfoHeader h;
    h.width = kWidth;
    h.height = -kHeight;
    bitmap = CreateDIBSection(dc, &h, nullptr, &bits);
    SelectObject(dc, bitmap);
    std::memset(bits, 0x5A, kWidth * kHeight * 4);
  }
  ~Surface() {
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
};

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

void BM_BitBltSrcCopy(benchmark::State& state) {
  Surface a, b;
  for (auto _ : state) {
    BitBlt(b.dc, 0, 0, kWidth, kHeight, a.dc, 0, 0, SRCCOPY);
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_BitBltSrcCopy);

void BM_BitBltSrcAnd(benchmark::State& state) {
  Surface a, b;
  for (auto _ : state) {
    BitBlt(b.dc, 0, 0, kWidth, kHeight, a.dc, 0, 0, SRCAND);
    benchmark::ClobberMemory();
  }
  setBytes(state);
}
BENCHMARK(BM_BitBltSrcAnd);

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
