#pragma once
// The full-screen background window behind the skin windows, as far as the skin loader paints
// it. The shell builds the window itself; until then frmBG() is a window without a surface
// (background_window_placeholders.cpp), whose colour the loader still sets. UI thread only.
#include <cstdint>

#include "platform/gdi/gdi.h"

namespace turnova {

struct BackgroundWindow {
  std::uint32_t BackColor = 0x00603020;  // 0x00BBGGRR: red 32, green 48, blue 96
  tnv::gdi::HDC hdc = nullptr;            // none: nothing is painted
  int ScaleWidth = 0, ScaleHeight = 0;    // client area in pixels
};

BackgroundWindow& frmBG();

}  // namespace turnova
