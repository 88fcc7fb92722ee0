#pragma once
// Test support: a memory device context over a fresh top-down 32-bit bitmap, every pixel
// set to a known value, released on scope exit.
#include <algorithm>
#include <cstdint>

#include "platform/gdi/gdi.h"

namespace tnv::gdi::test_support {

struct DibSurface {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  std::uint32_t* bits = nullptr;
  int width, height;

  DibSurface(int w, int h, std::uint32_t fill = 0) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    BitmapInfoHeader header;
    header.width = w;
    header.height = -h;
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, &header, nullptr, &p);
    bits = static_cast<std::uint32_t*>(p);
    previous = SelectObject(dc, bitmap);
    std::fill(bits, bits + w * h, fill);
  }
  ~DibSurface() {
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  DibSurface(const DibSurface&) = delete;
  DibSurface& operator=(const DibSurface&) = delete;

  std::uint32_t& at(int x, int y) { return bits[y * width + x]; }
  std::uint32_t at(int x, int y) const { return bits[y * width + x]; }
};

}  // namespace tnv::gdi::test_support
