// The default font as drawn: its character height is the face's own for that pixel size.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>

#include <memory>

#include "skin/skin_test_support.h"
#include "tests/support/build_paths.h"

namespace deckcore {
namespace {

// Text tests see only the pinned faces, whatever the machine has installed.
const bool kFontsPinned = setenv("FONTCONFIG_FILE", TNV_SOURCE_PATH("/tests/fixtures/fonts.conf"), 1) == 0;

// The application made at first use lives until the tests end, which the tests after this one
// draw text with. It goes before the program's exit: once Qt's per-thread stores are gone, its
// font caches can no longer be freed.
class GuiApplication : public ::testing::Environment {
 public:
  static void make() {
    static int argc = 1;
    static char name[] = "skin_font_face_test";
    static char* argv[] = {name, nullptr};
    if (!app) app = std::make_unique<QGuiApplication>(argc, argv);
  }
  void TearDown() override { app.reset(); }

 private:
  static inline std::unique_ptr<QGuiApplication> app;
};
[[maybe_unused]] ::testing::Environment* const kGuiApplication = ::testing::AddGlobalTestEnvironment(new GuiApplication);

// Rows of the picture holding any lit pixel.
int inkHeight(const Picture& p) {
  int first = -1, last = -1;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.pixelAt(x, y)[1] > 0x40) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return first < 0 ? 0 : last - first + 1;
}

TEST(SkinFontFace, DefaultCharacterHeightIsTheFacesOwn) {
  ASSERT_TRUE(kFontsPinned);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  GuiApplication::make();
  testing::SkinFixture f;
  for (const char* definition : {"<name>default</name><pointsize>12</pointsize>", "<name>b</name><size>-30</size>"}) {
    SkinFont* font = f.skin.addFont(definition);
    Picture p;
    ASSERT_TRUE(p.allocate(80, 80));
    tnv::gdi::SelectObject(p.deviceContext, font->handle);
    tnv::gdi::SetTextColor(p.deviceContext, 0xFFFFFF);
    tnv::gdi::SetBkMode(p.deviceContext, tnv::gdi::TRANSPARENT);
    tnv::gdi::Rect area{0, 0, 80, 80};
    tnv::gdi::DrawTextA(p.deviceContext, "T", 1, &area, 0);
    QFont reference(QStringLiteral("Liberation Sans"));
    reference.setPixelSize(static_cast<int>(-font->height));
    const int expected = QFontMetrics(reference).tightBoundingRect(QStringLiteral("T")).height();
    EXPECT_NEAR(inkHeight(p), expected, 1) << definition;
    EXPECT_GT(expected, 8) << definition;
  }
  EXPECT_EQ(f.skin.getFont(""), f.skin.fonts[0].get());
}

}  // namespace
}  // namespace deckcore
