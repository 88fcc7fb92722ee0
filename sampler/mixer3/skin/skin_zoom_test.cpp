// The skin zoom factor from the screen, the design size and the user's setting.
#include <gtest/gtest.h>

#include "shell/settings.h"
#include "skin/skin_zoom.h"

namespace turnova {
namespace {

TEST(SkinZoom, FitsTheDesignSizeToTheScreen) {
  struct Case {
    int screenW, screenH, designW, designH;
    double setting, zoom;
  } cases[] = {
      {1152, 864, 1024, 768, 0.0, 1.0},       // 1.125 is not worth enlarging
      {1280, 1024, 1024, 768, 0.0, 1.25},     // width gives 1.25, height 1.333
      {800, 600, 1024, 768, 0.0, 0.78125},    // small screens shrink the skin
      {1280, 1024, 1024, 768, 0.31, 0.31},    // a setting above 0.3 is the zoom itself
      {800, 600, 1024, 768, 0.3, 0.78125},    // 0.3 means automatic
      {1280, 1024, 0, 0, 0.0, 1.25},          // no design size: 1024 by 768
      {2048, 1100, 1024, 768, 0.0, 1100.0 / 768},
  };
  for (const Case& c : cases) {
    setScreenSizeQuery([&](int& w, int& h) {
      w = c.screenW;
      h = c.screenH;
      return true;
    });
    skinDesignWidth = c.designW;
    skinDesignHeight = c.designH;
    settings.skinResizeMode = c.setting;
    EXPECT_DOUBLE_EQ(getSkinZoomFactor(), c.zoom) << c.screenW << "x" << c.screenH << " " << c.setting;
    EXPECT_DOUBLE_EQ(skinZoom, c.zoom);
  }
  EXPECT_EQ(skinDesignWidth, 1024);
  EXPECT_EQ(screenWidthPx, 2048);
  setScreenSizeQuery({});
  settings.skinResizeMode = 0.0;
  skinZoom = 1.0;
}

TEST(SkinZoom, NoScreenLeavesTheSkinUnscaled) {
  setScreenSizeQuery([](int&, int&) { return false; });
  skinZoom = 2.0;
  EXPECT_DOUBLE_EQ(getSkinZoomFactor(), 1.0);
  setScreenSizeQuery({});
}

}  // namespace
}  // namespace turnova
