// The front end's windows offscreen: each default-skin window's back buffer equals its reviewed
// reference picture in golden/ (TNV_WRITE_GOLDEN=1 writes them anew; review before committing;
// text edges may differ slightly between FreeType builds, so a hundredth of the pixels may), and
// a skin swap frees the old skin and marks the new main window, and every button drawn from a
// strip of frames is its frames' size. The video output window is
// generated hidden on the monitor the monitor layout picks, and the DJ's ShowWindow shows it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <cstdlib>
#include <memory>
#include <vector>

#include "frontend/frontend_windows.h"
#include "frontend/turnova.h"
#include "devices/skin_vocabulary.h"
#include "frontend/turnova_skin_interface.h"
#include "skin/skin.h"
#include "skin/skin_object.h"
#include "skin/skin_tab.h"
#include "skin/skin_tab_group.h"
#include "skin/skin_top_window.h"
#include "skin/skin_window.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

void ensureApplication() {
  static int argc = 1;
  static char name[] = "frontend_windows_test";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

// A skin that says when it is freed.
struct WatchedSkin : Skin {
  WatchedSkin(SkinInterface* owner, bool* freed) : Skin(owner), freed_(freed) {}
  ~WatchedSkin() override { *freed_ = true; }
  bool* freed_;
};

TEST(FrontEndWindowsOffscreen, ASkinSwapFreesTheOldSkinAndMarksTheNewMainWindow) {
  ensureApplication();
  Turnova app;
  TurnovaSkinInterface surface(&app);
  bool firstFreed = false, secondFreed = false;
  std::unique_ptr<Skin> owned = std::make_unique<WatchedSkin>(&surface, &firstFreed);
  owned->load(TNV_BIN_PATH("/frontend/skins/orvane.xml"));
  app.skin = owned.get();
  {
    FrontEndWindows windows(app.skin, surface, "Turnova", QIcon());
    windows.refreshMainWindow();
    Skin* pending = nullptr;
    EXPECT_FALSE(windows.swapPendingSkin(owned, pending, {}));
    pending = new WatchedSkin(&surface, &secondFreed);
    pending->load(TNV_BIN_PATH("/frontend/skins/orvane.xml"));
    Skin* const next = pending;
    int relayouts = 0;
    ASSERT_TRUE(windows.swapPendingSkin(owned, pending, [&] { ++relayouts; }));
    EXPECT_TRUE(firstFreed);
    EXPECT_FALSE(secondFreed);
    EXPECT_EQ(pending, nullptr);
    EXPECT_EQ(owned.get(), next);
    EXPECT_EQ(app.skin, next);
    EXPECT_EQ(surface.skin, next);
    EXPECT_EQ(relayouts, 1);
    ASSERT_NE(windows.mainWindow(), nullptr);
    EXPECT_EQ(windows.mainWindow()->window()->skin, next);
    EXPECT_EQ(windows.mainWindow()->property("Turnova").toInt(), 1);
    EXPECT_EQ(surface.ownerWindow, windows.mainWindow());
    for (const auto& top : windows.windows()) EXPECT_EQ(top->window()->skin, next);
  }
  owned.reset();
  EXPECT_TRUE(secondFreed);
}

TEST(FrontEndWindowsOffscreen, EachWindowDrawsItsReviewedPicture) {
  ensureApplication();
  Turnova app;  // the mixer alone: the title and the decks' values, no user folders
  TurnovaSkinInterface surface(&app);
  auto skin = std::make_unique<Skin>(&surface);
  skin->load(TNV_BIN_PATH("/frontend/skins/orvane.xml"));
  Skin* current = skin.get();
  FrontEndWindows windows(current, surface, "Turnova", QIcon());
  windows.refreshMainWindow();
  windows.draw();
  ASSERT_FALSE(windows.windows().empty());
  const bool write = std::getenv("TNV_WRITE_GOLDEN") && std::string(std::getenv("TNV_WRITE_GOLDEN")) == "1";
  for (const auto& top : windows.windows()) {
    const Picture& back = top->backBuffer();
    ASSERT_NE(back.pixels, nullptr) << top->window()->name;
    const QImage drawn = QImage(reinterpret_cast<const uchar*>(back.pixels), back.width, back.height, back.width * 4,
                                QImage::Format_RGB32)
                             .copy(0, 0, top->width(), top->height());
    const QString path = QString::fromUtf8(TNV_SOURCE_PATH("/deckcore/frontend/golden/%1_%2.png"))
                             .arg(QString::fromStdString(top->window()->name))
                             .arg(top->slot());
    if (write) {
      EXPECT_TRUE(drawn.save(path)) << path.toStdString();
      continue;
    }
    const QImage golden = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(golden.size(), drawn.size()) << path.toStdString();
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) differing += drawn.pixel(x, y) != golden.pixel(x, y);
    EXPECT_LE(differing, drawn.width() * drawn.height() / 100) << path.toStdString();
  }
  windows.destroyAll();
}

