// The whole model from a skin folder on disk, built by the load jobs and scaled, and hostile
// definitions beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "audio_thread_guard.h"
#include "skin/skin_load_jobs.h"
#include "skin/skin_test_support.h"
#include "utils/system_facts.h"

namespace deckcore {
namespace {

using testing::ScratchFolder;
using testing::SkinFixture;

constexpr int kWindows = 30, kPictures = 300, kFonts = 10;

int pictureWidth(int k) { return 7 + k % 53; }
int pictureHeight(int k) { return 3 + k % 29; }

// What a font of that point size is at the scale: the height from the point size, then one
// step of the scale from it.
float scaledFontHeight(int points, double scale) {
  const float h = static_cast<float>(-std::lround(points * 96.0 / 72.0));
  const int step = static_cast<int>(h - h * scale);
  return std::abs(h) > 2 || step > 0 ? h - static_cast<float>(step) : h;
}

struct Built {
  std::vector<std::string> windowNames;
  std::vector<std::pair<int, int>> sizes;
  std::vector<float> fontHeights;
};

Built buildFromDisk(const std::string& skinFolder, int threads) {
  SkinFixture f;
  setSkinLoadThreadLimit(threads);
  f.skin.folder = skinFolder;
  for (int k = 0; k < kFonts; ++k)
    f.skin.addFont("<name>f" + std::to_string(k) + "</name><pointsize>" + std::to_string(8 + k) + "</pointsize>");
  for (int w = 0; w < kWindows; ++w) {
    std::string definition = "<name>win" + std::to_string(w) + "</name>";
    for (int p = 0; p < kPictures / kWindows; ++p) {
      const int k = w * (kPictures / kWindows) + p;
      definition += "<object><type>button</type><font>f" + std::to_string(k % kFonts) +
                    "</font><position><x>" + std::to_string(p * 3) + "</x><width>2</width></position>"
                    "<additionalpic_1><file>pics/p" + std::to_string(k) + "</file></additionalpic_1></object>";
    }
    queueLoadJob("", kBuildWindow, definition, nullptr, nullptr, &f.skin);
  }
  waitForLoadJobs();
  f.skin.loaded = true;
  f.skin.setScale(1.5);
  Built out;
  for (const auto& w : f.skin.windows) out.windowNames.push_back(w->name);
  for (int k = 0; k < kPictures; ++k) {
    Picture* p = f.skin.loadPicture("pics/p" + std::to_string(k));
    out.sizes.emplace_back(p ? p->width : -1, p ? p->height : -1);
  }
  for (int k = 0; k < kFonts; ++k) out.fontHeights.push_back(f.skin.getFont("f" + std::to_string(k))->height);
  return out;
}

TEST(SkinModelFromDisk, SameSizesAndOrderWithOneAndAllThreads) {
  ScratchFolder root;
  for (int k = 0; k < kPictures; ++k)
    ASSERT_TRUE(testing::writePng(root / ("skins/gen/pics/p" + std::to_string(k) + ".png"), pictureWidth(k), pictureHeight(k)));
  const int all = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
  const Built one = buildFromDisk(root / "skins/gen/", 1);
  const Built many = buildFromDisk(root / "skins/gen/", all);
  for (int k = 0; k < kPictures; ++k) {
    const std::pair<int, int> expected{static_cast<int>(pictureWidth(k) * 1.5 + 0.5),
                                       static_cast<int>(pictureHeight(k) * 1.5 + 0.5)};
    EXPECT_EQ(one.sizes[static_cast<std::size_t>(k)], expected) << k;
  }
  for (int k = 0; k < kFonts; ++k) EXPECT_FLOAT_EQ(one.fontHeights[static_cast<std::size_t>(k)], scaledFontHeight(8 + k, 1.5)) << k;
  ASSERT_EQ(one.windowNames.size(), static_cast<std::size_t>(kWindows));
  for (int w = 0; w < kWindows; ++w) EXPECT_EQ(one.windowNames[static_cast<std::size_t>(w)], "win" + std::to_string(w));
  EXPECT_EQ(many.sizes, one.sizes);
  EXPECT_EQ(many.fontHeights, one.fontHeights);
  EXPECT_EQ(many.windowNames, one.windowNames);
  setSkinLoadThreadLimit(getProcessorCount());
}

// 100,000 plain objects behind two objects of unusable positions and a last element never
// closed; with hostile false the same text with ordinary numbers in their place.
std::string manyObjects(bool hostile) {
  std::string definition = "<name>hostile</name><object><name>huge</name><position><xprcnt>";
  definition += hostile ? "1e400</xprcnt><yprcnt>nan</yprcnt><x>-2147483648</x><width>1000000000"
                        : "0.5</xprcnt><yprcnt>0.5</yprcnt><x>-21</x><width>1000";
  definition += "</width><height>5</height></position></object><object><name>alsohuge</name><position><heightprcnt>";
  definition += hostile ? "1e400" : "0.25";
  definition += "</heightprcnt></position></object>";
  definition.reserve(definition.size() + 100000 * 40);
  for (int k = 0; k < 100000; ++k) definition += "<object><position><x>" + std::to_string(k % 500) + "</x></position></object>";
  definition += "<object><name>open</name><position><x>3";  // never closed
  return definition;
}

// Heap allocations of building the window on this thread (-1 where the counter is off).
long allocationsOfBuilding(Skin& skin, const std::string& definition) {
  if (!tnv::testing::audioThreadGuardAvailable()) return -1;
  tnv::testing::resetAudioThreadCounts();
  std::unique_ptr<SkinWindow> window;
  {
    tnv::testing::AudioThreadScope counted;
    window = std::make_unique<SkinWindow>(&skin, definition, "");
  }
  const long made = tnv::testing::audioThreadCounts().allocations;
  window.reset();
  return made;
}

TEST(SkinModelFromDisk, HostileDefinitionsBuildWithDefaults) {
  SkinFixture f;
  const std::string definition = manyObjects(true);
  // Unusable values cost nothing beyond the objects themselves: the same allocations as the
  // text with ordinary numbers, less a few for the log lines.
  const long plain = allocationsOfBuilding(f.skin, manyObjects(false));
  const long hostile = allocationsOfBuilding(f.skin, definition);
  if (plain >= 0) {
    EXPECT_LE(hostile, plain + 16);
    EXPECT_LE(plain, 100000L * 12) << "allocations for each object: the object and its parsing";
  }
  queueLoadJob("", kBuildWindow, definition, nullptr, nullptr, &f.skin);
  waitForLoadJobs();
  ASSERT_EQ(f.skin.windows.size(), 1u);
  SkinWindow* w = f.skin.windows[0].get();
  EXPECT_EQ(w->tabGroups[0]->tabs[0]->objects.size(), 100002u);
  EXPECT_EQ(w->findObject("open"), nullptr);
  SkinObject* huge = w->findObject("huge");
  ASSERT_NE(huge, nullptr);
  EXPECT_LT(huge->rect.xPercent, 0);  // unusable: not in use
  EXPECT_FLOAT_EQ(huge->rect.yPercent, 0);  // no number at all reads 0, which is in use
  EXPECT_FLOAT_EQ(huge->rect.left, 0);
  EXPECT_FLOAT_EQ(huge->rect.width, 0);
  w->setSize(640, 480);
  for (const auto& o : w->tabGroups[0]->tabs[0]->objects)
    for (float v : {o->rect.left, o->rect.right, o->rect.top, o->rect.bottom, o->rect.width, o->rect.height})
      ASSERT_TRUE(std::isfinite(v) && std::abs(v) <= 1e6f) << o->name;
  // One line for the window's unusable values, however often that text is built.
  EXPECT_EQ(f.surface.eventsOf("log").size(), 1u);
}

}  // namespace
}  // namespace deckcore
