// The frame loop on an injected clock, the taskbar progress, the skin file's fallbacks and the
// skin's scale for a screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/skin_interface.h"
#include "frontend/frame_loop.h"
#include "frontend/frontend_windows.h"
#include "frontend/turnova.h"

namespace deckcore {
namespace {

struct RecordingTaskbar : TaskbarProgress {
  void setNormal() override { calls.push_back("normal"); }
  void setNoProgress() override { calls.push_back("none"); }
  void setValue(int done, int total) override { calls.push_back(std::to_string(done) + "/" + std::to_string(total)); }
  std::vector<std::string> calls;
};

// Time here moves only in the sleep and tick steps, so a frame lasts exactly workMs plus the sleep
// it asked for. The trace keeps the order of the steps; a quit is raised inside pumpEvents, where
// the loop sees it in the same frame.
struct Loop : ::testing::Test {
  FrameLoop::Steps steps() {
    FrameLoop::Steps s;
    s.now = [this] { return now; };
    s.sleep = [this](double ms) {
      sleeps.push_back(ms);
      now += ms;
    };
    s.pumpEvents = [this](double) { trace.push_back("events"); if (quitInEvents) surface.quitRequested = true; };
    s.tick = [this] { trace.push_back("tick"); now += workMs; };
    // Clearing the flag makes the request last one frame; otherwise "windows" would be traced
    // again in the next.
    s.createMissingWindows = [this] { trace.push_back("windows"); surface.windowChanged = false; };
    s.swapSkin = [this] { trace.push_back("swap"); return false; };
    s.draw = [this] { trace.push_back("draw"); };
    s.backgroundProgress = [this] { return progress; };
    s.log = [this](const char* text) { trace.push_back(text); };
    return s;
  }
  SkinInterface surface;
  RecordingTaskbar taskbar;
  double now = 1000, workMs = 0, progress = 0;
  bool quitInEvents = false;
  std::vector<double> sleeps;
  std::vector<std::string> trace;
};

TEST_F(Loop, SlowFramesSleepOneMillisecondAndTheRateSettles) {
  FrameLoop loop(surface, steps(), taskbar);
  workMs = 40;
  // After 200 frames the starting rate weighs 0.95^200, about 0.00004, so only the frames' own
  // rate is left: 40 ms of work plus 1 ms of sleep gives 1000 / 41 = 24.4.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(loop.runFrame());
  // 33.33 - 40 - 0.5 is negative, so the lower bound of 1 ms applies.
  for (double s : sleeps) ASSERT_EQ(s, 1.0);
  EXPECT_NEAR(surface.measuredFrameRate, 24.4, 0.2);
  workMs = 10;  // a frame that has room sleeps the rest, less half a millisecond
  loop.runFrame();
  EXPECT_NEAR(sleeps.back(), 1000.0 / 30 - 10 - 0.5, 1e-9);
}

TEST_F(Loop, QuitEndsTheLoopAfterThatFramesDrawing) {
  FrameLoop loop(surface, steps(), taskbar);
  surface.windowChanged = true;
  EXPECT_TRUE(loop.runFrame());
  quitInEvents = true;
  trace.clear();
  loop.run();
  // No "windows" here: the frame before run() has already served that request. The log line falls
  // between the events and the tick, and the rest of the frame still runs.
  EXPECT_EQ(trace, (std::vector<std::string>{"events", "After PostQuitMessage", "tick", "swap", "draw"}));
  EXPECT_FALSE(surface.quitRequested);
  EXPECT_EQ(sleeps.size(), 2u);  // the last frame is paced too
}

TEST_F(Loop, BackgroundProgressReachesTheTaskbar) {
  FrameLoop loop(surface, steps(), taskbar);
  for (double p : {0.0, 0.5, 0.5, 1.0}) {
    progress = p;
    loop.updateTaskbarProgress();
  }
  // The first 0.0 equals the loop's initial value and the second 0.5 repeats the first, so neither
  // makes a call. Leaving 0 gives "normal" and then 500/1000; reaching 1 gives "none".
  EXPECT_EQ(taskbar.calls, (std::vector<std::string>{"normal", "500/1000", "none"}));
}

TEST(FrontEndSkinChoice, FallsBackFromTheUsersSkinsToOrvane) {
  const std::filesystem::path root = std::filesystem::path(::testing::TempDir()) / "skin_choice";
  std::filesystem::remove_all(root);
  const auto touch = [&](const std::string& file) {
    std::filesystem::create_directories((root / file).parent_path());
    std::ofstream(root / file) << "x";
  };
  touch("user/skins/zipped.zip");
  touch("user/skins/both.xml");
  touch("user/skins/both.zip");
  touch("app/skins/shipped.xml");
  touch("app/skins/standard.xml");
  // Expected order: the user's xml, the user's zip, the application's xml, then the default skin,
  // which also replaces the setting. The last row expects the path of orvane.xml although no such
  // file was created.
  struct Case {
    const char* setting;
    const char* defaultSkin;
    std::string file;
    const char* settingAfter;
  } cases[] = {
      {"zipped", "standard", "user/skins/zipped.zip", "zipped"},
      {"both", "standard", "user/skins/both.xml", "both"},
      {"shipped", "standard", "app/skins/shipped.xml", "shipped"},
      {"gone", "standard", "app/skins/standard.xml", "standard"},
      {"gone", "gonetoo", "app/skins/orvane.xml", "orvane"},
  };
  for (const Case& c : cases) {
    Turnova app;
    app.userDataFolder = (root / "user").string();
    app.applicationFolder = (root / "app").string();
    app.skinName = c.setting;
    app.defaultSkinName = c.defaultSkin;
    EXPECT_EQ(chooseSkinFile(app), (root / c.file).string()) << c.setting;
    EXPECT_EQ(app.skinName, c.settingAfter) << c.setting;
  }
  std::filesystem::remove_all(root);
}

TEST(FrontEndSkinScale, FitsTheScreen) {
  // Worked rows: 1280 / 1920 = 0.667 is below 2000 / 1080, so the width decides; with a height of
  // 600, 600 / 1080 = 0.556 is the smaller. 144 dpi gives 144 / 96 = 1.5. A resize of 0.8 is taken
  // as it is, 0.05 gives 1. With -2 the width ratio 1280 / 1024 = 1.25 is expected although the
  // height ratio is only 1.04.
  struct Case {
    ScreenFacts screen;
    int designWidth, designHeight;
    double resize, scale;
  } cases[] = {
      {{1280, 2000, 96}, 1920, 1080, -1, 1280.0 / 1920},
      {{1280, 600, 96}, 1920, 1080, -1, 600.0 / 1080},  // then the height rule
      {{3000, 2000, 144}, 1024, 768, -1, 1.5},
      {{1280, 800, 96}, 1024, 768, 0.8, 0.8},
      {{1280, 800, 96}, 1024, 768, 0.05, 1.0},
      {{0, 0, 96}, 1920, 1080, -1, 1.0},
      {{1280, 800, 96}, 1024, 768, -2, 1.25},
      {{1600, 1000, 96}, 1280, 800, -1, 1.25},  // enlarged to fit, as the main program does
      {{1400, 900, 96}, 1280, 800, -1, 1.0},    // a gain of 9 % is not taken
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(skinScaleFor(c.screen, c.designWidth, c.designHeight, c.resize), c.scale)
        << c.screen.workWidth << " " << c.designWidth << " " << c.resize;
}

}  // namespace
}  // namespace deckcore