// A button drawn from a strip of four frames (draw type 4) shows whole frames only when the strip
// is four of its own size side by side; a button of another size cuts the frames across, or
// shows nothing where no frame lies.
TEST(FrontEndWindowsOffscreen, EveryFramedButtonOfTheDefaultSkinIsItsPicturesFrameSize) {
  ensureApplication();
  Turnova app;
  TurnovaSkinInterface surface(&app);
  auto skin = std::make_unique<Skin>(&surface);
  skin->load(TNV_BIN_PATH("/frontend/skins/orvane.xml"));
  int checked = 0;
  for (const auto& window : skin->windows)
    for (const auto& group : window->tabGroups)
      for (const auto& tab : group->tabs)
        for (const auto& object : tab->objects) {
          if (object->type != kTypeButton || object->drawType != 4 || !object->pictures[0].sheet) continue;
          SCOPED_TRACE(window->name + "/" + object->name);
          const SkinRect& picture = object->pictures[0].rect;
          EXPECT_EQ(picture.width, 4 * object->rect.width);
          EXPECT_EQ(picture.height, object->rect.height);
          ++checked;
        }
  EXPECT_GT(checked, 0);
}

int countValue(const SkinWindow& window, int valueId) {
  int n = 0;
  for (const auto& object : window.tabGroups[0]->tabs[0]->objects) n += object->valueId == valueId;
  return n;
}

TEST(FrontEndWindowsOffscreen, TheVideoOutputWindowCoversTheOtherMonitorAndStartsHidden) {
  ensureApplication();
  struct Case {
    const char* layout;
    std::vector<MonitorRect> monitors;
    MonitorRect covered;
    int hideButtons;  // a click on the whole window hides it: one monitor only
  };
  const std::vector<Case> cases = {
      {"one monitor", {{0, 0, 1920, 1080}}, {0, 0, 1920, 1080}, 1},
      {"second beside the first", {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}}, {1920, 0, 3200, 1024}, 0},
      {"second is the primary at 0,0", {{-1280, 0, 0, 1024}, {0, 0, 1920, 1080}}, {-1280, 0, 0, 1024}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    Turnova app;
    TurnovaSkinInterface surface(&app);
    auto skin = std::make_unique<Skin>(&surface);
    skin->load(TNV_BIN_PATH("/frontend/skins/orvane.xml"));
    skin->originX = 10;  // a panel on the left of the primary monitor
    app.skin = skin.get();
    surface.skin = skin.get();
    app.monitors = [&](int n, MonitorRect& r) {
      if (n < 0 || n >= static_cast<int>(c.monitors.size())) return false;
      r = c.monitors[static_cast<std::size_t>(n)];
      return true;
    };
    app.applySkinScale();
    SkinWindow* video = skin->getWindow("_videooutput");
    ASSERT_NE(video, nullptr);
    const SkinWindowState& st = video->states[0];
    EXPECT_FALSE(st.shown);
    EXPECT_TRUE(st.keepOpen);
    EXPECT_TRUE(st.separateWindow);
    EXPECT_EQ(video->zoom, 1.0);
    EXPECT_EQ(st.x, c.covered.left - 10);
    EXPECT_EQ(st.y, c.covered.top);
    EXPECT_EQ(video->width, c.covered.right - c.covered.left);
    EXPECT_EQ(video->height, c.covered.bottom - c.covered.top);
    EXPECT_EQ(countValue(*video, surface.getValueId("showwindow")), c.hideButtons);
    EXPECT_EQ(countValue(*video, surface.getValueId("videooutputaspectratio")), 1);

    // No window of it until the DJ shows it; then one at the monitor, full size.
    Skin* current = skin.get();
    FrontEndWindows windows(current, surface, "Turnova", QIcon());
    windows.refreshMainWindow();
    const auto videoWindows = [&] {
      int n = 0;
      for (const auto& top : windows.windows()) n += top->window() == video;
      return n;
    };
    EXPECT_EQ(videoWindows(), 0);
    surface.executeActionByName(surface.getValueId("showwindow"), "_videooutput", 0, 0, 1);
    surface.executeActionByName(surface.getValueId("showwindow"), "_videooutput", 0, 1, 1);
    EXPECT_TRUE(video->states[0].shown);
    windows.createMissingWindows();
    windows.draw();
    ASSERT_EQ(videoWindows(), 1);
    for (const auto& top : windows.windows())
      if (top->window() == video) {
        EXPECT_EQ(top->geometry(), QRect(c.covered.left, c.covered.top, c.covered.right - c.covered.left,
                                         c.covered.bottom - c.covered.top));
      }

    // Placed again (the desktop changed): found by name, its shown state and buttons kept.
    app.createVideoOutputWindow(false);
    EXPECT_EQ(skin->getWindow("_videooutput"), video);
    EXPECT_TRUE(video->states[0].shown);
    EXPECT_EQ(countValue(*video, surface.getValueId("showwindow")), c.hideButtons);
    // The layout after a skin load hides it again.
    app.createVideoOutputWindow(true);
    EXPECT_FALSE(video->states[0].shown);
    windows.destroyAll();
    app.skin = nullptr;
  }
}

}  // namespace
}  // namespace deckcore
